/* Shows a 4 x 4 texel staircase of red against blue magnified 32 times on a 320 x 240 display
 * and keeps it there, for the product test of the texture-filtering setting: nearest sampling
 * keeps the square steps, the edge-directed filter cuts their corners, bilinear blends across
 * each texel edge. The texture is 15-bit in page 12 (x 768); the sprite is a rectangular
 * textured quad at (96, 56), 128 pixels a side, drawn raw (unmodulated). */
#include "guest_gpu.h"
#include "psx_guest.h"

#define R 0x001Fu
#define B 0x7C00u

static const uint16_t kStairs[16] = {R, R, R, B, R, R, B, B, R, B, B, B, B, B, B, B};

int main(void) {
    GP1 = 0x00000000u;
    GP1 = 0x06C60260u; /* horizontal display range */
    GP1 = 0x07042018u; /* vertical display range */
    GP1 = 0x08000001u; /* 320 x 240, 15-bit, NTSC */
    GP1 = 0x05000000u; /* display from VRAM (0, 0) */
    gp0(0xE3000000u);
    gp0(0xE4000000u | 319u | (239u << 10));
    gp0(0xE5000000u);
    gp0(CMD(0x02, 0x402010u));
    gp0(XY(0, 0));
    gp0(XY(320, 240));
    gp0(0xA0000000u);
    gp0(XY(768, 0));
    gp0(XY(4, 4));
    for (int i = 0; i < 16; i += 2) gp0((uint32_t)kStairs[i] | (uint32_t)kStairs[i + 1] << 16);
    gp0(CMD(0x2D, 0));
    gp0(XY(96, 56));
    gp0(UV(0, 0, 0));
    gp0(XY(224, 56));
    gp0(UV(4, 0, 12u | 2u << 7));
    gp0(XY(96, 184));
    gp0(UV(0, 4, 0));
    gp0(XY(224, 184));
    gp0(UV(4, 4, 0));
    GP1 = 0x03000000u; /* display on */
    guest_puts("staircase shown\n");
    for (;;) {
    }
}
