/* The first guest program: one line through the BIOS putchar call, then back to the loader. */
#include "psx_guest.h"

int main(void) {
    guest_puts("Hello from the guest\n");
    return 0;
}
