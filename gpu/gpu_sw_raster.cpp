// Software rasteriser primitives: the four triangle span shaders (the walker and the fan-out to the
// targets are in gpu_sw_walk.h) and rectangles; lines, fill and copy are in
// gpu_sw_line_fill_copy.cpp. Called through SW_BACKEND (and directly by the OpenGL/Vulkan
// backends to keep VRAM exact).
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_ws_hooks.h"

#include "gpu/gpu_sw_walk.h"


namespace {

using namespace sw_walk;

// Gouraud spans are shaded in blocks of kBlock pixels: one pass computes every attribute of the
// block with loops of fixed length the compiler turns into vector code, the next stores.
constexpr int kBlock = 16;

struct FlatShader {
    static constexpr bool kLinearEdge = false;
    uint16_t c;
    float edge(float a, float, float) const { return a; }
    void span(const SwRasterTarget*, uint16_t* row, int, int x0, int x1, int, int, const float*, const float*) const {
        if (!g_sw.g_mask_check_bit && !g_sw.g_semi_trans_enabled) {
            sw_fill16(row + x0, x1 - x0, g_sw.g_mask_set_bit ? (uint16_t)(c | 0x8000) : c);
            return;
        }
        for (int x = x0; x < x1; x++) sw_put_flat(row + x, c);
    }
};

struct GouraudShader {
    static constexpr bool kLinearEdge = false;
    // Edge values are truncated to integers; the span adds a truncated step to the left value.
    float edge(float p, float q, float f) const { return p + (float)(int)((q - p) * f); }
    void span(const SwRasterTarget*, uint16_t* row, int, int x0, int x1, int L, int R, const float* aL,
              const float* aR) const {
        const SpanFrac frac(R - L);
        const int c0 = (int)aL[0], c1 = (int)aL[1], c2 = (int)aL[2];
        const float d0 = aR[0] - aL[0], d1 = aR[1] - aL[1], d2 = aR[2] - aL[2];
        const bool plain = !g_sw.g_mask_check_bit && !g_sw.g_semi_trans_enabled;
        const uint16_t set_bit = g_sw.g_mask_set_bit ? 0x8000 : 0;
        for (int x = x0; x < x1; x += kBlock) {
            float g[kBlock];
            uint16_t out[kBlock];
            frac.block<kBlock>(x - L, g);
            for (int k = 0; k < kBlock; k++) {
                const int r = clamp31(c0 + (int)(d0 * g[k]));
                const int gr = clamp31(c1 + (int)(d1 * g[k]));
                const int b = clamp31(c2 + (int)(d2 * g[k]));
                out[k] = (uint16_t)(r | gr << 5 | b << 10);
            }
            const int n = imin(kBlock, x1 - x);
            if (plain) {
                for (int k = 0; k < kBlock; k++) out[k] |= set_bit;
                memcpy(row + x, out, (size_t)n * 2);
            } else {
                for (int k = 0; k < n; k++) sw_put_flat(row + x + k, out[k]);
            }
        }
    }
};

// The console shades in 8 bits per channel, each channel from its triangle setup (the same as a
// shaded textured triangle's, SwPlanes::set_console): the core corner's level half a level up,
// plus the truncated 12-bit gradients stepped to the pixel, floored; then dithered and cut to 5
// bits. A horizontal gradient so steps at the same x on every row and reaches the far corner's
// level. The hardware renderers' shaders take the same gradients in their vertex stages.
struct Gouraud8Shader {
    static constexpr bool kLinearEdge = true;
    SwPlanes<3> pl;
    mutable SwPlanes<3>::Rows rows;  // the last span's start: the next one's by a carry, not a division
    bool dither, plain;
    uint16_t set_bit;
    float edge(float p, float, float) const { return p; }

    // False for a triangle of no area (it covers no pixel).
    bool plane(const int* X, const int* Y, const uint32_t* c) {
        int64_t a[3][3];
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) a[i][k] = (c[i] >> (8 * k)) & 0xFF;
        rows = {};
        return pl.set_console(X, Y, a, kSwColourBits, (int64_t)1 << (kSwColourBits - 1));
    }
    void span(const SwRasterTarget*, uint16_t* row, int y, int x0, int x1, int, int, const float*, const float*) const {
        SwPlanes<3>::Walk w = pl.next(rows, x0, y);
        for (int x = x0; x < x1; x++) {
            const int off = dither ? sw_dither_offset(x, y) : 0;
            uint16_t out = 0;
            for (int k = 0; k < 3; k++) {
                int c = pl.value(w, k) + off;
                c = c < 0 ? 0 : c > 255 ? 255 : c;
                out |= (uint16_t)((c >> 3) << (5 * k));
            }
            pl.step(w);
            if (plain) row[x] = out | set_bit;
            else sw_put_flat(row + x, out);
        }
    }
};

// Attributes 0-1 u, v; 2-4 u*q, v*q, q (perspective); from CI r, g, b (shaded textured: 5 with
// perspective, 2 without).
template <bool SHADED, int CI = 5>
struct TexShader {
    int clut_x, clut_y, page, raw, persp;
    float d;  // bilinear sample offset
    // What every span of the primitive shares, taken once: the drawing state stays as it is for the
    // whole primitive.
    SwTexSampler smp;
    bool general;   // perspective, filtered or replaced texels: the per-pixel formulas
    bool identity;  // modulation by 128 leaves a texel unchanged (or raw texels)
    bool dither;    // the draw mode's bit on a modulated triangle: the per-pixel formulas, dithered
    bool plain;     // no mask test, no blending: a texel is stored as it is
    uint16_t set_bit;
    uint16_t mod[3];
    // Unfiltered and affine, u and v follow the console's setup (SwPlanes::set_console); a float
    // stepped across a span falls a texel short part-way along wide ones. Affine, the colour of a
    // shaded triangle does too, in its own fraction bits.
    SwPlanes<2> uvp;
    bool exact_uv = false;
    mutable SwPlanes<2>::Rows uv_rows;  // the last span's start, per target
    SwPlanes<3> cp;
    bool exact_colour = false;
    mutable SwPlanes<3>::Rows c_rows;

