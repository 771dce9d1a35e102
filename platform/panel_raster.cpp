// Panel rasteriser (see the header).
#include "platform/panel_raster.h"

#include <cstdlib>

namespace {

// Draws into a caller-supplied 32-bit pixel buffer whose row y starts at px[y * w]. Outlines, line
// pens and glyph pixels all end in panel_fill, which clips a rectangle once before its loops,
// while discs and the scaled copy test each pixel. Pixels are overwritten, not blended, so a later
// call covers an earlier one.
const uint8_t kFont[95][8] = {
#include "guest/include/font8x8.inc"
};

inline void put(PanelImage& im, int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < im.w && y < im.h) im.px[y * im.w + x] = c;
}

}  // namespace

const uint8_t* panel_glyph(unsigned char c) {
    // Folding comes before the range test, which would turn lower case into '?': 'a' (97) becomes
    // 'A' (65), entry 33.
    if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 32);
    if (c < 32 || c > 'Z') c = '?';
    return kFont[c - 32];
}

void panel_fill(PanelImage& im, int x, int y, int w, int h, uint32_t c) {
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // The ends are computed from the unclipped x and y, so a part off the left edge is cut, not
    // shifted: x = -3, w = 10 fills columns 0 to 6. A rectangle wholly outside leaves an end at or
    // before its start, and nothing is drawn.
    const int x1 = x + w > im.w ? im.w : x + w, y1 = y + h > im.h ? im.h : y + h;
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) im.px[yy * im.w + xx] = c;
}

void panel_frame(PanelImage& im, int x, int y, int w, int h, uint32_t c) {
    panel_fill(im, x, y, w, 1, c), panel_fill(im, x, y + h - 1, w, 1, c);
    panel_fill(im, x, y, 1, h, c), panel_fill(im, x + w - 1, y, 1, h, c);
}

void panel_disc(PanelImage& im, int cx, int cy, int r, uint32_t c) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r) put(im, cx + dx, cy + dy, c);
}

void panel_line(PanelImage& im, int x0, int y0, int x1, int y1, uint32_t c, int pen) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        panel_fill(im, x0, y0, pen, pen, c);
        if (x0 == x1 && y0 == y1) break;
        // Both tests must use the error from before either step. From (0,0) to (3,1) the pen
        // visits (0,0), (1,0), (2,1), (3,1).
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

void panel_text(PanelImage& im, int x, int y, const char* text, uint32_t c, int scale) {
    for (const char* p = text; p && *p; ++p, x += 8 * scale) {
        if (x >= im.w) break;
        const uint8_t* g = panel_glyph((unsigned char)*p);
        // Bit 0 of a row byte is the leftmost pixel.
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 8; ++b)
                if (g[r] >> b & 1u) panel_fill(im, x + b * scale, y + r * scale, scale, scale, c);
    }
}

void panel_blit_scaled(PanelImage& im, int x, int y, int w, int h, const uint32_t* src, int sw, int sh) {
    for (int yy = 0; yy < h; ++yy) {
        const int ty = y + yy;
        if (ty < 0 || ty >= im.h) continue;
        // Since yy < h, the source row stays below sh: with sh = 4 and h = 8, row 5 reads source
        // row 2.
        const uint32_t* row = src + (yy * sh / h) * sw;
        for (int xx = 0; xx < w; ++xx) {
            const int tx = x + xx;
            if (tx >= 0 && tx < im.w) im.px[ty * im.w + tx] = row[xx * sw / w] | 0xFF000000u;
        }
    }
}
