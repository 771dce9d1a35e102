// Least form of the video timing (field period and cycles since VBlank), for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_vblank_cycles; // field period in cycles (NTSC initially)
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t value);

#ifdef __cplusplus
}
#endif