    TexShader(int clut_x_, int clut_y_, int page_, int raw_, int persp_, float d_)
        : clut_x(clut_x_), clut_y(clut_y_), page(page_), raw(raw_), persp(persp_), d(d_) {
        sw_sampler_init(&smp, page, clut_x, clut_y);
        // Equal weights are no perspective at all: the affine rule, word for word.
        const float* q = g_sw.g_perspective_q;
        if (persp && q[0] == q[1] && q[1] == q[2]) persp = 0;
        general = persp || g_sw.g_texture_filter || g_sw.g_hd_replacement;
        identity = raw || (!SHADED && g_sw.g_mod_r == 128 && g_sw.g_mod_g == 128 && g_sw.g_mod_b == 128);
        dither = !raw && g_sw.g_dither;
        plain = !g_sw.g_mask_check_bit && !g_sw.g_semi_trans_enabled;
        set_bit = g_sw.g_mask_set_bit ? 0x8000 : 0;
        mod[0] = (uint16_t)g_sw.g_mod_r;
        mod[1] = (uint16_t)g_sw.g_mod_g;
        mod[2] = (uint16_t)g_sw.g_mod_b;
#if defined(__SSE2__)
        lanes_init();
#endif
    }

    static constexpr bool kLinearEdge = true;  // edge() below
    float edge(float p, float q, float f) const { return p + (q - p) * f; }

    // Per target: its own vertex positions, the same texel coordinates (attributes 0 and 1).
    template <int N>
    void uv_plane(const int* X, const int* Y, const float (*A)[N]) {
        int64_t a[3][2];
        for (int i = 0; i < 3; i++) a[i][0] = (int64_t)A[i][0], a[i][1] = (int64_t)A[i][1];
        exact_uv = !persp && !g_sw.g_texture_filter && uvp.set_console(X, Y, a, kSwUvBits, 0);
        uv_rows = {};
        if constexpr (SHADED) {
            int64_t c[3][3];
            for (int i = 0; i < 3; i++)
                for (int k = 0; k < 3; k++) c[i][k] = (int64_t)A[i][CI + k];
            exact_colour = !persp && cp.set_console(X, Y, c, kSwColourBits, (int64_t)1 << (kSwColourBits - 1));
            c_rows = {};
#if defined(__SSE2__)
            if (exact_colour) colour_lanes_init();
#endif
        }
#if defined(__SSE2__)
        if (exact_uv) uv_lanes_init();
#endif
    }

    __attribute__((always_inline)) void span(const SwRasterTarget* t, uint16_t* row, int y, int x0, int x1, int L, int R,
                                             const float* aL, const float* aR) const {
        // Lanes fetch before they store: a span that overwrites its own texels or CLUT keeps the
        // per-pixel order.
        if (general || !exact_uv || (SHADED && !exact_colour) || dither || (own_rows && reads_own(y, y + 1, x0, x1)))
            return span_general(t, row, y, x0, x1, L, R, aL, aR);
#if defined(__SSE2__)
        if (!uv_lanes) return span_general(t, row, y, x0, x1, L, R, aL, aR);
        switch (smp.depth) {
        case 0: span_affine<0>(row, t->width, y, x0, x1); break;
        case 1: span_affine<1>(row, t->width, y, x0, x1); break;
        default: span_affine<2>(row, t->width, y, x0, x1); break;
        }
#else
        span_general(t, row, y, x0, x1, L, R, aL, aR);
#endif
    }

    // Whether every span of the target begun last takes the lanes, which read no edge values.
    bool edge_values_unused() const {
#if defined(__SSE2__)
        return !general && exact_uv && (!SHADED || exact_colour) && !dither && !own_rows && uv_lanes;
#else
        return false;
#endif
    }

