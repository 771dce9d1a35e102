/* One flat triangle whose corners the GTE projects onto half-pixel positions: identity rotation,
 * no translation, depth 600 and projection distance 300 halve every coordinate, so odd inputs
 * land on .5 before the console rounds them down. The words go from the GTE to a packet in RAM
 * and to the GPU by DMA, the way games send their geometry. */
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
#define MFC2(reg, out) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
#define COP2(op) __asm__ volatile("nop\n\tnop\n\t.word " #op)
#define XYZ(x, y) (((uint32_t)(x) & 0xFFFFu) | ((uint32_t)(y) << 16))

static uint32_t ot[1];
static uint32_t pkt[5];

int main(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000u; /* coprocessor 2 usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    CTC2(0, 4096);
    CTC2(1, 0);
    CTC2(2, 4096);
    CTC2(3, 0);
    CTC2(4, 4096);
    CTC2(5, 0);
    CTC2(6, 0);
    CTC2(7, 0);
    CTC2(24, 160u << 16);
    CTC2(25, 120u << 16);
    CTC2(26, 300);
    MTC2(0, XYZ(101, 51));
    MTC2(1, 600);
    MTC2(2, XYZ(-41, 79));
    MTC2(3, 600);
    MTC2(4, XYZ(13, -93));
    MTC2(5, 600);
    COP2(0x4A280030); /* RTPT */
    uint32_t xy0, xy1, xy2;
    MFC2(12, xy0);
    MFC2(13, xy1);
    MFC2(14, xy2);

    GP1 = 0x00000000u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 319u | (239u << 10);
    GP0 = 0xE5000000u;
    GP0 = 0x02000000u; /* clear the screen area to black */
    GP0 = 0;
    GP0 = 320u | (240u << 16);
    pkt[0] = (4u << 24) | 0xFFFFFFu;
    pkt[1] = 0x20FFFFFFu; /* flat white triangle */
    pkt[2] = xy0;
    pkt[3] = xy1;
    pkt[4] = xy2;
    ot[0] = (uint32_t)pkt & 0xFFFFFFu;
    GP1 = 0x04000002u;
    DPCR |= 0x800u;
    D2_MADR = (uint32_t)&ot[0] & 0xFFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;
    uint32_t spins = 0;
    while ((D2_CHCR & 0x01000000u) && ++spins < 1000000u) {
    }
    const int ok = (D2_CHCR & 0x01000000u) == 0;
    guest_puts(ok ? "DONE gte_subpixel\n" : "FAIL gte_subpixel DMA did not finish\n");
    return ok ? 0 : 1;
}
