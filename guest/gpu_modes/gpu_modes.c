/* Every untextured primitive kind and the sprites under every drawing state, for comparing the
 * OpenGL renderer's VRAM words with the software rasteriser's at 1x. Rows 0..447 are 16 x 7 cells
 * of 64 x 64 pixels over one background of pseudo-random words (a quarter with the mask bit);
 * each row holds two kinds under the seven states below (columns 0..6, 7..13) and two extra cases
 * (14, 15); the last cell keeps the background, rows 448..511 the textures and palettes. */
#include "guest_gpu.h"
#include "psx_guest.h"

#define END 0x55555555u

/* Texture pages at y 256, texels at v 192 and below (VRAM rows 448..511): 4-bit texels in page
 * 14 at v 192..223, 8-bit in page 14 at v 224..255, 15-bit in page 15 at v 192..223. */
enum { CELL = 64, ROWS = 7, TEXV4 = 192, TEXV8 = 224, TEXV15 = 192, CLUT4_Y = 500, CLUT8_Y = 501 };
#define PAGE4 (14u | 1u << 4 | 0u << 7)
#define PAGE8 (14u | 1u << 4 | 1u << 7)
#define PAGE15 (15u | 1u << 4 | 2u << 7)

static uint32_t s_seed = 12345u;
static uint32_t rnd(void) {
    s_seed = s_seed * 1103515245u + 12345u;
    return s_seed >> 8;
}
static uint32_t rnd_rgb(void) { return rnd() & 0xFFFFFFu; }

/* The state of a cell: command semi-transparency bit, blend mode (draw-mode bits 5-6), mask bits
 * (set-mask, check-mask). */
static const int kSemi[7] = {0, 1, 1, 1, 1, 0, 1};
static const int kMode[7] = {0, 0, 1, 2, 3, 0, 3};
static const int kMask[7] = {0, 0, 0, 0, 0, 3, 2};
static uint32_t s_semi, s_page;
static int s_ox, s_oy;

static void draw_mode(uint32_t page, int mode, int flips) { gp0(0xE1000000u | page | (uint32_t)mode << 5 | (uint32_t)flips << 12); }

static void cell(int col, int row, int state, uint32_t page) {
    s_ox = col * CELL;
    s_oy = row * CELL;
    s_semi = kSemi[state] ? 0x02000000u : 0u;
    s_page = page;
    draw_mode(page, kMode[state], 0);
    gp0(0xE6000000u | (uint32_t)kMask[state]);
}

static uint32_t at(int x, int y) { return XY(s_ox + x, s_oy + y); }

static void upload(int x, int y, int w, int h, uint16_t (*word)(int, int)) {
    gp0(0xA0000000u);
    gp0(XY(x, y));
    gp0(XY(w, h));
    for (int i = 0; i < w * h; i += 2) gp0((uint32_t)word(i % w, i / w) | (uint32_t)word((i + 1) % w, (i + 1) / w) << 16);
}

static void copy(int sx, int sy, int dx, int dy, int w, int h) {
    gp0(0x80000000u);
    gp0(XY(sx, sy));
    gp0(XY(dx, dy));
    gp0(XY(w, h));
}

static void fill(int x, int y, int w, int h, uint32_t rgb) {
    gp0(CMD(0x02, rgb));
    gp0(XY(x, y));
    gp0(XY(w, h));
}

/* ---- textures and background ---- */

static uint16_t background_word(int x, int y) {
    (void)x;
    (void)y;
    const uint32_t r = rnd();
    return (uint16_t)((r & 0x7FFFu) | ((r >> 15) % 4 == 0 ? 0x8000u : 0u));
}
/* Texels: one in eight transparent (0), one in four semi-transparent (bit 15). */
static uint16_t texel15(int x, int y) {
    (void)x;
    (void)y;
    const uint32_t r = rnd();
    if ((r >> 20) % 8 == 0) return 0;
    return (uint16_t)((r & 0x7FFFu) | ((r >> 16) % 4 == 0 ? 0x8000u : 0u));
}
static uint16_t index_word(int x, int y) {
    (void)x;
    (void)y;
    return (uint16_t)rnd();
}
static uint16_t palette(int i, int y) {
    (void)y;
    if (i == 0) return 0;
    return texel15(i, 0) | (i == 3 ? 0x8000u : 0u);
}

