// Rasteriser state shared by the software backend's files, and the per-pixel rules every
// enhanced-path primitive writes through (target record, interlace skip, clip, mask, modulation,
// semi-transparency, mask set, dirty marking). Internal to gpu/.
#pragma once
#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include "gpu/gpu_hooks.h"
#include "gpu/gpu_vram_dirty_internal.h"

#include "core/state_record.h"

// The rasteriser's working state, set through the backend table from the GPU's registers and the
// primitive being drawn; sw_renderer_init assigns a fresh record.
struct SwState {
    uint16_t* g_vram = nullptr;
    const GpuHdReplacement* g_hd_replacement = nullptr;  // set around one draw by the render front end
    int g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
    int g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
    int g_mask_set_bit = 0, g_mask_check_bit = 0;
    uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
    uint8_t g_mod_r = 128, g_mod_g = 128, g_mod_b = 128;  // 8-bit: 128 leaves a texel as it is
    int g_raw_texture = 0;
    int g_texture_filter = 0, g_texture_filter_req = 0;
    int g_uv_lim[4] = {0, 0, 255, 255};
    int g_precise_valid = 0;
    int g_precise_x16[3] = {}, g_precise_y16[3] = {};
    int g_perspective_valid = 0;
    float g_perspective_q[3] = {};
    int g_dither = 0;  // the draw mode's dither bit
};
extern SwState g_sw;

// The compact copy of a large textured triangle's texel block, in rows of the block's width: made
// at the primitive's first pass that cannot draw over its own texels, read by its later passes.
struct SwTexelCopy {
    uint16_t texels[256 * 256 + 1024];  // v * width + any 10-bit column
};
extern SwTexelCopy g_sw_texel_copy;

// What start-up chooses and sw_renderer_init keeps: the internal scale with its hires buffer, the
// faithful-authority switch, the row-skip and backdrop-stretch wiring. The machine reset returns
// the scale to 1.
struct SwSettings {
    int g_scale = 1;
    uint16_t* g_hr = nullptr;
    int g_hr_w = 1024, g_hr_h = 512;
    int g_faithful_authority = 0;
    int (*s_row_skip_source)(void) = nullptr;
    int (*s_backdrop_source)(void) = nullptr;
};
extern SwSettings g_sw_settings;

struct SwCounts {
    uint32_t g_perspective_triangles = 0;
};
extern SwCounts g_sw_counts;

// Wide surfaces (gpu_sw_wide.cpp): the configured width and offset, the surfaces by frame-buffer
// base, the current target and the widescreen layer's view; the machine reset frees them all.
struct SwWideState {
    int g_wide_w = 0, g_wide_off = 0;
    uint16_t* g_wide_surf[4] = {};
    int g_wide_base[4] = {-1, -1, -1, -1};
    uint16_t* g_wide_cur = nullptr;
    int g_wide_cur_base = 0;
    int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;
};
extern SwWideState g_sw_wide;
void sw_wide_free_all(void);

typedef struct SwRasterTarget {
    uint16_t* pixels;
    int width, height, line_div, skip_parity;
    int clip_x1, clip_y1, clip_x2, clip_y2;
} SwRasterTarget;

void sw_target_vram(SwRasterTarget* t);
void sw_target_hires(SwRasterTarget* t);
void sw_target_wide(SwRasterTarget* t);
// The wide target's stretch for the primitive being drawn: -1 none, else percent (0 automatic).
int sw_backdrop_stretch_pct(void);
int sw_backdrop_stretch(int x, int pct);
static inline int sw_wide_shift(void) { return g_sw_wide.view_shift + g_sw_wide.g_wide_off - g_sw_wide.g_wide_cur_base; }

static inline int sw_row_drawable(const SwRasterTarget* t, int y) {
    if (t->skip_parity >= 0 && ((y / t->line_div) & 1) == t->skip_parity) return 0;
    return y >= 0 && y < t->height && y >= t->clip_y1 && y <= t->clip_y2;
}
static inline int sw_col_lo(const SwRasterTarget* t) { return t->clip_x1 > 0 ? t->clip_x1 : 0; }
static inline int sw_col_hi(const SwRasterTarget* t) {  // exclusive
    return t->clip_x2 + 1 < t->width ? t->clip_x2 + 1 : t->width;
}