    // Whether VRAM rows y0..y1 - 1, columns x0..x1 - 1, hold texels or CLUT entries this
    // primitive reads.
    bool reads_own(int y0, int y1, int x0, int x1) const {
        const int depth = smp.depth, page_y = smp.page_y, cy = clut_y & 511;
        auto overlaps = [&](int a, int len) {  // columns a .. a + len - 1, modulo 1024
            a &= 1023;
            return (a < x1 && a + len > x0) || (a + len > 1024 && a - 1024 + len > x0);
        };
        if (y0 < page_y + 256 && y1 > page_y && overlaps(smp.page_x, depth == 0 ? 64 : (depth == 1 ? 128 : 256)))
            return true;
        return depth < 2 && y0 <= cy && y1 > cy && overlaps(clut_x, depth == 0 ? 16 : 256);
    }
    // Whether any span of this primitive on target t, rows y0..y1 - 1 within columns x0..x1 - 1,
    // can read its own row; the spans ask again only then.
    bool own_rows = true;
    void begin(const SwRasterTarget* t, int y0, int y1, int x0, int x1) {
        own_rows = t->pixels == g_sw.g_vram && reads_own(y0, y1, x0, x1);
#if defined(__SSE2__)
        if (!own_rows && copy_rows > 0 && !general) compact_copy();
#endif
    }

#if defined(__SSE2__)
    // VRAM's 2 KB row stride puts a texture's columns on two first-level cache sets, so a span
    // crossing texture rows misses on nearly every texel. A triangle whose texels fit a small
    // block takes a copy with rows of the block's width: made once the primitive can no longer
    // change them (a pass that may draw over its own texels reads VRAM), used by every later pass.
    int copy_rows = 0, copy_v0 = 0, copy_c0 = 0, copy_w = 0;
    // The triangle's texel block: u and v within the vertices' range, one lower for the
    // truncated gradients (they never pass the vertices' values by a whole texel); below 0 they
    // wrap to 255, outside any block, so a triangle reaching 0 keeps reading VRAM. px: its
    // pixels in VRAM. A small triangle's texels stay in the cache anyway, and a block much larger
    // than the pixels drawn costs more to copy than it saves.
    void texel_block(const int* us, const int* vs, int px) {
        copy_rows = 0;
        if (px < 1024 || general || smp.wmask_u != -1 || smp.wmask_v != -1 || smp.wset_u || smp.wset_v) return;
        int ulo = 255, uhi = 0, vlo = 255, vhi = 0;
        for (int i = 0; i < 3; i++) {
            if ((unsigned)us[i] > 255 || (unsigned)vs[i] > 255) return;
            ulo = imin(ulo, us[i]), uhi = imax(uhi, us[i]), vlo = imin(vlo, vs[i]), vhi = imax(vhi, vs[i]);
        }
        if (ulo == 0 || vlo == 0) return;
        ulo--, vlo--;
        const int shift = smp.depth == 0 ? 2 : (smp.depth == 1 ? 1 : 0);
        const int c0 = smp.page_x + (ulo >> shift), c1 = smp.page_x + (uhi >> shift);
        const int rows = vhi - vlo + 1, w = c1 - c0 + 1;
        if (c1 > 1023 || rows * w > 4 * px) return;
        copy_rows = rows, copy_v0 = vlo, copy_c0 = c0, copy_w = w;
    }
    void compact_copy() {
        uint16_t* const buf = g_sw_texel_copy.texels;
        const uint16_t* src = g_sw.g_vram + (size_t)(smp.page_y + copy_v0) * 1024 + copy_c0;
        uint16_t* dst = buf + copy_v0 * copy_w;
        for (int r = 0; r < copy_rows; r++, src += 1024, dst += copy_w) memcpy(dst, src, (size_t)copy_w * 2);
        lc.base = buf;
        lc.px = _mm_set1_epi16((short)(smp.page_x - copy_c0));
        lc.stride = _mm_set1_epi32(1 | copy_w << 16);
        copy_rows = 0;
    }
#endif

#if defined(__SSE2__)
    // Eight pixels a step with every lane in registers: the planes stepped per lane as the
    // per-pixel walk steps them (u, v, colour factors), then the integer rules on 16-bit lanes. A
    // step of four serves a span's last one to four pixels.
    template <int DEPTH>
    __attribute__((always_inline)) void span_affine(uint16_t* row, int width, int y, int x0, int x1) const {
        const SpanLanes ln(*this, uvp.next(uv_rows, x0, y), SHADED ? cp.next(c_rows, x0, y) : SwPlanes<3>::Walk{});
        int x = x0;
        if (x1 - x >= 8) {
            if (plain) x = whole_steps<DEPTH, true>(ln, row, x, x1);
            else x = whole_steps<DEPTH, false>(ln, row, x, x1);
        }
        if (x1 - x > 4) lanes_step<DEPTH, 8>(ln, row, width, x, x1);
        else if (x < x1) lanes_step<DEPTH, 4>(ln, row, width, x, x1);
    }

    // What every lane step of the primitive shares.
    struct LaneConsts {
        __m128i umask, vmask;  // 32-bit lanes: 255 and the window's mask
        __m128i umask16, uset, vset, px, mod[3], set;
        __m128i stride;        // 16-bit pairs 1, row width: column + v * width
        const uint16_t* base;  // the page's first row
    };
    LaneConsts lc;
    void lanes_init() {
        lc.umask = _mm_set1_epi32(255 & smp.wmask_u);
        lc.vmask = _mm_set1_epi32(255 & smp.wmask_v);
        lc.umask16 = _mm_set1_epi16((short)(255 & smp.wmask_u));
        lc.uset = _mm_set1_epi16((short)smp.wset_u);
        lc.vset = _mm_set1_epi16((short)smp.wset_v);
        lc.px = _mm_set1_epi16((short)smp.page_x);
        // Green and blue factors pre-shifted for modulate_lanes.
        lc.mod[0] = _mm_set1_epi16((short)mod[0]);
        lc.mod[1] = _mm_set1_epi16((short)(mod[1] << 4));
        lc.mod[2] = _mm_set1_epi16((short)mod[2]);
        lc.set = _mm_set1_epi16((short)set_bit);
        lc.stride = _mm_set1_epi32(1 | 1024 << 16);
        lc.base = smp.page + (size_t)smp.page_y * 1024;
    }

    // The texture planes in lanes: a coordinate at a pixel is a0 + floor(n / d), d = 2^kSwUvBits
    // (the console's setup), so a lane holds a0 d + n modulo 2^32 and the coordinate is that
    // shifted down; the texel's 8 bits of it depend on n modulo 2^19 only. uv_j: j nx in lane j,
    // which a span adds to its first pixel's; uv_8: eight times nx.
    __m128i uv_8[2], uv_j[2][2];
    // A shaded triangle's colour gradients in lanes: j times the step in lane j, and eight times it.
    __m128i c_j[3][2], c_8[3];
    void colour_lanes_init() {
        for (int k = 0; k < 3; k++) {
            const int64_t g = cp.nx[k];
            auto at = [g](int j) { return (int32_t)(uint32_t)(g * j); };
            c_j[k][0] = _mm_setr_epi32(at(0), at(1), at(2), at(3));
            c_j[k][1] = _mm_setr_epi32(at(4), at(5), at(6), at(7));
            c_8[k] = _mm_set1_epi32(at(8));
        }
    }
    bool uv_lanes = false;
    void uv_lanes_init() {
        uv_lanes = uvp.d == (int64_t)1 << kSwUvBits;
        if (!uv_lanes) return;
        for (int k = 0; k < 2; k++) {
            const int64_t g = uvp.nx[k];
            auto at = [g](int j) { return (int32_t)(uint32_t)(g * j); };
            uv_j[k][0] = _mm_setr_epi32(at(0), at(1), at(2), at(3));
            uv_j[k][1] = _mm_setr_epi32(at(4), at(5), at(6), at(7));
            uv_8[k] = _mm_set1_epi32(at(8));
        }
    }

