// The 8 x 8 bitmap font of the on-screen display: characters 32 to 126, one byte a row, top row
// first, bit 0 the leftmost pixel. Shared by the notice panel and the REC badge.
#pragma once
#include <stdint.h>

#include <string>

extern const uint8_t FONT8X8[95][8];
// Glyph of a character; anything outside 32..126 is drawn as '?'.
const uint8_t* host_osd_font_glyph(unsigned char c);
// A UTF-8 text in the characters the font has: the punctuation our own messages use (dashes,
// curly quotes, ellipsis, arrows, non-breaking space...) becomes its nearest ASCII form, and any
// other character, or a malformed byte, one '?', so a character is never drawn as several.
std::string host_osd_font_ascii(const char* utf8);
