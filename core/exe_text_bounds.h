// Physical bounds of the game executable's text, set by start-up once the EXE is known; the
// dirty-RAM tracker and the dispatch treat stores outside them as data, inside as code.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ExeTextBounds {
    uint32_t g_text_image_lo;        // physical start of the game's text
    uint32_t g_overlay_region_floor; // physical end of the game's text
#ifdef __cplusplus
    ExeTextBounds() : g_text_image_lo(0x10000u), g_overlay_region_floor(0x98000u) {}
#endif
} ExeTextBounds;
uint32_t exe_text_lo(void);
uint32_t exe_text_floor(void);
void exe_text_set_bounds(uint32_t lo, uint32_t floor);

#ifdef __cplusplus
}
#endif
