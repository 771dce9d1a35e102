/* Root counter 2 on the CPU clock with reset and a one-shot interrupt at the target: written
 * below its target it reaches it, interrupts and starts again from 0 without passing 0xFFFF;
 * written equal to its target it counts on past it, wraps, and resets and interrupts when it
 * reaches the target once more. Prints "<case> counter-after-write <above|below>",
 * "<case> irq <ok|timeout>" and the mode word read after the interrupt. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define I_STAT REG32(0xBF801070u)
#define I_MASK REG32(0xBF801074u)
#define T2_COUNT REG32(0xBF801120u)
#define T2_MODE REG32(0xBF801124u)
#define T2_TARGET REG32(0xBF801128u)

#define TARGET 0x8000u
#define LIMIT 2000000

static void one_case(const char* name, uint32_t start) {
    T2_TARGET = TARGET;
    T2_MODE = 0x0018u; /* reset at the target, interrupt there once, CPU clock */
    (void)T2_MODE;     /* clears the reached bits */
    I_STAT = ~0x40u;
    T2_COUNT = start;
    const uint32_t first = T2_COUNT;
    guest_puts(name);
    guest_puts(first >= TARGET ? " counter-after-write above\n" : " counter-after-write below\n");
    int n = 0;
    while (n < LIMIT && !(I_STAT & 0x40u)) n++;
    const uint32_t mode = T2_MODE;
    const uint32_t after = T2_COUNT;
    guest_puts(name);
    guest_puts(n < LIMIT ? " irq ok\n" : " irq timeout\n");
    guest_puts(name);
    guest_puts(" mode ");
    guest_put_hex32(mode);
    guest_puts(after < TARGET ? " restarted\n" : " not-restarted\n");
}

int main(void) {
    I_MASK = 0;
    one_case("below", TARGET - 0x100u);
    one_case("equal", TARGET);
    guest_puts("done\n");
    return 0;
}
