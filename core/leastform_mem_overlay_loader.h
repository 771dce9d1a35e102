// Least form of the compiled-code module loader's write notices, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern void (*g_overlay_flush_pending_cycles)(void); // set while compiled module code runs
void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t p, uint32_t width);
void overlay_loader_resync_validation_after_restore(void);

#ifdef __cplusplus
}
#endif
