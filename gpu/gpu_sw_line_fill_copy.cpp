// Software rasteriser lines, and the VRAM fill and copy commands (the triangles and rectangles are
// in gpu_sw_raster.cpp). Called through SW_BACKEND, and directly by the OpenGL/Vulkan backends to
// keep VRAM exact.
#include <stdlib.h>

#include <utility>

#include "gpu/gpu.h"
#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_sw_walk.h"

using namespace sw_walk;

// ---- lines ----

static void line_plot(int x, int y, uint16_t c) {
    SwRasterTarget t;
    sw_target_vram(&t);
    if (sw_row_drawable(&t, y) && x >= sw_col_lo(&t) && x < sw_col_hi(&t)) {
        sw_put_flat(t.pixels + y * 1024 + x, c);
        sw_mark_if_vram(&t, y);
    }
    const int S = g_sw_settings.g_scale;
    for (int target = 1; target <= 2; target++) {
        if (target == 1 && !g_sw_settings.g_hr) continue;
        if (target == 2 && !g_sw_wide.g_wide_cur) continue;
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

// The console's line: walked from its left end (from its first point when both share a column),
// every step one pixel along the major axis, both end points drawn; the minor coordinate is the
// exact one rounded to nearest, a half rounding back towards the start when x is minor (steep
// lines) and on towards the end when y is. 24-bit shaded lines step each 8-bit channel by its
// difference over the steps in 12-bit fraction (truncated), from the start's level plus one half,
// then dither on the draw mode's bit and cut to 5 bits: a level that is exactly a half falls
// below it unless the step is exact. The 15-bit form steps its 5-bit channels from its first
// point, truncated.
static int sw_line_minor(int n, int major, int minor, int x_minor) {
    if (major == 0) return 0;
    return (2 * minor * n + major - (x_minor ? 1 : 0)) / (2 * major);
}

enum LineShade { kLineFlat, kLineShaded15, kLineShaded24 };
constexpr int kLineFraction = 12;

static void line_walk(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, LineShade shade) {
    const bool swapped = x1 < x0;
    if (swapped) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        if (shade == kLineShaded24) std::swap(c0, c1);
    }
    const int dx = abs(x1 - x0), dy = abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const bool x_major = dx >= dy;
    const int l = x_major ? dx : dy;
    const int bits = shade == kLineShaded24 ? 8 : 5, mask = (1 << bits) - 1;
    int k0[3], dk[3];
    for (int k = 0; k < 3; k++) {
        k0[k] = (int)(c0 >> (bits * k)) & mask;
        dk[k] = (int)((c1 >> (bits * k)) & mask) - k0[k];
    }
    for (int n = 0; n <= l; n++) {
        const int x = x0 + sx * (x_major ? n : sw_line_minor(n, dy, dx, 1));
        const int y = y0 + sy * (x_major ? sw_line_minor(n, dx, dy, 0) : n);
        uint16_t c = (uint16_t)(c0 & 0x7FFF);
        if (shade == kLineShaded15) {
            const int from_first = swapped ? l - n : n;
            c = 0;
            for (int k = 0; k < 3; k++) c |= (uint16_t)((k0[k] + from_first * dk[k] / imax(l, 1)) << (5 * k));
        } else if (shade == kLineShaded24) {
            const int off = g_sw.g_dither ? sw_dither_offset(x, y) : 0;
            c = 0;
            for (int k = 0; k < 3; k++) {
                const int step = l ? dk[k] * (1 << kLineFraction) / l : 0;
                int v = ((k0[k] << kLineFraction) + (1 << (kLineFraction - 1)) + n * step) >> kLineFraction;
                v += off;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                c |= (uint16_t)((v >> 3) << (5 * k));
            }
        }
        line_plot(x, y, c);
    }
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    line_walk(x0, y0, colour, x1, y1, colour, kLineFlat);
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    line_walk(x0, y0, c0, x1, y1, c1, kLineShaded15);
}

void sw_draw_shaded_line24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    line_walk(x0, y0, c0, x1, y1, c1, kLineShaded24);
}

// ---- fill and copy ----

void sw_fill_rect(int x, int y, int w, int h, uint16_t value) {
    x &= 1023;
    y &= 511;
    for (int i = 0; i < h; i++) {
        uint16_t* row = g_sw.g_vram + ((y + i) & 511) * 1024;
        if (x + w <= 1024) {
            sw_fill16(row + x, w, value);
        } else {
            sw_fill16(row + x, 1024 - x, value);
            for (int k = 1024 - x; k < w; k++) row[(x + k) & 1023] = value;
        }
    }
    gpu_vram_dirty_mark_rect(x, y, w, h);
    if (g_sw_settings.g_hr) {
        const int S = g_sw_settings.g_scale;
        for (int r = S * y; r < S * (y + h); r++) {
            uint16_t* row = g_sw_settings.g_hr + (size_t)(r % g_sw_settings.g_hr_h) * g_sw_settings.g_hr_w;
            if (S * (x + w) <= g_sw_settings.g_hr_w) {
                sw_fill16(row + S * x, S * w, value);
                continue;
            }
            for (int c = S * x; c < S * (x + w); c++) row[c % g_sw_settings.g_hr_w] = value;
        }
    }
}

void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    const int S = g_sw_settings.g_scale;
    uint16_t* scratch = nullptr;
    if (g_sw_settings.g_hr) scratch = (uint16_t*)malloc((size_t)S * S * w * sizeof(uint16_t));
    uint16_t line[1024];
    if (w > 1024) w = 1024;
    for (int n = 0; n < h; n++) {
        const int srow = (sy + n) & 511, drow = (dy + n) & 511;
        for (int k = 0; k < w; k++) line[k] = g_sw.g_vram[srow * 1024 + ((sx + k) & 1023)];
        // Block rows and columns below twice the copy's size: one subtraction takes them modulo.
        auto hr_row = [](int r) { return g_sw_settings.g_hr + (size_t)(r < g_sw_settings.g_hr_h ? r : r - g_sw_settings.g_hr_h) * g_sw_settings.g_hr_w; };
        auto hr_col = [](int c) { return c < g_sw_settings.g_hr_w ? c : c - g_sw_settings.g_hr_w; };
        if (scratch)
            for (int j = 0; j < S; j++) {
                const uint16_t* src = hr_row(srow * S + j);
                for (int k = 0; k < w; k++)
                    for (int l = 0; l < S; l++)
                        scratch[((size_t)k * S + j) * S + l] = src[hr_col(((sx + k) & 1023) * S + l)];
            }
        uint16_t* dst_rows[4] = {};
        for (int j = 0; scratch && j < S; j++) dst_rows[j] = hr_row(drow * S + j);
        for (int k = 0; k < w; k++) {
            const int dcol = (dx + k) & 1023;
            uint16_t* d = &g_sw.g_vram[drow * 1024 + dcol];
            if (g_sw.g_mask_check_bit && (*d & 0x8000)) continue;
            *d = g_sw.g_mask_set_bit ? (uint16_t)(line[k] | 0x8000) : line[k];
            if (scratch)
                for (int j = 0; j < S; j++)
                    for (int l = 0; l < S; l++) {
                        uint16_t v = scratch[((size_t)k * S + j) * S + l];
                        if (g_sw.g_mask_set_bit) v |= 0x8000;
                        dst_rows[j][hr_col(dcol * S + l)] = v;
                    }
        }
        if (g_gpu_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(drow);
    }
    free(scratch);
}
