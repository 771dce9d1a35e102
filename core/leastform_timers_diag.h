// Least form of the diagnostics services the timing devices and DMA call (event ring, device
// trace, GPU timeline, fatal stop).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void event_ring_record_aux(uint32_t kind, uint32_t detail, uint32_t aux);
void event_ring_record(uint32_t kind, uint32_t detail);
void device_trace_note(uint32_t source, uint32_t value);
void gpu_timeline_note(uint32_t kind, uint32_t a, uint32_t b);
[[noreturn]] void psx_fatal_halt(const char* reason);

#ifdef __cplusplus
}
#endif
