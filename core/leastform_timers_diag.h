// Least form of the diagnostics services the timing devices and DMA call (event ring, device
// timeline); the device trace and the fatal stop come with the memory map's diagnostics.
#pragma once
#include <stdint.h>

#include "core/leastform_mem_diag.h"

#ifdef __cplusplus
extern "C" {
#endif

void event_ring_record_aux(uint32_t kind, uint32_t detail, uint32_t aux);
void event_ring_record(uint32_t kind, uint32_t detail);
void gpu_timeline_note(uint32_t kind, uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif
