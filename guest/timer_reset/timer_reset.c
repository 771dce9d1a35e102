/* Root counter 2 on the system clock with target 10 and reset at the target: 10,000 reads of the
 * counter, each value counted, and what the mode register says, in the layout of the console's
 * own timers log. A counter that shows each value for as long as it holds it gives counts in
 * proportion to those times. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define T2_COUNT_ADDR 0x1F801120u
#define T2_MODE REG32(0x1F801124u)
#define T2_TARGET REG32(0x1F801128u)

void reset_reads(uint32_t counter, uint32_t* counts, uint32_t n);

static void put_padded(uint32_t v, uint32_t width) {
    uint32_t digits = 1;
    for (uint32_t x = v; x >= 10u; x /= 10u) ++digits;
    for (uint32_t i = digits; i < width; ++i) guest_puts(" ");
    guest_put_dec((int32_t)v);
}

static void check(const char* what, int ok, uint32_t value) {
    guest_puts(what);
    guest_put_dec((int32_t)value);
    guest_puts(ok ? " (ok)\n" : " (fail)\n");
}

int main(void) {
    static uint32_t counts[13];
    guest_puts("timer reset\n");
    guest_puts("Check when Timer2 counter (System clock) is reset when reaching target (= 10).\n");
    T2_TARGET = 10;
    T2_MODE = 0x0008u;
    reset_reads(T2_COUNT_ADDR, counts, 10000);
    const uint32_t mode = T2_MODE;
    for (uint32_t v = 0; v < 12; ++v) {
        guest_puts("counter == ");
        put_padded(v, 2);
        guest_puts(", ");
        put_padded(counts[v], 5);
        guest_puts(v == 10 ? " ticks  <<<< This value should be non-zero\n" : " ticks  \n");
    }
    const uint32_t reached = (mode >> 11) & 1u, wrapped = (mode >> 12) & 1u;
    check("Reached target:                      ", reached == 1, reached);
    check("Reached 0xFFFF:                      ", wrapped == 0, wrapped);
    check("Counter reset AFTER reaching target: ", counts[10] != 0, counts[10] != 0);
    check("Target + 1 not reached:              ", counts[11] == 0 && counts[12] == 0, counts[11] == 0 && counts[12] == 0);
    guest_puts("done\n");
    return 0;
}
