// Widescreen census: a diagnostic ring of every drawing command's place (x range, draw-area
// origin, camera words, tag) that the widescreen tools read to find HUD and scene packets.
// It observes the GPU's GP0 command path; enhance_widescreen_attach() attaches it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsCensusRecord {
    uint32_t frame, addr;
    int16_t cam_x, cam_y, x, y, min_x, max_x;
    uint16_t base_x;
    uint8_t opcode, tagged;
} WsCensusRecord;
enum { kWsCensusRecords = 0x200000 };
extern int ws_census_on;           // off: no record, no allocation
extern WsCensusRecord* ws_census;  // ring of kWsCensusRecords, allocated at the first record
extern uint64_t ws_census_seq;     // records written so far

struct GpuGp0Command;
void ws_census_observe(const struct GpuGp0Command* command);

#ifdef __cplusplus
}
#endif
