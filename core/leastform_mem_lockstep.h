// Least form of the lockstep record/replay comparison (always off here), for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_ls_mode;            // 0 off, 1 recording, 2 replaying guest memory accesses
extern int g_ls_suppress_record;
uint32_t ls_read_hook(uint32_t addr, int width, uint32_t value);
void ls_write_hook(uint32_t addr, int width, uint32_t value);
void ls_shadow_record_unreplayable(void);

#ifdef __cplusplus
}
#endif
