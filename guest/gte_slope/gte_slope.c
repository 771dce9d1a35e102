/* A Gouraud-shaded plane that recedes to the right, projected by the GTE the way games draw it:
 * its left edge near (depth 1200, blue), its right edge far (depth 4800, red), as two shaded
 * triangles whose corners go through RTPS straight into the packets. Along the middle row the
 * plane spans screen columns 60 to 185; at column 122.5 a fifth of the plane lies to the left, so
 * perspective-correct colour is a fifth of the way from blue to red there, screen-linear colour half.
 * The picture stays on screen for a player (or a test) to look at. */
#include "guest_gte.h"
#include "psx_guest.h"

static uint32_t pkt[2][7];

static void corner(uint32_t* at, int x, int y, int z) {
    MTC2(0, XYZ(x, y));
    MTC2(1, z);
    COP2(0x4A180001); /* RTPS */
    __asm__ volatile("swc2 $14, 0(%0)" : : "r"(at) : "memory");
}

/* One shaded triangle: each corner (x, y, z) with its colour. */
static void tri(uint32_t* p, const int* c, const uint32_t* colour) {
    p[0] = 6u << 24 | 0xFFFFFFu;
    for (int i = 0; i < 3; i++) {
        p[1 + 2 * i] = (i == 0 ? 0x30000000u : 0) | colour[i];
        corner(p + 2 + 2 * i, c[3 * i], c[3 * i + 1], c[3 * i + 2]);
    }
}

int main(void) {
    gte_plain_camera(160, 120, 600);
    gpu_plain_screen();
    const uint32_t blue = 0xFF0000u, red = 0x0000FFu;
    const int a[9] = {-200, -100, 1200, 200, -100, 4800, -200, 100, 1200};
    const int b[9] = {200, -100, 4800, 200, 100, 4800, -200, 100, 1200};
    const uint32_t ac[3] = {blue, red, blue}, bc[3] = {red, red, blue};
    tri(pkt[0], a, ac);
    tri(pkt[1], b, bc);
    pkt[0][0] = 6u << 24 | ((uint32_t)pkt[1] & 0xFFFFFFu);
    const int ok = gpu_send_list(pkt[0]);
    gpu_show_screen();
    guest_puts(ok ? "slope shown\n" : "FAIL gte_slope DMA did not finish\n");
    for (;;) {
    }
}
