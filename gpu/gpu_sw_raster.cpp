// Software rasteriser primitives: the triangle edge walker and its four shaders, the triangle
// entry points that fan one primitive out to VRAM, the high-resolution copy and the current wide
// surface, and rectangles, lines, fill and copy. Called through SW_BACKEND (and directly by the
// OpenGL/Vulkan backends to keep VRAM exact).
#include <stdlib.h>
#include <string.h>

#include "gpu/gpu.h"
#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_ws_hooks.h"

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// 32.32 edge: the bias makes a vertex's own x the position on its row and rounds other positions
// up unless within 2^-21 above an integer (top-left fill rule, pixel centres on integers).
struct Edge {
    int64_t base, slope;
    int yp;
    float inv_dy;
    int at(int y) const { return (int)((base + slope * (int64_t)(y - yp)) >> 32); }
};

inline Edge edge_make(int xp, int yp, int xq, int yq) {
    Edge e;
    const int64_t num = (int64_t)(xq - xp) * ((int64_t)1 << 32);
    const int64_t den = yq - yp;
    int64_t s = num / den;
    if (num % den) s += (xq > xp) ? 1 : -1;
    e.slope = s;
    e.base = (int64_t)xp * ((int64_t)1 << 32) + (((int64_t)1 << 32) - 2048);
    e.yp = yp;
    e.inv_dy = (float)(yq - yp);
    return e;
}

// Walks the rows of one triangle and hands each span to the shader. NA attributes per vertex are
// interpolated along the edges in float (the shader decides what it does across the span).
template <int NA, typename Shader>
void raster_triangle(const SwRasterTarget* t, const int* X, const int* Y, const float (*A)[NA > 0 ? NA : 1],
                     Shader& sh) {
    int o[3] = {0, 1, 2};
    if (Y[o[1]] < Y[o[0]]) { int tmp = o[0]; o[0] = o[1]; o[1] = tmp; }
    if (Y[o[2]] < Y[o[1]]) { int tmp = o[1]; o[1] = o[2]; o[2] = tmp; }
    if (Y[o[1]] < Y[o[0]]) { int tmp = o[0]; o[0] = o[1]; o[1] = tmp; }
    const int T = o[0], M = o[1], B = o[2];
    if (Y[T] == Y[B]) return;
    const Edge lng = edge_make(X[T], Y[T], X[B], Y[B]);
    Edge top{}, bot{};
    if (Y[M] > Y[T]) top = edge_make(X[T], Y[T], X[M], Y[M]);
    if (Y[B] > Y[M]) bot = edge_make(X[M], Y[M], X[B], Y[B]);
    const int y_start = imax(Y[T], imax(t->clip_y1, 0));
    const int y_end = imin(Y[B], imin(t->clip_y2 + 1, t->height));
    const int col_lo = sw_col_lo(t), col_hi = sw_col_hi(t);
    float aL[NA > 0 ? NA : 1], aR[NA > 0 ? NA : 1], aS[NA > 0 ? NA : 1];
    for (int y = y_start; y < y_end; y++) {
        if (t->skip_parity >= 0 && ((y / t->line_div) & 1) == t->skip_parity) continue;
        const bool upper = y < Y[M];
        const Edge& se = upper ? top : bot;
        const int P = upper ? T : M, Q = upper ? M : B;
        const int xl = lng.at(y), xs = se.at(y);
        int L, R;
        if (xl <= xs) { L = xl; R = xs; } else { L = xs; R = xl; }
        const int x0 = imax(L, col_lo), x1 = imin(R, col_hi);
        if (x0 >= x1) continue;
        if (NA > 0) {
            const float fl = (float)(y - Y[T]) / lng.inv_dy;
            const float fs = (float)(y - Y[P]) / se.inv_dy;
            for (int k = 0; k < NA; k++) {
                const float vl = sh.edge(A[T][k], A[B][k], fl);
                const float vs = sh.edge(A[P][k], A[Q][k], fs);
                if (xl <= xs) { aL[k] = vl; aR[k] = vs; } else { aL[k] = vs; aR[k] = vl; }
            }
        }
        (void)aS;
        uint16_t* row = t->pixels + (size_t)y * t->width;
        sh.span(t, row, y, x0, x1, L, R, aL, aR);
        sw_mark_if_vram(t, y);
    }
}

