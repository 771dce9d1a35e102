// Least form of the CD-ROM drive's registers, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);
uint32_t cdrom_cycles_to_irq(uint32_t line_mask);

#ifdef __cplusplus
}
#endif
