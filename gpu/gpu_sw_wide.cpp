// Wide surfaces of the software rasteriser: up to four off-screen pictures wider than the 4:3
// frame buffer, keyed by the VRAM x of the frame buffer they widen. The widescreen code selects,
// clears and copies them through the backend wrappers; the host presents them.
#include <stdlib.h>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_ws_internal.h"


// Keeps four slots, each pairing a zeroed 16-bit surface with its base; the slots, the current
// target and the sizes all live in this one record. Selecting or clearing a base allocates its
// surface on demand, while feedback, display and dump only look up one that exists. Widths,
// offsets and rows arrive unscaled and are multiplied by g_scale here, so a surface is 512 rows
// high before scaling. sw_wide_configure has to give a positive width first, and feedback and
// tiles also need a target from sw_wide_set_target.
SwWideState g_sw_wide;

// The current target points into one of these slots, so it is dropped with them and must be
// selected again.
void sw_wide_free_all(void) {
    for (int i = 0; i < 4; i++) {
        free(g_sw_wide.g_wide_surf[i]);
        g_sw_wide.g_wide_surf[i] = nullptr;
        g_sw_wide.g_wide_base[i] = -1;
    }
    g_sw_wide.g_wide_cur = nullptr;
}

void sw_wide_configure(int width, int offset) {
    if (width <= 0) {
        sw_wide_free_all();
        g_sw_wide.g_wide_w = g_sw_wide.g_wide_off = 0;
        return;
    }
    // The width sets the row stride, so old surfaces can't be reused after it changes. A new
    // offset alone keeps them and their pixels.
    if (width != g_sw_wide.g_wide_w) sw_wide_free_all();
    g_sw_wide.g_wide_w = width;
    g_sw_wide.g_wide_off = offset;
}

int sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (!enabled) shift = pad_left = pad_right = 0;
    g_sw_wide.view_enabled = enabled;
    g_sw_wide.view_shift = shift;
    g_sw_wide.view_pad_left = pad_left;
    g_sw_wide.view_pad_right = pad_right;
    return g_sw_wide.view_shift;
}

static uint16_t* wide_surf_for(int base) {
    if (g_sw_wide.g_wide_w <= 0) return nullptr;
    for (int i = 0; i < 4; i++)
        if (g_sw_wide.g_wide_surf[i] && g_sw_wide.g_wide_base[i] == base) return g_sw_wide.g_wide_surf[i];
    for (int i = 0; i < 4; i++) {
        if (g_sw_wide.g_wide_surf[i]) continue;
        // At scale 2 and width 428 this is 856 columns by 1024 rows, 876,544 pixels. The leading
        // cast makes the whole product size_t.
        const size_t n = (size_t)g_sw_settings.g_scale * g_sw_wide.g_wide_w * g_sw_settings.g_scale * 512;
        g_sw_wide.g_wide_surf[i] = (uint16_t*)calloc(n, sizeof(uint16_t));
        // If calloc fails, the slot stays empty with base -1, so the next request tries again.
        if (g_sw_wide.g_wide_surf[i]) g_sw_wide.g_wide_base[i] = base;
        return g_sw_wide.g_wide_surf[i];
    }
    return nullptr;  // all four slots hold other frame buffers: nothing is evicted
}

static uint16_t* wide_surf_existing(int base) {
    for (int i = 0; i < 4; i++)
        if (g_sw_wide.g_wide_surf[i] && g_sw_wide.g_wide_base[i] == base) return g_sw_wide.g_wide_surf[i];
    return nullptr;
}

// The base is recorded even when no surface could be had; the null result then leaves wide drawing
// off.
uint16_t* sw_wide_set_target(int base) {
    g_sw_wide.g_wide_cur = wide_surf_for(base);
    g_sw_wide.g_wide_cur_base = base;
    return g_sw_wide.g_wide_cur;
}

void sw_wide_disable_target(void) { g_sw_wide.g_wide_cur = nullptr; }

int sw_wide_width(void) { return g_sw_wide.g_wide_w; }

int sw_wide_target_current(void) { return g_sw_wide.g_wide_cur != nullptr; }

// y and h are unscaled and clamped to the surface, but c0 and c1 are scaled columns that the
// caller must keep within the row. At scale 2, y = -4 and h = 10 fill rows 0 to 11.
static void wide_fill_rows(uint16_t* s, int y, int h, int c0, int c1, uint16_t value) {
    const int S = g_sw_settings.g_scale, w = S * g_sw_wide.g_wide_w;
    const int r0 = S * y > 0 ? S * y : 0, r1 = S * 512 < S * (y + h) ? S * 512 : S * (y + h);
    for (int r = r0; r < r1; r++)
        for (int c = c0; c < c1; c++) s[(size_t)r * w + c] = value;
}

