/* Two meshes the GTE projects onto sub-pixel positions, drawn the way games draw them: every
 * triangle's corners go through RTPS and straight into a GP0 flat triangle. A far checkered grid
 * (depth 2400, cells of 10.5 pixels) is drawn after a near band that crosses it (depth 1200), so
 * the console's drawing order puts the far grid on top of the band; only a depth test resolves it.
 * The screen area is cleared to black first, so a crack between cells shows as a black pixel. */
#include "guest_gte.h"
#include "psx_guest.h"

#define CELL 42 /* world units: 10.5 pixels at depth 2400 */
#define COLS 8
#define ROWS 6

#define TRIS (2 + 2 * COLS * ROWS)

/* The triangles as a DMA packet list in RAM, in drawing order. */
static uint32_t pkt[TRIS][5];
static int npkt;

/* One corner through RTPS, stored straight from the GTE into the packet, as games store screen
 * coordinates. */
static void corner(uint32_t* at, int x, int y, int z) {
    MTC2(0, XYZ(x, y));
    MTC2(1, z);
    COP2(0x4A180001); /* RTPS */
    __asm__ volatile("swc2 $14, 0(%0)" : : "r"(at) : "memory");
}

/* One flat triangle with corners (x, y) at depth z, projected by the GTE. */
static void tri(int x0, int y0, int x1, int y1, int x2, int y2, int z, uint32_t colour) {
    uint32_t* p = pkt[npkt++];
    p[0] = 4u << 24 | 0xFFFFFFu; /* linked by main once all are made */
    p[1] = 0x20000000u | colour;
    corner(p + 2, x0, y0, z);
    corner(p + 3, x1, y1, z);
    corner(p + 4, x2, y2, z);
}

int main(void) {
    gte_plain_camera(160, 120, 600); /* depth 2400 projects by a quarter, 1200 by a half: exact */

    gpu_plain_screen();

    /* The near band first: blue, across the grid's middle rows. */
    tri(-300, -20, 300, -20, -300, 20, 1200, 0xFF0000u);
    tri(300, -20, 300, 20, -300, 20, 1200, 0xFF0000u);
    /* Then the far grid over it, red and green cells. */
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++) {
            const int x0 = (c - COLS / 2) * CELL, y0 = (r - ROWS / 2) * CELL;
            const int x1 = x0 + CELL, y1 = y0 + CELL;
            const uint32_t colour = ((r + c) & 1) ? 0x00FF00u : 0x0000FFu;
            tri(x0, y0, x1, y0, x0, y1, 2400, colour);
            tri(x1, y0, x1, y1, x0, y1, 2400, colour);
        }
    for (int i = 0; i + 1 < npkt; i++) pkt[i][0] = 4u << 24 | ((uint32_t)pkt[i + 1] & 0xFFFFFFu);
    const int ok = gpu_send_list(pkt[0]);
#ifdef GTE_MESH_SHOWN
    /* The product's form: the picture stays on screen for a player (or a test) to look at. */
    gpu_show_screen();
    guest_puts(ok ? "mesh shown\n" : "FAIL gte_mesh DMA did not finish\n");
    for (;;) {
    }
#else
    guest_puts(ok ? "DONE gte_mesh\n" : "FAIL gte_mesh DMA did not finish\n");
    return ok ? 0 : 1;
#endif
}
