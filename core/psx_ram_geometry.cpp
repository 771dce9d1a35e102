// Main RAM geometry and the 8 MiB request (see the header).
#include "core/psx_ram_geometry.h"

// Keeps the requested RAM size apart from the active size and mask, so a request changes nothing
// for running code until it is applied.
PsxRamGeometry g_ram_geometry;

int psx_mod_set_main_ram_8mb(int flag) {
    g_ram_geometry.s_ram_8mb_requested = flag != 0;
    return 1;
}

void psx_ram_reset_size_request(void) { g_ram_geometry.s_ram_8mb_requested = 0; }

void psx_ram_apply_size_request(void) {
    g_ram_geometry.g_psx_ram_size = g_ram_geometry.s_ram_8mb_requested ? 0x800000u : 0x200000u;
    // Works as a mask because both sizes are powers of two.
    g_ram_geometry.g_psx_ram_mask = g_ram_geometry.g_psx_ram_size - 1;
}

int psx_ram_8mb_active(void) { return g_ram_geometry.g_psx_ram_size > 0x200000u; }
