// GP0 word decoding shared by the command stream and the drawing dispatch: colour words to
// 15-bit BGR and vertex words to signed coordinates (11 bits, or 16 under the native-wide stream).
#pragma once

#include <stdint.h>

#include "gpu/gpu_internal.h"

static inline uint16_t gp0_bgr555(uint32_t c) {
    return (uint16_t)(((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10));
}

static inline void parse_vertex(uint32_t word, int* x, int* y) {
    *x = g_gpu_scratch.stream.parse_wide_x ? (int)(int16_t)word : ((int32_t)(word << 21)) >> 21;
    *y = ((int32_t)((word >> 16) << 21)) >> 21;
}
