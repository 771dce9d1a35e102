/* Shapes cut by the drawing area's right and bottom edges, one shape per band: each band's area
 * is 80 x 20 pixels, (100, y0) to (179, y0 + 19) as the E3/E4 corners, and the shape reaches well
 * past it on every side. The host reads VRAM: each band must be covered exactly up to and
 * including the area's last column and row. Bands, from y0 = 20 in steps of 32: flat triangle,
 * flat quad, shaded triangle, textured rectangle, variable rectangle, 16 x 16 rectangle at the
 * corner, a line along the last row, a line down the last column. */
#include "guest_gpu.h"
#include "psx_guest.h"

static void area(int y0) {
    gp0(0xE3000000u | 100u | ((uint32_t)y0 << 10));
    gp0(0xE4000000u | 179u | ((uint32_t)(y0 + 19) << 10));
}

int main(void) {
    GP1 = 0x00000000u;
    gp0(0xE5000000u);
    gp0(0xE6000000u);
    gp0(0x02000000u);
    gp0(0);
    gp0(1008u | (511u << 16));
    /* A 128 x 64 15-bit texture at (768, 0), every texel 0x7FFF. */
    gp0(0xA0000000u);
    gp0(768u);
    gp0(128u | (64u << 16));
    for (int i = 0; i < 128 * 64 / 2; ++i) gp0(0x7FFF7FFFu);
    gp0(0xE1000000u | 12u | (2u << 7));
    int y = 20;
    area(y);
    gp0(0x200000FFu); gp0(XY(60, y - 40)); gp0(XY(400, y - 40)); gp0(XY(60, y + 200));
    y += 32;
    area(y);
    gp0(0x2800FF00u); gp0(XY(60, y - 10)); gp0(XY(260, y - 10)); gp0(XY(60, y + 40)); gp0(XY(260, y + 40));
    y += 32;
    area(y);
    gp0(0x30FF0000u); gp0(XY(60, y - 40)); gp0(0x0000FF00u); gp0(XY(400, y - 40)); gp0(0x000000FFu); gp0(XY(60, y + 200));
    y += 32;
    area(y);
    gp0(0x65808080u); gp0(XY(90, y - 5)); gp0(0); gp0(120u | (40u << 16));
    y += 32;
    area(y);
    gp0(0x60FFFFFFu); gp0(XY(90, y - 5)); gp0(120u | (40u << 16));
    y += 32;
    area(y);
    gp0(0x7800FFFFu); gp0(XY(170, y + 10));
    y += 32;
    area(y);
    gp0(0x40FFFF00u); gp0(XY(50, y + 19)); gp0(XY(250, y + 19));
    y += 32;
    area(y);
    gp0(0x40FF00FFu); gp0(XY(179, y - 30)); gp0(XY(179, y + 60));
    guest_puts("DONE draw_edges\n");
    return 0;
}
