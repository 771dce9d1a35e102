// Software rasteriser: state, settings, texel fetch, target records, VRAM transfers, display
// conversion and the SW_BACKEND table. Primitive drawing is in gpu_sw_raster.cpp, wide surfaces
// in gpu_sw_wide.cpp, the faithful texture cache in gpu_sw_texcache.cpp.
#include "gpu/gpu_sw_renderer.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_internal.h"

// Holds the drawing state and the settings the rasteriser works from, and moves pixels between
// VRAM, an optional upscaled copy and the display. Setters store into g_sw; the target functions
// then turn that state into a SwRasterTarget with its buffer, size and clip. VRAM writes and
// inbound transfers go to native VRAM first and are repeated into the upscaled buffer when one is
// allocated, so both show the same picture. A VRAM pointer has to be set through init or rebind
// before pixels are read or written, since most paths use it unchecked.
SwState g_sw;
SwTexelCopy g_sw_texel_copy;
SwSettings g_sw_settings;
SwCounts g_sw_counts;

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Resets only the per-draw state and the texel copy. Scale, upscaled buffer, faithful authority
// and the counters live in other records and survive. The pointer is stored last because it is
// itself part of g_sw.
void sw_renderer_init(uint16_t* vram) {
    // Nothing left over from before the reset may reach the next draw.
    psx_record_reset(g_sw);
    psx_record_reset_untouched(g_sw_texel_copy);
    g_sw.g_vram = vram;
}

// Swaps the VRAM pointer and keeps the rest of the drawing state. The upscaled buffer is not
// refreshed from the new memory.
void sw_renderer_rebind_vram(uint16_t* vram) { g_sw.g_vram = vram; }

// Drops the old upscaled buffer and the wide surfaces, as both are sized by the scale, then
// allocates anew for scales 2 to 4. The new buffer starts zeroed; VRAM is not copied into it here.
void sw_renderer_set_scale(int scale) {
    free(g_sw_settings.g_hr);
    g_sw_settings.g_hr = nullptr;
    sw_wide_free_all();
    g_sw_settings.g_scale = clampi(scale, 1, 4);
    if (scale > 1) {
        g_sw_settings.g_hr_w = 1024 * g_sw_settings.g_scale;
        g_sw_settings.g_hr_h = 512 * g_sw_settings.g_scale;
        g_sw_settings.g_hr = (uint16_t*)calloc((size_t)g_sw_settings.g_hr_w * g_sw_settings.g_hr_h, sizeof(uint16_t));
        if (g_sw_settings.g_hr) return;
        // Allocation failed: fall back to scale 1 with a null buffer, so later code that tests
        // g_hr takes the native path.
        g_sw_settings.g_scale = 1;
    }
    g_sw_settings.g_hr_w = 1024;
    g_sw_settings.g_hr_h = 512;
}

int sw_renderer_scale(void) { return g_sw_settings.g_scale; }
const uint16_t* sw_hires_buffer(int* w, int* h) {
    *w = g_sw_settings.g_hr_w;
    *h = g_sw_settings.g_hr_h;
    return g_sw_settings.g_hr;
}

// The request is kept apart from the effective flag, so a filter asked for under faithful
// authority takes effect once that authority is switched off.
void sw_set_texture_filter(int on) {
    g_sw.g_texture_filter_req = on != 0;
    g_sw.g_texture_filter = (on != 0) && !g_sw_settings.g_faithful_authority;
}
int sw_texture_filter(void) { return g_sw.g_texture_filter; }

void sw_set_semi_transparency(int enabled, int mode) {
    g_sw.g_semi_trans_enabled = enabled;
    g_sw.g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int s, int c) {
    g_sw.g_mask_set_bit = s;
    g_sw.g_mask_check_bit = c;
}

