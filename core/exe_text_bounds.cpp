// Text bounds of the game executable (see the header); the defaults fit a typical EXE.
// Start-up overwrites them from the loaded EXE and its environment overrides.
#include "core/exe_text_bounds.h"
#include "core/exe_text_bounds_internal.h"

ExeTextBounds g_exe_text_bounds;

uint32_t exe_text_lo(void) { return g_exe_text_bounds.g_text_image_lo; }
uint32_t exe_text_floor(void) { return g_exe_text_bounds.g_overlay_region_floor; }
void exe_text_set_bounds(uint32_t lo, uint32_t floor) {
    g_exe_text_bounds.g_text_image_lo = lo;
    g_exe_text_bounds.g_overlay_region_floor = floor;
}
