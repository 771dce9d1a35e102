/* Two meshes the GTE projects onto sub-pixel positions, drawn the way games draw them: every
 * triangle's corners go through RTPS and straight into a GP0 flat triangle. A far checkered grid
 * (depth 2400, cells of 10.5 pixels) is drawn after a near band that crosses it (depth 1200), so
 * the console's drawing order puts the far grid on top of the band; only a depth test resolves it.
 * The screen area is cleared to black first, so a crack between cells shows as a black pixel. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define GP0 REG32(0x1F801810u)
#define GP1 REG32(0x1F801814u)
#define D2_MADR REG32(0x1F8010A0u)
#define D2_BCR REG32(0x1F8010A4u)
#define D2_CHCR REG32(0x1F8010A8u)
#define DPCR REG32(0x1F8010F0u)
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(v))
#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(v))
#define COP2(op) __asm__ volatile("nop\n\tnop\n\t.word " #op)
#define XYZ(x, y) (((uint32_t)(x) & 0xFFFFu) | ((uint32_t)(y) << 16))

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
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000u; /* coprocessor 2 usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    CTC2(0, 4096); /* identity rotation, no translation */
    CTC2(1, 0);
    CTC2(2, 4096);
    CTC2(3, 0);
    CTC2(4, 4096);
    CTC2(5, 0);
    CTC2(6, 0);
    CTC2(7, 0);
    CTC2(24, 160u << 16);
    CTC2(25, 120u << 16);
    CTC2(26, 600); /* depth 2400 projects by a quarter, 1200 by a half: exact in the GTE */

    GP1 = 0x00000000u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 319u | (239u << 10);
    GP0 = 0xE5000000u;
    GP0 = 0x02000000u; /* the screen area to black */
    GP0 = 0;
    GP0 = 320u | (240u << 16);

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
    GP1 = 0x04000002u;
    DPCR |= 0x800u;
    D2_MADR = (uint32_t)pkt[0] & 0xFFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;
    uint32_t spins = 0;
    while ((D2_CHCR & 0x01000000u) && ++spins < 1000000u) {
    }
    const int ok = (D2_CHCR & 0x01000000u) == 0;
    guest_puts(ok ? "DONE gte_mesh\n" : "FAIL gte_mesh DMA did not finish\n");
    return ok ? 0 : 1;
}
