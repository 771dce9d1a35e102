/* CPU-bound guest program for the interpreter benchmark: integer loops, memory copies and a small
 * sort, repeated a fixed number of rounds. Prints one checksum line. */
#include "psx_guest.h"

#include <stdint.h>

#define N 256
static uint32_t a[N], b[N];
static uint8_t bytes_src[2048], bytes_dst[2048];

static uint32_t lcg(uint32_t* s) {
    *s = *s * 1103515245u + 12345u;
    return *s >> 8;
}

static void insertion_sort(uint32_t* v, int n) {
    for (int i = 1; i < n; ++i) {
        uint32_t x = v[i];
        int j = i - 1;
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = x;
    }
}

int main(void) {
    uint32_t seed = 1, sum = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < N; ++i) a[i] = lcg(&seed);
        insertion_sort(a, N);
        for (int i = 0; i < N; ++i) b[i] = a[i] ^ (uint32_t)i;
        for (int i = 0; i < 2048; ++i) bytes_src[i] = (uint8_t)(i * 7 + round);
        memcpy(bytes_dst, bytes_src, sizeof bytes_src);
        for (int i = 0; i < 2048; i += 4) sum += *(uint32_t*)&bytes_dst[i];
        for (int i = 0; i < N; ++i) sum = (sum << 3 | sum >> 29) + b[i] * 3u;
        for (int k = 0; k < 2000; ++k) sum += (uint32_t)k * (sum & 0xFF) ^ (sum >> 5);
    }
    guest_puts("checksum ");
    guest_put_hex32(sum);
    bios_putchar('\n');
    return 0;
}
