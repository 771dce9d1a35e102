// The triangle edge walker of the software rasteriser and the triangle entry points that fan one
// primitive out to VRAM, the high-resolution copy and the current wide surface, written once for
// any set of span shaders (Set::Flat, Set::Gouraud, Set::Tex<shaded>). Internal to gpu/ (and
// its tests).
#pragma once
#include <stdint.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace sw_walk {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }
inline int clamp31(int v) { return v < 0 ? 0 : (v > 31 ? 31 : v); }
inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// 1.0 / w as the division gives it, from a table for the widths and heights of a game's
// primitives: a division per span or row is a large part of a small primitive's cost.
struct RecipTable {
    static constexpr int kSize = 2048;
    double r[kSize];
    constexpr RecipTable() : r() {
        for (int w = 1; w < kSize; w++) r[w] = 1.0 / w;
    }
};
inline constexpr RecipTable kRecip{};
inline double recip(int w) { return (unsigned)w < (unsigned)RecipTable::kSize ? kRecip.r[w] : 1.0 / w; }

// 32.32 edge: the bias makes a vertex's own x the position on its row and rounds other positions
// up unless within 2^-21 above an integer (top-left fill rule, pixel centres on integers).
struct Edge {
    int64_t base, slope;
    int yp;
    float inv_dy;
    double rdy;  // 1 / height, for frac
    int at(int y) const { return (int)((base + slope * (int64_t)(y - yp)) >> 32); }
    // (y - yp) / height as single-precision division rounds it (see SpanFrac); y lies on the edge's
    // rows, so both are integers below 2^24 whenever the height is.
    float frac(int y) const {
        return inv_dy <= (float)(1 << 24) ? (float)((double)(y - yp) * rdy) : (float)(y - yp) / inv_dy;
    }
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
    e.rdy = recip(yq - yp);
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
    float aL[NA > 0 ? NA : 1], aR[NA > 0 ? NA : 1];
    // A shader whose edge value is p + (q - p) * f takes each edge's differences once per
    // primitive: the same subtraction, so the same values.
    constexpr bool linear = Shader::kLinearEdge;
    constexpr int K = NA > 0 ? NA : 1;
    float dTB[K], dTM[K], dMB[K];
    if constexpr (linear) {
        for (int k = 0; k < NA; k++) {
            dTB[k] = A[B][k] - A[T][k];
            dTM[k] = A[M][k] - A[T][k];
            dMB[k] = A[B][k] - A[M][k];
        }
    }
    // What the rows share, read once: spans store through pointers the compiler cannot tell
    // from the target.
    const int par = t->skip_parity, div = t->line_div;
    uint16_t* const pixels = t->pixels;
    const size_t width = (size_t)t->width;
    const bool mark = pixels == g_sw.g_vram && g_gpu_vram_dirty.g_psx_vram_dirty_tracking;
    // A shader that checks whether a span reads its own row asks once whether any row of the
    // primitive can: the spans lie within the vertices' columns (one more either side for
    // rounding).
    if constexpr (requires { sh.begin(t, 0, 0, 0, 0); })
        sh.begin(t, y_start, y_end, imin(X[0], imin(X[1], X[2])) - 1, imax(X[0], imax(X[1], X[2])) + 2);
    // A shader whose spans all draw from its own planes needs no edge values.
    bool edge_values = true;
    if constexpr (requires { sh.edge_values_unused(); }) edge_values = !sh.edge_values_unused();
    // One row in two in an interlaced field without a scale: the skipped rows are not visited.
    int y = y_start, ystep = 1;
    if (par >= 0 && div == 1) {
        if ((y & 1) == par) y++;
        ystep = 2;
    }
    // The rows above the middle vertex against the upper short edge, then the rest against the
    // lower one.
    auto rows = [&](const Edge& se, const int P, const int Q, const float* ds, const int y_stop)
                    __attribute__((always_inline)) {
        for (; y < y_stop; y += ystep) {
            if (par >= 0 && div > 1 && ((y / div) & 1) == par) continue;
            const int xl = lng.at(y), xs = se.at(y);
            int L, R;
            if (xl <= xs) { L = xl; R = xs; } else { L = xs; R = xl; }
            const int x0 = imax(L, col_lo), x1 = imin(R, col_hi);
            if (x0 >= x1) continue;
            if (!edge_values) {  // the span reads none
            } else if constexpr (NA > 0 && linear) {
                const float fl = lng.frac(y);
                const float fs = se.frac(y);
                const float* ps = A[P];
                float* ol = xl <= xs ? aL : aR;
                float* os = xl <= xs ? aR : aL;
                int k = 0;
#if defined(__SSE2__)
                // Four attributes a step: the same multiply and add per lane.
                for (; k + 4 <= NA; k += 4) {
                    _mm_storeu_ps(ol + k, _mm_add_ps(_mm_loadu_ps(A[T] + k), _mm_mul_ps(_mm_loadu_ps(dTB + k), _mm_set1_ps(fl))));
                    _mm_storeu_ps(os + k, _mm_add_ps(_mm_loadu_ps(ps + k), _mm_mul_ps(_mm_loadu_ps(ds + k), _mm_set1_ps(fs))));
                }
                // A pair in one store: the span reads them as one 8-byte load, which would wait
                // for two 4-byte stores to retire.
                if constexpr (NA % 4 >= 2) {
                    auto pair = [](const float* a) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(a))); };
                    auto put = [](float* o, __m128 a) { _mm_store_sd(reinterpret_cast<double*>(o), _mm_castps_pd(a)); };
                    put(ol + k, _mm_add_ps(pair(A[T] + k), _mm_mul_ps(pair(dTB + k), _mm_set1_ps(fl))));
                    put(os + k, _mm_add_ps(pair(ps + k), _mm_mul_ps(pair(ds + k), _mm_set1_ps(fs))));
                    k += 2;
                }
#endif
                for (; k < NA; k++) {
                    ol[k] = A[T][k] + dTB[k] * fl;
                    os[k] = ps[k] + ds[k] * fs;
                }
            } else if (NA > 0) {
                const float fl = lng.frac(y);
                const float fs = se.frac(y);
                for (int k = 0; k < NA; k++) {
                    const float vl = sh.edge(A[T][k], A[B][k], fl);
                    const float vs = sh.edge(A[P][k], A[Q][k], fs);
                    if (xl <= xs) { aL[k] = vl; aR[k] = vs; } else { aL[k] = vs; aR[k] = vl; }
                }
            }
            uint16_t* row = pixels + (size_t)y * width;
            sh.span(t, row, y, x0, x1, L, R, aL, aR);
            if (mark) gpu_vram_dirty_mark_row_impl(y);
        }
    };
    rows(top, T, M, dTM, imin(Y[M], y_end));
    rows(bot, M, B, dMB, y_end);
}