    // What every step of one span shares.
    struct SpanLanes {
        // The texture planes at the step's eight pixels ([u or v][lanes 0-3, 4-7]) in uv_lanes'
        // fixed point, from the span's first pixel on: steps take its pixels in order.
        mutable __m128i un[2][2];
        // A shaded triangle's colours at those pixels in the plane's fixed point (the level times
        // 2^12 plus its fraction), 32-bit lanes: within a triangle they stay far inside that
        // range, and lanes add modulo 2^32 as the wider sums would.
        mutable __m128i cf[3][2];
        __attribute__((always_inline)) SpanLanes(const TexShader& sh, SwPlanes<2>::Walk uw, SwPlanes<3>::Walk cw) {
            for (int k = 0; k < 2; k++) {
                const __m128i n0 = _mm_set1_epi32((int32_t)(uint32_t)(((sh.uvp.a0[k] + uw.q[k]) << kSwUvBits) + uw.r[k]));
                un[k][0] = _mm_add_epi32(n0, sh.uv_j[k][0]);
                un[k][1] = _mm_add_epi32(n0, sh.uv_j[k][1]);
            }
            if constexpr (SHADED)
                for (int k = 0; k < 3; k++) {
                    const int32_t f = (int32_t)(uint32_t)(((sh.cp.a0[k] + cw.q[k]) << kSwColourBits) + cw.r[k]);
                    const __m128i f0 = _mm_set1_epi32(f);
                    cf[k][0] = _mm_add_epi32(f0, sh.c_j[k][0]);
                    cf[k][1] = _mm_add_epi32(f0, sh.c_j[k][1]);
                }
        }
    };

    // The span's whole steps of eight from x; returns where they end. PLAIN, IDENT: plain and
    // identity, decided once a span.
    template <int DEPTH, bool PLAIN>
    int whole_steps(const SpanLanes& ln, uint16_t* row, int x, int x1) const {
        if (identity) return whole_steps<DEPTH, PLAIN, 1>(ln, row, x, x1);
        return whole_steps<DEPTH, PLAIN, 0>(ln, row, x, x1);
    }
    template <int DEPTH, bool PLAIN, int IDENT>
    __attribute__((noinline)) int whole_steps(const SpanLanes& ln, uint16_t* row, int x, int x1) const {
        if (x1 - x >= 16) return run_steps<DEPTH, PLAIN, IDENT>(ln, row, x, x1);
        // One step has nothing to overlap.
        const StepLanes st = step_lanes<8>(ln);
        const __m128i tex = fetch_lanes<DEPTH, 8>(st.u, st.v);
        put_lanes<true, PLAIN>(row + x, 8, true, tex, texel_out<IDENT>(ln, tex, st.f));
        return x + 8;
    }
    // Up to kRun steps at a time: their addresses first, then their texels, so that the loads of
    // one step do not wait on the previous step's arithmetic (the span reads no pixel it draws).
    template <int DEPTH, bool PLAIN, int IDENT>
    __attribute__((noinline)) int run_steps(const SpanLanes& ln, uint16_t* row, int x, int x1) const {
        constexpr int kRun = 8;
        alignas(16) uint32_t addr[kRun][8];
        __m128i us[kRun];
        __m128i fs[kRun][3];
        for (int n; (n = imin((x1 - x) >> 3, kRun)) > 0; x += 8 * n) {
            for (int s = 0; s < n; s++) {
                const StepLanes st = step_lanes<8>(ln);
                lane_addr<DEPTH, 8>(st.u, st.v, addr[s]);
                if (DEPTH < 2) us[s] = st.u;
                if (SHADED && !IDENT) fs[s][0] = st.f[0], fs[s][1] = st.f[1], fs[s][2] = st.f[2];
            }
            for (int s = 0; s < n; s++) {
                const __m128i tex = lane_texels<DEPTH, 8>(us[s], addr[s]);
                put_lanes<true, PLAIN>(row + x + 8 * s, 8, true, tex, texel_out<IDENT>(ln, tex, fs[s]));
            }
        }
        return x;
    }

    // The 8-bit colour factors of fixed-point colour lanes a and b: the level, held to 0..255, in
    // 16-bit lanes.
    __attribute__((always_inline)) static __m128i factor8(__m128i a, __m128i b) {
        const __m128i l = _mm_packs_epi32(_mm_srai_epi32(a, kSwColourBits), _mm_srai_epi32(b, kSwColourBits));
        return _mm_min_epi16(_mm_max_epi16(l, _mm_setzero_si128()), _mm_set1_epi16(255));
    }