struct FlatShader {
    uint16_t c;
    float edge(float a, float, float) const { return a; }
    void span(const SwRasterTarget*, uint16_t* row, int, int x0, int x1, int, int, const float*, const float*) const {
        if (!g_mask_check_bit && !g_semi_trans_enabled) {
            const uint16_t v = g_mask_set_bit ? (uint16_t)(c | 0x8000) : c;
            for (int x = x0; x < x1; x++) row[x] = v;
            return;
        }
        for (int x = x0; x < x1; x++) sw_put_flat(row + x, c);
    }
};

struct GouraudShader {
    // Edge values are truncated to integers; the span adds a truncated step to the left value.
    float edge(float p, float q, float f) const { return p + (float)(int)((q - p) * f); }
    void span(const SwRasterTarget*, uint16_t* row, int, int x0, int x1, int L, int R, const float* aL,
              const float* aR) const {
        const float d = (float)(R - L);
        const int cl[3] = {(int)aL[0], (int)aL[1], (int)aL[2]};
        const float dc[3] = {aR[0] - aL[0], aR[1] - aL[1], aR[2] - aL[2]};
        for (int x = x0; x < x1; x++) {
            const float g = (float)(x - L) / d;
            int ch[3];
            for (int k = 0; k < 3; k++) {
                int v = cl[k] + (int)(dc[k] * g);
                ch[k] = v < 0 ? 0 : (v > 31 ? 31 : v);
            }
            sw_put_flat(row + x, (uint16_t)(ch[0] | ch[1] << 5 | ch[2] << 10));
        }
    }
};

// Attributes 0-1 u, v; 2-4 u*q, v*q, q (perspective); 5-7 r, g, b (shaded textured).
template <bool SHADED>
struct TexShader {
    int clut_x, clut_y, page, raw, persp;
    float d;  // bilinear sample offset
    float edge(float p, float q, float f) const { return p + (q - p) * f; }
    void span(const SwRasterTarget*, uint16_t* row, int, int x0, int x1, int L, int R, const float* aL,
              const float* aR) const {
        const float span_w = (float)(R - L > 1 ? R - L : 1);
        const bool filter = g_texture_filter;
        SwTexSampler smp;
        sw_sampler_init(&smp, page, clut_x, clut_y);
        // Modulation by 16 leaves a texel unchanged, and without mask test or blending a texel is
        // stored as it is: the common case skips both steps with the same result.
        const bool identity = raw || (!SHADED && g_mod_r == 16 && g_mod_g == 16 && g_mod_b == 16);
        const bool plain = !g_mask_check_bit && !g_semi_trans_enabled;
        const uint16_t set_bit = g_mask_set_bit ? 0x8000 : 0;
        const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
        for (int x = x0; x < x1; x++) {
            const float g = (float)(x - L) / span_w;
            float u = aL[0] + (aR[0] - aL[0]) * g;
            float v = aL[1] + (aR[1] - aL[1]) * g;
            if (persp) {
                const float q = aL[4] + (aR[4] - aL[4]) * g;
                if (q > 1e-12f) {
                    u = (aL[2] + (aR[2] - aL[2]) * g) / q;
                    v = (aL[3] + (aR[3] - aL[3]) * g) / q;
                }
            }
            const uint16_t texel = filter ? texel_fetch_bilinear(u + d, v + d, page, clut_x, clut_y)
                                          : sw_sample(&smp, (int)u & 255, (int)v & 255);
            if (!texel) continue;
            if (identity && plain) {
                row[x] = texel | set_bit;
                continue;
            }
            uint16_t f;
            if (identity) {
                f = texel & 0x7FFF;
            } else if (SHADED) {
                int m[3];
                for (int k = 0; k < 3; k++) {
                    int c = (int)(aL[5 + k] + (aR[5 + k] - aL[5 + k]) * g);
                    m[k] = c < 0 ? 0 : (c > 31 ? 31 : c);
                }
                f = sw_modulate(texel, m[0], m[1], m[2]);
            } else {
                f = sw_modulate(texel, mr, mg, mb);
            }
            if (plain) row[x] = f | (texel & 0x8000) | set_bit;
            else sw_put_texel(row + x, texel, f);
        }
    }
};

