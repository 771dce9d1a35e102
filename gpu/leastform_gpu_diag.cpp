// Least form of the diagnostics subsystem: the GPU timeline and event-ring notes, which are dropped.
#include "gpu/leastform_gpu_diag.h"

#include <stdio.h>
#include <stdlib.h>

void gpu_timeline_note(int, uint32_t, uint32_t) {}
void event_ring_record_aux(int, int, int) {}
