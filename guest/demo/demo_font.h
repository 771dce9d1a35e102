// 8 x 8 font of the demo's text line (characters 32..126, bit 0 leftmost), uploaded to VRAM as a
// 4-bit texture page at start.
#pragma once

static const unsigned char demo_font[95][8] = {
#include "font8x8.inc"
};