inline int near16(int64_t P) { return P >= 0 ? (int)((P + 32768) >> 16) : -(int)((32768 - P) >> 16); }

// Vertex positions for the three targets (index 0 VRAM, 1 high-resolution, 2 wide).
void map_vertices(int target, const int* xn, const int* yn, int* X, int* Y) {
    const int S = g_scale;
    for (int i = 0; i < 3; i++) {
        if (target == 0) {
            X[i] = xn[i];
            Y[i] = yn[i];
        } else if (target == 1) {
            X[i] = g_precise_valid ? near16((int64_t)S * g_precise_x16[i]) : S * xn[i];
            Y[i] = g_precise_valid ? near16((int64_t)S * g_precise_y16[i]) : S * yn[i];
        } else {
            const int L = sw_wide_shift();
            if (g_precise_valid) {
                X[i] = near16((int64_t)S * g_precise_x16[i]) + S * L;
                Y[i] = near16((int64_t)S * g_precise_y16[i]);
            } else {
                X[i] = S * (L + (sw_backdrop_stretch_applies() ? sw_backdrop_stretch(xn[i]) : xn[i]));
                Y[i] = S * yn[i];
            }
        }
    }
}

template <int NA, typename Shader>
void fan_out_triangle(const int* xn, const int* yn, const float (*A)[NA > 0 ? NA : 1], Shader& sh, bool textured) {
    SwRasterTarget t;
    int X[3], Y[3];
    sw_target_vram(&t);
    if (textured) sh.d = 0.5f - 1.0f / 64;
    raster_triangle<NA>(&t, xn, yn, A, sh);
    if (g_hr) {
        sw_target_hires(&t);
        map_vertices(1, xn, yn, X, Y);
        if (textured) sh.d = 0.5f / (float)imax(t.line_div, 1) - 1.0f / 64;
        raster_triangle<NA>(&t, X, Y, A, sh);
    }
    if (g_wide_cur) {
        sw_target_wide(&t);
        map_vertices(2, xn, yn, X, Y);
        if (textured) sh.d = 0.5f / (float)imax(t.line_div, 1) - 1.0f / 64;
        raster_triangle<NA>(&t, X, Y, A, sh);
    }
}

inline void end_triangle() { g_precise_valid = g_perspective_valid = 0; }

