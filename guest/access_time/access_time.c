/* CPU cycles per 8-, 16- and 32-bit load by region of the memory map, printed in the layout of
 * the console's own access-time table: each figure is the time of sixteen loads back to back,
 * less that of the two counter reads around them, over sixteen (root counter 2 on the system
 * clock; each sequence run twice and the second run kept, so that the instruction cache holds
 * it). Then the same for regions whose memory-control delay/size word the program changes. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define T_COUNT(i) REG32(0x1F801100u + 16u * (i))
#define T_MODE(i) REG32(0x1F801104u + 16u * (i))

typedef uint32_t (*seq_fn)(volatile uint32_t* counter, uint32_t addr);
uint32_t access_lb16(volatile uint32_t*, uint32_t);
uint32_t access_lh16(volatile uint32_t*, uint32_t);
uint32_t access_lw16(volatile uint32_t*, uint32_t);
uint32_t access_none(volatile uint32_t*, uint32_t);

static uint32_t timed(seq_fn f, uint32_t addr) {
    f(&T_COUNT(2), addr);
    return f(&T_COUNT(2), addr);
}

/* Hundredths of a cycle per load. */
static uint32_t per_load(seq_fn f, uint32_t addr) {
    const uint32_t base = timed(access_none, 0x1F800000u);
    return (timed(f, addr) - base) * 100u / 16u;
}

static void put_figure(uint32_t h) {
    guest_puts("    ");
    guest_put_dec((int32_t)(h / 100u));
    guest_puts(".");
    if (h % 100u < 10u) guest_puts("0");
    guest_put_dec((int32_t)(h % 100u));
}

static void row(const char* name, uint32_t addr) {
    guest_puts(name);
    guest_puts(" (0x");
    guest_put_hex32(addr);
    guest_puts(")");
    put_figure(per_load(access_lb16, addr));
    put_figure(per_load(access_lh16, addr & ~1u));
    put_figure(per_load(access_lw16, addr & ~3u));
    guest_puts("\n");
}

/* A region's row with its delay/size word set to `word`, then the word put back. */
static void row_with(const char* name, uint32_t addr, uint32_t reg, uint32_t word) {
    const uint32_t old = REG32(reg);
    REG32(reg) = word;
    row(name, addr);
    REG32(reg) = old;
}

int main(void) {
    T_MODE(2) = 0;
    guest_puts("SEGMENT    (   ADDRESS)    8bit    16bit    32bit    (cpu cycles per bitsize)\n");
    row("RAM", 0x80000000u);
    row("BIOS", 0xBFC00000u);
    row("SCRATCHPAD", 0x1F800000u);
    row("EXPANSION1", 0x1F000000u);
    row("EXPANSION2", 0x1F802000u);
    row("EXPANSION3", 0x1FA00000u);
    row("DMAC_CTRL", 0x1F8010F0u);
    row("JOY_STAT", 0x1F801044u);
    row("SIO_STAT", 0x1F801054u);
    row("RAM_SIZE", 0x1F801060u);
    row("I_STAT", 0x1F801070u);
    row("TIMER0_VAL", 0x1F801100u);
    row("CDROM_STAT", 0x1F801800u);
    row("GPUSTAT", 0x1F801814u);
    row("MDECSTAT", 0x1F801824u);
    row("SPUCNT", 0x1F801DAAu);
    row("CACHECTRL", 0xFFFE0130u);
    /* Read delay 15 with every period on: slower. An 8-bit bus for expansion 3: a word takes four
     * transfers. Read delay 0 for the sound unit: faster. */
    row_with("EXPANSION1_SLOW", 0x1F000000u, 0x1F801008u, 0x001F2FFFu);
    row_with("EXPANSION3_8BIT", 0x1FA00000u, 0x1F80100Cu, 0x00002022u);
    row_with("SPUCNT_FAST", 0x1F801DAAu, 0x1F801014u, 0x20093101u);
    row("EXPANSION1_AGAIN", 0x1F000000u);
    guest_puts("Done.\n");
    return 0;
}
