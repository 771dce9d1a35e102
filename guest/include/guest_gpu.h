/* The GPU's ports for our guest programs: the GP0 and GP1 registers, the fields of command words,
 * a GP0 writer that waits (for a bounded time) as a console program does, a one-pixel read back and
 * a sum of a rectangle read back. */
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

/* Waits (for a bounded time) until GPUSTAT shows `bit`. Always inlined: a plug-in may run a
 * drawing function as one span of code up to its return, which a call out of it would leave. */
static inline __attribute__((always_inline)) void gpu_wait_status(uint32_t bit) {
    uint32_t spins = 0;
    while (!(GP1 & bit) && ++spins < 100000u) {
    }
}

/* One VRAM pixel read back through GPUREAD (VRAM-to-CPU transfer of 2 x 1), mask bit dropped. */
static inline uint16_t gpu_read_pixel(int x, int y) {
    gpu_wait_status(1u << 26);
    GP0 = 0xC0000000u;
    GP0 = XY(x, y);
    GP0 = 2u | (1u << 16);
    gpu_wait_status(1u << 27);
    return (uint16_t)(GP0 & 0x7FFFu);
}

/* The words a command takes after its first, for all but polylines (ended by a terminator) and
 * CPU-to-VRAM transfers (their pixel count is in the third word). */
static inline uint32_t gp0_words_after(uint32_t first) {
    const uint32_t op = first >> 24;
    if (op == 0x02) return 2u;
    if (op >= 0x20 && op < 0x40) {
        const uint32_t n = op & 0x08 ? 4u : 3u, t = op >> 2 & 1u, g = op >> 4 & 1u;
        return n * (1u + t) + g * (n - 1u);
    }
    if (op >= 0x40 && op < 0x60) return op & 0x10 ? 3u : 2u;
    if (op >= 0x60 && op < 0x80) return 1u + (op >> 2 & 1u) + ((op >> 3 & 3u) == 0);
    if (op >= 0x80 && op < 0xA0) return 3u;
    if (op >= 0xA0 && op < 0xE0) return 2u;
    return 0;
}

/* Where the stream is inside a command: the words still to come of its fixed part, whether it is
 * a polyline and the pixel words still to come of a CPU-to-VRAM transfer. */
static struct {
    uint32_t left, upload;
    uint8_t transfer, polyline;
} s_gp0 __attribute__((unused));

/* A GP0 word the way a console program sends it: it waits until the GPU is ready for a command
 * before a command's first word only (the GPU reports itself not ready while it holds part of
 * one), then sends the rest as they come; pixel words of a transfer wait until the GPU takes a
 * block, so that its FIFO never overflows. */
static inline void gp0(uint32_t w) {
    if (s_gp0.upload) {
        gpu_wait_status(1u << 28);
        GP0 = w;
        s_gp0.upload--;
        return;
    }
    if (!s_gp0.left && !s_gp0.polyline) {
        gpu_wait_status(1u << 26);
        GP0 = w;
        const uint32_t op = w >> 24;
        s_gp0.left = gp0_words_after(w);
        s_gp0.polyline = op >= 0x48 && op < 0x60 && (op & 0x08);
        s_gp0.transfer = op >= 0xA0 && op < 0xC0;
        return;
    }
    GP0 = w;
    if (s_gp0.left) {
        if (!--s_gp0.left && s_gp0.transfer) {
            const uint32_t width = (((w & 0xFFFFu) - 1u) & 0x3FFu) + 1u, height = (((w >> 16) - 1u) & 0x1FFu) + 1u;
            s_gp0.upload = (width * height + 1u) / 2u;
            s_gp0.transfer = 0;
        }
        return;
    }
    /* A polyline past its first two vertices ends at a word with 5 in both halves' top bits. */
    if ((w & 0xF000F000u) == 0x50005000u) s_gp0.polyline = 0;
}

#define GPU_SUM_START 0x811C9DC5u

/* FNV-1a, carried on from `sum` (GPU_SUM_START to begin), over a VRAM rectangle of an even
 * number of pixels read back through GPUREAD, row by row, mask bits dropped: the expected figures
 * are the same sums over the console's pictures. */
static inline uint32_t gpu_vram_sum(uint32_t sum, int x, int y, int w, int h) {
    gpu_wait_status(1u << 26);
    GP0 = 0xC0000000u;
    GP0 = XY(x, y);
    GP0 = XY(w, h);
    gpu_wait_status(1u << 27);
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

/* A whole command at once, as gp0 sends one, without its bookkeeping (so it keeps to one span). */
static inline void gpu_fill(uint32_t colour, int x, int y, int w, int h) {
    gpu_wait_status(1u << 26);
    GP0 = CMD(0x02, colour);
    GP0 = XY(x, y);
    GP0 = XY(w, h);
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
