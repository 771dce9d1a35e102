/* The console's "rectangles" scene as GP0 words, shared by the rectangles guest program and the
 * host-side tests that send the same words through the GPU port. Plain C for both sides.
 *
 * Four rows, 64 lines apart, of the eight rectangle variants (opcode bits: raw, semi-transparent,
 * textured) in cells 20 pixels apart: a rectangle of its own size at (20v, y), 1 x 1 at
 * (160 + 20v, y), 8 x 8 at (20v, y + 20) and 16 x 16 at (160 + 20v, y + 20). Textured ones read
 * the 15-bit lena picture at (896, 256) (page 14, lower half), which carries no bit 15, so the
 * semi-transparent textured ones draw as opaque. The caller fills VRAM light grey and uploads the
 * picture first.
 *
 * Each row draws under its own blending mode. Over light grey the modes give: subtract, the
 * colour's complement (row 0 shows the picture's colours); add and add a quarter, white
 * (rows 1 and 3); subtract white, black (row 2). No one colour a cell gives the console's four
 * rows under modes 0-3 over that grey, so row 0 and row 2 send their own. */
#ifndef RECT_SCENE_H
#define RECT_SCENE_H

#include <stdint.h>

#define RECT_SCENE_ROWS 4

/* Colours by variant and size (own size, 1 x 1, 8 x 8, 16 x 16); raw variants ignore theirs. */
static const uint32_t rect_scene_colours[8][4] = {
    {0x808080u, 0x6858B8u, 0x503030u, 0x38C868u},
    {0xC0A820u, 0xA88058u, 0x905890u, 0x7830C8u},
    {0x48D088u, 0x30A8C0u, 0xD88038u, 0xC05870u},
    {0x884030u, 0x70D868u, 0x58B0A0u, 0x4088D8u},
    {0xD46C9Cu, 0xBE44C8u, 0xA4DC4Cu, 0x8CB482u},
    {0x808080u, 0x808080u, 0x808080u, 0x808080u},
    {0x9EC2AAu, 0x849A22u, 0x6E725Au, 0x564A92u},
    {0x808080u, 0x808080u, 0x808080u, 0x808080u},
};

/* Row 0's texel origins (u, v) by textured variant and size; each row below adds 16 to both,
 * within the picture's first 64 x 64 texels. */
static const uint8_t rect_scene_uv[4][4][2] = {
    {{62, 31}, {46, 15}, {6, 7}, {30, 63}},
    {{10, 59}, {28, 37}, {52, 29}, {12, 21}},
    {{22, 23}, {58, 43}, {18, 35}, {42, 27}},
    {{34, 51}, {8, 33}, {32, 25}, {56, 17}},
};

/* The own-size rectangles (width, height) by row and variant; the semi-transparent untextured
 * ones of rows 1 and 3 leave no trace, so theirs are row 0's. */
static const uint8_t rect_scene_sizes[RECT_SCENE_ROWS][8][2] = {
    {{16, 11}, {12, 17}, {12, 17}, {18, 19}, {16, 13}, {12, 17}, {12, 11}, {14, 13}},
    {{14, 11}, {18, 17}, {12, 17}, {18, 19}, {18, 19}, {12, 13}, {16, 19}, {10, 13}},
    {{14, 17}, {12, 11}, {16, 19}, {14, 11}, {10, 19}, {16, 19}, {10, 11}, {18, 13}},
    {{14, 19}, {12, 17}, {12, 17}, {18, 19}, {18, 13}, {12, 11}, {10, 15}, {18, 19}},
};

static const uint8_t rect_scene_modes[RECT_SCENE_ROWS] = {2, 1, 2, 3};

/* The words of the whole scene, one at a time, to `put`. */
static inline void rect_scene_draw(void (*put)(uint32_t word)) {
    static const uint32_t page = 14u | 1u << 4 | 2u << 7; /* (896, 256), 15-bit */
    for (int row = 0; row < RECT_SCENE_ROWS; row++) {
        const int y = 64 * row;
        put(0xE1000000u | page | (uint32_t)rect_scene_modes[row] << 5);
        for (int variant = 0; variant < 8; variant++) {
            const int textured = variant & 4;
            for (int size = 0; size < 4; size++) {
                static const uint32_t ops[4] = {0x60u, 0x68u, 0x70u, 0x78u};
                const int x = 20 * variant + (size & 1) * 160, cy = y + (size >> 1) * 20;
                uint32_t colour = rect_scene_colours[variant][size];
                if ((variant & 6) == 2 && row == 0) colour ^= 0xF8F8F8u;
                if ((variant & 6) == 2 && row == 2) colour = 0xF8F8F8u;
                put((ops[size] + (uint32_t)variant) << 24 | colour);
                put((uint32_t)x | (uint32_t)cy << 16);
                if (textured) {
                    const uint8_t* uv = rect_scene_uv[variant & 3][size];
                    put((uint32_t)((uv[0] + 16 * row) & 63) | (uint32_t)((uv[1] + 16 * row) & 63) << 8);
                }
                if (size == 0) {
                    const uint8_t* wh = rect_scene_sizes[row][variant];
                    put((uint32_t)wh[0] | (uint32_t)wh[1] << 16);
                }
            }
        }
    }
    put(0xE1000000u);
}

#endif