// Unpacks four 5-bit fields, lowest first: mask x, mask y, offset x, offset y. For example 0x8C43
// gives 3, 2, 3 and 1.
void sw_set_texture_window(uint32_t w) {
    g_sw.g_tw_mask_x = w & 31;
    g_sw.g_tw_mask_y = (w >> 5) & 31;
    g_sw.g_tw_off_x = (w >> 10) & 31;
    g_sw.g_tw_off_y = (w >> 15) & 31;
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
    g_sw.g_mod_r = (uint8_t)r;
    g_sw.g_mod_g = (uint8_t)g;
    g_sw.g_mod_b = (uint8_t)b;
    g_sw.g_raw_texture = raw;
}

// The bounds are inclusive and clamped to the 1024 by 512 VRAM, so a target built from them stays
// inside its buffer. An inverted area is stored as given, not swapped.
void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    g_sw.g_clip_x1 = clampi(x1, 0, 1023);
    g_sw.g_clip_y1 = clampi(y1, 0, 511);
    g_sw.g_clip_x2 = clampi(x2, 0, 1023);
    g_sw.g_clip_y2 = clampi(y2, 0, 511);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    *x1 = g_sw.g_clip_x1;
    *y1 = g_sw.g_clip_y1;
    *x2 = g_sw.g_clip_x2;
    *y2 = g_sw.g_clip_y2;
}

// Does nothing here; the backend table still needs a function for this slot.
void sw_set_draw_offset(int, int) {}

void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    g_sw.g_precise_x16[0] = x0; g_sw.g_precise_y16[0] = y0;
    g_sw.g_precise_x16[1] = x1; g_sw.g_precise_y16[1] = y1;
    g_sw.g_precise_x16[2] = x2; g_sw.g_precise_y16[2] = y2;
    // The coordinates are stored either way; this flag alone tells whether they may be used.
    g_sw.g_precise_valid = valid && !g_sw_settings.g_faithful_authority;
}

// Perspective needs all three q values above zero. The counter goes up for each qualifying
// triangle, even when faithful authority then keeps the flag off. Call it before sw_tri_uv_limits,
// which reads that flag.
void sw_set_perspective_triangle(int enable, float q0, float q1, float q2) {
    g_sw.g_perspective_q[0] = q0;
    g_sw.g_perspective_q[1] = q1;
    g_sw.g_perspective_q[2] = q2;
    if (enable && q0 > 0 && q1 > 0 && q2 > 0) {
        g_sw_counts.g_perspective_triangles++;
        g_sw.g_perspective_valid = !g_sw_settings.g_faithful_authority;
    } else {
        g_sw.g_perspective_valid = 0;
    }
}

uint32_t sw_perspective_triangle_count(void) { return g_sw_counts.g_perspective_triangles; }

// Returns the filter state now in effect. Turning authority on also cancels a pending precise or
// perspective triangle; turning it off restores only the filter, and those two flags wait for
// their next setter call.
int sw_set_faithful_authority(int on) {
    g_sw_settings.g_faithful_authority = on != 0;
    if (g_sw_settings.g_faithful_authority) {
        g_sw.g_precise_valid = g_sw.g_perspective_valid = 0;
        g_sw.g_texture_filter = 0;
        return 0;
    }
    g_sw.g_texture_filter = g_sw.g_texture_filter_req;
    return g_sw.g_texture_filter;
}
int sw_faithful_authority(void) { return g_sw_settings.g_faithful_authority; }

// ---- texel fetch ----

uint16_t texel_fetch(int u, int v, int texpage, int clut_x, int clut_y) {
    return sw_texel_fetch_inline(u, v, texpage, clut_x, clut_y);
}