static inline uint16_t sw_blend(uint16_t b, uint16_t f, int mode) {
    int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
    int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
    int r, g, bl;
    switch (mode) {
    case 0: r = (br + fr) >> 1; g = (bg + fg) >> 1; bl = (bb + fb) >> 1; break;
    case 1: r = br + fr; g = bg + fg; bl = bb + fb; r = r > 31 ? 31 : r; g = g > 31 ? 31 : g; bl = bl > 31 ? 31 : bl; break;
    case 2: r = br - fr; g = bg - fg; bl = bb - fb; r = r < 0 ? 0 : r; g = g < 0 ? 0 : g; bl = bl < 0 ? 0 : bl; break;
    default:
        r = br + (fr >> 2); g = bg + (fg >> 2); bl = bb + (fb >> 2);
        r = r > 31 ? 31 : r; g = g > 31 ? 31 : g; bl = bl > 31 ? 31 : bl;
        break;
    }
    return (uint16_t)(r | g << 5 | bl << 10);
}

static inline void sw_mark_if_vram(const SwRasterTarget* t, int y) {
    if (t->pixels == g_sw.g_vram && g_gpu_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
}

// n copies of v from p, 16 bytes per store once p is aligned (flat spans, fills). A long run goes
// to the C library's wide fill in pairs, which stores as wide as the CPU allows.
static inline void sw_fill16(uint16_t* p, int n, uint16_t v) {
    if (sizeof(wchar_t) == 4 && n >= 64) {
        if ((uintptr_t)p & 2) {
            *p++ = v;
            n--;
        }
        wmemset(reinterpret_cast<wchar_t*>(p), (wchar_t)(v | (uint32_t)v << 16), (size_t)n / 2);
        if (n & 1) p[n - 1] = v;
        return;
    }
    typedef uint16_t Lanes __attribute__((vector_size(16)));
    const Lanes lanes = {v, v, v, v, v, v, v, v};
    for (; n > 0 && ((uintptr_t)p & 15); n--) *p++ = v;
    for (; n >= 32; n -= 32, p += 32) {
        memcpy(p, &lanes, 16);
        memcpy(p + 8, &lanes, 16);
        memcpy(p + 16, &lanes, 16);
        memcpy(p + 24, &lanes, 16);
    }
    for (; n >= 8; n -= 8, p += 8) memcpy(p, &lanes, 16);
    for (; n > 0; n--) *p++ = v;
}

// sign(num) x floor((k x |num| + bias) / den) for k = k0, k0 + 1, ... (den > 0, bias >= 0; with
// bias 0 that is k x num / den rounded towards zero): one division per row, not per pixel.
struct SwStepDiv {
    int64_t q, r, dq, dr, den;
    bool neg;
    SwStepDiv(int64_t num, int64_t den_, int64_t k0, int64_t bias = 0) : den(den_), neg(num < 0) {
        const int64_t a = neg ? -num : num;
        q = (k0 * a + bias) / den;
        r = (k0 * a + bias) % den;
        dq = a / den;
        dr = a % den;
    }
    int value() const { return (int)(neg ? -q : q); }
    void next() {
        q += dq;
        r += dr;
        if (r >= den) {
            r -= den;
            q++;
        }
    }
};

// Untextured pixel at a column already inside the target and clip (row checked by the caller).
static inline void sw_put_flat(uint16_t* d, uint16_t c) {
    if (g_sw.g_mask_check_bit && (*d & 0x8000)) return;
    uint16_t v = g_sw.g_semi_trans_enabled ? sw_blend(*d, c, g_sw.g_semi_trans_mode) : c;
    if (g_sw.g_mask_set_bit) v |= 0x8000;
    *d = v;
}

// A 5-bit texel channel times the 8-bit colour, 128 as 1.0, truncated.
static inline uint16_t sw_modulate(uint16_t t, int mr, int mg, int mb) {
    int r = ((t & 31) * mr) >> 7, g = (((t >> 5) & 31) * mg) >> 7, b = (((t >> 10) & 31) * mb) >> 7;
    r = r > 31 ? 31 : r;
    g = g > 31 ? 31 : g;
    b = b > 31 ? 31 : b;
    return (uint16_t)(r | g << 5 | b << 10);
}

// The same product in 8 bits, the dither offset added, then cut to 5 bits.
static inline uint16_t sw_modulate_dithered(uint16_t t, int mr, int mg, int mb, int off) {
    const int m[3] = {mr, mg, mb};
    uint16_t out = 0;
    for (int k = 0; k < 3; k++) {
        int v = ((((t >> (5 * k)) & 31) * m[k]) >> 4) + off;
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        out |= (uint16_t)((v >> 3) << (5 * k));
    }
    return out;
}

// Textured pixel: texel already fetched; modulated colour f (bit 15 clear).
static inline void sw_put_texel(uint16_t* d, uint16_t texel, uint16_t f) {
    if (g_sw.g_mask_check_bit && (*d & 0x8000)) return;
    uint16_t v = (g_sw.g_semi_trans_enabled && (texel & 0x8000)) ? sw_blend(*d, f, g_sw.g_semi_trans_mode) : f;
    v |= texel & 0x8000;
    if (g_sw.g_mask_set_bit) v |= 0x8000;
    *d = v;
}

static inline uint32_t sw_argb(uint16_t p) {
    uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// A texel of the current draw's replacement picture; false outside it (or with none).
__attribute__((always_inline)) static inline bool sw_hd_texel(int u, int v, uint16_t* out) {
    const GpuHdReplacement* r = g_sw.g_hd_replacement;
    if (__builtin_expect(r == nullptr, 1)) return false;
    const int du = u - r->u0, dv = v - r->v0;
    if ((unsigned)du >= (unsigned)r->w || (unsigned)dv >= (unsigned)r->h) return false;
    *out = r->texels[(dv * r->img_h / r->h) * r->img_w + du * r->img_w / r->w];
    return true;
}

// The texel rule of texel_fetch, inline for the span loops.
__attribute__((always_inline)) static inline uint16_t sw_texel_fetch_inline(int u, int v, int texpage, int clut_x, int clut_y) {
    if (g_sw.g_tw_mask_x | g_sw.g_tw_mask_y) {
        u = (u & ~(g_sw.g_tw_mask_x * 8)) | ((g_sw.g_tw_mask_x & g_sw.g_tw_off_x) * 8);
        v = (v & ~(g_sw.g_tw_mask_y * 8)) | ((g_sw.g_tw_mask_y & g_sw.g_tw_off_y) * 8);
    }
    uint16_t replaced;
    if (sw_hd_texel(u, v, &replaced)) return replaced;
    const int page_x = (texpage & 15) * 64, page_y = ((texpage >> 4) & 1) * 256;
    const uint16_t* row = g_sw.g_vram + ((page_y + v) & 511) * 1024;
    switch ((texpage >> 7) & 3) {
    case 0: {
        const uint16_t w = row[(page_x + u / 4) & 1023];
        const int index = (w >> ((u & 3) * 4)) & 15;
        return g_sw.g_vram[(clut_y & 511) * 1024 + ((clut_x + index) & 1023)];
    }
    case 1: {
        const uint16_t w = row[(page_x + u / 2) & 1023];
        const int index = (w >> ((u & 1) * 8)) & 255;
        return g_sw.g_vram[(clut_y & 511) * 1024 + ((clut_x + index) & 1023)];
    }
    default:
        return row[(page_x + u) & 1023];
    }
}

// Texel fetch with the texture page decoded once per primitive (same rule as texel_fetch).
struct SwTexSampler {
    const uint16_t* page;  // first row of the page
    const uint16_t* clut;
    int page_x, page_y, depth, clut_x;
    int wmask_u, wset_u, wmask_v, wset_v;
};
static inline void sw_sampler_init(SwTexSampler* s, int texpage, int clut_x, int clut_y) {
    s->page_x = (texpage & 15) * 64;
    s->page_y = ((texpage >> 4) & 1) * 256;
    s->page = g_sw.g_vram;
    s->depth = (texpage >> 7) & 3;
    s->clut = g_sw.g_vram + (clut_y & 511) * 1024;
    s->clut_x = clut_x;
    s->wmask_u = ~(g_sw.g_tw_mask_x * 8);
    s->wset_u = (g_sw.g_tw_mask_x & g_sw.g_tw_off_x) * 8;
    s->wmask_v = ~(g_sw.g_tw_mask_y * 8);
    s->wset_v = (g_sw.g_tw_mask_y & g_sw.g_tw_off_y) * 8;
}
__attribute__((always_inline)) static inline uint16_t sw_sample(const SwTexSampler* s, int u, int v) {
    u = (u & s->wmask_u) | s->wset_u;
    v = (v & s->wmask_v) | s->wset_v;
    uint16_t replaced;
    if (sw_hd_texel(u, v, &replaced)) return replaced;
    const uint16_t* row = s->page + ((s->page_y + v) & 511) * 1024;
    if (s->depth == 0) {
        const uint16_t w = row[(s->page_x + u / 4) & 1023];
        return s->clut[(s->clut_x + ((w >> ((u & 3) * 4)) & 15)) & 1023];
    }
    if (s->depth == 1) {
        const uint16_t w = row[(s->page_x + u / 2) & 1023];
        return s->clut[(s->clut_x + ((w >> ((u & 1) * 8)) & 255)) & 1023];
    }
    return row[(s->page_x + u) & 1023];
}

void raster_textured_rect(const SwRasterTarget* t, int x, int y, int w, int h, int u, int v,
                          int clut_x, int clut_y, int texpage);
void raster_textured_rect_scaled(const SwRasterTarget* t, int x, int y, int w, int h, int u0,
                                 int v0, int u1, int v1, int clut_x, int clut_y, int texpage);

// The faithful texture and CLUT caches' record, for the GPU's list (gpu_state_records).
PsxStateRecord sw_source_texture_state_record(void);
