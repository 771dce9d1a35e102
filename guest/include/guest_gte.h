/* The GTE as our geometry programs use it: register moves, the command word, a plain camera
 * (identity rotation, no translation, screen centre and projection distance), a black screen, and
 * a GPU packet list sent by DMA the way games send their geometry. */
#ifndef GUEST_GTE_H
#define GUEST_GTE_H

#include <stdint.h>

#define GTE_REG32(a) (*(volatile uint32_t*)(a))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(v))
#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(v))
#define MFC2(reg, out) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
#define COP2(op) __asm__ volatile("nop\n\tnop\n\t.word " #op)
#define XYZ(x, y) (((uint32_t)(x) & 0xFFFFu) | ((uint32_t)(y) << 16))

/* Coprocessor 2 usable, identity rotation, no translation, screen centre (cx, cy), distance h. */
static inline void gte_plain_camera(uint32_t cx, uint32_t cy, uint32_t h) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000u;
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    CTC2(0, 4096);
    CTC2(1, 0);
    CTC2(2, 4096);
    CTC2(3, 0);
    CTC2(4, 4096);
    CTC2(5, 0);
    CTC2(6, 0);
    CTC2(7, 0);
    CTC2(24, cx << 16);
    CTC2(25, cy << 16);
    CTC2(26, h);
}

/* GPU reset, drawing area and offset at the 320 x 240 screen, the screen filled with black. */
static inline void gpu_plain_screen(void) {
    GTE_REG32(0x1F801814u) = 0x00000000u;
    GTE_REG32(0x1F801810u) = 0xE3000000u;
    GTE_REG32(0x1F801810u) = 0xE4000000u | 319u | (239u << 10);
    GTE_REG32(0x1F801810u) = 0xE5000000u;
    GTE_REG32(0x1F801810u) = 0x02000000u;
    GTE_REG32(0x1F801810u) = 0;
    GTE_REG32(0x1F801810u) = 320u | (240u << 16);
}

/* The 320 x 240 15-bit NTSC picture from VRAM (0, 0) on screen, for a player (or a test) to look at. */
static inline void gpu_show_screen(void) {
    GTE_REG32(0x1F801814u) = 0x06C60260u; /* horizontal display range */
    GTE_REG32(0x1F801814u) = 0x07042018u; /* vertical display range */
    GTE_REG32(0x1F801814u) = 0x08000001u; /* 320 x 240, 15-bit, NTSC */
    GTE_REG32(0x1F801814u) = 0x05000000u; /* display from VRAM (0, 0) */
    GTE_REG32(0x1F801814u) = 0x03000000u; /* display on */
}

/* A linked packet list from `first` to the GPU by DMA channel 2; 1 when the transfer ended. */
static inline int gpu_send_list(const void* first) {
    GTE_REG32(0x1F801814u) = 0x04000002u; /* GP1: DMA to GP0 */
    GTE_REG32(0x1F8010F0u) |= 0x800u;     /* DPCR: channel 2 on */
    GTE_REG32(0x1F8010A0u) = (uint32_t)first & 0xFFFFFFu;
    GTE_REG32(0x1F8010A4u) = 0;
    GTE_REG32(0x1F8010A8u) = 0x01000401u;
    uint32_t spins = 0;
    while ((GTE_REG32(0x1F8010A8u) & 0x01000000u) && ++spins < 1000000u) {
    }
    return (GTE_REG32(0x1F8010A8u) & 0x01000000u) == 0;
}

#endif
