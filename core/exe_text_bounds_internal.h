// The game's text bounds as the memory map and the dirty-RAM tracker test every store against
// them; other folders use exe_text_bounds.h.
#pragma once
#include "core/exe_text_bounds.h"

#ifdef __cplusplus
extern "C" {
#endif

extern ExeTextBounds g_exe_text_bounds;

#ifdef __cplusplus
}
#endif
