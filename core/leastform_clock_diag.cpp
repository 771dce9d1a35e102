// Least form of the starvation watchdog and PC sampler: both hooks do nothing.
#include "core/leastform_clock_diag.h"

void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
