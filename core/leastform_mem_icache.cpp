// Least form of the instruction-cache model (see the header).
#include "core/leastform_mem_icache.h"

void psx_icache_isc_store(uint32_t, uint32_t, uint32_t) {}
void psx_icache_attach_ram(uint8_t*, uint32_t) {}
