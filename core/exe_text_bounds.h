// Physical bounds of the game executable's text, set by start-up once the EXE is known; the
// dirty-RAM tracker and the dispatch treat stores outside them as data, inside as code.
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
