// Least form of the SPU's registers (see the header).
#include "core/leastform_mem_spu.h"

uint32_t spu_read(uint32_t) { return 0; }
void spu_write(uint32_t, uint32_t) {}
