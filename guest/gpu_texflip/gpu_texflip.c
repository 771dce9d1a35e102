/* Draws textured rectangles with the draw-mode flip bits (GP0 E1 bits 12 and 13) for the host's
 * VRAM check: 15-bit and 4-bit textures whose every texel names its own coordinates, sprites of
 * each fixed size and a variable one, mirrored in x, y and both, plus the same draw mode on a
 * textured triangle (which the flip bits leave alone). Also two edge cases of the drawing rules:
 * a rectangle cut by the draw area's bottom row and a short line with both end points. */
#include "guest_gpu.h"
#include "psx_guest.h"

/* 15-bit texture: page 12 (x 768), texel (u, v) = red u & 31, green v & 31, blue 1 (never 0).
 * 4-bit texture: page 10 (x 640), index (u + 2v) & 15 through the CLUT at (640, 480), entry i =
 * red i, green 31 - i, blue 2. */
enum { PAGE4 = 10, PAGE15 = 12, CLUT_X = 640, CLUT_Y = 480 };
#define E1(page, depth, fx, fy) (0xE1000000u | (page) | ((uint32_t)(depth) << 7) | ((uint32_t)(fx) << 12) | ((uint32_t)(fy) << 13))

static uint16_t row_buf[64];

static void upload_row(int x, int y, int w, const uint16_t* px) {
    gp0(0xA0000000u);
    gp0(XY(x, y));
    gp0(XY(w, 1));
    for (int i = 0; i < w; i += 2) gp0((uint32_t)px[i] | ((uint32_t)px[i + 1] << 16));
}

static void make_textures(void) {
    for (int v = 0; v < 256; ++v) {
        for (int u = 0; u < 32; ++u) row_buf[u] = (uint16_t)(u | ((v & 31) << 5) | (1 << 10));
        upload_row(PAGE15 * 64 + 224, v, 32, row_buf);  /* u 224..255 (x-flip from u 0 wraps there) */
        upload_row(PAGE15 * 64, v, 32, row_buf);        /* u 0..31 */
        for (int hw = 0; hw < 8; ++hw) {
            uint16_t word = 0;
            for (int n = 0; n < 4; ++n) word |= (uint16_t)(((hw * 4 + n + 2 * v) & 15) << (n * 4));
            row_buf[hw] = word;
        }
        upload_row(PAGE4 * 64, v, 8, row_buf);           /* u 0..31 */
    }
    for (int i = 0; i < 16; ++i) row_buf[i] = (uint16_t)(i | ((31 - i) << 5) | (2 << 10));
    upload_row(CLUT_X, CLUT_Y, 16, row_buf);
}

int main(void) {
    GP1 = 0x00000000u;
    gp0(0xE3000000u);
    gp0(0xE4000000u | 639u | (479u << 10));
    gp0(0xE5000000u);
    gp0(0xE6000000u);
    gp0(CMD(0x02, 0));
    gp0(XY(0, 0));
    gp0(XY(640, 480));
    make_textures();

    /* Row 0 (y 0): 8 x 8 sprites of the 15-bit texture from (u 4, v 8): plain, x, y, both. */
    for (int f = 0; f < 4; ++f) {
        gp0(E1(PAGE15, 2, f & 1, f >> 1));
        gp0(CMD(0x75, 0));                          /* raw 8 x 8 */
        gp0(XY(f * 16, 0));
        gp0(UV(4, 8, 0));
    }
    /* Row 1 (y 16): 16 x 16 x-flipped from u 0 (wraps to 255), a 1 x 1 x-flipped at u 6, a
     * 10 x 5 variable rectangle flipped both ways from (u 20, v 30). */
    gp0(E1(PAGE15, 2, 1, 0));
    gp0(CMD(0x7D, 0));
    gp0(XY(0, 16));
    gp0(UV(0, 0, 0));
    gp0(CMD(0x6D, 0));
    gp0(XY(20, 16));
    gp0(UV(6, 0, 0));
    gp0(E1(PAGE15, 2, 1, 1));
    gp0(CMD(0x65, 0));
    gp0(XY(24, 16));
    gp0(UV(20, 30, 0));
    gp0(XY(10, 5));
    /* Row 2 (y 40): 4-bit 8 x 8 sprites from (u 7, v 1), x- and y-flipped, modulated by 0x80. */
    gp0(E1(PAGE4, 0, 1, 0));
    gp0(CMD(0x74, 0x808080u));
    gp0(XY(0, 40));
    gp0(UV(7, 1, CLUT(CLUT_X, CLUT_Y)));
    gp0(E1(PAGE4, 0, 0, 1));
    gp0(CMD(0x74, 0x808080u));
    gp0(XY(16, 40));
    gp0(UV(7, 1, CLUT(CLUT_X, CLUT_Y)));
    /* A textured triangle with both flip bits set: its texels run forwards. */
    gp0(E1(PAGE15, 2, 1, 1));
    gp0(CMD(0x25, 0));
    gp0(XY(32, 40));
    gp0(UV(0, 0, 0));
    gp0(XY(40, 40));
    gp0(UV(8, 0, PAGE15 | (2u << 7)));
    gp0(XY(32, 48));
    gp0(UV(0, 8, 0));
    gp0(E1(0, 0, 0, 0));

    /* Row 3 (y 60): a white 6 x 10 rectangle from y 60 under a draw area ending at row 63, and
     * a red line from (10, 60) to (14, 62). */
    gp0(0xE4000000u | 639u | (63u << 10));
    gp0(CMD(0x60, 0xFFFFFFu));
    gp0(XY(0, 60));
    gp0(XY(6, 10));
    gp0(CMD(0x40, 0x0000FFu));
    gp0(XY(10, 60));
    gp0(XY(14, 62));
    gp0(0xE4000000u | 639u | (479u << 10));

    guest_puts("DONE gpu_texflip\n");
    return 0;
}
