/* Text output helpers over the BIOS putchar call. */
#include "psx_guest.h"

/* Sends strings and numbers to the BIOS one character at a time, adding no newline. */
void guest_puts(const char* s) {
    while (*s) bios_putchar(*s++);
}

void guest_put_hex32(uint32_t v) {
    for (int shift = 28; shift >= 0; shift -= 4) bios_putchar("0123456789ABCDEF"[(v >> shift) & 15]);
}

void guest_put_dec(int32_t v) {
    char buf[12];
    int n = 0;
    /* Negating as unsigned keeps INT32_MIN defined: its magnitude 2147483648 fits in u. */
    uint32_t u = v < 0 ? (uint32_t)0 - (uint32_t)v : (uint32_t)v;
    if (v < 0) bios_putchar('-');
    /* Digits are stored lowest first and printed backwards; 0 still yields one digit. */
    do {
        buf[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    while (n) bios_putchar(buf[--n]);
}
