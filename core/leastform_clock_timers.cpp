// Least form of the root counters: counters that never interrupt.
#include "core/leastform_clock_timers.h"

void timers_advance(uint32_t) {}