void sw_wide_clear(int base, int y, int h, uint16_t value) {
    if (uint16_t* s = wide_surf_for(base)) wide_fill_rows(s, y, h, 0, g_sw_settings.g_scale * g_sw_wide.g_wide_w, value);
}

void sw_wide_clear_margins(int base, int y, int h, uint16_t value, int flags) {
    uint16_t* s = wide_surf_for(base);
    if (!s) return;
    const int e = g_sw_settings.g_scale * g_sw_wide.g_wide_off, w = g_sw_settings.g_scale * g_sw_wide.g_wide_w;
    // Nothing is filled unless a middle remains between the margins. Width 428 with offset 54 at
    // scale 1 clears columns 0-53 (bit 0) and 374-427 (bit 1).
    if (e <= 0 || 2 * e >= w) return;
    if (flags & 1) wide_fill_rows(s, y, h, 0, e, value);
    if (flags & 2) wide_fill_rows(s, y, h, w - e, w, value);
}

void sw_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                           int b, int raw, int blend_mode) {
    uint16_t* src = wide_surf_existing(src_base);
    // Source and target must be different surfaces, so the loop never reads pixels it has just
    // written.
    if (!src || src == g_sw_wide.g_wide_cur || !g_sw_wide.g_wide_cur || w <= 0 || h <= 0) return;
    // The blend state is shared with other drawing, so it is put back at the end. A negative
    // blend_mode means an opaque copy.
    const int saved_on = g_sw.g_semi_trans_enabled, saved_mode = g_sw.g_semi_trans_mode;
    g_sw.g_semi_trans_enabled = blend_mode >= 0;
    if (blend_mode >= 0) g_sw.g_semi_trans_mode = blend_mode & 3;
    SwRasterTarget t;
    sw_target_wide(&t);
    const int S = g_sw_settings.g_scale, sw = S * g_sw_wide.g_wide_w;
    const int mr = r >> 3, mg = g >> 3, mb = b >> 3;
    for (int rr = 0; rr < S * h; rr++) {
        const int srow = S * sy + rr, drow = S * dy + rr;
        if (srow < 0 || srow >= S * 512 || !sw_row_drawable(&t, drow)) continue;
        for (int c = 0; c < S * w; c++) {
            // With sx = 330, src_base = 320, offset 54, no view shift and scale 2, the copy starts
            // at column 2 * (10 + 54) = 128.
            const int scol = S * (sx + g_sw_wide.view_shift + g_sw_wide.g_wide_off - src_base) + c;
            const int dcol = S * (dx + sw_wide_shift()) + c;
            if (scol < 0 || scol >= sw || dcol < sw_col_lo(&t) || dcol >= sw_col_hi(&t)) continue;
            const uint16_t p = src[(size_t)srow * sw + scol];
            // Zero counts as transparent, so areas of the source never drawn since allocation copy
            // nothing.
            if (!p) continue;
            uint16_t* d = &t.pixels[(size_t)drow * t.width + dcol];
            if (g_sw.g_mask_check_bit && (*d & 0x8000)) continue;
            uint16_t f;
            if (raw) {
                f = p & 0x7FFF;
            } else {
                int ch[3] = {p & 31, (p >> 5) & 31, (p >> 10) & 31};
                const int m[3] = {mr, mg, mb};
                // A factor of 16 (colour 128) leaves a channel unchanged. 20 * 24 = 480 gives 30;
                // products above 511 stop at 31, so no channel spills into its neighbour.
                for (int k = 0; k < 3; k++) ch[k] = ch[k] * m[k] > 511 ? 31 : (ch[k] * m[k]) >> 4;
                f = (uint16_t)(ch[0] | ch[1] << 5 | ch[2] << 10);
            }
            // Bit 15 is set on the stored pixel whatever the blend yields, so copied black stays
            // non-zero and a later feedback from this surface doesn't skip it.
            if (g_sw.g_semi_trans_enabled) f = sw_blend(*d, f, g_sw.g_semi_trans_mode);
            *d = f | 0x8000;
        }
    }
    g_sw.g_semi_trans_enabled = saved_on;
    g_sw.g_semi_trans_mode = saved_mode;
}