// Blends the nearest texel N with its neighbours on the side the sample leans to, texel centres
// being at .5. For u = 10.25, fu is 64, so the neighbour is 9 with weight 64 and N keeps 192 of
// 256. At 10.75 the neighbour is 11 with the same weights, and at 10.5 it has weight 0.
uint16_t texel_fetch_bilinear(float u, float v, int texpage, int clut_x, int clut_y) {
    const int iu0 = (int)floorf(u), iv0 = (int)floorf(v);
    const int fu = (int)((u - (float)iu0) * 256.0f), fv = (int)((v - (float)iv0) * 256.0f);
    int nu, wu, nv, wv;
    if (fu < 128) { nu = iu0 - 1; wu = 128 - fu; } else { nu = iu0 + 1; wu = fu - 128; }
    if (fv < 128) { nv = iv0 - 1; wv = 128 - fv; } else { nv = iv0 + 1; wv = fv - 128; }
    if (wu > 128) wu = 128;
    if (wv > 128) wv = 128;
    // Wrap to a byte before clamping, because the stored limits are byte values too.
    int iu = iu0 & 255, iv = iv0 & 255;
    nu &= 255;
    nv &= 255;
    // Clamping keeps neighbours from bleeding in from texels outside the primitive's own range. It
    // is skipped when a texture window mask is set, as the window remaps coordinates itself.
    if (!(g_sw.g_tw_mask_x | g_sw.g_tw_mask_y)) {
        iu = clampi(iu, g_sw.g_uv_lim[0], g_sw.g_uv_lim[2]);
        nu = clampi(nu, g_sw.g_uv_lim[0], g_sw.g_uv_lim[2]);
        iv = clampi(iv, g_sw.g_uv_lim[1], g_sw.g_uv_lim[3]);
        nv = clampi(nv, g_sw.g_uv_lim[1], g_sw.g_uv_lim[3]);
    }
    const uint16_t N = texel_fetch(iu, iv, texpage, clut_x, clut_y);
    // Zero means transparent. Letting the nearest texel decide keeps cut-out edges the same shape
    // as without filtering.
    if (N == 0) return 0;
    const uint16_t t[4] = {N, texel_fetch(nu, iv, texpage, clut_x, clut_y),
                           texel_fetch(iu, nv, texpage, clut_x, clut_y),
                           texel_fetch(nu, nv, texpage, clut_x, clut_y)};
    int w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    int W = 0, r = 0, g = 0, b = 0, m = 0;
    for (int i = 0; i < 4; i++) {
        // Transparent neighbours lose their weight, otherwise their zero colour would darken the
        // edges. Dividing by the reduced W rescales the rest.
        if (t[i] == 0) w[i] = 0;
        W += w[i];
        r += w[i] * (t[i] & 31);
        g += w[i] * ((t[i] >> 5) & 31);
        b += w[i] * ((t[i] >> 10) & 31);
        if (t[i] & 0x8000) m += w[i];
    }
    // W cannot be zero: N is opaque here and keeps at least 128 * 128. Example: red 31 with weight
    // 49152 and red 15 with weight 16384 give 1769472 / 65536 = 27.
    uint16_t out = (uint16_t)((r / W) | (g / W) << 5 | (b / W) << 10);
    // Bit 15 follows the weighted majority, and a tie sets it.
    if (2 * m >= W) out |= 0x8000;
    return out;
}

// Stores the inclusive range as u min, v min, u max, v max. If both ends share a 256-texel page
// the low bytes are kept, so 256..300 becomes 0..44. A range that crosses pages, such as 250..260,
// would wrap into an inverted one, so the full 0..255 is used.
static void sw_store_uv_lim(int umin, int umax, int vmin, int vmax) {
    if ((umin >> 8) == (umax >> 8)) { g_sw.g_uv_lim[0] = umin & 255; g_sw.g_uv_lim[2] = umax & 255; }
    else { g_sw.g_uv_lim[0] = 0; g_sw.g_uv_lim[2] = 255; }
    if ((vmin >> 8) == (vmax >> 8)) { g_sw.g_uv_lim[1] = vmin & 255; g_sw.g_uv_lim[3] = vmax & 255; }
    else { g_sw.g_uv_lim[1] = 0; g_sw.g_uv_lim[3] = 255; }
}

