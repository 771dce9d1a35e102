// The backdrop-stretch switches the debug server sets beside the stretch switch and percentage
// of gpu_ws_params(), and the figures a stretch pass reports back. The OpenGL backdrop gate reads
// the phase mode (1: the widescreen layer's classification decides, as the software rasteriser
// does; 0: any untagged primitive within the 4:3 picture, give or take the threshold, is a
// backdrop) and the threshold; nothing reads the margin or address-filter switches yet, and the
// figures stay 0. The phase mode starts on: stretching is allowed by default, and the geometric
// test would stretch every 3D primitive inside the picture too. Process-wide settings (not
// machine state); emulation thread.
#pragma once
#include <stdint.h>

#include "enhance/widescreen_backdrop_debug_internal.h"

// Read on every backdrop question, so inline. A change hands back the whole record (copy, change,
// hand back), as gpu_ws_set_params does.
static inline const WsBackdropDebug* ws_backdrop_debug(void) { return &g_ws_bd_debug; }
void ws_backdrop_debug_set(const WsBackdropDebug* next);
