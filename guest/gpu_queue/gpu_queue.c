/* GPU command queue stalls: after an idle spell (so the GPU's draw-time budget stands at its cap),
 * a fill of w x h pixels and one more command word; the program prints the CPU cycles from that
 * word until GPUSTAT says the GPU is ready for a command again (bit 26), on root counter 2 at the
 * system clock. A fill costs the GPU 48 + h x (2 x ((w + 15) / 16) + 9) ticks of its clock; the
 * budget grows two ticks a cycle up to 256, so a fill dearer than 256 holds the next command. */
#include "psx_guest.h"
#include "psx_regs.h"

#define GPU0 REG32(0xBF801810u)
#define GPUSTAT REG32(0xBF801814u)
#define T2_COUNT REG32(0xBF801120u)
#define T2_MODE REG32(0xBF801124u)

#define LIMIT 100000

static uint32_t stall(uint32_t w, uint32_t h) {
    for (volatile int i = 0; i < 400; i++) {
    }
    GPU0 = 0x02000000u;
    GPU0 = 0;
    GPU0 = w | h << 16;
    GPU0 = 0xE1000000u;
    T2_MODE = 0;
    int n = 0;
    while (!(GPUSTAT & (1u << 26)) && n < LIMIT) n++;
    return n < LIMIT ? (T2_COUNT & 0xFFFFu) : 0xFFFFu;
}

int main(void) {
    REG32(0xBF801814u) = 0; /* GP1 reset */
    GPU0 = 0xE3000000u;
    GPU0 = 0xE4000000u | 1023u | 511u << 10;
    GPU0 = 0xE5000000u;
    static const uint32_t sizes[3][2] = {{16, 16}, {32, 32}, {64, 64}};
    for (int i = 0; i < 3; i++) {
        const uint32_t c = stall(sizes[i][0], sizes[i][1]);
        guest_puts("fill ");
        guest_put_dec((int32_t)sizes[i][0]);
        guest_puts("x");
        guest_put_dec((int32_t)sizes[i][1]);
        guest_puts(" stall ");
        guest_put_dec((int32_t)c);
        guest_puts("\n");
    }
    guest_puts("DONE gpu_queue\n");
    return 0;
}
