/* DMA channel 6 (ordering-table clear) by the console's rules: its control register keeps only
 * the start (24), trigger (28) and bit 30 as written; bit 1 (addresses step down) always reads 1
 * and every other bit 0, so direction, step and sync mode written differently change nothing about
 * the clear. It starts only with both start and trigger set (sync mode 0 needs the trigger), not
 * while its DPCR enable is off, and after the clear start and trigger read 0. A clear of n words
 * at MADR writes into each word the address of the one below it, and the end marker 0x00FFFFFF
 * into the last. */
#include <stdint.h>

#include "pass_list.h"
#include "psx_regs.h"

#define WORDS 8
#define UNTOUCHED 0xDEADBEEFu

static volatile uint32_t s_table[WORDS];

static void wait_channel(void) {
    for (uint32_t spins = 0; (CHCR(6) & 0x01000000u) && spins < 100000u; ++spins) {
    }
}

/* A clear of the table under `chcr`; the channel is stopped afterwards in case it never started. */
static void clear_with(uint32_t chcr) {
    for (int i = 0; i < WORDS; ++i) s_table[i] = UNTOUCHED;
    MADR(6) = (uint32_t)&s_table[WORDS - 1] & 0x1FFFFCu;
    BCR(6) = WORDS;
    CHCR(6) = chcr;
    wait_channel();
    CHCR(6) = 0;
}

static int cleared(void) {
    if (s_table[0] != 0x00FFFFFFu) return 0;
    for (int i = 1; i < WORDS; ++i)
        if (s_table[i] != ((uint32_t)&s_table[i - 1] & 0x00FFFFFFu)) return 0;
    return 1;
}

static int untouched(void) {
    for (int i = 0; i < WORDS; ++i)
        if (s_table[i] != UNTOUCHED) return 0;
    return 1;
}

int main(void) {
    pl_title("dma/otc-test (DMA Channel 6)");
    const uint32_t dpcr = DPCR;
    DPCR = dpcr | 0x08000000u;

    clear_with(0x11000002u);
    pl_check("testOtcStandard", cleared());
    clear_with(0x01000002u);
    pl_check("testOtcWontStartOnAutomaticMode", untouched());
    clear_with(0x10000002u);
    pl_check("testOtcWontStartWithoutStartFlag", untouched());
    clear_with(0x11000000u);
    pl_check("testOtcForward", cleared());
    clear_with(0x11000003u);
    pl_check("testOtcFromRam", cleared());
    clear_with(0x11000202u);
    pl_check("testOtcSyncModeBlocks", cleared());
    clear_with(0x11000402u);
    pl_check("testOtcSyncModeLinkedList", cleared());
    clear_with(0x11000602u);
    pl_check("testOtcSyncModeReserved", cleared());

    /* Direction, chopping, sync mode and the chopping windows: the bits other channels use. */
    CHCR(6) = 0x00770701u;
    pl_expect("testOtcWhichBitsAreHardwiredToZero", CHCR(6), 0x00000002u);
    CHCR(6) = 0;
    pl_expect("testOtcWhichBitsAreHardwiredToOne", CHCR(6), 0x00000002u);
    CHCR(6) = 0xAE08F8FCu;
    pl_expect("testOtcUnusedControlBitsAreAlwaysZero", CHCR(6), 0x00000002u);
    CHCR(6) = 0;

    for (int i = 0; i < WORDS; ++i) s_table[i] = UNTOUCHED;
    MADR(6) = (uint32_t)&s_table[WORDS - 1] & 0x1FFFFCu;
    BCR(6) = WORDS;
    CHCR(6) = 0x11000002u;
    wait_channel();
    pl_expect("testOtcControlBitsAfterTransfer", CHCR(6), 0x00000002u);

    DPCR = dpcr & ~0x08000000u;
    clear_with(0x11000002u);
    pl_check("testOtcStandardWithMasterDisabled", untouched());

    DPCR = dpcr;
    return pl_done();
}