// The modulation and blending it sets stay in force, as a GP0 draw's would. Modulation keeps the
// colour's eight bits, the precision of every other textured draw here.
void sw_wide_emit_tile(int row_base, int x, int y, int u, int v, int clut_x, int clut_y, int texpage, uint32_t colour,
                       int blend, int blend_mode, int raw) {
    if (!g_sw_wide.g_wide_cur) return;
    sw_set_color_modulation(colour & 255, (colour >> 8) & 255, (colour >> 16) & 255, raw ? 1 : 0);
    sw_set_semi_transparency(blend ? 1 : 0, blend_mode);
    const int S = g_sw_settings.g_scale;
    SwRasterTarget t;
    sw_target_wide(&t);
    // The tile is clipped to the full width and to 240 rows from row_base, bounds inclusive: at
    // scale 2, row_base 256 gives rows 512 to 991.
    t.clip_x1 = 0;
    t.clip_x2 = t.width - 1;
    t.clip_y1 = S * row_base;
    t.clip_y2 = S * (row_base + 240) - 1;
    raster_textured_rect(&t, S * (x + sw_wide_shift()), S * y, S * 16, S * 16, u, v, clut_x, clut_y, texpage);
}

// pitch is in bytes, and out must hold g_scale * h rows. Returns the pixels written, or 0 if the
// base has no surface.
int sw_render_wide_display(uint32_t* out, int pitch, int base, int y, int h) {
    uint16_t* s = wide_surf_existing(base);
    if (!s) return 0;
    const int S = g_sw_settings.g_scale, w = S * g_sw_wide.g_wide_w;
    int n = 0;
    for (int i = 0; i < S * h; i++) {
        int r = S * y + i;
        // Rows outside the surface repeat its edge row: at scale 1, y = 500 and h = 20 make output
        // rows 12 to 19 copies of row 511.
        r = r < 0 ? 0 : (r >= S * 512 ? S * 512 - 1 : r);
        uint32_t* o = (uint32_t*)((uint8_t*)out + (size_t)i * pitch);
        for (int c = 0; c < w; c++) o[c] = sw_argb(s[(size_t)r * w + c]);
        n += w;
    }
    return n;
}

// capacity counts pixels, not bytes. On failure the result is 0 and out_w and out_h are left
// untouched.
int sw_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int base) {
    uint16_t* s = wide_surf_existing(base);
    const int w = g_sw_settings.g_scale * g_sw_wide.g_wide_w, h = g_sw_settings.g_scale * 512;
    if (!s || !out || capacity < w * h) return 0;
    for (int i = 0; i < w * h; i++) out[i] = sw_argb(s[i]);
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
    return w * h;
}


void sw_set_backdrop_source(int (*source)(void)) { g_sw_settings.s_backdrop_source = source; }

// -1 means no stretch and 0 means fit to the wide width; settings below 1 become 0 so they can't
// be taken for -1.
int sw_backdrop_stretch_live(void) {
    if (!g_ws_params.g_ws_bd_stretch_on || !psx_ws_prim_in_backdrop()) return -1;
    return g_ws_params.g_ws_bd_stretch_pct < 1 ? 0 : g_ws_params.g_ws_bd_stretch_pct;
}

int sw_backdrop_stretch_pct(void) {
    if (g_sw_wide.g_wide_w <= 0 || !g_sw_wide.g_wide_cur) return -1;
    const int pct = g_sw_settings.s_backdrop_source ? g_sw_settings.s_backdrop_source() : sw_backdrop_stretch_live();
    // sw_backdrop_stretch_at divides by this inner width, so a width below 1 turns the stretch
    // off.
    return g_sw_wide.g_wide_w - 2 * g_sw_wide.g_wide_off >= 1 ? pct : -1;
}

int sw_backdrop_stretch(int x, int pct) {
    return sw_backdrop_stretch_at(x, pct, g_sw_wide.g_wide_w, g_sw_wide.g_wide_off, g_sw_wide.g_wide_cur_base);
}

// Scales x about the centre of the inner picture. Width 428, margin 54 and base 0 give an inner
// width of 320 and centre 160; with pct 0 the factor is 1.3375, so x = 0 maps to -54 and x = 320
// to 374, the wide edges.
int sw_backdrop_stretch_at(int x, int pct, int width, int margin, int base) {
    const int I = width - 2 * margin;
    const float F = pct < 1 ? (float)width / (float)I : (float)pct / 100.0f;
    const float C = (float)base + (float)I * 0.5f;
    const float v = ((float)x - C) * F + C;
    // The cast truncates toward zero, so the half is added or subtracted by sign to round both
    // sides alike.
    return v >= 0 ? (int)(v + 0.5f) : (int)(v - 0.5f);
}
