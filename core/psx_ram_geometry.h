// Main RAM geometry: 2 MiB (mirrored four times below 8 MiB) or 8 MiB, chosen by a request that
// mod plug-ins make and that takes effect at the next memory_init.
// Read by every accessor of the memory map and by the dirty-page bookkeeping.
#pragma once
#include <stdint.h>

#include "core/psx_ram_geometry_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint8_t* const g_psx_ram; // the fixed 8 MiB storage
static inline uint8_t* psx_ram_storage(void) { return g_psx_ram; }
// The active RAM size (2 or 8 MiB) and the mask of a physical address into it.
static inline uint32_t psx_ram_size(void) { return g_ram_geometry.g_psx_ram_size; }
static inline uint32_t psx_ram_mask(void) { return g_ram_geometry.g_psx_ram_mask; }
// The mask's word itself, for tables that generated code reads.
static inline uint32_t* psx_ram_mask_word(void) { return &g_ram_geometry.g_psx_ram_mask; }

int psx_mod_set_main_ram_8mb(int flag);
void psx_ram_reset_size_request(void);
// Called only by memory_init, so a request takes effect at the next boot.
void psx_ram_apply_size_request(void);
int psx_ram_8mb_active(void);

#ifdef __cplusplus
}
#endif
