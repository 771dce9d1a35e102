/* Ordering-table clear timing: DMA channel 6 clears a table of 256 entries in one burst started by
 * its manual trigger. The program prints the CPU cycles from the start to the channel's end (root
 * counter 2 on the system clock) and three links of the table: the top and middle entries less the
 * address below them (0 when each points at its neighbour) and the bottom one (the end mark). */
#include "psx_guest.h"
#include "psx_regs.h"

#define T2_COUNT REG32(0xBF801120u)
#define T2_MODE REG32(0xBF801124u)
#define WORDS 256
#define LIMIT 400000

static uint32_t table[WORDS];

int main(void) {
    DPCR = 0x08000000u; /* channel 6 only */
    for (int i = 0; i < WORDS; i++) table[i] = 0xDEADBEEFu;
    const uint32_t top = ((uint32_t)&table[WORDS - 1]) & 0x00FFFFFFu;
    MADR(6) = top;
    BCR(6) = WORDS;
    T2_MODE = 0; /* counter 2 from 0 on the system clock */
    CHCR(6) = 0x11000002u;
    int n = 0;
    while (n < LIMIT && (CHCR(6) & 0x01000000u)) n++;
    const uint32_t cycles = T2_COUNT & 0xFFFFu;
    guest_puts(n < LIMIT ? "otc timing ok\n" : "otc timing timeout\n");
    guest_puts("cycles ");
    guest_put_dec((int32_t)cycles);
    guest_puts("\n");
    guest_puts("links ");
    guest_put_hex32(table[WORDS - 1] - (top - 4u));
    guest_puts(" ");
    guest_put_hex32(table[WORDS / 2] - (((uint32_t)&table[WORDS / 2 - 1]) & 0x00FFFFFFu));
    guest_puts(" ");
    guest_put_hex32(table[0]);
    guest_puts("\n");
    return 0;
}
