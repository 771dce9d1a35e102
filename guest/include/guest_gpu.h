/* The GPU's ports for our guest programs: the GP0 and GP1 registers, the fields of command words,
 * a GP0 write that waits (for a bounded time) until the GPU takes a command word, a one-pixel
 * read back and a sum of a rectangle read back. */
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

/* One VRAM pixel read back through GPUREAD (VRAM-to-CPU transfer of 2 x 1), mask bit dropped. */
static inline uint16_t gpu_read_pixel(int x, int y) {
    uint32_t spins = 0;
    while (!(GP1 & (1u << 26)) && ++spins < 100000u) {
    }
    GP0 = 0xC0000000u;
    GP0 = XY(x, y);
    GP0 = 2u | (1u << 16);
    spins = 0;
    while (!(GP1 & (1u << 27)) && ++spins < 100000u) {
    }
    return (uint16_t)(GP0 & 0x7FFFu);
}

static inline void gp0(uint32_t w) {
    uint32_t spins = 0;
    while (!(GP1 & (1u << 26)) && ++spins < 100000u) {
    }
    GP0 = w;
}

#define GPU_SUM_START 0x811C9DC5u

/* FNV-1a, carried on from `sum` (GPU_SUM_START to begin), over a VRAM rectangle of an even
 * number of pixels read back through GPUREAD, row by row, mask bits dropped: the expected figures
 * are the same sums over the console's pictures. */
static inline uint32_t gpu_vram_sum(uint32_t sum, int x, int y, int w, int h) {
    uint32_t spins = 0;
    while (!(GP1 & (1u << 26)) && ++spins < 100000u) {
    }
    GP0 = 0xC0000000u;
    GP0 = XY(x, y);
    GP0 = XY(w, h);
    spins = 0;
    while (!(GP1 & (1u << 27)) && ++spins < 100000u) {
    }
    for (int i = 0; i < w * h / 2; i++) {
        const uint32_t word = GP0;
        sum = (sum ^ (word & 0x7FFFu)) * 0x01000193u;
        sum = (sum ^ (word >> 16 & 0x7FFFu)) * 0x01000193u;
    }
    return sum;
}

/* Waits for the next vertical blank by polling its interrupt flag (the programs run with
 * interrupts masked). */
static inline void gpu_next_field(void) {
    REG32(0x1F801070u) = ~1u;
    while (!(REG32(0x1F801070u) & 1u)) {
    }
}

/* The GPU reset, then drawing over the whole of VRAM: the area from (0, 0) to (1023, 511), no
 * offset, no mask bits. */
static inline void gpu_reset_draw_whole_vram(void) {
    GP1 = 0x00000000u;
    gp0(0xE3000000u);
    gp0(0xE4000000u | 1023u | (511u << 10));
    gp0(0xE5000000u);
    gp0(0xE6000000u);
}

static inline void gpu_fill(uint32_t colour, int x, int y, int w, int h) {
    gp0(CMD(0x02, colour));
    gp0(XY(x, y));
    gp0(XY(w, h));
}

/* The whole of VRAM in one colour: a fill's width counts in 16s up to 1008 and its height to
 * 511, so the last 16 columns and the last row take fills of their own. */
static inline void gpu_fill_vram(uint32_t colour) {
    gpu_fill(colour, 0, 0, 1008, 511);
    gpu_fill(colour, 1008, 0, 16, 511);
    gpu_fill(colour, 0, 511, 1008, 1);
    gpu_fill(colour, 1008, 511, 16, 1);
}

/* A 320 x 240 15-bit NTSC display of VRAM (0, 0), turned on. */
static inline void gpu_show_320x240(void) {
    GP1 = 0x00000000u;
    GP1 = 0x06C60260u;
    GP1 = 0x07042018u;
    GP1 = 0x08000001u;
    GP1 = 0x05000000u;
    GP1 = 0x03000000u;
}

#endif
