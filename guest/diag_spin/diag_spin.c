/* A wedged guest for the freeze watchdog: says it is about to hang, switches interrupts off in
 * the status register and spins on one spot forever. Nothing in it ever returns, so the run ends
 * only from outside (the test's signal once the freeze dump is there). */
#include "psx_guest.h"

int main(void) {
    guest_puts("diag_spin: spinning with interrupts off\n");
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr &= ~1u; /* IEc: no interrupt is taken from here on */
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    for (;;) {
        __asm__ volatile("" ::: "memory");
    }
    return 0;
}
