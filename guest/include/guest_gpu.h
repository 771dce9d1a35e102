/* The GPU's ports for our guest programs: the GP0 and GP1 registers, the fields of command words,
 * and a GP0 write that waits (for a bounded time) until the GPU takes a command word. */
#ifndef GUEST_GPU_H
#define GUEST_GPU_H

#include <stdint.h>

#define REG32(a) (*(volatile uint32_t*)(a))
#define GP0 REG32(0x1F801810u)
#define GP1 REG32(0x1F801814u)

#define XY(x, y) (((uint32_t)(x) & 0xFFFFu) | ((uint32_t)(y) << 16))
#define CMD(op, c) (((uint32_t)(op) << 24) | (c))
#define UV(u, v, hi) ((uint32_t)(u) | ((uint32_t)(v) << 8) | ((uint32_t)(hi) << 16))
#define CLUT(x, y) ((uint32_t)((x) >> 4) | ((uint32_t)(y) << 6))

static inline void gp0(uint32_t w) {
    uint32_t spins = 0;
    while (!(GP1 & (1u << 26)) && ++spins < 100000u) {
    }
    GP0 = w;
}

#endif
