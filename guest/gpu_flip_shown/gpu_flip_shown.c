/* A mirrored sprite on the screen, for a player's save and load: the draw mode with the
 * rectangle's horizontal flip is sent once, and every field a 64x64 sprite is drawn from column
 * 128 of a texture page that is red left of column 128 and blue from it on. Mirrored, the sprite
 * reads the columns leftwards and shows red; unmirrored it shows blue. After FLIP_FIELDS fields
 * the program sends the draw mode once more without the flip, as a game changing its mode would,
 * and says so; a state saved before that and loaded after it must bring the red sprite back. */
#include "psx_guest.h"
#include "guest_gpu.h"

#define I_MASK REG32(0x1F801074u)

/* Five seconds of fields: room for a save after the sprite first shows, on a loaded machine. */
#define FLIP_FIELDS 300

static void draw_mode(int flip_x) {
    /* Texture page 12 (x 768), 15-bit texels, drawing to the shown area allowed. */
    gp0(CMD(0xE1, 12u | (2u << 7) | (1u << 10) | ((uint32_t)flip_x << 12)));
}

int main(void) {
    I_MASK = 0;
    gpu_show_320x240();
    gp0(CMD(0xE3, 0));
    gp0(CMD(0xE4, 319u | (239u << 10)));
    gp0(CMD(0xE5, 0));
    gp0(CMD(0xE6, 0));
    gpu_fill(0x0000FFu, 768, 0, 128, 64); /* texel columns 0-127: red */
    gpu_fill(0xFF0000u, 896, 0, 128, 64); /* texel columns 128-255: blue */
    draw_mode(1);
    guest_puts("flip sprite shown\n");
    for (int f = 0;; ++f) {
        gpu_next_field();
        if (f == FLIP_FIELDS) {
            draw_mode(0);
            guest_puts("flip dropped\n");
        }
        gpu_fill(0x404040u, 0, 0, 320, 240);
        gp0(0x65808080u);
        gp0(XY(128, 88));
        gp0(UV(128, 0, 0));
        gp0(XY(64, 64));
    }
    return 0;
}