inline bool collinear(const int* x, const int* y) {
    return (int64_t)(x[1] - x[0]) * (y[2] - y[0]) == (int64_t)(x[2] - x[0]) * (y[1] - y[0]);
}

}  // namespace

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const int xn[3] = {x0, x1, x2}, yn[3] = {y0, y1, y2};
    FlatShader sh{(uint16_t)(colour & 0x7FFF)};
    const float A[3][1] = {{0}, {0}, {0}};
    struct Wrap : FlatShader { float d; } w{sh, 0};
    fan_out_triangle<0>(xn, yn, A, w, false);
    end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
    const int xn[3] = {x0, x1, x2}, yn[3] = {y0, y1, y2};
    const uint16_t c[3] = {c0, c1, c2};
    float A[3][3];
    for (int i = 0; i < 3; i++) {
        A[i][0] = (float)(c[i] & 31);
        A[i][1] = (float)((c[i] >> 5) & 31);
        A[i][2] = (float)((c[i] >> 10) & 31);
    }
    struct Wrap : GouraudShader { float d; } w{{}, 0};
    fan_out_triangle<3>(xn, yn, A, w, false);
    end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage) {
    const int xn[3] = {x0, x1, x2}, yn[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (!collinear(xn, yn)) {
        if (g_texture_filter) sw_tri_uv_limits(xn, yn, us, vs);
        float A[3][5];
        for (int i = 0; i < 3; i++) {
            const float q = g_perspective_q[i];
            A[i][0] = (float)us[i];
            A[i][1] = (float)vs[i];
            A[i][2] = (float)us[i] * q;
            A[i][3] = (float)vs[i] * q;
            A[i][4] = q;
        }
        TexShader<false> sh{clut_x, clut_y, texpage, g_raw_texture, g_perspective_valid, 0};
        if (sh.persp) fan_out_triangle<5>(xn, yn, A, sh, true);
        else {
            float B[3][2] = {{A[0][0], A[0][1]}, {A[1][0], A[1][1]}, {A[2][0], A[2][1]}};
            fan_out_triangle<2>(xn, yn, B, sh, true);
        }
    }
    end_triangle();
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int texpage, int raw) {
    const int xn[3] = {x0, x1, x2}, yn[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t c[3] = {c0, c1, c2};
    if (!collinear(xn, yn)) {
        if (g_texture_filter) sw_tri_uv_limits(xn, yn, us, vs);
        float A[3][8];
        for (int i = 0; i < 3; i++) {
            const float q = g_perspective_q[i];
            A[i][0] = (float)us[i];
            A[i][1] = (float)vs[i];
            A[i][2] = (float)us[i] * q;
            A[i][3] = (float)vs[i] * q;
            A[i][4] = q;
            A[i][5] = (float)((c[i] >> 3) & 31);
            A[i][6] = (float)((c[i] >> 11) & 31);
            A[i][7] = (float)((c[i] >> 19) & 31);
        }
        TexShader<true> sh{clut_x, clut_y, texpage, raw, g_perspective_valid, 0};
        fan_out_triangle<8>(xn, yn, A, sh, true);
    }
    end_triangle();
}

// ---- rectangles ----

static void fill_target_rect(const SwRasterTarget* t, int x0, int x1, int y0, int y1, uint16_t c) {
    x0 = imax(x0, sw_col_lo(t));
    x1 = imin(x1, sw_col_hi(t) - 1);
    if (x0 > x1) return;
    FlatShader sh{c};
    for (int y = imax(y0, 0); y <= y1 && y < t->height; y++) {
        if (!sw_row_drawable(t, y)) continue;
        sh.span(t, t->pixels + (size_t)y * t->width, y, x0, x1 + 1, 0, 0, nullptr, nullptr);
        sw_mark_if_vram(t, y);
    }
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    colour &= 0x7FFF;
    SwRasterTarget t;
    sw_target_vram(&t);
    fill_target_rect(&t, x, x + w - 1, y, y + h - 1, colour);
    const int S = g_scale;
    if (g_hr) {
        sw_target_hires(&t);
        fill_target_rect(&t, S * x, S * (x + w) - 1, S * y, S * (y + h) - 1, colour);
    }
    if (g_wide_cur) {
        sw_target_wide(&t);
        const int L = sw_wide_shift(), I = g_wide_w - 2 * g_wide_off;
        const bool full = x <= g_wide_cur_base && I >= 1 && x + w - g_wide_cur_base >= I;
        int c0, c1;
        if (full) {
            // A rectangle over the whole 4:3 picture is a background: it covers the margins too.
            c0 = imax(0, S * view_pad_left);
            c1 = imin(S * (g_wide_w - view_pad_right) - 1, S * g_wide_w - 1);
        } else if (sw_backdrop_stretch_applies()) {
            c0 = S * (L + sw_backdrop_stretch(x));
            c1 = S * (L + sw_backdrop_stretch(x + w)) - 1;
        } else {
            c0 = S * (x + L);
            c1 = S * (x + L) + S * w - 1;
        }
        fill_target_rect(&t, c0, c1, S * y, imin(S * (y + h) - 1, S * 512 - 1), colour);
    }
}

void raster_textured_rect(const SwRasterTarget* t, int x, int y, int w, int h, int u, int v,
                          int clut_x, int clut_y, int texpage) {
    const int n = imax(t->line_div, 1);
    const float d = 0.5f / (float)n - 1.0f / 64;
    const int k0 = imax(0, sw_col_lo(t) - x), k1 = imin(w, sw_col_hi(t) - x);
    if (k0 >= k1) return;
    for (int i = 0; i < h; i++) {
        const int yy = y + i;
        if (!sw_row_drawable(t, yy)) continue;
        uint16_t* row = t->pixels + (size_t)yy * t->width + x;
        for (int k = k0; k < k1; k++) {
            const uint16_t texel =
                g_texture_filter
                    ? texel_fetch_bilinear((float)u + (float)k / n + d, (float)v + (float)i / n + d, texpage, clut_x, clut_y)
                    : sw_texel_fetch_inline((u + k / n) & 255, (v + i / n) & 255, texpage, clut_x, clut_y);
            if (!texel) continue;
            const uint16_t f = g_raw_texture ? (uint16_t)(texel & 0x7FFF) : sw_modulate(texel, g_mod_r, g_mod_g, g_mod_b);
            sw_put_texel(row + k, texel, f);
        }
        sw_mark_if_vram(t, yy);
    }
}

void raster_textured_rect_scaled(const SwRasterTarget* t, int x, int y, int w, int h, int u0,
                                 int v0, int u1, int v1, int clut_x, int clut_y, int texpage) {
    if (h <= 0 || w <= 0) return;
    const int n = imax(t->line_div, 1);
    const float d = 0.5f / (float)n - 1.0f / 64;
    const int64_t du = u1 - u0, dv = v1 - v0;
    const int k0 = imax(0, sw_col_lo(t) - x), k1 = imin(w, sw_col_hi(t) - x);
    if (k0 >= k1) return;
    for (int i = 0; i < h; i++) {
        const int yy = y + i;
        if (!sw_row_drawable(t, yy)) continue;
        uint16_t* row = t->pixels + (size_t)yy * t->width + x;
        const int tv = (int)((v0 + (i * dv) / h) & 255);
        for (int k = k0; k < k1; k++) {
            const uint16_t texel =
                g_texture_filter
                    ? texel_fetch_bilinear((float)du * k / w + u0 + d, (float)dv * i / h + v0 + d, texpage, clut_x, clut_y)
                    : sw_texel_fetch_inline((int)((u0 + (k * du) / w) & 255), tv, texpage, clut_x, clut_y);
            if (!texel) continue;
            const uint16_t f = g_raw_texture ? (uint16_t)(texel & 0x7FFF) : sw_modulate(texel, g_mod_r, g_mod_g, g_mod_b);
            sw_put_texel(row + k, texel, f);
        }
        sw_mark_if_vram(t, yy);
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int texpage) {
    if (g_texture_filter) sw_rect_uv_limits(u, u + w, v, v + h);
    SwRasterTarget t;
    sw_target_vram(&t);
    raster_textured_rect(&t, x, y, w, h, u, v, clut_x, clut_y, texpage);
    const int S = g_scale;
    if (g_hr) {
        sw_target_hires(&t);
        raster_textured_rect(&t, S * x, S * y, S * w, S * h, u, v, clut_x, clut_y, texpage);
    }
    if (g_wide_cur) {
        sw_target_wide(&t);
        const int L = sw_wide_shift();
        if (sw_backdrop_stretch_applies()) {
            const int a = sw_backdrop_stretch(x), b = sw_backdrop_stretch(x + w);
            if ((b - a) * S > 0 && h * S >= 1)
                raster_textured_rect_scaled(&t, S * (a + L), S * y, (b - a) * S, S * h, u, v, u + w, v + h,
                                            clut_x, clut_y, texpage);
        } else {
            raster_textured_rect(&t, S * (x + L), S * y, S * w, S * h, u, v, clut_x, clut_y, texpage);
        }
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int texpage) {
    if (w < 1 || h < 1) return;
    if (g_texture_filter) sw_rect_uv_limits(u0, u1, v0, v1);
    SwRasterTarget t;
    sw_target_vram(&t);
    raster_textured_rect_scaled(&t, x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    const int S = g_scale;
    if (g_hr && S * w >= 1 && S * h >= 1) {
        sw_target_hires(&t);
        raster_textured_rect_scaled(&t, S * x, S * y, S * w, S * h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    }
    if (g_wide_cur) {
        sw_target_wide(&t);
        const int L = sw_wide_shift();
        int a = x, ww = w;
        if (sw_backdrop_stretch_applies()) {
            a = sw_backdrop_stretch(x);
            ww = sw_backdrop_stretch(x + w) - a;
        }
        if (S * ww >= 1 && S * h >= 1)
            raster_textured_rect_scaled(&t, S * (a + L), S * y, S * ww, S * h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    }
}

// ---- lines ----

static void line_plot(int x, int y, uint16_t c) {
    SwRasterTarget t;
    sw_target_vram(&t);
    if (sw_row_drawable(&t, y) && x >= sw_col_lo(&t) && x < sw_col_hi(&t)) {
        sw_put_flat(t.pixels + y * 1024 + x, c);
        sw_mark_if_vram(&t, y);
    }
    const int S = g_scale;
    for (int target = 1; target <= 2; target++) {
        if (target == 1 && !g_hr) continue;
        if (target == 2 && !g_wide_cur) continue;
        if (target == 1) sw_target_hires(&t);
        else sw_target_wide(&t);
        const int bx = target == 1 ? S * x : S * (x + sw_wide_shift()), by = S * y;
        for (int j = 0; j < S; j++) {
            if (!sw_row_drawable(&t, by + j)) continue;
            for (int l = 0; l < S; l++) {
                const int px = bx + l;
                if (px >= sw_col_lo(&t) && px < sw_col_hi(&t)) sw_put_flat(t.pixels + (size_t)(by + j) * t.width + px, c);
            }
        }
    }
}

static void line_walk(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, bool shaded) {
    const int dx = abs(x1 - x0), dy = -abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const int l = imax(imax(dx, -dy), 1);
    const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    int err = dx + dy, x = x0, y = y0;
    for (int n = 0;; n++) {
        uint16_t c = c0 & 0x7FFF;
        if (shaded)
            c = (uint16_t)((r0 + n * dr / l) | (g0 + n * dg / l) << 5 | (b0 + n * db / l) << 10);
        line_plot(x, y, c);
        if (x == x1 && y == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) { line_walk(x0, y0, colour, x1, y1, colour, false); }

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    line_walk(x0, y0, c0, x1, y1, c1, true);
}

// ---- fill and copy ----

void sw_fill_rect(int x, int y, int w, int h, uint16_t value) {
    x &= 1023;
    y &= 511;
    for (int i = 0; i < h; i++) {
        uint16_t* row = g_vram + ((y + i) & 511) * 1024;
        if (x + w <= 1024) {
            for (int k = 0; k < w; k++) row[x + k] = value;
        } else {
            for (int k = 0; k < w; k++) row[(x + k) & 1023] = value;
        }
    }
    gpu_vram_dirty_mark_rect(x, y, w, h);
    if (g_hr) {
        const int S = g_scale;
        for (int r = S * y; r < S * (y + h); r++) {
            uint16_t* row = g_hr + (size_t)(r % g_hr_h) * g_hr_w;
            for (int c = S * x; c < S * (x + w); c++) row[c % g_hr_w] = value;
        }
    }
}

void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    const int S = g_scale;
    uint16_t* scratch = nullptr;
    if (g_hr) scratch = (uint16_t*)malloc((size_t)S * S * w * sizeof(uint16_t));
    uint16_t line[1024];
    if (w > 1024) w = 1024;
    for (int n = 0; n < h; n++) {
        const int srow = (sy + n) & 511, drow = (dy + n) & 511;
        for (int k = 0; k < w; k++) line[k] = g_vram[srow * 1024 + ((sx + k) & 1023)];
        if (scratch)
            for (int k = 0; k < w; k++)
                for (int j = 0; j < S; j++)
                    for (int l = 0; l < S; l++)
                        scratch[((size_t)k * S + j) * S + l] =
                            g_hr[(size_t)((srow * S + j) % g_hr_h) * g_hr_w + (((sx + k) & 1023) * S + l) % g_hr_w];
        for (int k = 0; k < w; k++) {
            const int dcol = (dx + k) & 1023;
            uint16_t* d = &g_vram[drow * 1024 + dcol];
            if (g_mask_check_bit && (*d & 0x8000)) continue;
            *d = g_mask_set_bit ? (uint16_t)(line[k] | 0x8000) : line[k];
            if (scratch)
                for (int j = 0; j < S; j++)
                    for (int l = 0; l < S; l++) {
                        uint16_t v = scratch[((size_t)k * S + j) * S + l];
                        if (g_mask_set_bit) v |= 0x8000;
                        g_hr[(size_t)((drow * S + j) % g_hr_h) * g_hr_w + (dcol * S + l) % g_hr_w] = v;
                    }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(drow);
    }
    free(scratch);
}
