// The RAM geometry's record as the memory map, the dirty-page bookkeeping and the inline readers
// of psx_ram_geometry.h reach it; other folders use those readers.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Chosen before a boot and applied by it; a machine reset applies the request it finds.
typedef struct PsxRamGeometry {
    uint32_t g_psx_ram_size; // active main RAM in bytes: 0x200000 or 0x800000
    uint32_t g_psx_ram_mask; // g_psx_ram_size - 1
    int s_ram_8mb_requested; // takes effect at the next memory_init
#ifdef __cplusplus
    PsxRamGeometry() : g_psx_ram_size(0x200000u), g_psx_ram_mask(0x1FFFFFu), s_ram_8mb_requested(0) {}
#endif
} PsxRamGeometry;
extern PsxRamGeometry g_ram_geometry;

#ifdef __cplusplus
}
#endif
