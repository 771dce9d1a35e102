// Least form of the start-up's text bounds of the game executable (see the header).
#include "core/leastform_mem_startup.h"

uint32_t g_text_image_lo = 0x10000u;
uint32_t g_overlay_region_floor = 0x98000u;
