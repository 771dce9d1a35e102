// Least form of the root counters' registers, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t timers_read(uint32_t addr);
void timers_write(uint32_t addr, uint32_t value);
uint32_t timers_cycles_to_irq(uint32_t line_mask);

#ifdef __cplusplus
}
#endif
