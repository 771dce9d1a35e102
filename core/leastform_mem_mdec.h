// Least form of the MDEC's registers, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif
