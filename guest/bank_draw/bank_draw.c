/* A program that draws whatever packet bank_packet names: each frame it clears the screen and,
 * when the function answers a guest address (0 as built), sends the linked-list node there through
 * the GPU DMA channel. Mod plug-ins take the function over to draw their own packets. Bare metal;
 * VBlank polled in I_STAT. */
#include "guest_scene.h"
#include "psx_guest.h"

/* Kept out of line and out of reach of constant folding, so a call reaches it at run time. */
__attribute__((noinline)) uint32_t bank_packet(int frame) {
    __asm__ volatile("" : "+r"(frame));
    return (uint32_t)(frame & 0);
}

int main(void) {
    scene_display_on();
    scene_draw_into(0);
    DPCR |= 0x800; /* the GPU DMA channel on */
    guest_puts("bank: running\n");
    for (int frame = 0;; frame++) {
        scene_wait_vblank();
        gpu_wait_idle();
        GP0 = 0x02000000; /* black */
        GP0 = 0;
        GP0 = (240u << 16) | 320u;
        const uint32_t node = bank_packet(frame);
        if (node) {
            gpu_wait_idle();
            GP1 = 0x04000002;
            D2_MADR = node & 0x00FFFFFF;
            D2_BCR = 0;
            D2_CHCR = 0x01000401;
            while (D2_CHCR & 0x01000000) {
            }
        }
        if (frame == 60) guest_puts("bank: frame 60\n");
    }
    return 0;
}
