/* GPU DMA in block mode: 8192 bytes of pixels to VRAM (a 64x64 copy) in blocks of 1 to 128 words,
 * and the CPU cycles from the start to the channel's end seen by polling (root counter 2 on the
 * system clock), one line per block size, in the layout of the console's own chopping log. Then
 * the same upload in sync mode 0, whole and chopped into DMA and CPU windows, and how long the
 * CPU waits for its next instruction after starting one, whole, chopped and in blocks. */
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

/* A 64x64 copy to VRAM opened on the GPU, set to take DMA words, with the pixels as the source.
 * The command buffer is reset first: a block size that does not divide 2048 words leaves the last
 * copy short, and its open end would take this copy's command words as pixels. */
static void open_copy(void) {
    GP1 = 0x01000000u;
    GP1 = 0x04000000u;
    GP0 = 0xA0000000u;
    GP0 = 0;
    GP0 = (64u << 16) | 64u;
    GP1 = 0x04000002u;
    MADR2 = (uint32_t)pixels;
}

static __attribute__((noinline)) uint32_t upload(uint32_t block) {
    open_copy();
    BCR2 = block | ((2048u / block) << 16);
    const uint32_t t0 = T_COUNT(2);
    CHCR2 = 0x01000201u;
    while (CHCR2 & 0x01000000u) {
    }
    return (T_COUNT(2) - t0) & 0xFFFFu;
}

/* The upload in sync mode 0 with CHCR bits `chop` (0: not chopped). A chopped upload may outlast
 * the 16-bit counter, so the poll counts its wraps. */
static __attribute__((noinline)) uint32_t upload_sync0(uint32_t chop) {
    open_copy();
    BCR2 = 2048u;
    const uint32_t t0 = T_COUNT(2);
    uint32_t last = t0, wraps = 0;
    CHCR2 = 0x01000001u | chop;
    while (CHCR2 & 0x01000000u) {
        const uint32_t now = T_COUNT(2);
        if (now < last) wraps += 0x10000u;
        last = now;
    }
    const uint32_t end = T_COUNT(2);
    if (end < last) wraps += 0x10000u;
    return wraps + end - t0;
}

/* Cycles from the start of an upload with BCR `bcr` and CHCR bits `mode` (sync mode and chopping)
 * to the CPU's next counter read, right after the store that starts it. */
static __attribute__((noinline)) uint32_t cpu_held(uint32_t bcr, uint32_t mode) {
    open_copy();
    BCR2 = bcr;
    const uint32_t t0 = T_COUNT(2);
    CHCR2 = 0x01000001u | mode;
    const uint32_t t1 = T_COUNT(2);
    while (CHCR2 & 0x01000000u) {
    }
    return (t1 - t0) & 0xFFFFu;
}

static void held_line(const char* what, uint32_t bcr, uint32_t mode) {
    cpu_held(bcr, mode);
    guest_puts(mode & 0x200u ? "DMA2, SyncMode: 1, 8192 bytes, " : "DMA2, SyncMode: 0, 8192 bytes, ");
    guest_puts(what);
    guest_puts(", CPU held ");
    guest_put_dec((int32_t)cpu_held(bcr, mode));
    guest_puts(" cycles.\n");
}

static void sync0_line(uint32_t dma_log2, uint32_t cpu_log2) {
    const uint32_t chop = 0x100u | dma_log2 << 16 | cpu_log2 << 20;
    upload_sync0(chop);
    const uint32_t c = upload_sync0(chop);
    guest_puts("DMA2, SyncMode: 0, 8192 bytes, dmaWindow: ");
    guest_put_dec((int32_t)(1u << dma_log2));
    guest_puts(" words, cpuWindow: ");
    guest_put_dec((int32_t)(1u << cpu_log2));
    guest_puts(" clks took ");
    guest_put_dec((int32_t)c);
    guest_puts(" CPU cycles.\n");
}

int main(void) {
    T_MODE(2) = 0;
    DPCR = DPCR | 0x00000800u;
    for (int i = 0; i < 2048; ++i) pixels[i] = 0x7FFF0000u | (uint32_t)i;
    guest_puts("dma/chopping (DMA Channel 2 CPU->VRAM, chopping test)\n");
    /* Every upload of the console's log, in its order: blocks of 1 to 64 words and 128 (2048 / N
     * blocks, so a size that does not divide 2048 moves a little less), then sync mode 0 whole
     * and chopped into every pair of 1-128 word DMA windows and 1-128 clock CPU windows. */
    for (uint32_t block = 1;; block = block < 64 ? block + 1 : 128) {
        upload(block);
        const uint32_t c = upload(block);
        guest_puts("DMA2, SyncMode: 1, 8192 bytes, blockSize: ");
        guest_put_dec((int32_t)block);
        guest_puts(" took ");
        guest_put_dec((int32_t)c);
        guest_puts(" CPU cycles.\n");
        if (block == 128) break;
    }
    upload_sync0(0);
    guest_puts("DMA2, SyncMode: 0, 8192 bytes, no chopping took ");
    guest_put_dec((int32_t)upload_sync0(0));
    guest_puts(" CPU cycles.\n");
    for (uint32_t dma = 0; dma < 8; ++dma)
        for (uint32_t cpu = 0; cpu < 8; ++cpu) sync0_line(dma, cpu);
    held_line("no chopping", 2048u, 0);
    held_line("dmaWindow: 1 words, cpuWindow: 8 clks", 2048u, 0x00300100u);
    held_line("blockSize: 16", 16u | 128u << 16, 0x200u);
    held_line("blockSize: 128", 128u | 16u << 16, 0x200u);
    guest_puts("Done.\n");
    return 0;
}
