// Screen colour tables: map each 15-bit console colour to the colour a player saw on a CRT,
// composite or aperture-grille screen, encoded for an sRGB (or Display P3) monitor. Built once
// per screen-kind change; kind 0 is the plain 5-to-8-bit expansion.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorLutParams {
    int32_t kind;
    double strength;  // negative: the kind's default
    int32_t target;   // 1 Display P3, anything else sRGB
} ColorLutParams;

typedef struct ColorLut {
    uint8_t rgb[32768][3];
    uint8_t passthrough;
} ColorLut;

typedef struct ColorPrimaries { double rx, ry, gx, gy, bx, by, wx, wy; } ColorPrimaries;
typedef struct ColorMat3 { double m[3][3]; } ColorMat3;

extern const ColorPrimaries kSrgb;
extern const ColorPrimaries kDisplayP3;

// Fills a table the caller owns; create does the same into a heap block (null when out of memory).
void color_lut_fill(ColorLut* table, const ColorLutParams* params);
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* table);
int color_lut_is_passthrough(const ColorLut* table);
void color_lut_map555(const ColorLut* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);
ColorMat3 rgb_to_xyz(const ColorPrimaries* p);
ColorMat3 mat_inverse(ColorMat3 m);

#ifdef __cplusplus
}
#endif
