// Least form of the diagnostics services: the event ring and the GPU timeline record nothing.
#include "core/leastform_timers_diag.h"

void event_ring_record_aux(uint32_t, uint32_t, uint32_t) {}
void event_ring_record(uint32_t, uint32_t) {}
void gpu_timeline_note(uint32_t, uint32_t, uint32_t) {}
