/* The console's "texture-flip" scene as GP0 words, shared by the rect_flips guest program and the
 * host-side tests that send the same words through the GPU port. Plain C for both sides.
 *
 * A 256 x 256 15-bit texture at (640, 0) whose texel (u, v) is u | v << 8 (so texel (0, 0) is
 * transparent and the rows from v 128 carry bit 15), then rectangles of it through the draw mode's
 * flip bits: plain, mirrored in x, in y (cut by VRAM's last row) and in both, and 64 x 64 in both.
 * The caller fills VRAM light grey first. */
#ifndef FLIP_SCENE_H
#define FLIP_SCENE_H

#include <stdint.h>

#define FLIP_SCENE_SPRITES 5

static const struct {
    int x, y, w, h, flips; /* flips: bit 0 x, bit 1 y */
} flip_scene_sprites[FLIP_SCENE_SPRITES] = {
    {0, 0, 256, 256, 0}, {260, 0, 256, 256, 1}, {0, 260, 256, 252, 2}, {260, 260, 256, 252, 3}, {714, 260, 64, 64, 3},
};

/* The words of the whole scene, one at a time, to `put`. */
static inline void flip_scene_draw(void (*put)(uint32_t word)) {
    put(0xA0000000u);
    put(640u);
    put(256u | 256u << 16);
    for (uint32_t v = 0; v < 256; v++)
        for (uint32_t u = 0; u < 256; u += 2) put((u | v << 8) | (u + 1 | v << 8) << 16);
    for (int i = 0; i < FLIP_SCENE_SPRITES; i++) {
        put(0xE1000000u | 10u | 2u << 7 | (uint32_t)flip_scene_sprites[i].flips << 12); /* (640, 0), 15-bit */
        put(0x65000000u);
        put((uint32_t)flip_scene_sprites[i].x | (uint32_t)flip_scene_sprites[i].y << 16);
        put(0);
        put((uint32_t)flip_scene_sprites[i].w | (uint32_t)flip_scene_sprites[i].h << 16);
    }
    put(0xE1000000u);
}

#endif
