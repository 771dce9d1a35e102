// Least form of the shadow comparison's I/O watch (see the header).
#include "core/leastform_mem_shadow_compare.h"

int g_shadow_mmio_watch = 0;