// Finds the texel range a triangle may sample, once for u and once for v. Where a coordinate
// changes along one screen axis only, the end value it reaches on the far side is trimmed.
// Example: corners (0,0), (16,0), (0,16) with u 0, 16, 0 give A = 256, Cx = 256, Cy = 0, so the
// range is 0..15.
void sw_tri_uv_limits(const int* xs, const int* ys, const int* us, const int* vs) {
    int lim[2][2];
    const int* cs[2] = {us, vs};
    for (int k = 0; k < 2; k++) {
        const int* c = cs[k];
        int lo = c[0], hi = c[0];
        for (int i = 1; i < 3; i++) {
            if (c[i] < lo) lo = c[i];
            if (c[i] > hi) hi = c[i];
        }
        // Under perspective the plain linear gradient does not apply, so the vertex range stays
        // untrimmed.
        if (!g_sw.g_perspective_valid) {
            const long long A = (long long)(ys[2] - ys[0]) * (xs[1] - xs[0]) - (long long)(xs[2] - xs[0]) * (ys[1] - ys[0]);
            if (A != 0 && lo < hi) {
                const long long Cx = (long long)c[0] * (ys[1] - ys[2]) + (long long)c[1] * (ys[2] - ys[0]) + (long long)c[2] * (ys[0] - ys[1]);
                const long long Cy = (long long)c[0] * (xs[2] - xs[1]) + (long long)c[1] * (xs[0] - xs[2]) + (long long)c[2] * (xs[1] - xs[0]);
                // Cx and Cy are the x and y gradients times A. If both are non-zero the mapping is
                // skewed or rotated, and G = 0 leaves the range alone.
                const long long G = (Cx && Cy) ? 0 : (Cx ? Cx : Cy);
                // Dividing by A would give the true gradient; only its sign matters, so a negative
                // A just flips G. This makes the result independent of winding.
                const long long sg = A < 0 ? -G : G;
                if (sg > 0) hi--;
                else if (sg < 0) lo++;
            }
        }
        lim[k][0] = lo;
        lim[k][1] = hi;
    }
    sw_store_uv_lim(lim[0][0], lim[0][1], lim[1][0], lim[1][1]);
}

// The second coordinate of each pair is the exclusive end, in either direction. So 0 to 16 gives
// 0..15, and the mirrored 15 to -1 gives 0..15 as well. Equal ends keep their single texel.
void sw_rect_uv_limits(int u0, int u1, int v0, int v1) {
    int r[2][2];
    const int s[2] = {u0, v0}, e[2] = {u1, v1};
    for (int k = 0; k < 2; k++) {
        int lo = s[k] < e[k] ? s[k] : e[k], hi = s[k] < e[k] ? e[k] : s[k];
        if (e[k] - s[k] >= 1 && lo < hi) hi--;
        else if (e[k] - s[k] < 0 && lo < hi) lo++;
        r[k][0] = lo;
        r[k][1] = hi;
    }
    sw_store_uv_lim(r[0][0], r[0][1], r[1][0], r[1][1]);
}

// The caller's array must be as large as g_uv_lim; the order is u min, v min, u max, v max.
void sw_uv_limits(int* out4) { memcpy(out4, g_sw.g_uv_lim, sizeof g_sw.g_uv_lim); }

// ---- targets ----

void sw_set_row_skip_source(int (*source)(void)) { g_sw_settings.s_row_skip_source = source; }

// An installed source overrides the GPU's own answer; passing null to the setter brings the GPU's
// back.
static int row_skip_parity(void) { return g_sw_settings.s_row_skip_source ? g_sw_settings.s_row_skip_source() : (int)gpu_raster_skipped_row(); }

// Copies the clip and row parity as they are now, so a target must be filled again after either
// changes.
void sw_target_vram(SwRasterTarget* t) {
    t->pixels = g_sw.g_vram;
    t->width = 1024;
    t->height = 512;
    t->line_div = 1;
    t->skip_parity = row_skip_parity();
    t->clip_x1 = g_sw.g_clip_x1;
    t->clip_y1 = g_sw.g_clip_y1;
    t->clip_x2 = g_sw.g_clip_x2;
    t->clip_y2 = g_sw.g_clip_y2;
}

