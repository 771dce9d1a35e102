/* Shared declarations for our guest programs: BIOS text output and small print helpers.
 * Programs are bare-metal otherwise and touch the hardware registers directly. */
#ifndef PSX_GUEST_H
#define PSX_GUEST_H

#include <stddef.h>
#include <stdint.h>

void bios_putchar(int c);

void guest_puts(const char* s);       /* text without an added newline */
void guest_put_hex32(uint32_t v);     /* eight upper-case hex digits */
void guest_put_dec(int32_t v);

void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);

#endif
