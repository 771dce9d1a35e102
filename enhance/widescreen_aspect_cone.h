// Aspect cone: an object test that compares the cosine between the camera's forward vector and
// the object's direction with a threshold, replaced by a cone widened horizontally only, with a
// guard band, per-object hysteresis and respect for the game's fixed-size object queues.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsAspectConeCounters {
    uint64_t calls, identity, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject, queue_reject;
} WsAspectConeCounters;

void gpu_ws_set_aspect_cone(const uint32_t* addrs, const uint32_t* words, const int32_t* thresholds,
                            const uint32_t* object_regs, const uint32_t* x_regs, const uint32_t* z_regs,
                            const uint32_t* y_regs, const uint8_t* queue_guards, int count, uint32_t forward_addr,
                            const int32_t* forward_offsets, int object_type_offset, int hysteresis_pixels,
                            int queue_reserve, const uint32_t* queue_count_addrs, const int32_t* queue_capacities,
                            const uint32_t* queue_type_masks);
// 1 when the point lies in the cone widened by margin m (320-pixel units).
int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int cosine_q10, int margin);
// 1 rejects the object, 0 keeps it, as the guest's compare would set it.
int psx_ws_aspect_cone_result(uint32_t pc, int guest, uint32_t object, int16_t x, int16_t z, int16_t y);
WsAspectConeCounters ws_aspect_cone_counters(void);
// The highest count each queue showed at a decision since the cone was set.
void ws_aspect_cone_queue_high(uint32_t out[3]);
int gpu_ws_get_aspect_cone_site_debug(uint32_t addr, uint64_t* out);
// Registers of the instruction the interpreter is evaluating (set by its site hook).
void ws_aspect_cone_set_cpu(const uint32_t* gpr);
// Machine reset: the memory check, the objects' hysteresis and the counts start again; the
// configured cone stays.
void ws_aspect_cone_reset_runtime(void);
const PsxStateRecord* ws_aspect_cone_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
