/* The render-pass test scene: a red square before a grey backdrop, drawn every frame by draw_scene
 * with its corners projected through the GTE (so a render view offset moves it), after which the
 * program calls frame_done, where a plug-in may run render passes over draw_scene. Twice a second
 * it prints how many frames ran and how many times draw_scene ran; a pass whose guest writes were
 * not rolled back would make the two differ. Bare metal; VBlank polled in I_STAT. */
#include "psx_guest.h"
#include "guest_gpu.h"
#include "guest_gte.h"

#define I_STAT REG32(0x1F801070)
#define DEPTH 400
#define HALF 60

static volatile uint32_t draws;

static uint32_t project(int16_t x, int16_t y) {
    const uint32_t xy = (uint16_t)x | (uint32_t)(uint16_t)y << 16, z = DEPTH;
    uint32_t sxy;
    MTC2(0, xy);
    MTC2(1, z);
    COP2(0x4A180001); /* RTPS */
    MFC2(14, sxy);
    return sxy;
}

/* Kept out of line with one return, so a plug-in can run it as a span up to its jr ra. */
__attribute__((noinline)) void draw_scene(void) {
    gpu_fill(0x404040u, 0, 0, 320, 240);
    const uint32_t a = project(-HALF, -HALF), b = project(HALF, -HALF), c = project(-HALF, HALF),
                   d = project(HALF, HALF);
    gpu_wait_status(1u << 26); /* one wait for the whole command, which stays one span */
    GP0 = CMD(0x28, 0x0000E0u); /* flat quad, red */
    GP0 = a;
    GP0 = b;
    GP0 = c;
    GP0 = d;
    draws = draws + 1;
}

__attribute__((noinline)) void frame_done(int frame) { __asm__ volatile("" : : "r"(frame)); }

int main(void) {
    gpu_show_320x240();
    GP0 = 0xE1000400u; /* drawing to the display area allowed */
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 319u | (239u << 10);
    GP0 = 0xE5000000u;
    gte_plain_camera(160, 120, 300);
    guest_puts("pass: running\n");
    for (int frame = 1;; frame++) {
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {
        }
        draw_scene();
        frame_done(frame);
        if (frame % 30) continue;
        guest_puts("pass: frame ");
        guest_put_dec(frame);
        guest_puts(" draws ");
        guest_put_dec((int32_t)draws);
        bios_putchar('\n');
    }
    return 0;
}
