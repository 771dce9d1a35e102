/* GPU DMA in block mode: 8192 bytes of pixels to VRAM (a 64x64 copy) in blocks of 1 to 32 words,
 * and the CPU cycles from the start to the channel's end seen by polling (root counter 2 on the
 * system clock), one line per block size, in the layout of the console's own chopping log. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define T_COUNT(i) REG32(0x1F801100u + 16u * (i))
#define T_MODE(i) REG32(0x1F801104u + 16u * (i))
#define DPCR REG32(0x1F8010F0u)
#define MADR2 REG32(0x1F8010A0u)
#define BCR2 REG32(0x1F8010A4u)
#define CHCR2 REG32(0x1F8010A8u)
#define GP0 REG32(0x1F801810u)
#define GP1 REG32(0x1F801814u)

static uint32_t pixels[2048];

static __attribute__((noinline)) uint32_t upload(uint32_t block) {
    GP1 = 0x04000000u;
    GP0 = 0xA0000000u;
    GP0 = 0;
    GP0 = (64u << 16) | 64u;
    GP1 = 0x04000002u;
    MADR2 = (uint32_t)pixels;
    BCR2 = block | ((2048u / block) << 16);
    const uint32_t t0 = T_COUNT(2);
    CHCR2 = 0x01000201u;
    while (CHCR2 & 0x01000000u) {
    }
    return (T_COUNT(2) - t0) & 0xFFFFu;
}

int main(void) {
    T_MODE(2) = 0;
    DPCR = DPCR | 0x00000800u;
    for (int i = 0; i < 2048; ++i) pixels[i] = 0x7FFF0000u | (uint32_t)i;
    guest_puts("dma/chopping (DMA Channel 2 CPU->VRAM, chopping test)\n");
    static const uint32_t blocks[] = {1, 2, 4, 8, 16, 32};
    for (unsigned i = 0; i < sizeof blocks / sizeof blocks[0]; ++i) {
        upload(blocks[i]);
        const uint32_t c = upload(blocks[i]);
        guest_puts("DMA2, SyncMode: 1, 8192 bytes, blockSize: ");
        guest_put_dec((int32_t)blocks[i]);
        guest_puts(" took ");
        guest_put_dec((int32_t)c);
        guest_puts(" CPU cycles.\n");
    }
    guest_puts("Done.\n");
    return 0;
}
