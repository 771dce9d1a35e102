/* Root-counter rates: counts each clock source of the three counters over a fixed number of CPU
 * cycles (measured by another counter on the system clock) and over one video field, and prints
 * one line per measurement, the same measurements as the console log in the test data. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)
#define T_COUNT(i) REG32(0x1F801100u + 16u * (i))
#define T_MODE(i) REG32(0x1F801104u + 16u * (i))

/* Counts `timer` in `mode` while the reference counter (system clock) runs `cycles` cycles. */
static uint32_t count_over_cycles(int timer, uint32_t mode, int ref, uint32_t cycles) {
    T_MODE(ref) = 0;
    T_MODE(timer) = mode;
    T_COUNT(ref) = 0;
    T_COUNT(timer) = 0;
    while (T_COUNT(ref) < cycles) {
    }
    return T_COUNT(timer) & 0xFFFFu;
}

static void wait_vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1u)) {
    }
}

/* Counts `timer` in `mode` from one VBlank edge to the next. */
static uint32_t count_over_field(int timer, uint32_t mode) {
    wait_vblank();
    T_MODE(timer) = mode;
    T_COUNT(timer) = 0;
    wait_vblank();
    return T_COUNT(timer) & 0xFFFFu;
}

/* The same with 0x10000 added once when the counter wrapped (mode bit 12), as the console's
 * program counts a field: its counter-2 row at CPU/8 reads 71,412, its system-clock rows some
 * 112,500 for a field of about 571,280 cycles. */
static uint32_t count_over_field_wrapped(int timer, uint32_t mode) {
    const uint32_t count = count_over_field(timer, mode);
    return count + ((T_MODE(timer) & 0x1000u) ? 0x10000u : 0u);
}

static void report(const char* what, uint32_t value) {
    guest_puts(what);
    guest_puts(": ");
    guest_put_dec((int32_t)value);
    guest_puts("\n");
}

int main(void) {
    I_MASK = 0;
    guest_puts("timer rates\n");
    report("timer0 system 1000", count_over_cycles(0, 0x0000, 2, 1000));
    report("timer0 dot 1000", count_over_cycles(0, 0x0100, 2, 1000));
    report("timer0 dot 5000", count_over_cycles(0, 0x0100, 2, 5000));
    report("timer1 hblank 5000", count_over_cycles(1, 0x0100, 2, 5000));
    report("timer1 hblank frame", count_over_field(1, 0x0100));
    report("timer2 sys8 1000", count_over_cycles(2, 0x0200, 0, 1000));
    report("timer2 sys8 5000", count_over_cycles(2, 0x0200, 0, 5000));
    report("timer0 system 5000", count_over_cycles(0, 0x0000, 2, 5000));
    report("timer1 system 1000", count_over_cycles(1, 0x0000, 2, 1000));
    report("timer1 system 5000", count_over_cycles(1, 0x0000, 2, 5000));
    report("timer1 hblank 1000", count_over_cycles(1, 0x0100, 2, 1000));
    report("timer2 system 1000", count_over_cycles(2, 0x0000, 0, 1000));
    report("timer2 system 5000", count_over_cycles(2, 0x0000, 0, 5000));
    report("timer0 system frame", count_over_field_wrapped(0, 0x0000));
    report("timer0 dot frame", count_over_field_wrapped(0, 0x0100));
    report("timer1 system frame", count_over_field_wrapped(1, 0x0000));
    report("timer2 system frame", count_over_field_wrapped(2, 0x0000));
    report("timer2 sys8 frame", count_over_field_wrapped(2, 0x0200));
    guest_puts("done\n");
    return 0;
}
