// The on-screen display's 8 x 8 font (characters 32..126), drawn at twice the size by the
// panel renderer; the glyph table is shared with the demo program's text line.
#include "host/osd_font.h"

const uint8_t FONT8X8[95][8] = {
#include "guest/include/font8x8.inc"
};

const uint8_t* osd_font_glyph(unsigned char c) {
    if (c < 32 || c > 126) c = '?';
    return FONT8X8[c - 32];
}
