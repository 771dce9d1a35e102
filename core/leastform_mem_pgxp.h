// Least form of the PGXP precision shadows, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void pgxp_invalidate_word(uint32_t addr);

#ifdef __cplusplus
}
#endif
