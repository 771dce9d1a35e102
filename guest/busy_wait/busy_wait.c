/* Busy-waits the way games do, with interrupts off: on the VBlank bit of I_STAT (also with a
 * guard that runs out first), on GPUSTAT (its ready bits, then the field bit turning over at the
 * next VBlank), on the busy bit of a DMA channel (chopped GPU uploads on channel 2) and on a root
 * counter's value, in turn, for a few rounds. `busy_wait_select` picks one kind (1 to 4) or all
 * (its built-in value); a loader may patch that word. Prints one line per kind and returns 0. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)
#define GP1 REG32(0x1F801814u)
#define D2_MADR REG32(0x1F8010A0u)
#define D2_BCR REG32(0x1F8010A4u)
#define D2_CHCR REG32(0x1F8010A8u)
#define DPCR REG32(0x1F8010F0u)
#define T_COUNT(i) REG32(0x1F801100u + 16u * (i))
#define T_MODE(i) REG32(0x1F801104u + 16u * (i))

enum { kRounds = 8, kNopWords = 256 + 128 * kRounds };

volatile uint32_t busy_wait_select = 0x5E1EC700u; /* any value but 1-4: every kind */
static uint32_t gp0_nops[kNopWords]; /* GP0 command 0: nothing drawn */

static int selected(uint32_t kind) {
    uint32_t s = busy_wait_select;
    return s < 1u || s > 4u || s == kind;
}

/* Polls with a spin guard, as most waits do: the guard is a register that changes every pass. */
static uint32_t wait_vblank(void) {
    uint32_t spins = 0;
    I_STAT = ~1u;
    while (!(I_STAT & 1u) && ++spins < 20000000u) {
    }
    return spins;
}

/* A wait whose guard runs out first: the time-out path of a wait. */
static uint32_t wait_vblank_briefly(uint32_t limit) {
    uint32_t spins = 0;
    I_STAT = ~1u;
    while (!(I_STAT & 1u) && ++spins < limit) {
    }
    return spins;
}

static uint32_t wait_gpu_field(void) {
    uint32_t spins = 0;
    while ((GP1 & 0x14000000u) != 0x14000000u && ++spins < 100000u) {
    }
    const uint32_t field = GP1 & 0x80000000u;
    while ((GP1 & 0x80000000u) == field) {
    }
    return spins;
}

/* GPU uploads through DMA channel 2, chopped: the channel stays busy while the CPU runs in its
 * windows between the DMA's (a sound RAM upload holds the CPU but for a few cycles a block). */
static uint32_t wait_dma_upload(int round) {
    DPCR |= 0x00000800u; /* enable channel 2 */
    GP1 = 0x04000002u;   /* DMA direction: to GP0 */
    D2_MADR = (uint32_t)&gp0_nops[0] & 0xFFFFFFu;
    D2_BCR = (uint32_t)(256 + 128 * round);
    D2_CHCR = 0x01740101u; /* from RAM, chopped: 16-word DMA windows, 128-clock CPU windows */
    uint32_t spins = 0;
    while (D2_CHCR & 0x01000000u) {
        ++spins;
    }
    GP1 = 0x04000000u;
    return spins;
}

static uint32_t wait_counter(uint32_t until) {
    T_MODE(2) = 0; /* system clock, free running */
    T_COUNT(2) = 0;
    uint32_t v;
    while ((v = T_COUNT(2) & 0xFFFFu) < until) {
    }
    return v;
}

static void report(const char* what, uint32_t v) {
    guest_puts(what);
    guest_puts(" ");
    guest_put_dec((int32_t)v);
    guest_puts("\n");
}

int main(void) {
    I_MASK = 0;
    uint32_t sum = 0;
    if (selected(1)) {
        for (int i = 0; i < kRounds; ++i) sum += wait_vblank() + wait_vblank_briefly(3000u + 7u * (uint32_t)i);
        report("vblank spins", sum);
    }
    if (selected(2)) {
        sum = 0;
        for (int i = 0; i < kRounds; ++i) sum += wait_gpu_field();
        report("gpustat spins", sum);
    }
    if (selected(3)) {
        sum = 0;
        for (int i = 0; i < kRounds; ++i) sum += wait_dma_upload(i);
        report("dma busy spins", sum);
    }
    if (selected(4)) {
        sum = 0;
        for (int i = 0; i < kRounds; ++i) sum += wait_counter(40000u + 1000u * (uint32_t)i);
        report("counter end", sum);
    }
    guest_puts("DONE busy_wait\n");
    return 0;
}