    // One step's colour factors (shaded) and texel coordinates (16-bit lanes, window applied).
    struct StepLanes {
        __m128i f[3];
        __m128i u, v;
    };
    template <int N>
    __attribute__((always_inline)) StepLanes step_lanes(const SpanLanes& ln) const {
        auto coord = [&](int k, __m128i mask, __m128i set) __attribute__((always_inline)) {
            const __m128i a = _mm_and_si128(_mm_srli_epi32(ln.un[k][0], kSwUvBits), mask);
            const __m128i b = _mm_and_si128(_mm_srli_epi32(ln.un[k][1], kSwUvBits), mask);
            return _mm_or_si128(_mm_packs_epi32(a, b), set);
        };
        StepLanes st{{}, coord(0, lc.umask, lc.uset), coord(1, lc.vmask, lc.vset)};
        for (int k = 0; k < 2; k++)
            for (int h = 0; h < 2; h++) ln.un[k][h] = _mm_add_epi32(ln.un[k][h], uv_8[k]);
        if constexpr (SHADED)
            for (int k = 0; k < 3; k++) {
                st.f[k] = factor8(ln.cf[k][0], ln.cf[k][1]);
                ln.cf[k][0] = _mm_add_epi32(ln.cf[k][0], c_8[k]);
                ln.cf[k][1] = _mm_add_epi32(ln.cf[k][1], c_8[k]);
            }
        return st;
    }

    // The pixel colour of texels tex (IDENT -1: identity not decided).
    template <int IDENT>
    __attribute__((always_inline)) __m128i texel_out(const SpanLanes&, __m128i tex, const __m128i* f) const {
        if (IDENT < 0 ? identity : IDENT == 1) return _mm_and_si128(tex, _mm_set1_epi16(0x7FFF));
        if (SHADED)
            return modulate_lanes(tex, f[0], _mm_slli_epi16(f[1], 4), f[2]);
        return modulate_lanes(tex, lc.mod[0], lc.mod[1], lc.mod[2]);
    }

    // A span's last one to eight pixels; plain and identity from the shader.
    template <int DEPTH, int N>
    __attribute__((always_inline)) void lanes_step(const SpanLanes& ln, uint16_t* row, int width, int x, int x1) const {
        const StepLanes st = step_lanes<N>(ln);
        const __m128i tex = fetch_lanes<DEPTH, N>(st.u, st.v);
        const __m128i out = texel_out<-1>(ln, tex, st.f);
        const int n = imin(N, x1 - x);
        if (plain) put_lanes<false, true>(row + x, n, x + 8 <= width, tex, out);
        else put_lanes<false, false>(row + x, n, x + 8 <= width, tex, out);
    }

