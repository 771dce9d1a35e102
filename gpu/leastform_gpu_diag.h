// Least form of the diagnostics subsystem: the fatal halt (reason to "psx_crash.txt" and stderr,
// exit 1) and the GPU timeline and event-ring notes, which are dropped.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_timeline_note(int kind, uint32_t a, uint32_t b);
void event_ring_record_aux(int kind, int sub, int value);

#ifdef __cplusplus
}
#endif
