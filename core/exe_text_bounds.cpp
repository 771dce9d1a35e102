// Text bounds of the game executable (see the header); the defaults fit a typical EXE.
// Start-up overwrites them from the loaded EXE and its environment overrides.
#include "core/exe_text_bounds.h"

uint32_t g_text_image_lo = 0x10000u;
uint32_t g_overlay_region_floor = 0x98000u;