static void make_textures(void) {
    upload(14 * 64, 256 + TEXV4, 8, 32, index_word);    /* 32 x 32 4-bit texels */
    upload(14 * 64, 256 + TEXV8, 16, 32, index_word);   /* 32 x 32 8-bit texels */
    upload(15 * 64, 256 + TEXV15, 32, 32, texel15);     /* 32 x 32 15-bit texels */
    upload(0, CLUT4_Y, 16, 1, palette);
    upload(0, CLUT8_Y, 256, 1, palette);
}

static void backgrounds(void) {
    upload(0, 0, CELL, CELL, background_word);
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < 16; col++)
            if (row || col) copy(0, 0, col * CELL, row * CELL, CELL, CELL);
}

/* ---- primitives, in cell coordinates ---- */

/* A ring around the cell's centre, irregular so that every edge has its own slope. */
static const int kRing[8][2] = {{61, 36}, {50, 6}, {25, 3}, {3, 20}, {6, 47}, {24, 61}, {46, 59}, {62, 44}};
/* End points of a line fan: every octant, the axes, the diagonals and lines with ties. */
static const int kFan[20][2] = {{63, 32}, {63, 41}, {62, 52}, {52, 63}, {41, 63}, {32, 63}, {22, 63}, {10, 61},
                                {0, 47},  {0, 35},  {0, 24},  {7, 0},   {20, 0},  {32, 0},  {45, 0},  {59, 12},
                                {0, 0},   {63, 63}, {48, 40}, {32, 32}};

static void tri_fan(int shaded) {
    for (int i = 0; i < 8; i++) {
        const int* a = kRing[i];
        const int* b = kRing[(i + 1) & 7];
        /* Every other triangle the other way round. */
        const int* p = (i & 1) ? b : a;
        const int* q = (i & 1) ? a : b;
        if (shaded) {
            gp0(CMD(0x30, rnd_rgb()) | s_semi);
            gp0(at(32, 32));
            gp0(rnd_rgb());
            gp0(at(p[0], p[1]));
            gp0(rnd_rgb());
            gp0(at(q[0], q[1]));
        } else {
            gp0(CMD(0x20, rnd_rgb()) | s_semi);
            gp0(at(32, 32));
            gp0(at(p[0], p[1]));
            gp0(at(q[0], q[1]));
        }
    }
}

static void quads(int shaded) {
    static const int q[3][4][2] = {{{2, 4}, {40, 2}, {8, 30}, {44, 36}},
                                   {{30, 34}, {61, 40}, {22, 61}, {58, 58}},
                                   {{46, 4}, {60, 4}, {46, 26}, {60, 26}}}; /* axis-aligned */
    for (int k = 0; k < 3; k++) {
        gp0(CMD(shaded ? 0x38 : 0x28, rnd_rgb()) | s_semi);
        for (int i = 0; i < 4; i++) {
            if (shaded && i) gp0(rnd_rgb());
            gp0(at(q[k][i][0], q[k][i][1]));
        }
    }
}

static void line_fan(int shaded) {
    for (int i = 0; i < 20; i++) {
        const int x0 = i < 16 ? 32 : 5 + i, y0 = i < 16 ? 32 : 40 - i;
        gp0(CMD(shaded ? 0x50 : 0x40, rnd_rgb()) | s_semi);
        gp0(at(x0, y0));
        if (shaded) gp0(rnd_rgb());
        gp0(at(kFan[i][0], kFan[i][1]));
    }
}

