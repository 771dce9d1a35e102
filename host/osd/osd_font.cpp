// The on-screen display's 8 x 8 font (characters 32..126), drawn at twice the size by the
// panel renderer; the glyph table is shared with the demo program's text line. Texts reach it
// as UTF-8 and are folded to ASCII first, one character at a time.
#include "host/osd/osd_font.h"

namespace {

struct AsciiForm {
    uint32_t code;
    const char* ascii;
};
// Sorted by code point. Only what a player-facing text of ours is likely to hold; the rest is '?'.
constexpr AsciiForm kForms[] = {
    {0x00A0, " "},   {0x00AB, "<<"},  {0x00B7, "."},   {0x00BB, ">>"},  {0x00D7, "x"},   {0x2010, "-"},
    {0x2011, "-"},   {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},   {0x2018, "'"},
    {0x2019, "'"},   {0x201A, "'"},   {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""},  {0x2022, "*"},
    {0x2026, "..."}, {0x2032, "'"},   {0x2033, "\""},  {0x2039, "<"},   {0x203A, ">"},   {0x2190, "<-"},
    {0x2192, "->"},  {0x2212, "-"},   {0x2264, "<="},  {0x2265, ">="},
};

const char* ascii_form(uint32_t code) {
    for (const AsciiForm& f : kForms)
        if (f.code == code) return f.ascii;
    return "?";
}

// Length of the UTF-8 sequence a lead byte starts (0: not a lead byte).
int sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

const uint8_t FONT8X8[95][8] = {
#include "guest/include/font8x8.inc"
};

const uint8_t* host_osd_font_glyph(unsigned char c) {
    if (c < 32 || c > 126) c = '?';
    return FONT8X8[c - 32];
}

std::string host_osd_font_ascii(const char* utf8) {
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    while (*p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p++);
            continue;
        }
        const int n = sequence_length(*p);
        uint32_t code = n == 2 ? (*p & 0x1Fu) : n == 3 ? (*p & 0x0Fu) : (*p & 0x07u);
        int taken = 1;
        while (n && taken < n && (p[taken] & 0xC0u) == 0x80u) code = code << 6 | (p[taken++] & 0x3Fu);
        // A stray continuation byte, or a sequence cut short (a text cut at a buffer's end), is one
        // unknown character; the bytes after a short sequence start afresh.
        out += (n && taken == n) ? ascii_form(code) : "?";
        p += taken;
    }
    return out;
}
