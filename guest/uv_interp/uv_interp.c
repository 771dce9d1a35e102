/* Texture coordinates and shaded colours stepped along rows, as the console's "uv-interpolation"
 * picture draws them: each row y of the three triangles is a polygon one pixel high. Top, rows 1-255
 * of width y over texels u 0 (red) to 2 (past green: transparent), each an upright quad (the console's
 * two triangles, the second covering nothing; not a rectangle, whose exact division would step the
 * texels elsewhere); below, triangles, rows of width y - 256
 * shaded red to green over a mid-grey texel (16 times the 8-bit colour over 128 is the colour's own
 * 5 bits), plain at x 0 and on the dither bit at x 256. The console's gradients are truncated to a
 * few fraction bits, so its texel and colour steps fall a little later than the exact ones; the
 * checks are pixels of its picture where they do. One PASS/FAIL line per check and a summary. */
#include "guest_gpu.h"
#include "guest_test.h"

#include <stdint.h>

#define RGB(r, g, b) ((uint32_t)(r) | ((uint32_t)(g) << 8) | ((uint32_t)(b) << 16))
#define RGB15(r, g, b) ((uint16_t)((r) | ((g) << 5) | ((b) << 10)))
/* The 15-bit texels at (512, 0): page 8. Red and green at u 0 and 1, the grey at u 16. */
#define PAGE 8u
#define TPAGE15 (PAGE | (2u << 7))
#define GREY_U 16

static void upload_texels(void) {
    gp0(0xA0000000u);
    gp0(XY(PAGE * 64, 0));
    gp0(XY(18, 1));
    gp0((uint32_t)RGB15(31, 0, 0) | (uint32_t)RGB15(0, 31, 0) << 16);
    for (int u = 2; u < 16; u += 2) gp0(0);
    gp0(RGB15(16, 16, 16));
}

/* Row y from x 0, w wide: u 0 to 2 across it, raw texels; a quad whose lower corners are a row down
 * covers that row alone. */
static void texel_row(int y, int w) {
    gp0(CMD(0x2D, 0));
    gp0(XY(0, y));
    gp0(UV(0, 0, 0));
    gp0(XY(w, y));
    gp0(UV(2, 0, TPAGE15));
    gp0(XY(0, y + 1));
    gp0(UV(0, 0, 0));
    gp0(XY(w, y + 1));
    gp0(UV(2, 0, 0));
}

/* Row y from x0, w wide: red to green across it over the grey texel. */
static void shaded_row(int x0, int y, int w) {
    const uint32_t red = RGB(255, 0, 0), green = RGB(0, 255, 0);
    gp0(CMD(0x34, red));
    gp0(XY(x0, y));
    gp0(UV(GREY_U, 0, 0));
    gp0(green);
    gp0(XY(x0 + w, y));
    gp0(UV(GREY_U, 0, TPAGE15));
    gp0(red);
    gp0(XY(x0, y + 1));
    gp0(UV(GREY_U, 0, 0));
}

int main(void) {
    gpu_reset_draw_whole_vram();
    gpu_fill(0, 0, 0, 512, 256);  /* a fill's height counts to 511 */
    gpu_fill(0, 0, 256, 512, 256);
    upload_texels();
    gp0(0xE1000000u | TPAGE15);
    for (int y = 1; y < 256; y++) texel_row(y, y);
    for (int y = 257; y < 512; y++) shaded_row(0, y, y - 256);
    gp0(0xE1000000u | TPAGE15 | (1u << 9));
    for (int y = 257; y < 512; y++) shaded_row(256, y, y - 256);
    gp0(0xE1000000u);

    const uint16_t red = RGB15(31, 0, 0), green = RGB15(0, 31, 0);
    gt_check("row 6: column 3 still on texel 0", gpu_read_pixel(3, 6), red);
    gt_check("row 6: column 4 on texel 1", gpu_read_pixel(4, 6), green);
    gt_check("row 250: column 127 still on texel 0", gpu_read_pixel(127, 250), red);
    gt_check("row 250: column 128 on texel 1", gpu_read_pixel(128, 250), green);
    gt_check("row 254: column 127 still on texel 0", gpu_read_pixel(127, 254), red);
    gt_check("shaded row 270, column 7", gpu_read_pixel(7, 270), RGB15(16, 15, 0));
    gt_check("shaded row 282, column 13", gpu_read_pixel(13, 282), RGB15(16, 15, 0));
    gt_check("dithered row 270, column 7", gpu_read_pixel(263, 270), RGB15(16, 15, 0));
    gt_check("dithered row 292, column 6", gpu_read_pixel(262, 292), RGB15(26, 4, 0));
    return gt_done();
}
