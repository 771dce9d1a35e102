// Least form of the PGXP precision shadows (see the header).
#include "core/leastform_mem_pgxp.h"

void pgxp_invalidate_word(uint32_t) {}