// The span fraction (x - L) / w, bit for bit as single-precision division rounds it, from one
// reciprocal per span. The double product is within 2^-52 (relative) of the quotient, and a
// quotient of integers below 2^24 is never within 2^-49 of a point halfway between two floats, so
// rounding the product to float lands on the divided value. Wider spans divide.
struct SpanFrac {
    double rd;
    float fw;
    bool exact;
    explicit SpanFrac(int w) : rd(recip(w)), fw((float)w), exact(w <= (1 << 24)) {}
    float at(int i) const { return exact ? (float)((double)i * rd) : (float)i / fw; }
    template <int N>
    void block(int i0, float* g) const {
        if (exact) {
            for (int k = 0; k < N; k++) g[k] = (float)((double)(i0 + k) * rd);
        } else {
            for (int k = 0; k < N; k++) g[k] = (float)(i0 + k) / fw;
        }
    }
};

// The corner the console's setup starts a triangle's attributes from: the least x, then the least y.
inline int sw_core_corner(const int* X, const int* Y) {
    int c = 0;
    for (int i = 1; i < 3; i++)
        if (X[i] < X[c] || (X[i] == X[c] && Y[i] < Y[c])) c = i;
    return c;
}
// Fraction bits of the console's gradients: texture coordinates, and colours (which start half a
// level up).
constexpr int kSwUvBits = 11, kSwColourBits = 12;

