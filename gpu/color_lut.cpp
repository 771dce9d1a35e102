// Screen colour tables: per-kind gamma, gain and black lift, a primaries conversion into the
// monitor's space, and the sRGB transfer, evaluated once for all 32,768 colours.
#include "gpu/color_lut.h"

#include <math.h>
#include <stdlib.h>

// Fills a table that turns a 15-bit colour into three output bytes, and looks colours up in it.
// color_lut_fill either widens the channels directly or, for kinds 1 to 3, computes linear light,
// converts it with a matrix built from two sets of primaries and encodes the result. The matrix
// helpers serve only that setup, so color_lut_map555 costs a single table access. A table from
// color_lut_create belongs to the caller until color_lut_destroy.
const ColorPrimaries kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
const ColorPrimaries kDisplayP3 = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

static ColorMat3 mat_mul(const ColorMat3& a, const ColorMat3& b) {
    // The sums accumulate into r, so it must start at zero. In the product, b is applied to a
    // colour first and a second.
    ColorMat3 r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

ColorMat3 mat_inverse(ColorMat3 a) {
    const double(*m)[3] = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    ColorMat3 r{};
    // A singular matrix yields all zeros instead of a division by zero.
    if (det == 0) return r;
    const double id = 1.0 / det;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
    return r;
}

// Each column starts as a primary's XYZ at Y = 1, and S then scales the columns so that RGB (1, 1,
// 1) lands on the white point. For x 0.3127 and y 0.329 that white is about (0.9505, 1, 1.0891).
// The y values must not be zero, as they are divisors.
ColorMat3 rgb_to_xyz(const ColorPrimaries* p) {
    const double xs[3] = {p->rx, p->gx, p->bx}, ys[3] = {p->ry, p->gy, p->by};
    ColorMat3 c{};
    for (int j = 0; j < 3; j++) {
        c.m[0][j] = xs[j] / ys[j];
        c.m[1][j] = 1.0;
        c.m[2][j] = (1.0 - xs[j] - ys[j]) / ys[j];
    }
    const double white[3] = {p->wx / p->wy, 1.0, (1.0 - p->wx - p->wy) / p->wy};
    const ColorMat3 inv = mat_inverse(c);
    double S[3];
    for (int i = 0; i < 3; i++) S[i] = inv.m[i][0] * white[0] + inv.m[i][1] * white[1] + inv.m[i][2] * white[2];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) c.m[i][j] *= S[j];
    return c;
}

// Repeating the top bits in the low ones reaches the full range: 31 becomes 255, 16 becomes 132
// and 0 stays 0.
static uint8_t expand5(int v) { return (uint8_t)((v << 3) | (v >> 2)); }

ColorLut* color_lut_create(const ColorLutParams* params) {
    ColorLut* t = (ColorLut*)malloc(sizeof(ColorLut));
    if (t) color_lut_fill(t, params);
    return t;
}

void color_lut_fill(ColorLut* t, const ColorLutParams* params) {
    // Null parameters count as kind 0 and give the plain table.
    const int kind = params ? params->kind : 0;
    if (kind <= 0 || kind > 3) {
        for (int i = 0; i < 32768; i++) {
            t->rgb[i][0] = expand5(i & 31);
            t->rgb[i][1] = expand5((i >> 5) & 31);
            t->rgb[i][2] = expand5((i >> 10) & 31);
        }
        t->passthrough = 1;
        return;
    }
    ColorPrimaries src = kind == 3 ? ColorPrimaries{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329}
                                   : ColorPrimaries{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
    double gamma, gain, lift;
    if (kind == 3) {
        gamma = 2.35;
        gain = 0.95;
        lift = 0.002;
    } else {
        // A negative strength selects the kind's default: kind 2 gets 0.25 and so a gamma of 2.5.
        // Values above 1 are capped, which limits gamma to 2.8.
        double s = params->strength < 0 ? (kind == 1 ? 0.0 : 0.25) : params->strength;
        gamma = 2.4 + 0.4 * (s < 1 ? s : 1);
        gain = kind == 1 ? 0.92 : 0.90;
        lift = kind == 1 ? 0.004 : 0.012;
    }
    const ColorPrimaries& dst = params->target == 1 ? kDisplayP3 : kSrgb;
    // Read from the right: source RGB to XYZ, then XYZ to the target's RGB. Both sides share a
    // white point, so greys stay neutral.
    const ColorMat3 M = mat_mul(mat_inverse(rgb_to_xyz(&dst)), rgb_to_xyz(&src));
    for (int i = 0; i < 32768; i++) {
        double L[3];
        const int c5[3] = {i & 31, (i >> 5) & 31, (i >> 10) & 31};
        for (int k = 0; k < 3; k++) {
            const double v = pow(c5[k] / 31.0, gamma) * gain;
            L[k] = v < 1 ? v : 1;
        }
        for (int k = 0; k < 3; k++) {
            double o = M.m[k][0] * L[0] + M.m[k][1] * L[1] + M.m[k][2] * L[2];
            // The conversion can leave the target's range, so the result is clipped before the
            // lift, which maps 0 to lift and keeps 1 at 1. Black under kind 2 becomes 0.012 and is
            // stored as 29.
            o = o < 0 ? 0 : (o > 1 ? 1 : o);
            o = o * (1 - lift) + lift;
            o = o <= 0.0031308 ? 12.92 * o : 1.055 * pow(o, 1 / 2.4) - 0.055;
            // Adding 0.5 makes the truncating cast round to nearest.
            const double e = (o < 1 ? o : 1) * 255 + 0.5;
            t->rgb[i][k] = e < 0 ? 0 : (uint8_t)(int)e;
        }
    }
    t->passthrough = 0;
}

void color_lut_destroy(ColorLut* t) { free(t); }
int color_lut_is_passthrough(const ColorLut* t) { return t ? t->passthrough : 0; }

void color_lut_map555(const ColorLut* t, uint16_t c, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Bit 15 is masked off, which keeps the index inside the table: 0xFFFF reads the same entry as
    // 0x7FFF.
    const uint8_t* e = t->rgb[c & 0x7FFF];
    *r = e[0];
    *g = e[1];
    *b = e[2];
}
