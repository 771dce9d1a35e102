// Least form of the start-up's text bounds of the game executable, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_text_image_lo;        // physical start of the game's text
extern uint32_t g_overlay_region_floor; // physical end of the game's text

#ifdef __cplusplus
}
#endif