// N attributes as planes through a triangle's three vertices, exact in integers: at (x, y) the
// value is a0 + floor((n + bias) / d) for n = nx (x - x0) + ny (y - y0). Walking a row steps each
// quotient and remainder, so no pixel divides.
template <int N>
struct SwPlanes {
    int64_t d = 1, bias = 0, a0[N] = {}, nx[N] = {}, ny[N] = {}, qx[N] = {}, rx[N] = {};
    double rd = 1.0;  // 1 / d: a quotient's estimate, corrected by one (cheaper than dividing)
    int x0 = 0, y0 = 0;
    struct Walk {
        int64_t q[N], r[N];
    };
    // floor(n / d) and its remainder. |n| stays far below 2^53: the truncated estimate is off by
    // at most one either way, and a multiply costs far less than a 64-bit division.
    void divide(int64_t n, int64_t* q, int64_t* r) const {
        int64_t e = (int64_t)((double)n * rd), m = n - e * d;
        if (m < 0) e--, m += d;
        if (m < 0) e--, m += d;
        if (m >= d) e++, m -= d;
        *q = e;
        *r = m;
    }
    // a[i][k]: vertex i's attribute k. half: round to nearest (a half up) instead of down. False
    // for a triangle of no area (it covers no pixel).
    bool set(const int* X, const int* Y, const int64_t (*a)[N], bool half) {
        d = (int64_t)(X[1] - X[0]) * (Y[2] - Y[0]) - (int64_t)(X[2] - X[0]) * (Y[1] - Y[0]);
        if (d == 0) return false;
        const int64_t s = d < 0 ? -1 : 1;
        d *= s;
        rd = 1.0 / (double)d;
        bias = half ? d / 2 : 0;
        x0 = X[0];
        y0 = Y[0];
        for (int k = 0; k < N; k++) {
            const int64_t e1 = a[1][k] - a[0][k], e2 = a[2][k] - a[0][k];
            a0[k] = a[0][k];
            nx[k] = s * (e1 * (Y[2] - Y[0]) - e2 * (Y[1] - Y[0]));
            ny[k] = s * (e2 * (X[1] - X[0]) - e1 * (X[2] - X[0]));
            divide(nx[k], &qx[k], &rx[k]);
        }
        return true;
    }
    // The console's triangle setup instead of the exact plane: the attributes start at the core
    // corner (the least x, then the least y); each gradient is the plane's slope in `bits`
    // fraction bits, truncated towards zero, and a pixel's value is floor(start + steps + off),
    // off in those fraction bits. As a plane that is d = 2^bits with the gradients as numerators.
    bool set_console(const int* X, const int* Y, const int64_t (*a)[N], int bits, int64_t off) {
        int64_t area = (int64_t)(X[1] - X[0]) * (Y[2] - Y[0]) - (int64_t)(X[2] - X[0]) * (Y[1] - Y[0]);
        if (area == 0) return false;
        const int64_t s = area < 0 ? -1 : 1;
        area *= s;
        const int c = sw_core_corner(X, Y);
        d = (int64_t)1 << bits;
        rd = 1.0 / (double)d;
        bias = off;
        x0 = X[c];
        y0 = Y[c];
        for (int k = 0; k < N; k++) {
            const int64_t e1 = a[1][k] - a[0][k], e2 = a[2][k] - a[0][k];
            a0[k] = a[c][k];
            // C++ division truncates towards zero, as the console's does.
            nx[k] = s * (e1 * (Y[2] - Y[0]) - e2 * (Y[1] - Y[0])) * d / area;
            ny[k] = s * (e2 * (X[1] - X[0]) - e1 * (X[2] - X[0])) * d / area;
            divide(nx[k], &qx[k], &rx[k]);
        }
        return true;
    }
    Walk at(int x, int y) const {
        Walk w;
        for (int k = 0; k < N; k++) divide(nx[k] * (x - x0) + ny[k] * (y - y0) + bias, &w.q[k], &w.r[k]);
        return w;
    }
    // The spans of one triangle, top row down: each span's first pixel is a few columns and a
    // row or two from the last one's, so its walk is the last one's plus the step (dx, dy) as a
    // quotient and remainder, a carry instead of a division. A step one column either side of the
    // last takes one more column step; any other divides once for the new step.
    struct Rows {
        Walk w;
        // No step yet: the first span, wherever it starts (the origin too), takes its own start.
        int x = 0, y = 0, dx = 0, dy = 1 << 30;
        bool started = false;
        int64_t q[N], r[N];  // (nx dx + ny dy) / d, floored, and its remainder
    };
    __attribute__((noinline)) void restart(Rows& rs, int x, int y) const {
        if (!rs.started) {
            rs.started = true;
            rs.w = at(x, y);
            rs.dy = 1 << 30;  // no step yet: the next span takes one
        } else {
            rs.dx = x - rs.x, rs.dy = y - rs.y;
            for (int k = 0; k < N; k++) divide(nx[k] * rs.dx + ny[k] * rs.dy, &rs.q[k], &rs.r[k]);
        }
    }
    __attribute__((always_inline)) Walk next(Rows& rs, int x, int y) const {
        int extra = x - rs.x - rs.dx;
        if (__builtin_expect(y - rs.y != rs.dy || extra < -1 || extra > 1, 0)) {
            const bool first = !rs.started;
            restart(rs, x, y);
            rs.x = x, rs.y = y;
            if (first) return rs.w;
            extra = 0;
        }
        Walk& w = rs.w;
        for (int k = 0; k < N; k++) {
            int64_t q = w.q[k] + rs.q[k], r = w.r[k] + rs.r[k];
            if (r >= d) r -= d, q++;
            if (extra > 0) {
                q += qx[k], r += rx[k];
                if (r >= d) r -= d, q++;
            } else if (extra < 0) {
                q -= qx[k], r -= rx[k];
                if (r < 0) r += d, q--;
            }
            w.q[k] = q, w.r[k] = r;
        }
        rs.x = x, rs.y = y;
        return w;
    }
    int value(const Walk& w, int k) const { return (int)(a0[k] + w.q[k]); }
    void step(Walk& w) const {
        for (int k = 0; k < N; k++) {
            w.q[k] += qx[k];
            w.r[k] += rx[k];
            if (w.r[k] >= d) {
                w.r[k] -= d;
                w.q[k]++;
            }
        }
    }
};