    // The texels at 16-bit lanes u, v (window applied).
    template <int DEPTH, int N>
    __attribute__((always_inline)) __m128i fetch_lanes(__m128i u, __m128i v) const {
        alignas(16) uint32_t addr[8];
        lane_addr<DEPTH, N>(u, v, addr);
        // Read back from memory: two stores and a load a lane, not a shuffle and a move.
        __asm__("" : "+m"(addr));
        return lane_texels<DEPTH, N>(u, addr);
    }
    // Word offsets v * width + column from the block's first row (page row + v stays below 512).
    template <int DEPTH, int N>
    __attribute__((always_inline)) void lane_addr(__m128i u, __m128i v, uint32_t* addr) const {
        const __m128i col = DEPTH == 0 ? _mm_srli_epi16(u, 2) : (DEPTH == 1 ? _mm_srli_epi16(u, 1) : u);
        const __m128i c = _mm_and_si128(_mm_add_epi16(col, lc.px), _mm_set1_epi16(1023));
        const __m128i k = lc.stride;
        _mm_store_si128(reinterpret_cast<__m128i*>(addr), _mm_madd_epi16(_mm_unpacklo_epi16(c, v), k));
        if (N == 8) _mm_store_si128(reinterpret_cast<__m128i*>(addr + 4), _mm_madd_epi16(_mm_unpackhi_epi16(c, v), k));
    }
    // The texels at offsets addr; u: their lanes' u (the index's place in a CLUT depth's word).
    template <int DEPTH, int N>
    __attribute__((always_inline)) __m128i lane_texels(__m128i u, const uint32_t* addr) const {
        const __m128i w = gather<N>(lc.base, addr);
        if constexpr (DEPTH == 2) return w;
        // The index is the word shifted right by (u & 3) * 4 or (u & 1) * 8: the lanes whose bit
        // of u is set take the word shifted by that bit's share.
        auto shift_if = [&](__m128i x, int bit, int n) __attribute__((always_inline)) {
            const __m128i on = _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16((short)bit)), _mm_set1_epi16((short)bit));
            return _mm_or_si128(_mm_and_si128(on, _mm_srli_epi16(x, n)), _mm_andnot_si128(on, x));
        };
        const __m128i idx = DEPTH == 0 ? _mm_and_si128(shift_if(shift_if(w, 1, 4), 2, 8), _mm_set1_epi16(15))
                                       : _mm_and_si128(shift_if(w, 1, 8), _mm_set1_epi16(255));
        alignas(16) uint16_t ci[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(ci),
                        _mm_and_si128(_mm_add_epi16(idx, _mm_set1_epi16((short)smp.clut_x)), _mm_set1_epi16(1023)));
        __asm__("" : "+m"(ci));
        return gather<N>(smp.clut, ci);
    }

    // base[i[0]] .. base[i[N - 1]] in 16-bit lanes (the upper four 0 for N of 4).
    template <int N, typename I>
    __attribute__((always_inline)) static __m128i gather(const uint16_t* base, const I* i) {
        __m128i w = _mm_cvtsi32_si128(base[i[0]]);
        w = _mm_insert_epi16(w, base[i[1]], 1);
        w = _mm_insert_epi16(w, base[i[2]], 2);
        w = _mm_insert_epi16(w, base[i[3]], 3);
        if (N == 8) {
            w = _mm_insert_epi16(w, base[i[4]], 4);
            w = _mm_insert_epi16(w, base[i[5]], 5);
            w = _mm_insert_epi16(w, base[i[6]], 6);
            w = _mm_insert_epi16(w, base[i[7]], 7);
        }
        return w;
    }

    // Each channel times its lane's factor over 16, at most 31; mg is the green factor times 128,
    // mb the blue times 4. A factor is below 256 and a channel below 32, so red's product fits a
    // 16-bit lane, and green and blue in place are (c << 5) * (m << 7) = (c << 10) * (m << 2) =
    // c * m << 12, whose upper 16 bits are c * m / 16.
    __attribute__((always_inline)) static __m128i modulate_lanes(__m128i tex, __m128i mr, __m128i mg, __m128i mb) {
        const __m128i c31 = _mm_set1_epi16(31);
        // mr is the 8-bit factor, mg sixteen times it, mb the factor against blue moved to bit 9:
        // each product lands as (texel * factor) >> 7.
        const __m128i r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(tex, c31), mr), 7), c31);
        const __m128i g = _mm_min_epi16(_mm_mulhi_epu16(_mm_and_si128(tex, _mm_set1_epi16(0x3E0)), mg), c31);
        const __m128i b = _mm_min_epi16(
            _mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi16(tex, 1), _mm_set1_epi16(0x3E00)), mb), c31);
        return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
    }

    // The first n lanes to pixels from d (whole: all eight may be read and written back). A texel
    // of 0 leaves the pixel, any other stores its colour with its mask bit and the set bit.
    // FULL: n is 8.
    template <bool FULL, bool PLAIN>
    __attribute__((always_inline)) void put_lanes(uint16_t* d, int n, bool whole, __m128i tex, __m128i out) const {
        if (PLAIN && (FULL || whole)) {
            const __m128i v16 = _mm_or_si128(out, _mm_or_si128(_mm_and_si128(tex, _mm_set1_epi16((short)0x8000)), lc.set));
            __m128i keep = _mm_cmpeq_epi16(tex, _mm_setzero_si128());
            if (!FULL)
                keep = _mm_or_si128(keep, _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16((short)(n - 1))));
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, v16)));
            return;
        }
        alignas(16) uint16_t t16[8], o16[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(t16), tex);
        _mm_store_si128(reinterpret_cast<__m128i*>(o16), out);
        for (int j = 0; j < n; j++) {
            if (!t16[j]) continue;
            if (PLAIN) d[j] = (uint16_t)(o16[j] | (t16[j] & 0x8000) | set_bit);
            else sw_put_texel(d + j, t16[j], o16[j]);
        }
    }

    // A sprite row of VRAM row y from column x: pixel k (k0 <= k < k1) takes texel column u + k,
    // row tv. False where the per-pixel path must draw it (filtered or replaced texels, a row that
    // holds texels or CLUT entries it reads).
    bool sprite_row(const SwRasterTarget* t, int y, int x, int k0, int k1, int u, int tv) const {
        if (general || (own_rows && reads_own(y, y + 1, x + k0, x + k1))) return false;
        switch (smp.depth) {
        case 0: sprite_lanes<0>(t, y, x, k0, k1, u, tv); break;
        case 1: sprite_lanes<1>(t, y, x, k0, k1, u, tv); break;
        default: sprite_lanes<2>(t, y, x, k0, k1, u, tv); break;
        }
        return true;
    }
    template <int DEPTH>
    void sprite_lanes(const SwRasterTarget* t, int y, int x, int k0, int k1, int u, int tv) const {
        if (plain) sprite_lanes<DEPTH, true>(t, y, x, k0, k1, u, tv);
        else sprite_lanes<DEPTH, false>(t, y, x, k0, k1, u, tv);
    }
    template <int DEPTH, bool PLAIN>
    void sprite_lanes(const SwRasterTarget* t, int y, int x, int k0, int k1, int u, int tv) const {
        uint16_t* row = t->pixels + (size_t)y * t->width;
        const __m128i v = _mm_set1_epi16((short)((tv & (255 & smp.wmask_v)) | smp.wset_v));
        const __m128i step = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        for (int k = k0; k < k1; k += 8) {
            const __m128i uk = _mm_add_epi16(_mm_set1_epi16((short)(u + k)), step);
            const __m128i tex = fetch_lanes<DEPTH, 8>(_mm_or_si128(_mm_and_si128(uk, lc.umask16), lc.uset), v);
            const __m128i out = identity ? _mm_and_si128(tex, _mm_set1_epi16(0x7FFF))
                                         : modulate_lanes(tex, lc.mod[0], lc.mod[1], lc.mod[2]);
            const int n = imin(8, k1 - k);
            if (n == 8) put_lanes<true, PLAIN>(row + x + k, 8, true, tex, out);
            else put_lanes<false, PLAIN>(row + x + k, n, x + k + 8 <= t->width, tex, out);
        }
    }
