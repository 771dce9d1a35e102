// Least form of the root counters' registers (see the header).
#include "core/leastform_mem_timers.h"

uint32_t timers_read(uint32_t) { return 0; }
void timers_write(uint32_t, uint32_t) {}
uint32_t timers_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
