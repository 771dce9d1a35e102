/* Line stepping and shading, checked by the program itself against pixels of the console's own
 * picture of the same scene: fans of shallow, steep and short black lines, then shaded lines from
 * black to red, one per row, plain and with the draw mode's dither bit, and one of them again as
 * a shaded polyline. A steep line's halfway row stays on its start column, a shallow line's
 * halfway column moves on; each channel steps in 12-bit fraction from half a level, so an exact
 * half level falls below unless the step is exact. Below them, for the renderers to agree on, a
 * dithered star of shaded lines given in every direction. One PASS/FAIL line per check and a
 * summary. */
#include "guest_gpu.h"
#include "guest_test.h"

#include <stdint.h>


static void line(int x0, int y0, int x1, int y1) {
    gp0(0x40000000u);
    gp0(XY(x0, y0));
    gp0(XY(x1, y1));
}

static void ramp(int x, int y, int len) {
    gp0(0x50000000u);
    gp0(XY(x, y));
    gp0(0x000000FFu);
    gp0(XY(x + len, y));
}

int main(void) {
    gpu_reset_draw_whole_vram();
    gpu_fill(0xF8F8F8u, 0, 0, 256, 320);
    for (int k = 0; k < 10; k++) line(16, 16 + 8 * k, 96, 16 + 9 * k);
    for (int k = 1; k <= 10; k++) line(102 + 8 * k, 16, 101 + 9 * k, 96);
    for (int k = 0; k < 20; k++) line(200, 16 + 4 * k, 200 + k, 17 + 4 * k);
    gp0(0xE1000000u);
    for (int y = 166; y < 230; y++) ramp(16, y, y - 166);
    gp0(0xE1000000u | (1u << 9));
    for (int y = 166; y < 230; y++) ramp(84, y, y - 166);
    gp0(0xE1000000u);
    /* The row-180 ramp as a polyline of one shaded segment, at row 300. */
    gp0(0x58000000u);
    gp0(XY(16, 300));
    gp0(0x000000FFu);
    gp0(XY(30, 300));
    gp0(0x55555555u);
    gp0(0xE1000000u | (1u << 9));
    static const int star[16][2] = {{100, 0}, {100, 37}, {60, 90}, {1, 90}, {0, 90}, {-37, 90}, {-100, 41}, {-100, 1},
                                    {-100, 0}, {-100, -41}, {-50, -90}, {0, -90}, {13, -90}, {100, -60}, {99, -2}, {7, 3}};
    for (int i = 0; i < 16; i++) {
        gp0(0x500000FFu | (uint32_t)(i * 15) << 8);
        gp0(XY(128, 420));
        gp0(0x00FF0010u | (uint32_t)(i * 9) << 8);
        gp0(XY(128 + star[i][0], 420 + star[i][1]));
    }
    gp0(0xE1000000u);

    gt_check("steep line halfway row on its start column", gpu_read_pixel(118, 56) == 0 && gpu_read_pixel(119, 56) != 0, 1);
    gt_check("steep line next column after halfway", gpu_read_pixel(119, 57), 0);
    gt_check("shallow line halfway column on the next row", gpu_read_pixel(56, 25) == 0 && gpu_read_pixel(56, 24) != 0, 1);
    gt_check("ramp of 14 steps, half level at step 7", gpu_read_pixel(23, 180), 15);
    gt_check("ramp of 14 steps, step 1", gpu_read_pixel(17, 180), 2);
    gt_check("ramp of 14 steps, last level", gpu_read_pixel(30, 180), 31);
    gt_check("ramp of 34 steps, exact half level at step 17", gpu_read_pixel(33, 200), 16);
    gt_check("dithered ramp of 4 steps, step 1", gpu_read_pixel(85, 170), 8);
    gt_check("dithered ramp of 4 steps, step 3", gpu_read_pixel(87, 170), 23);
    gt_check("polyline ramp half level at step 7", gpu_read_pixel(23, 300), 15);
    return gt_done();
}
