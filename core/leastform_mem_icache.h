// Least form of the instruction-cache model, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t addr, uint32_t value);
void psx_icache_attach_ram(uint8_t* ram, uint32_t size);

#ifdef __cplusplus
}
#endif
