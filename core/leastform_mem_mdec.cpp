// Least form of the MDEC's registers (see the header).
#include "core/leastform_mem_mdec.h"

uint32_t mdec_read(uint32_t) { return 0; }
void mdec_write(uint32_t, uint32_t) {}