void sw_target_hires(SwRasterTarget* t) {
    const int S = g_sw_settings.g_scale;
    t->pixels = g_sw_settings.g_hr;
    t->width = g_sw_settings.g_hr_w;
    t->height = g_sw_settings.g_hr_h;
    t->line_div = S;
    t->skip_parity = row_skip_parity();
    t->clip_x1 = S * g_sw.g_clip_x1;
    t->clip_y1 = S * g_sw.g_clip_y1;
    // The clip is inclusive, so the far edge must cover the whole last scaled pixel. At S = 2, x2
    // = 319 becomes 639; plain S * x2 would stop at 638 and lose a column.
    t->clip_x2 = S * (g_sw.g_clip_x2 + 1) - 1;
    t->clip_y2 = S * (g_sw.g_clip_y2 + 1) - 1;
}

void sw_target_wide(SwRasterTarget* t) {
    const int S = g_sw_settings.g_scale;
    t->pixels = g_sw_wide.g_wide_cur;
    t->width = S * g_sw_wide.g_wide_w;
    t->height = S * 512;
    t->line_div = S;
    t->skip_parity = row_skip_parity();
    // Horizontally the wide surface clips to its own view padding instead of the drawing area;
    // vertically the drawing area still applies.
    t->clip_x1 = S * g_sw_wide.view_pad_left;
    t->clip_x2 = S * (g_sw_wide.g_wide_w - g_sw_wide.view_pad_right) - 1;
    t->clip_y1 = S * g_sw.g_clip_y1;
    t->clip_y2 = S * (g_sw.g_clip_y2 + 1) - 1;
}

// ---- transfers ----

static void sw_hr_block(int x, int y, uint16_t v) {
    const int S = g_sw_settings.g_scale;
    for (int j = 0; j < S; j++) {
        uint16_t* row = g_sw_settings.g_hr + (size_t)((y * S + j) % g_sw_settings.g_hr_h) * g_sw_settings.g_hr_w;
        for (int l = 0; l < S; l++) row[(x * S + l) % g_sw_settings.g_hr_w] = v;
    }
}

void sw_vram_write(int x, int y, uint16_t value) {
    x &= 1023;
    y &= 511;
    g_sw.g_vram[y * 1024 + x] = value;
    if (g_gpu_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    if (g_sw_settings.g_hr) sw_hr_block(x, y, value);
}

uint16_t sw_vram_read(int x, int y) { return g_sw.g_vram[(y & 511) * 1024 + (x & 1023)]; }

// Three paths: the full VRAM image, a plain rectangle copied by rows, and a per-pixel loop that
// handles wrapping and the upscaled copy. src is tightly packed, w values per row.
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (!src || !g_sw.g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        // memcpy must not be given the same memory twice. Passing VRAM itself as src thus only
        // marks everything dirty and rebuilds the upscaled copy.
        if (src != g_sw.g_vram) memcpy(g_sw.g_vram, src, 1024 * 512 * sizeof(uint16_t));
        gpu_vram_dirty_mark_all();
        if (g_sw_settings.g_hr && g_sw_settings.g_scale > 1) {
            for (int yy = 0; yy < 512; yy++)
                for (int xx = 0; xx < 1024; xx++) sw_hr_block(xx, yy, g_sw.g_vram[yy * 1024 + xx]);
        }
        return;
    }
    const int x0 = x & 1023, y0 = y & 511;
    // Whole rows can be copied only if the rectangle does not wrap and there is no upscaled buffer
    // to fill.
    if (!g_sw_settings.g_hr && x0 + w <= 1024 && y0 + h <= 512) {
        for (int i = 0; i < h; i++) {
            uint16_t* d = g_sw.g_vram + (y0 + i) * 1024 + x0;
            const uint16_t* s = src + (size_t)i * w;
            // memmove, because src may point into VRAM and overlap the destination row.
            if (d != s) memmove(d, s, (size_t)w * sizeof(uint16_t));
        }
        gpu_vram_dirty_mark_rect(x0, y0, w, h);
        return;
    }
    for (int i = 0; i < h; i++) {
        const int yy = (y + i) & 511;
        for (int k = 0; k < w; k++) {
            // Columns wrap at 1024: x = 1020 with w = 8 writes 1020..1023 and then 0..3.
            const int xx = (x + k) & 1023;
            const uint16_t v = src[(size_t)i * w + k];
            g_sw.g_vram[yy * 1024 + xx] = v;
            if (g_sw_settings.g_hr) sw_hr_block(xx, yy, v);
        }
        if (g_gpu_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(yy);
    }
}

// Reads native VRAM only, so detail that exists just in the upscaled buffer is not returned.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (!dst || !g_sw.g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        memcpy(dst, g_sw.g_vram, 1024 * 512 * sizeof(uint16_t));
        return;
    }
    for (int i = 0; i < h; i++)
        for (int k = 0; k < w; k++) dst[(size_t)i * w + k] = g_sw.g_vram[((y + i) & 511) * 1024 + ((x + k) & 1023)];
}