#endif

    // Perspective or bilinear: the per-pixel formulas as they stand.
    void span_general(const SwRasterTarget*, uint16_t* row, int y, int x0, int x1, int L, int R, const float* aL,
                      const float* aR) const {
        const SpanFrac frac(imax(R - L, 1));
        const bool filter = g_sw.g_texture_filter;
        const int mr = mod[0], mg = mod[1], mb = mod[2];
        SwPlanes<2>::Walk uw = exact_uv ? uvp.next(uv_rows, x0, y) : SwPlanes<2>::Walk{};
        SwPlanes<3>::Walk cw = SHADED && exact_colour ? cp.next(c_rows, x0, y) : SwPlanes<3>::Walk{};
        for (int x = x0; x < x1; x++) {
            const float g = frac.at(x - L);
            float u = aL[0] + (aR[0] - aL[0]) * g;
            float v = aL[1] + (aR[1] - aL[1]) * g;
            if (exact_uv) {
                u = (float)uvp.value(uw, 0);
                v = (float)uvp.value(uw, 1);
                uvp.step(uw);
            }
            if (persp) {
                const float q = aL[4] + (aR[4] - aL[4]) * g;
                if (q > 1e-12f) {
                    u = (aL[2] + (aR[2] - aL[2]) * g) / q;
                    v = (aL[3] + (aR[3] - aL[3]) * g) / q;
                }
            }
            const uint16_t texel = filter ? texel_fetch_bilinear(u + d, v + d, page, clut_x, clut_y)
                                          : sw_sample(&smp, (int)u & 255, (int)v & 255);
            int m[3] = {mr, mg, mb};
            if (SHADED && !raw) {
                if (exact_colour)
                    for (int k = 0; k < 3; k++) m[k] = clamp255(cp.value(cw, k));
                else
                    for (int k = 0; k < 3; k++) m[k] = clamp255((int)(aL[CI + k] + (aR[CI + k] - aL[CI + k]) * g));
            }
            if (SHADED && exact_colour) cp.step(cw);
            if (!texel) continue;
            uint16_t f;
            if (dither) f = sw_modulate_dithered(texel, m[0], m[1], m[2], sw_dither_offset(x, y));
            else if (identity) f = texel & 0x7FFF;
            else f = sw_modulate(texel, m[0], m[1], m[2]);
            sw_put_texel(row + x, texel, f);
        }
    }
};

struct Shaders {
    using Flat = FlatShader;
    using Gouraud = GouraudShader;
    template <bool SHADED, int CI = 5>
    using Tex = TexShader<SHADED, CI>;
};

}  // namespace

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    raster_flat_triangle<Shaders>(x0, y0, x1, y1, x2, y2, colour);
}

// On the draw mode's dither bit a 15-bit triangle is shaded as the console shades every one, in 8
// bits, so that the pattern falls on the same levels as a 24-bit triangle's (and as OpenGL's and
// Vulkan's do).
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
    if (g_sw.g_dither) {
        sw_draw_gouraud_triangle24(x0, y0, gr_rgb24(c0), x1, y1, gr_rgb24(c1), x2, y2, gr_rgb24(c2));
        return;
    }
    raster_gouraud_triangle<Shaders>(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

int sw_dither_offset(int x, int y) {
    static const int8_t kMatrix[16] = {-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2};
    return kMatrix[(y & 3) * 4 + (x & 3)];
}

void sw_set_dither(int enable) { g_sw.g_dither = enable ? 1 : 0; }

int sw_tex_plane(const int* xs, const int* ys, const int* us, const int* vs, int32_t n[4], int32_t* d, int* core) {
    const int64_t a[3][2] = {{us[0], vs[0]}, {us[1], vs[1]}, {us[2], vs[2]}};
    SwPlanes<2> p;
    if (!p.set(xs, ys, a, false)) return 0;
    // Within VRAM's 1024 x 512 these are far below 2^31 (a hardware renderer's integers).
    for (int k = 0; k < 2; k++) n[2 * k] = (int32_t)p.nx[k], n[2 * k + 1] = (int32_t)p.ny[k];
    *d = (int32_t)p.d;
    *core = sw_core_corner(xs, ys);
    return 1;
}

int sw_colour_plane(const int* xs, const int* ys, const uint32_t* cs, int32_t n[6]) {
    int64_t a[3][3];
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) a[i][k] = (cs[i] >> (8 * k)) & 255;
    SwPlanes<3> p;
    if (!p.set(xs, ys, a, false)) return 0;
    for (int k = 0; k < 3; k++) n[k] = (int32_t)p.nx[k], n[3 + k] = (int32_t)p.ny[k];
    return 1;
}