static void polylines(int shaded) {
    gp0(CMD(shaded ? 0x58 : 0x48, rnd_rgb()) | s_semi);
    for (int i = 0; i <= 8; i++) {
        if (shaded && i) gp0(rnd_rgb());
        gp0(at(kRing[i & 7][0], kRing[i & 7][1]));
    }
    gp0(END);
    /* A star through the centre: segments crossing and meeting. */
    gp0(CMD(shaded ? 0x58 : 0x48, rnd_rgb()) | s_semi);
    for (int i = 0; i < 8; i++) {
        if (shaded && i) gp0(rnd_rgb());
        gp0(at(kRing[(i * 3) & 7][0], kRing[(i * 3) & 7][1]));
    }
    gp0(END);
}

static void rects(void) {
    gp0(CMD(0x60, rnd_rgb()) | s_semi);
    gp0(at(2, 2));
    gp0(XY(37, 13));
    gp0(CMD(0x60, rnd_rgb()) | s_semi); /* overlapping the first */
    gp0(at(20, 9));
    gp0(XY(1, 40));
    gp0(CMD(0x60, rnd_rgb()) | s_semi);
    gp0(at(30, 30));
    gp0(XY(33, 5));
    for (int i = 0; i < 6; i++) {
        gp0(CMD(0x68, rnd_rgb()) | s_semi);
        gp0(at(4 + i * 9, 20 + i));
    }
    gp0(CMD(0x70, rnd_rgb()) | s_semi);
    gp0(at(44, 40));
    gp0(CMD(0x78, rnd_rgb()) | s_semi);
    gp0(at(6, 44));
}

/* Sprites of the cell's page: plain, raw, modulated darker and brighter, odd sizes. */
static void sprites(uint32_t clut, int v0) {
    gp0(CMD(0x7C, 0x808080u) | s_semi);
    gp0(at(2, 2));
    gp0(UV(0, v0, clut));
    gp0(CMD(0x7D, 0) | s_semi);
    gp0(at(22, 2));
    gp0(UV(5, v0 + 3, clut));
    gp0(CMD(0x64, 0x3090C8u) | s_semi);
    gp0(at(2, 22));
    gp0(UV(1, v0 + 1, clut));
    gp0(XY(27, 19));
    gp0(CMD(0x74, 0xFF60A0u) | s_semi);
    gp0(at(44, 6));
    gp0(UV(13, v0 + 20, clut));
    gp0(CMD(0x64, 0xF0F0F0u) | s_semi);
    gp0(at(32, 30));
    gp0(UV(3, v0 + 7, clut));
    gp0(XY(30, 31));
}

/* Mirrored sprites (draw-mode flip bits) and scaled ones (rectangular quads whose texture span
 * is not their size). */
static void flipped_and_scaled(uint32_t clut, int v0, int mode) {
    for (int f = 1; f < 4; f++) {
        draw_mode(s_page, mode, f);
        gp0(CMD(0x64, 0x9070F0u) | s_semi);
        gp0(at(2 + (f - 1) * 21, 2));
        gp0(UV(4, v0 + 2, clut));
        gp0(XY(19, 23));
    }
    draw_mode(s_page, mode, 0);
    static const int q[2][4] = {{2, 28, 40, 34}, {44, 28, 18, 33}}; /* x, y, w, h */
    for (int k = 0; k < 2; k++) {
        const int x = q[k][0], y = q[k][1], w = q[k][2], h = q[k][3];
        const int u0 = 3, u1 = k ? 29 : 19, v1 = v0 + (k ? 8 : 30);
        gp0(CMD(0x2C, 0x808080u) | s_semi);
        gp0(at(x, y));
        gp0(UV(u0, v0, clut));
        gp0(at(x + w, y));
        gp0(UV(u1, v0, s_page | (uint32_t)mode << 5));
        gp0(at(x, y + h));
        gp0(UV(u0, v1, 0));
        gp0(at(x + w, y + h));
        gp0(UV(u1, v1, 0));
    }
}

static void windowed_sprites(uint32_t clut, int v0) {
    gp0(0xE2000000u | 2u | 2u << 5 | 1u << 10 | 3u << 15);
    sprites(clut, v0);
    gp0(0xE2000000u);
}

