// A small software rasteriser for the save-state and rewind panels: ARGB images drawn with the
// shared 8 x 8 font (characters space to 'Z'; lower case as capitals, anything else as '?'),
// filled rectangles and discs, outlines and a 2 x 2-pen line. Everything clips to the image.
// Here, below both, because the rewind strip (state/) and the save-state menu (menu/) draw with it.
#pragma once
#include <cstdint>

struct PanelImage {
    uint32_t* px;
    int w, h;
};

const uint8_t* panel_glyph(unsigned char c);
void panel_fill(PanelImage& im, int x, int y, int w, int h, uint32_t argb);
void panel_frame(PanelImage& im, int x, int y, int w, int h, uint32_t argb);
void panel_disc(PanelImage& im, int cx, int cy, int r, uint32_t argb);
void panel_line(PanelImage& im, int x0, int y0, int x1, int y1, uint32_t argb, int pen = 2);
// Scale 1: 8 pixels a character; scale 2: each font pixel a 2 x 2 block, 16 a character.
void panel_text(PanelImage& im, int x, int y, const char* text, uint32_t argb, int scale = 1);
// Nearest-neighbour copy of a sw x sh image into the rectangle, forced opaque.
void panel_blit_scaled(PanelImage& im, int x, int y, int w, int h, const uint32_t* src, int sw, int sh);
