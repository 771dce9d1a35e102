// Least form of the diagnostics subsystem: the fatal halt (reason to "psx_crash.txt" and stderr,
// exit 1) and the GPU timeline and event-ring notes, which are dropped.
#include "gpu/leastform_gpu_diag.h"

#include <stdio.h>
#include <stdlib.h>

void psx_fatal_halt(const char* reason) {
    if (FILE* f = fopen("psx_crash.txt", "w")) {
        fprintf(f, "%s\n", reason);
        fclose(f);
    }
    fprintf(stderr, "%s\n", reason);
    fflush(stderr);
    exit(1);
}
void gpu_timeline_note(int, uint32_t, uint32_t) {}
void event_ring_record_aux(int, int, int) {}