inline int near16(int64_t P) { return P >= 0 ? (int)((P + 32768) >> 16) : -(int)((32768 - P) >> 16); }

// Vertex positions for the three targets (index 0 VRAM, 1 high-resolution, 2 wide).
inline void map_vertices(int target, const int* xn, const int* yn, int* X, int* Y) {
    const int S = g_sw_settings.g_scale;
    const int pct = target == 2 && !g_sw.g_precise_valid ? sw_backdrop_stretch_pct() : -1;
    for (int i = 0; i < 3; i++) {
        if (target == 0) {
            X[i] = xn[i];
            Y[i] = yn[i];
        } else if (target == 1) {
            X[i] = g_sw.g_precise_valid ? near16((int64_t)S * g_sw.g_precise_x16[i]) : S * xn[i];
            Y[i] = g_sw.g_precise_valid ? near16((int64_t)S * g_sw.g_precise_y16[i]) : S * yn[i];
        } else {
            const int L = sw_wide_shift();
            if (g_sw.g_precise_valid) {
                X[i] = near16((int64_t)S * g_sw.g_precise_x16[i]) + S * L;
                Y[i] = near16((int64_t)S * g_sw.g_precise_y16[i]);
            } else {
                X[i] = S * (L + (pct >= 0 ? sw_backdrop_stretch(xn[i], pct) : xn[i]));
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
    // A shader with exact texture planes takes them through each target's own vertex positions.
    constexpr bool planes = requires { sh.template uv_plane<NA>(xn, yn, A); };
    if (textured) sh.d = 0.5f - 1.0f / 64;
    if constexpr (planes) sh.template uv_plane<NA>(xn, yn, A);
    raster_triangle<NA>(&t, xn, yn, A, sh);
    if (g_sw_settings.g_hr) {
        sw_target_hires(&t);
        map_vertices(1, xn, yn, X, Y);
        if (textured) sh.d = 0.5f / (float)imax(t.line_div, 1) - 1.0f / 64;
        if constexpr (planes) sh.template uv_plane<NA>(X, Y, A);
        raster_triangle<NA>(&t, X, Y, A, sh);
    }
    if (g_sw_wide.g_wide_cur) {
        sw_target_wide(&t);
        map_vertices(2, xn, yn, X, Y);
        if (textured) sh.d = 0.5f / (float)imax(t.line_div, 1) - 1.0f / 64;
        if constexpr (planes) sh.template uv_plane<NA>(X, Y, A);
        raster_triangle<NA>(&t, X, Y, A, sh);
    }
}

// Tells a shader that can copy the texels it reads which ones a triangle may read.
template <class Shader>
void texel_block(Shader& sh, const int* xn, const int* yn, const int* us, const int* vs) {
    if constexpr (requires { sh.texel_block(us, vs, 0); }) {
        const int64_t a = (int64_t)(xn[1] - xn[0]) * (yn[2] - yn[0]) - (int64_t)(xn[2] - xn[0]) * (yn[1] - yn[0]);
        const int64_t area = (a < 0 ? -a : a) / 2;
        sh.texel_block(us, vs, (int)(area < (1 << 24) ? area : 1 << 24));
    }
}

inline void end_triangle() { g_sw.g_precise_valid = g_sw.g_perspective_valid = 0; }

inline bool collinear(const int* x, const int* y) {
    return (int64_t)(x[1] - x[0]) * (y[2] - y[0]) == (int64_t)(x[2] - x[0]) * (y[1] - y[0]);
}

// Texture attributes 0-4 of the three vertices: u, v, u*q, v*q, q (q the perspective weights).
template <int N>
void tex_attrs(float (*A)[N], const int* us, const int* vs) {
    for (int i = 0; i < 3; i++) {
        const float q = g_sw.g_perspective_q[i];
        A[i][0] = (float)us[i];
        A[i][1] = (float)vs[i];
        A[i][2] = (float)us[i] * q;
        A[i][3] = (float)vs[i] * q;
        A[i][4] = q;
    }
}

// Attributes 0-1 alone: u, v.
template <int N>
void uv_attrs(float (*A)[N], const int* us, const int* vs) {
    for (int i = 0; i < 3; i++) {
        A[i][0] = (float)us[i];
        A[i][1] = (float)vs[i];
    }
}

// Attributes CI .. CI + 2: the vertices' red, green and blue as five-bit values.
template <int CI, int N>
void colour_attrs(float (*A)[N], const uint32_t* c) {
    for (int i = 0; i < 3; i++) {
        A[i][CI] = (float)(c[i] & 255);
        A[i][CI + 1] = (float)((c[i] >> 8) & 255);
        A[i][CI + 2] = (float)((c[i] >> 16) & 255);
    }
}

// The four triangle rasterisers. Each prepares its shader once and hands it to
// fan_out_triangle, which walks the triangle in every target with that target's own vertices.
template <class Set>
void raster_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const int xn[3] = {x0, x1, x2}, yn[3] = {y0, y1, y2};
    typename Set::Flat sh{(uint16_t)(colour & 0x7FFF)};
    const float A[3][1] = {{0}, {0}, {0}};
    struct Wrap : Set::Flat { float d; } w{sh, 0};
    fan_out_triangle<0>(xn, yn, A, w, false);
    end_triangle();
}

template <class Set>
void raster_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    const int xn[3] = {x0, x1, x2}, yn[3] = {y0, y1, y2};
    const uint16_t c[3] = {c0, c1, c2};
    float A[3][3];
    for (int i = 0; i < 3; i++) {
        A[i][0] = (float)(c[i] & 31);
        A[i][1] = (float)((c[i] >> 5) & 31);
        A[i][2] = (float)((c[i] >> 10) & 31);
    }
    struct Wrap : Set::Gouraud { float d; } w{{}, 0};
    fan_out_triangle<3>(xn, yn, A, w, false);
    end_triangle();
}

template <class Set>
void raster_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                     int v2, int clut_x, int clut_y, int texpage) {
    const int xn[3] = {x0, x1, x2}, yn[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (!collinear(xn, yn)) {
        if (g_sw.g_texture_filter) sw_tri_uv_limits(xn, yn, us, vs);
        typename Set::template Tex<false> sh{clut_x, clut_y, texpage, g_sw.g_raw_texture, g_sw.g_perspective_valid, 0};
        texel_block(sh, xn, yn, us, vs);
        if (sh.persp) {
            float A[3][5];
            tex_attrs(A, us, vs);
            fan_out_triangle<5>(xn, yn, A, sh, true);
        } else {
            float B[3][2];
            uv_attrs(B, us, vs);
            fan_out_triangle<2>(xn, yn, B, sh, true);
        }
    }
    end_triangle();
}

template <class Set>
void raster_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                            uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                            int texpage, int raw) {
    const int xn[3] = {x0, x1, x2}, yn[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t c[3] = {c0, c1, c2};
    if (!collinear(xn, yn)) {
        if (g_sw.g_texture_filter) sw_tri_uv_limits(xn, yn, us, vs);
        if (g_sw.g_perspective_valid) {
            float A[3][8];
            tex_attrs(A, us, vs);
            colour_attrs<5>(A, c);
            typename Set::template Tex<true> sh{clut_x, clut_y, texpage, raw, 1, 0};
            texel_block(sh, xn, yn, us, vs);
            fan_out_triangle<8>(xn, yn, A, sh, true);
        } else {
            // Without perspective the walk carries only u, v and the colour.
            float B[3][5];
            uv_attrs(B, us, vs);
            colour_attrs<2>(B, c);
            typename Set::template Tex<true, 2> sh{clut_x, clut_y, texpage, raw, 0, 0};
            texel_block(sh, xn, yn, us, vs);
            fan_out_triangle<5>(xn, yn, B, sh, true);
        }
    }
    end_triangle();
}

}  // namespace sw_walk