static void big_triangles(void) {
    gp0(CMD(0x30, 0x0000FFu) | s_semi);
    gp0(at(0, 0));
    gp0(0xFFFF00u);
    gp0(at(63, 10));
    gp0(0xFF00FFu);
    gp0(at(20, 63));
    gp0(CMD(0x30, 0xF8F8F8u) | s_semi); /* a sliver */
    gp0(at(1, 60));
    gp0(0x000000u);
    gp0(at(62, 50));
    gp0(0x08FF08u);
    gp0(at(63, 53));
}

static void slivers(int shaded) {
    for (int i = 0; i < 6; i++) {
        gp0(CMD(shaded ? 0x30 : 0x20, rnd_rgb()) | s_semi);
        gp0(at(i * 10, 0));
        if (shaded) gp0(rnd_rgb());
        gp0(at(i * 10 + 3, 63));
        if (shaded) gp0(rnd_rgb());
        gp0(at(i * 10 + 1 + i % 2, 30));
    }
}

/* Copies under the cell's mask bits from a drawn cell: plain, and overlapping its own words. */
static void copies(int col, int row) {
    copy(1 * CELL, 0, col * CELL, row * CELL, 40, 30);
    copy(col * CELL + 2, row * CELL + 2, col * CELL + 7, row * CELL + 5, 50, 40);
    copy(col * CELL + 20, row * CELL + 30, col * CELL + 12, row * CELL + 27, 40, 30);
}

int main(void) {
    GP1 = 0x00000000u;
    gp0(0xE3000000u);
    gp0(0xE4000000u | 1023u | (511u << 10));
    gp0(0xE5000000u);
    gp0(0xE6000000u);
    make_textures();
    backgrounds();
    for (int s = 0; s < 7; s++) {
        cell(s, 0, s, 0); tri_fan(0);
        cell(7 + s, 0, s, 0); tri_fan(1);
        cell(s, 1, s, 0); quads(0);
        cell(7 + s, 1, s, 0); quads(1);
        cell(s, 2, s, 0); line_fan(0);
        cell(7 + s, 2, s, 0); line_fan(1);
        cell(s, 3, s, 0); polylines(0);
        cell(7 + s, 3, s, 0); polylines(1);
        cell(s, 4, s, 0); rects();
        cell(7 + s, 4, s, PAGE15); sprites(0, TEXV15);
        cell(s, 5, s, PAGE4); sprites(CLUT(0, CLUT4_Y), TEXV4);
        cell(7 + s, 5, s, PAGE8); sprites(CLUT(0, CLUT8_Y), TEXV8);
        cell(s, 6, s, 0); copies(s, 6);
        cell(7 + s, 6, s, PAGE4); flipped_and_scaled(CLUT(0, CLUT4_Y), TEXV4, kMode[s]);
    }
    for (int k = 0; k < 2; k++) {
        cell(14 + k, 0, k ? 2 : 0, 0); big_triangles();
        cell(14 + k, 1, k ? 1 : 3, 0); slivers(k);
        cell(14 + k, 2, k ? 4 : 0, 0); line_fan(1 - k);
        cell(14 + k, 3, k ? 6 : 5, 0); polylines(k);
        cell(14 + k, 4, k ? 2 : 0, PAGE15); flipped_and_scaled(0, TEXV15, k ? 1 : 0);
        cell(14 + k, 5, k ? 1 : 6, PAGE8); windowed_sprites(CLUT(0, CLUT8_Y), TEXV8);
    }
    /* Fills ignore the drawing state: odd sizes, and one wrapping at the right and bottom edges
     * (over the texture rows, which nothing reads any more). */
    cell(14, 6, 6, 0);
    fill(14 * CELL + 3, 6 * CELL + 5, 37, 21, 0x30C0F8u);
    fill(14 * CELL, 6 * CELL + 40, 64, 1, 0xFFFFFFu);
    fill(1008, 500, 32, 20, 0x204060u);
    guest_puts("DONE gpu_modes\n");
    return 0;
}
