/* Hands a Shift-JIS string to a function of its own that prints the bytes it was given in hex on
 * the TTY, then says it is done and waits. For the product test of translation tables: with a
 * table entry for the string, the function is handed a translated copy instead. */
#include "psx_guest.h"

static const char kText[] = "\x83\x65\x83\x58\x83\x67"; /* katakana "tesuto" */

__attribute__((noinline)) void show(const char* s) {
    static const char digits[] = "0123456789abcdef";
    char line[2 * 64 + 8] = "show: ";
    int n = 6;
    for (; *s && n < (int)sizeof line - 3; s++) {
        line[n++] = digits[(unsigned char)*s >> 4];
        line[n++] = digits[(unsigned char)*s & 15];
    }
    line[n++] = '\n';
    line[n] = 0;
    guest_puts(line);
}

int main(void) {
    show(kText);
    guest_puts("xlate_show done\n");
    for (;;) {
    }
}
