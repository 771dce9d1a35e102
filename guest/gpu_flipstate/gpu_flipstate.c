/* A mirrored sprite across a save state: the draw mode with both rectangle flips is sent once,
 * then every field the sprite area is cleared and an 8x8 sprite of a texture whose texels name
 * their own (u, v) is drawn again, with no further draw-mode command. The host saves the machine
 * between two fields and loads it back: the sprites drawn after the load show whether the flips
 * came back with the state. */
#include "psx_guest.h"
#include "guest_gpu.h"

#define I_MASK REG32(0x1F801074u)

#define FIELDS 40

int main(void) {
    I_MASK = 0;
    GP1 = 0x00000000u;
    GP1 = 0x03000000u;
    gp0(0xE3000000u);
    gp0(0xE4000000u | 639u | (479u << 10));
    gp0(0xE5000000u);
    gp0(0xE6000000u);
    /* 15-bit texture at page 12 (x 768): texel (u, v) = red u, green v, blue 1, for u, v < 16. */
    gp0(0xA0000000u);
    gp0(768u);
    gp0(16u | (16u << 16));
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; u += 2)
            gp0((uint32_t)(u | v << 5 | 1 << 10) | (uint32_t)((u + 1) | v << 5 | 1 << 10) << 16);
    gp0(0xE1000000u | 12u | (2u << 7) | (1u << 12) | (1u << 13));
    for (int f = 0; f < FIELDS; ++f) {
        gpu_next_field();
        gp0(0x02000000u);
        gp0(0);
        gp0(16u | (16u << 16));
        gp0(0x65808080u);
        gp0(0);
        gp0(8u | (8u << 8));
        gp0(8u | (8u << 16));
    }
    guest_puts("DONE gpu_flipstate\n");
    return 0;
}