int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    for (int i = 0; i < h; i++) {
        // pitch counts bytes, not pixels, hence the byte pointer.
        uint32_t* o = (uint32_t*)((uint8_t*)out + (size_t)i * pitch);
        const uint16_t* row = g_sw.g_vram + ((y + i) & 511) * 1024;
        for (int k = 0; k < w; k++) o[k] = sw_argb(row[(x + k) & 1023]);
    }
    return w * h;
}

// x, y, w and h are in native pixels, but the output is S times larger each way, so out needs h *
// S rows of at least w * S pixels. Without an upscaled buffer it falls back to the native size;
// the returned pixel count shows which was written.
int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (!g_sw_settings.g_hr || g_sw_settings.g_scale <= 1) return sw_render_display(out, pitch, x, y, w, h);
    if (w <= 0 || h <= 0) return 0;
    const int S = g_sw_settings.g_scale;
    for (int i = 0; i < h * S; i++) {
        uint32_t* o = (uint32_t*)((uint8_t*)out + (size_t)i * pitch);
        const uint16_t* row = g_sw_settings.g_hr + (size_t)((y * S + i) % g_sw_settings.g_hr_h) * g_sw_settings.g_hr_w;
        // A request wider than the buffer wraps more than once, which two runs cannot cover, so
        // each column is reduced separately.
        if (x < 0 || w * S > g_sw_settings.g_hr_w) {
            for (int k = 0; k < w * S; k++) o[k] = sw_argb(row[(x * S + k) % g_sw_settings.g_hr_w]);
            continue;
        }
        // The columns modulo the row width: at most two runs.
        const int base = (x * S) % g_sw_settings.g_hr_w, head = w * S < g_sw_settings.g_hr_w - base ? w * S : g_sw_settings.g_hr_w - base;
        // With S = 2, x = 1000 and w = 320, base is 2000 in a 2048-wide row: 48 pixels come from
        // here and the other 592 from column 0.
        for (int k = 0; k < head; k++) o[k] = sw_argb(row[base + k]);
        for (int k = head; k < w * S; k++) o[k] = sw_argb(row[k - head]);
    }
    return w * S * h * S;
}

// ---- backend table ----

static uint16_t* sw_wide_set_target_slot(int base) { return sw_wide_set_target(base); }

// Entries bind by position, so their order must match GpuRenderBackend. Swapping two slots of the
// same type would compile without complaint.
const GpuRenderBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    sw_set_dither,  // only the 24-bit Gouraud entries dither
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target_slot,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr,  // set_depth_triangle
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
    sw_wide_feedback_rect,
    nullptr,  // display_mode_changed
    sw_draw_gouraud_triangle24,
    sw_draw_shaded_line24,
};

// Stops the build if the struct gains or loses a slot; a new trailing member would otherwise
// silently become null here. It does not detect reordering.
static_assert(sizeof(GpuRenderBackend) == 48 * sizeof(void*), "name plus 47 slots");
