/* The console's "texture-flip" scene as GP0 words, shared by the rect_flips guest program and the
 * host-side tests that send the same words through the GPU port. Plain C for both sides.
 *
 * A 256 x 256 15-bit texture at (640, 0) whose texel (u, v) is u | v << 8 (so texel (0, 0) is
 * transparent and the rows from v 128 carry bit 15), then rectangles of it through the draw mode's
 * flip bits: plain, mirrored in x, in y (cut by VRAM's last row) and in both, and 64 x 64 plain and
 * in both. Below those, 64 x 64 of it as an upright quad and as two triangles with both flip bits
 * set, which leave polygons alone (the picture shows them plain). The caller fills VRAM light grey
 * first. */
#ifndef FLIP_SCENE_H
#define FLIP_SCENE_H

#include <stdint.h>

#define FLIP_SCENE_PIECES 8

enum { FLIP_SPRITE, FLIP_QUAD, FLIP_TRIANGLES };

static const struct {
    int x, y, w, h, flips, kind; /* flips: bit 0 x, bit 1 y */
} flip_scene_pieces[FLIP_SCENE_PIECES] = {
    {0, 0, 256, 256, 0, FLIP_SPRITE},     {260, 0, 256, 256, 1, FLIP_SPRITE},  {0, 260, 256, 252, 2, FLIP_SPRITE},
    {260, 260, 256, 252, 3, FLIP_SPRITE}, {640, 260, 64, 64, 0, FLIP_SPRITE},  {714, 260, 64, 64, 3, FLIP_SPRITE},
    {640, 334, 64, 64, 3, FLIP_QUAD},     {714, 334, 64, 64, 3, FLIP_TRIANGLES},
};

/* The words of the whole scene, one at a time, to `put`. */
static inline void flip_scene_draw(void (*put)(uint32_t word)) {
    static const uint32_t page = 10u | 2u << 7; /* (640, 0), 15-bit */
    put(0xA0000000u);
    put(640u);
    put(256u | 256u << 16);
    for (uint32_t v = 0; v < 256; v++)
        for (uint32_t u = 0; u < 256; u += 2) put((u | v << 8) | ((u + 1) | v << 8) << 16);
    for (int i = 0; i < FLIP_SCENE_PIECES; i++) {
        const uint32_t x = (uint32_t)flip_scene_pieces[i].x, y = (uint32_t)flip_scene_pieces[i].y;
        const uint32_t w = (uint32_t)flip_scene_pieces[i].w, h = (uint32_t)flip_scene_pieces[i].h;
        put(0xE1000000u | page | (uint32_t)flip_scene_pieces[i].flips << 12);
        if (flip_scene_pieces[i].kind == FLIP_SPRITE) {
            put(0x65000000u);
            put(x | y << 16);
            put(0);
            put(w | h << 16);
            continue;
        }
        /* Corners top-left, top-right, bottom-left, bottom-right, one texel a pixel; the second
         * vertex of a polygon carries the page. */
        const uint32_t xy[4] = {x | y << 16, (x + w) | y << 16, x | (y + h) << 16, (x + w) | (y + h) << 16};
        const uint32_t uv[4] = {0, w, h << 8, w | h << 8};
        const int quad = flip_scene_pieces[i].kind == FLIP_QUAD;
        for (int first = 0; first < (quad ? 1 : 2); first++) {
            put(quad ? 0x2D000000u : 0x25000000u);
            for (int k = first; k < first + (quad ? 4 : 3); k++) {
                put(xy[k]);
                put(uv[k] | (k == first + 1 ? page << 16 : 0u));
            }
        }
    }
    put(0xE1000000u);
}

#endif
