/* Gouraud triangles as the console's "triangle" picture draws them: light grey VRAM, then three
 * triangles shaded blue, red and green from their corners (the second on the draw mode's dither
 * bit). The console starts each channel at the triangle's leftmost corner, half a level up, and
 * steps it by gradients truncated to 12 fraction bits; the checks are pixels of its picture where
 * that puts a level boundary elsewhere than the exact plane does, and the last pixels of a
 * gradient, which reach the far corner's level. One PASS/FAIL line per check and a summary. */
#include "guest_gpu.h"
#include "guest_test.h"

#include <stdint.h>

#define RGB15(r, g, b) ((uint16_t)((r) | ((g) << 5) | ((b) << 10)))

static void triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
    gp0(CMD(0x30, 0xFF0000u));  /* blue */
    gp0(XY(x0, y0));
    gp0(0x0000FFu);  /* red */
    gp0(XY(x1, y1));
    gp0(0x00FF00u);  /* green */
    gp0(XY(x2, y2));
}

int main(void) {
    gpu_reset_draw_whole_vram();
    gpu_fill_vram(0xF8F8F8u);
    triangle(160, 16, 40, 223, 280, 223);
    gp0(0xE1000200u);
    triangle(160, 256, 40, 463, 280, 463);
    gp0(0xE1000000u);
    triangle(768, 39, 518, 472, 1018, 472);

    gt_check("top: (157, 23)", gpu_read_pixel(157, 23), RGB15(1, 0, 30));
    gt_check("top: (120, 113)", gpu_read_pixel(120, 113), RGB15(12, 2, 16));
    gt_check("top: (182, 196)", gpu_read_pixel(182, 196), RGB15(11, 16, 4));
    gt_check("dithered: (152, 271)", gpu_read_pixel(152, 271), RGB15(2, 0, 29));
    gt_check("dithered: (93, 375)", gpu_read_pixel(93, 375), RGB15(18, 0, 13));
    gt_check("dithered: (186, 436)", gpu_read_pixel(186, 436), RGB15(10, 17, 3));
    gt_check("right: (762, 54)", gpu_read_pixel(762, 54), RGB15(1, 0, 30));
    gt_check("right: (817, 337)", gpu_read_pixel(817, 337), RGB15(7, 14, 9));
    gt_check("right: (1004, 471)", gpu_read_pixel(1004, 471), RGB15(0, 30, 0));
    gt_check("right: (1017, 471), the last level", gpu_read_pixel(1017, 471), RGB15(0, 31, 0));
    return gt_done();
}
