/* The overlay the test program loads at run time: one round of work over the caller's table
 * through three small leaf functions the round calls with JAL (integer code only, so the test
 * compiler can translate them). */
#include <stdint.h>

__attribute__((noinline)) static void fill(uint32_t* t, uint32_t n, uint32_t v) {
    for (uint32_t i = 0; i < n; i++) t[i] = v + i;
}

__attribute__((noinline)) static uint32_t sum(const uint32_t* t, uint32_t n) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; i++) s += t[i];
    return s;
}

__attribute__((noinline)) static uint32_t mix(uint32_t a, uint32_t b) { return (a << 5) ^ (b >> 3) ^ (a + b); }

__attribute__((section(".text.start"))) uint32_t ovl_round(uint32_t* table, uint32_t round) {
    fill(table, 64, round);
    uint32_t s = sum(table, 64);
    s = mix(s, round);
    fill(table, 32, s);
    return mix(s, sum(table, 32));
}