// Each target takes the plane through its own vertex positions: at a higher scale the rule holds
// per scaled pixel, the dither included.
void sw_draw_gouraud_triangle24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                uint32_t c2) {
    const int xn[3] = {x0, x1, x2}, yn[3] = {y0, y1, y2};
    const uint32_t c[3] = {c0, c1, c2};
    const float A[3][1] = {{0}, {0}, {0}};
    Gouraud8Shader sh;
    sh.dither = g_sw.g_dither != 0;
    sh.plain = !g_sw.g_mask_check_bit && !g_sw.g_semi_trans_enabled;
    sh.set_bit = g_sw.g_mask_set_bit ? 0x8000 : 0;
    SwRasterTarget t;
    int X[3], Y[3];
    sw_target_vram(&t);
    if (sh.plane(xn, yn, c)) raster_triangle<0>(&t, xn, yn, A, sh);
    if (g_sw_settings.g_hr) {
        sw_target_hires(&t);
        map_vertices(1, xn, yn, X, Y);
        if (sh.plane(X, Y, c)) raster_triangle<0>(&t, X, Y, A, sh);
    }
    if (g_sw_wide.g_wide_cur) {
        sw_target_wide(&t);
        map_vertices(2, xn, yn, X, Y);
        if (sh.plane(X, Y, c)) raster_triangle<0>(&t, X, Y, A, sh);
    }
    end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage) {
    raster_textured_triangle<Shaders>(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int texpage, int raw) {
    raster_shaded_textured_triangle<Shaders>(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                    texpage, raw);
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
    const int S = g_sw_settings.g_scale;
    if (g_sw_settings.g_hr) {
        sw_target_hires(&t);
        fill_target_rect(&t, S * x, S * (x + w) - 1, S * y, S * (y + h) - 1, colour);
    }
    if (g_sw_wide.g_wide_cur) {
        sw_target_wide(&t);
        const int L = sw_wide_shift(), I = g_sw_wide.g_wide_w - 2 * g_sw_wide.g_wide_off;
        const bool full = x <= g_sw_wide.g_wide_cur_base && I >= 1 && x + w - g_sw_wide.g_wide_cur_base >= I;
        const int pct = full ? -1 : sw_backdrop_stretch_pct();
        int c0, c1;
        if (full) {
            // A rectangle over the whole 4:3 picture is a background: it covers the margins too.
            c0 = imax(0, S * g_sw_wide.view_pad_left);
            c1 = imin(S * (g_sw_wide.g_wide_w - g_sw_wide.view_pad_right) - 1, S * g_sw_wide.g_wide_w - 1);
        } else if (pct >= 0) {
            c0 = S * (L + sw_backdrop_stretch(x, pct));
            c1 = S * (L + sw_backdrop_stretch(x + w, pct)) - 1;
        } else {
            c0 = S * (x + L);
            c1 = S * (x + L) + S * w - 1;
        }
        fill_target_rect(&t, c0, c1, S * y, imin(S * (y + h) - 1, S * 512 - 1), colour);
    }
}

namespace {

inline void rect_put(uint16_t* d, uint16_t texel) {
    if (!texel) return;
    const uint16_t f = g_sw.g_raw_texture ? (uint16_t)(texel & 0x7FFF) : sw_modulate(texel, g_sw.g_mod_r, g_sw.g_mod_g, g_sw.g_mod_b);
    sw_put_texel(d, texel, f);
}

// One sprite row, columns k0 .. k1 - 1: texel column u + trunc(k * du / w); filtering samples at
// u + fl(fl(du * k) / w) + d (fl: single-precision rounding), row tv or fv.
void rect_row(uint16_t* row, int k0, int k1, int u, int64_t du, int w, int tv, float fv, float d, int clut_x,
              int clut_y, int texpage) {
    if (g_sw.g_texture_filter) {
        const SpanFrac frac(w);
        const bool exact = frac.exact && (du < 0 ? -du : du) * w < (1 << 24);  // du * k exact in float
        for (int k = k0; k < k1; k++) {
            const float p = (float)du * k;
            const float fu = (exact ? frac.at((int)p) : p / (float)w) + u + d;
            rect_put(row + k, texel_fetch_bilinear(fu, fv, texpage, clut_x, clut_y));
        }
        return;
    }
    SwStepDiv col(du, w, k0);
    for (int k = k0; k < k1; k++, col.next())
        rect_put(row + k, sw_texel_fetch_inline((u + col.value()) & 255, tv, texpage, clut_x, clut_y));
}

}  // namespace

// Each texel covers n x n target pixels (n = line_div): the scaled rule with du = w / n.
void raster_textured_rect(const SwRasterTarget* t, int x, int y, int w, int h, int u, int v,
                          int clut_x, int clut_y, int texpage) {
    const int n = imax(t->line_div, 1);
    const float d = 0.5f / (float)n - 1.0f / 64;
    const int k0 = imax(0, sw_col_lo(t) - x), k1 = imin(w, sw_col_hi(t) - x);
    if (k0 >= k1) return;
    const SpanFrac frac(n);
#if defined(__SSE2__)
    // One texel a pixel: the rows in lanes.
    TexShader<false> sh(clut_x, clut_y, texpage, g_sw.g_raw_texture, 0, 0);
    sh.begin(t, y, y + h, x + k0, x + k1);
    const bool lanes = n == 1;
#endif
    for (int i = 0; i < h; i++) {
        const int yy = y + i;
        if (!sw_row_drawable(t, yy)) continue;
#if defined(__SSE2__)
        if (lanes && sh.sprite_row(t, yy, x, k0, k1, u, (v + i) & 255)) {
            sw_mark_if_vram(t, yy);
            continue;
        }
#endif
        rect_row(t->pixels + (size_t)yy * t->width + x, k0, k1, u, 1, n, (v + i / n) & 255,
                 (float)v + frac.at(i) + d, d, clut_x, clut_y, texpage);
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
        rect_row(t->pixels + (size_t)yy * t->width + x, k0, k1, u0, du, w, (int)((v0 + (i * dv) / h) & 255),
                 (float)dv * i / h + v0 + d, d, clut_x, clut_y, texpage);
        sw_mark_if_vram(t, yy);
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int texpage) {
    if (g_sw.g_texture_filter) sw_rect_uv_limits(u, u + w, v, v + h);
    SwRasterTarget t;
    sw_target_vram(&t);
    raster_textured_rect(&t, x, y, w, h, u, v, clut_x, clut_y, texpage);
    const int S = g_sw_settings.g_scale;
    if (g_sw_settings.g_hr) {
        sw_target_hires(&t);
        raster_textured_rect(&t, S * x, S * y, S * w, S * h, u, v, clut_x, clut_y, texpage);
    }
    if (g_sw_wide.g_wide_cur) {
        sw_target_wide(&t);
        const int L = sw_wide_shift(), pct = sw_backdrop_stretch_pct();
        if (pct >= 0) {
            const int a = sw_backdrop_stretch(x, pct), b = sw_backdrop_stretch(x + w, pct);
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
    if (g_sw.g_texture_filter) sw_rect_uv_limits(u0, u1, v0, v1);
    SwRasterTarget t;
    sw_target_vram(&t);
    raster_textured_rect_scaled(&t, x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    const int S = g_sw_settings.g_scale;
    if (g_sw_settings.g_hr && S * w >= 1 && S * h >= 1) {
        sw_target_hires(&t);
        raster_textured_rect_scaled(&t, S * x, S * y, S * w, S * h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    }
    if (g_sw_wide.g_wide_cur) {
        sw_target_wide(&t);
        const int L = sw_wide_shift();
        int a = x, ww = w;
        if (const int pct = sw_backdrop_stretch_pct(); pct >= 0) {
            a = sw_backdrop_stretch(x, pct);
            ww = sw_backdrop_stretch(x + w, pct) - a;
        }
        if (S * ww >= 1 && S * h >= 1)
            raster_textured_rect_scaled(&t, S * (a + L), S * y, S * ww, S * h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    }
}
