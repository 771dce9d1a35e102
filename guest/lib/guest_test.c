/* PASS/FAIL line helper of the guest CPU test programs. */
#include "guest_test.h"

#include "psx_guest.h"

/* Keeps a running count of checks and failures across gt_check calls, which gt_done prints at the
   end. The failure count is also the return value, so 0 means that no check failed. */
static int s_checks;
static int s_failures;

void gt_check(const char* name, uint32_t got, uint32_t expect) {
    ++s_checks;
    if (got == expect) {
        guest_puts("PASS ");
        guest_puts(name);
    } else {
        ++s_failures;
        guest_puts("FAIL ");
        guest_puts(name);
        guest_puts(" got=");
        guest_put_hex32(got);
        guest_puts(" expect=");
        guest_put_hex32(expect);
    }
    bios_putchar('\n');
}

int gt_done(void) {
    guest_puts("DONE ");
    guest_put_dec(s_checks);
    guest_puts(" checks, ");
    guest_put_dec(s_failures);
    guest_puts(" failed\n");
    return s_failures;
}
