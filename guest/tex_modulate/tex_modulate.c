/* Texture modulation, checked by the program itself: a 5-bit texel channel times the 8-bit colour,
 * 128 as 1.0, cut once; a shaded textured triangle steps its colours in 8 bits; with the draw
 * mode's dither bit a modulated triangle takes the 4x4 dither before the cut, while raw textured
 * triangles and rectangles stay undithered, and an upright modulated quad dithers as its two
 * triangles do, each pixel on the texel its 1:1 mapping gives. Below them, for the renderers to
 * agree on, shaded textured triangles over a varying texture, plain and dithered. One PASS/FAIL
 * line per check and a summary. */
#include "guest_gpu.h"
#include "guest_test.h"

#include <stdint.h>

#define RGB(r, g, b) ((uint32_t)(r) | ((uint32_t)(g) << 8) | ((uint32_t)(b) << 16))
#define RGB15(r, g, b) ((uint16_t)((r) | ((g) << 5) | ((b) << 10)))
/* The 15-bit texture: page 12 (x 768), 16 x 16; columns 0-7 one texel, 8-15 varying. */
#define PAGE 12u
#define TPAGE15 (PAGE | (2u << 7))
#define TEXEL RGB15(31, 20, 30)

/* The quad's 15-bit texture: page 13 (x 832), 32 x 16, texel (u, v) red u, green v + 8, blue 20. */
#define QPAGE 13u
#define QTPAGE15 (QPAGE | (2u << 7))

static void upload_quad_texture(void) {
    gp0(0xA0000000u);
    gp0(XY(QPAGE * 64, 0));
    gp0(XY(32, 16));
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 32; u += 2) gp0((uint32_t)RGB15(u, v + 8, 20) | (uint32_t)RGB15(u + 1, v + 8, 20) << 16);
}

/* A 32 x 16 quad at (x, y) over the whole quad texture, 1:1. */
static void quad_1to1(int x, int y) {
    gp0(CMD(0x2C, RGB(128, 128, 128)));
    gp0(XY(x, y));
    gp0(UV(0, 0, 0));
    gp0(XY(x + 32, y));
    gp0(UV(32, 0, QTPAGE15));
    gp0(XY(x, y + 16));
    gp0(UV(0, 16, 0));
    gp0(XY(x + 32, y + 16));
    gp0(UV(32, 16, 0));
}

static void upload_texture(void) {
    gp0(0xA0000000u);
    gp0(XY(PAGE * 64, 0));
    gp0(XY(16, 16));
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u += 2) {
            uint16_t t[2];
            for (int k = 0; k < 2; k++) {
                const int x = u + k;
                t[k] = x < 8 ? TEXEL : RGB15(((x * 4 + v) & 31) | 1, (v * 2 + x) & 31, (31 - x - v) & 31);
            }
            gp0((uint32_t)t[0] | (uint32_t)t[1] << 16);
        }
}

/* A triangle over texels (u0, v0) .. (u0 + 7, v0 + 7), right angle at (x, y). */
static void flat_tri(int op, uint32_t colour, int x, int y, int u0) {
    gp0(CMD(op, colour));
    gp0(XY(x, y));
    gp0(UV(u0, 0, 0));
    gp0(XY(x + 64, y));
    gp0(UV(u0 + 7, 0, TPAGE15));
    gp0(XY(x, y + 64));
    gp0(UV(u0, 7, 0));
}

static void shaded_tri(int x, int y, uint32_t c0, uint32_t c1, uint32_t c2, int u0) {
    gp0(CMD(0x34, c0));
    gp0(XY(x, y));
    gp0(UV(u0, 0, 0));
    gp0(c1);
    gp0(XY(x + 134, y + 10));
    gp0(UV(u0 + 7, 3, TPAGE15));
    gp0(c2);
    gp0(XY(x + 44, y + 100));
    gp0(UV(u0 + 1, 15, 0));
}

int main(void) {
    gpu_reset_draw_whole_vram();
    gpu_fill(0x404040u, 0, 0, 512, 320);
    upload_texture();
    upload_quad_texture();
    const uint32_t c = RGB(0x7F, 0x9F, 0x5F);
    gp0(0xE1000000u | TPAGE15);
    flat_tri(0x24, c, 16, 16, 0);
    gp0(CMD(0x34, c));
    gp0(XY(100, 16));
    gp0(UV(0, 0, 0));
    gp0(c);
    gp0(XY(164, 16));
    gp0(UV(7, 0, TPAGE15));
    gp0(c);
    gp0(XY(100, 80));
    gp0(UV(0, 7, 0));
    shaded_tri(16, 200, RGB(255, 64, 0), RGB(0, 200, 128), RGB(90, 90, 255), 8);
    gp0(0xE1000000u | TPAGE15 | (1u << 9));
    flat_tri(0x24, RGB(128, 128, 128), 16, 100, 0);
    flat_tri(0x25, 0, 100, 100, 0);
    gp0(CMD(0x64, RGB(128, 128, 128)));
    gp0(XY(180, 100));
    gp0(UV(0, 0, 0));
    gp0(XY(8, 8));
    shaded_tri(200, 200, RGB(255, 64, 0), RGB(0, 200, 128), RGB(90, 90, 255), 8);
    flat_tri(0x24, RGB(200, 60, 128), 360, 200, 8);
    quad_1to1(240, 11);
    gp0(0xE1000000u);

    gt_check("texel times 8-bit colour over 128", gpu_read_pixel(20, 20), RGB15(30, 24, 22));
    gt_check("shaded textured triangle of one colour", gpu_read_pixel(104, 20), RGB15(30, 24, 22));
    gt_check("dithered at 128, matrix -4", gpu_read_pixel(20, 100), RGB15(30, 19, 29));
    gt_check("dithered at 128, matrix 0", gpu_read_pixel(21, 100), TEXEL);
    gt_check("dithered at 128, matrix 2", gpu_read_pixel(20, 101), TEXEL);
    gt_check("raw texels are not dithered", gpu_read_pixel(104, 100), TEXEL);
    gt_check("rectangles are not dithered", gpu_read_pixel(180, 100), TEXEL);
    /* Row 5 of the first triangle spans 22 pixels over u 0 .. 22: column 13 is texel 13 (matrix 0). */
    gt_check("1:1 quad, row 5 column 13 on texel 13", gpu_read_pixel(253, 16), RGB15(13, 13, 20));
    gt_check("modulated quad dithered, matrix -4", gpu_read_pixel(242, 14), RGB15(1, 10, 19));
    return gt_done();
}
