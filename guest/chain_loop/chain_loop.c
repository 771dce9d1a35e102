/* The CPU beside GPU linked-list DMA that never ends: a fixed piece of work timed with no DMA, with
 * an empty chain (one end node), with a node that links to itself and with two nodes that link to
 * each other, and whether each transfer finished and raised its DMA interrupt, in the layout of
 * the console's own chain-looping log. A chain that loops keeps the channel busy for good; the
 * program stops it afterwards. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define T_COUNT(i) REG32(0x1F801100u + 16u * (i))
#define T_MODE(i) REG32(0x1F801104u + 16u * (i))
#define DPCR REG32(0x1F8010F0u)
#define DICR REG32(0x1F8010F4u)
#define MADR2 REG32(0x1F8010A0u)
#define BCR2 REG32(0x1F8010A4u)
#define CHCR2 REG32(0x1F8010A8u)
#define GP1 REG32(0x1F801814u)

static volatile uint32_t work_data[64];
static uint32_t chain[2];

/* The work: RAM loads and stores the bus has to serve, as a game's own code would make, sized
 * to the console's time for its own (unknown) work alone. */
static __attribute__((noinline)) uint32_t work(void) {
    const uint32_t t0 = T_COUNT(2);
    uint32_t sum = 0;
    for (int r = 0; r < 66; ++r)
        for (int i = 0; i < 64; i += 4) {
            sum += work_data[i];
            work_data[i + 1] = sum;
        }
    (void)sum;
    return (T_COUNT(2) - t0) & 0xFFFFu;
}

static void start_chain(uint32_t head) {
    GP1 = 0x04000002u;
    DICR = 0x04840000u; /* master enable, channel 2's interrupt enabled, its flag cleared */
    MADR2 = head;
    BCR2 = 0;
    CHCR2 = 0x01000401u;
}

static void stop_chain(void) {
    CHCR2 = 0x00000401u;
    GP1 = 0x04000000u;
    GP1 = 0x01000000u;
}

static void line(const char* what, uint32_t head) {
    guest_puts(what);
    if (head) start_chain(head);
    const uint32_t took = work();
    guest_puts("  Work took ");
    guest_put_dec((int32_t)took);
    guest_puts(" ticks");
    if (head) {
        guest_puts(CHCR2 & 0x01000000u ? ", finished = false" : ", finished = true");
        guest_puts(DICR & 0x04000000u ? ", irq = true" : ", irq = false");
        stop_chain();
    }
    guest_puts("\n");
}

int main(void) {
    T_MODE(2) = 0;
    DPCR = DPCR | 0x00000800u;
    guest_puts("dma/chain-looping\n");
    guest_puts("Tests CPU behavior with various invalid GPU linked list chains.\n\n");
    work();
    line("Testing with no DMA active...\n", 0);
    chain[0] = 0x00FFFFFFu;
    line("Testing with empty but complete chain...\n", (uint32_t)&chain[0]);
    chain[0] = (uint32_t)&chain[0] & 0x00FFFFFFu;
    line("Testing single self-referencing chain...\n", (uint32_t)&chain[0]);
    chain[0] = (uint32_t)&chain[1] & 0x00FFFFFFu;
    chain[1] = (uint32_t)&chain[0] & 0x00FFFFFFu;
    line("Testing double self-referencing chain...\n", (uint32_t)&chain[0]);
    guest_puts("Done.\n");
    return 0;
}
