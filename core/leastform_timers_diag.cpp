// Least form of the diagnostics services: rings that record nothing; the fatal stop prints its
// reason on standard error and exits with code 1.
#include "core/leastform_timers_diag.h"

#include <stdio.h>
#include <stdlib.h>

void event_ring_record_aux(uint32_t, uint32_t, uint32_t) {}
void event_ring_record(uint32_t, uint32_t) {}
void device_trace_note(uint32_t, uint32_t) {}
void gpu_timeline_note(uint32_t, uint32_t, uint32_t) {}

void psx_fatal_halt(const char* reason) {
    fprintf(stderr, "%s\n", reason ? reason : "fatal");
    fflush(stderr);
    exit(1);
}
