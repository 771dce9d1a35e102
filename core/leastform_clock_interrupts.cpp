// Least form of the interrupt delivery and event query: no event is pending and nothing is delivered.
#include "core/leastform_clock_interrupts.h"

void psx_check_interrupts_at(CPUState*, uint32_t) {}
