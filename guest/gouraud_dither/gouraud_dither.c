/* Gouraud shading and dithering, checked by the program itself against the console's documented
 * rule: a red ramp triangle from level 0 at x 0 to 255 at x 255 (black at its third corner below
 * the first) is drawn without and with the draw mode's dither bit, then read back from VRAM.
 * Each channel is interpolated in 8 bits; with the bit the 4x4 pattern is added, then the value
 * is clamped and cut to 5 bits. One PASS/FAIL line per band and a DONE summary. */
#include "guest_gpu.h"
#include "guest_test.h"

#include <stdint.h>

#define GPUREAD REG32(0x1F801810u)

static const int kPattern[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

static uint16_t row[256];

static void read_row(int y) {
    uint32_t spins = 0;
    while (!(GP1 & (1u << 26)) && ++spins < 100000u) {
    }
    GP0 = 0xC0000000u;
    GP0 = XY(0, y);
    GP0 = 256u | (1u << 16);
    spins = 0;
    while (!(GP1 & (1u << 27)) && ++spins < 100000u) {
    }
    for (int i = 0; i < 128; i++) {
        const uint32_t w = GPUREAD;
        row[2 * i] = (uint16_t)w;
        row[2 * i + 1] = (uint16_t)(w >> 16);
    }
}

static void band(int dither, int y0) {
    gp0(0xE1000000u | ((uint32_t)dither << 9));
    gp0(0x02000000u);
    gp0(XY(0, y0));
    gp0(256u | (48u << 16));
    gp0(0x30000000u);
    gp0(XY(0, y0));
    gp0(0x000000FFu);
    gp0(XY(255, y0));
    gp0(0x00000000u);
    gp0(XY(0, y0 + 40));
    uint32_t wrong = 0, top = 0;
    for (int y = 0; y < 40; y++) {
        read_row(y0 + y);
        const int end = 255 - 255 * y / 40;
        for (int x = 0; x < 256; x++) {
            uint32_t want = 0;
            if (x < end) {
                int r = x + (dither ? kPattern[(y0 + y) & 3][x & 3] : 0);
                r = r < 0 ? 0 : r > 255 ? 255 : r;
                want = (uint32_t)(r >> 3);
            }
            if ((row[x] & 0x7FFFu) != want) wrong++;
            if (y == 0 && row[x] > top) top = row[x];
        }
    }
    gt_check(dither ? "dithered ramp pixels wrong" : "plain ramp pixels wrong", wrong, 0);
    gt_check(dither ? "dithered ramp top level" : "plain ramp top level", top, 31);
}

int main(void) {
    gpu_reset_draw_whole_vram();
    band(0, 0);
    band(1, 64);
    return gt_done();
}
