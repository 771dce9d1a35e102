/* "pass - name" lines of the guest programs that repeat a console log's checks. */
#include "pass_list.h"

#include "psx_guest.h"

/* Prints one line per check and adds up the failures, which pl_done returns. */
static int s_failures;

void pl_title(const char* title) {
    guest_puts(title);
    bios_putchar('\n');
}

static void line(const char* name, int ok) {
    guest_puts(ok ? "pass - " : "fail - ");
    guest_puts(name);
    bios_putchar('\n');
}

int pl_check(const char* name, int ok) {
    line(name, ok);
    /* Any nonzero ok is a pass, since !ok adds 1 only for zero. */
    s_failures += !ok;
    return ok;
}

/* Counts its own failure because line() only prints; both values follow on a second line after a
   mismatch. */
int pl_expect(const char* name, uint32_t got, uint32_t want) {
    const int ok = got == want;
    line(name, ok);
    if (!ok) {
        guest_puts("  got ");
        guest_put_hex32(got);
        guest_puts(", want ");
        guest_put_hex32(want);
        bios_putchar('\n');
        ++s_failures;
    }
    return ok;
}

int pl_done(void) {
    guest_puts("Done.\n");
    return s_failures;
}
