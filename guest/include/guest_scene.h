/* Helpers for our GTE scene programs: the registers they drive, cop2 access, the GTE's screen and
 * light set-up, a 320 x 240 display, and the ordering table, reset and sent by the GPU DMA channel
 * as a linked list. Bare metal; VBlank is polled in I_STAT. The demo keeps its own copies: the
 * README's mod example patches its code at fixed addresses, so its layout must not move. */
#ifndef GUEST_SCENE_H
#define GUEST_SCENE_H

#include <stdint.h>

#define REG32(a) (*(volatile uint32_t*)(a))
#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
#define I_STAT REG32(0x1F801070)
#define DPCR REG32(0x1F8010F0)
#define D2_MADR REG32(0x1F8010A0)
#define D2_BCR REG32(0x1F8010A4)
#define D2_CHCR REG32(0x1F8010A8)

#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(v))
#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(v))
#define MFC2(reg, out) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
#define COP2(op) __asm__ volatile("nop\n\tnop\n\t.word " #op)

static inline void gpu_wait_idle(void) {
    while (!(GP1 & 0x04000000)) {
    }
}

/* Coprocessor 2 usable; screen centre 160, 120 at projection distance h; ordering-table depth =
 * sum of four z / 16; one white light from the upper left front with a quarter ambient. */
static inline void scene_gte_setup(int h) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000;
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    CTC2(24, 160 << 16);
    CTC2(25, 120 << 16);
    CTC2(26, h);
    CTC2(30, 4096 / 16);
    CTC2(8, (uint32_t)(-2365 & 0xFFFF) | (uint32_t)(-2365 & 0xFFFF) << 16);
    CTC2(9, (uint32_t)(-2365 & 0xFFFF));
    CTC2(10, 0);
    CTC2(11, 0);
    CTC2(12, 0);
    CTC2(13, 1024);
    CTC2(14, 1024);
    CTC2(15, 1024);
    CTC2(16, 4096);
    CTC2(17, 4096 << 16);
    CTC2(18, 0);
    CTC2(19, 4096);
    CTC2(20, 0);
}

/* 320 x 240, 15-bit, NTSC, display on. */
static inline void scene_display_on(void) {
    GP1 = 0x00000000; /* reset */
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07042018; /* vertical display range */
    GP1 = 0x08000001;
    GP1 = 0x05000000;
    GP1 = 0x03000000;
}

/* Drawing into the 320 x 240 buffer at VRAM row y0: area and offset. */
static inline void scene_draw_into(int y0) {
    gpu_wait_idle();
    GP0 = 0xE3000000 | (uint32_t)(y0 << 10);
    GP0 = 0xE4000000 | (uint32_t)((y0 + 239) << 10 | 319);
    GP0 = 0xE5000000 | (uint32_t)(y0 << 11);
}

/* Waits for the next VBlank. */
static inline void scene_wait_vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1)) {
    }
}

/* Every entry empty, each linking to the one before; entry 0 ends the list. */
static inline void scene_ot_clear(uint32_t* ot, int len) {
    for (int i = 0; i < len; i++) ot[i] = i ? ((uint32_t)&ot[i - 1] & 0x00FFFFFF) : 0x00FFFFFF;
}

/* The list from the deepest entry, through the GPU DMA channel; returns when it was sent. */
static inline void scene_ot_send(uint32_t* ot, int len) {
    gpu_wait_idle();
    GP1 = 0x04000002; /* DMA direction CPU to GP0 */
    D2_MADR = (uint32_t)&ot[len - 1] & 0x00FFFFFF;
    D2_BCR = 0;
    D2_CHCR = 0x01000401; /* linked list, from RAM, start */
    while (D2_CHCR & 0x01000000) {
    }
}

#endif
