// Source-faithful drawing: the console's own integer arithmetic (12-bit fraction gradients, 4 x 4
// dither, 8-bit modulation, texture and CLUT caches, its row order) for the reference timing
// model. Draws into VRAM only and refuses while a high-resolution copy, a wide surface or a
// precise/perspective hint would make the enhanced targets disagree.
#include <stdlib.h>

#include <algorithm>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace {

// Draws triangles, lines, rectangles, fills and copies in integer arithmetic and counts the
// halfwords the texture and CLUT caches load for them. Both entry points test for refusal first,
// then decode the primitive. Triangles, lines and rectangles share a SwSourceSpan and end in
// source_put_pixel, which fetches, modulates, dithers, tests the mask and blends; fills and copies
// write VRAM directly. Row and pixel order is part of the result, because one fetch can displace a
// cache line that a later fetch needs.
const int source_dither_offset[16] = {-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2};

// Per-primitive state handed to source_put_pixel. A null tex means untextured, and loads adds up
// over palette and texels until the entry point reports it.
struct SwSourceSpan {
    uint32_t loads;
    int depth;
    const SwSourceTexture* tex;
    uint32_t window;
    int page_x, page_y;
    int raw;
    int dither;
    // All in 1/4096 units; start holds the value at corner (xr, yr) plus half a level.
    int64_t start[5], dx[5], dy[5];  // r, g, b, u, v
    int xr, yr;
};

// Wraps a coordinate to signed 11 bits: 1023 stays 1023, 1024 becomes -1024.
inline int wrap11(int v) { return ((v + 1024) & 2047) - 1024; }
inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

bool source_refuses() { return g_sw_settings.g_hr || g_sw_wide.g_wide_cur || g_sw.g_precise_valid || g_sw.g_perspective_valid; }

// One pixel of the exact path; textured when the span has a texture (u, v used then).
int source_put_pixel(SwSourceSpan* s, int x, int y, int dither_row, int r, int g, int b, int u, int v) {
    // The row wraps at 512 but the column does not. A negative x would land in the row above,
    // hence the test below; the caller's clip has to keep x under 1024.
    const uint32_t addr = (uint32_t)(y & 511) * 1024 + (uint32_t)x;
    if (x < 0 || addr >= 1024 * 512) return 0;
    const int dofs = source_dither_offset[(dither_row & 3) * 4 + (x & 3)];
    uint16_t value;
    bool textured_semi = false;
    if (s->tex) {
        const uint16_t t = sw_source_texel(u, v, s->window, s->page_x, s->page_y, s->depth, &s->loads);
        // A texel of 0 is transparent. The load it may have caused is still counted.
        if (!t) return 0;
        if (s->raw) {
            value = t;
        } else {
            const int c8[3] = {r, g, b}, t5[3] = {t & 31, (t >> 5) & 31, (t >> 10) & 31};
            int out[3];
            for (int k = 0; k < 3; k++) {
                // A colour of 128 leaves the texel as it is: 128 * 31 >> 4 = 248, and 248 >> 3 =
                // 31. Brighter colours overshoot (255 gives 494), so the result is held to 255
                // before the cut to 5 bits.
                int c = (c8[k] * t5[k]) >> 4;
                c = s->dither ? clamp255(c + dofs) : (c > 255 ? 255 : c);
                out[k] = c >> 3;
            }
            value = (uint16_t)(out[0] | out[1] << 5 | out[2] << 10 | (t & 0x8000));
        }
        textured_semi = (t & 0x8000) != 0;
    } else {
        const int c8[3] = {r, g, b};
        int out[3];
        // The offset goes in before the cut, so it decides which 5-bit level a pixel takes: 7 + 3
        // gives 1, 7 - 4 gives 0.
        for (int k = 0; k < 3; k++) out[k] = (s->dither ? clamp255(c8[k] + dofs) : c8[k]) >> 3;
        value = (uint16_t)(out[0] | out[1] << 5 | out[2] << 10);
    }
    uint16_t* d = &g_sw.g_vram[addr];
    // The mask test reads the old pixel before blending. A rejected pixel returns 0, so it does
    // not mark its row dirty.
    if (g_sw.g_mask_check_bit && (*d & 0x8000)) return 0;
    // Untextured pixels all blend when blending is on; textured ones only where the texel has bit
    // 15, which is put back after the blend.
    if (g_sw.g_semi_trans_enabled && (!s->tex || textured_semi)) {
        const uint16_t keep = value & 0x8000;
        value = sw_blend(*d, value, g_sw.g_semi_trans_mode) | keep;
    }
    *d = g_sw.g_mask_set_bit ? (uint16_t)(value | 0x8000) : value;
    return 1;
}

// first is the wrapped, clipped VRAM column, while ux0 is the same pixel in unwrapped triangle
// coordinates. The gradients need the latter, because xr and yr are unwrapped too.
void source_triangle_span(SwSourceSpan* s, int r, int first, int count, int ux0) {
    bool wrote = false;
    int64_t acc[5];  // gradients at the span's first pixel, stepped by dx
    for (int k = 0; k < 5; k++) acc[k] = s->start[k] + (int64_t)(ux0 - s->xr) * s->dx[k] + (int64_t)(r - s->yr) * s->dy[k];
    for (int i = 0; i < count; i++) {
        int a[5];
        for (int k = 0; k < 5; k++) {
            // Values wrap in 8 bits instead of clamping: 256 becomes 0 and -1 becomes 255.
            a[k] = (int)((acc[k] >> 12) & 255);
            acc[k] += s->dx[k];
        }
        wrote |= source_put_pixel(s, first + i, r, r, a[0], a[1], a[2], a[3], a[4]) != 0;
    }
    if (wrote && g_gpu_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(r & 511);
}

// Exact integer ceiling of n / d for d > 0.
inline int64_t ceil_div(int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

}  // namespace

// Returns 0 only when refused; a triangle dropped for its size or lack of area still returns 1.
// The clip rectangle, mask and blend settings come from g_sw.
int sw_draw_source_triangle(const int* xs, const int* ys, const uint32_t* colours, int gouraud, int dither,
                            int interlace_skip, int skip_parity, const SwSourceTexture* tex, uint32_t* loads) {
    if (loads) *loads = 0;
    if (source_refuses()) return 0;
    SwSourceSpan s{};
    s.tex = tex;
    if (tex) {
        s.depth = ((tex->texpage >> 7) & 3) > 2 ? 2 : (tex->texpage >> 7) & 3;
        s.window = tex->window;
        s.page_x = tex->texpage & 15;
        s.page_y = (tex->texpage >> 4) & 1;
        s.raw = tex->raw;
        // Comes before the size test, so a dropped triangle still fills the CLUT cache and reports
        // its loads. Without clut_load the palette already cached is used.
        if (tex->clut_load) source_texture_palette(tex->clut, s.depth, &s.loads);
        s.dither = dither;
    } else {
        s.dither = gouraud && dither;
    }
    const int64_t A = (int64_t)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (int64_t)(ys[1] - ys[0]) * (xs[2] - xs[0]);
    // Picks the leftmost corner as origin of the gradients and of the row order. On equal x,
    // vertex 1 beats 0 and 2 beats 1, but 0 beats 2: x of 5, 9, 5 gives 0.
    int R = xs[1] <= xs[0] ? 1 : 0;
    if (xs[2] < xs[R] || (xs[2] == xs[R] && R == 1)) R = 2;
    const int minx = std::min({xs[0], xs[1], xs[2]}), maxx = std::max({xs[0], xs[1], xs[2]});
    const int miny = std::min({ys[0], ys[1], ys[2]}), maxy = std::max({ys[0], ys[1], ys[2]});
    // The test for zero area also protects the divisions by A below.
    if (maxx - minx > 1023 || maxy - miny > 511 || A == 0) {
        if (loads) *loads = s.loads;
        return 1;
    }
    for (int k = 0; k < 5; k++) {
        int a[3];
        for (int i = 0; i < 3; i++) {
            // A flat triangle takes its colour from corner R, so all three entries of colours must
            // be readable; its colour gradients come out as 0.
            if (k < 3) a[i] = (int)((colours[gouraud ? i : R] >> (8 * k)) & 255);
            else a[i] = tex ? (int)((tex->uv[i] >> (k == 3 ? 0 : 8)) & 255) : 0;
        }
        // A keeps its sign, so either winding gives the same gradient, truncated towards zero. For
        // (0,0), (4,0), (0,4) with reds 0, 10, 0, A is 16 and dx is 10240, or 2.5 levels; with the
        // half level added, x = 1 gives 3.
        s.dx[k] = (((int64_t)(ys[2] - ys[0]) * (a[1] - a[0]) - (int64_t)(ys[1] - ys[0]) * (a[2] - a[0])) * 4096) / A;
        s.dy[k] = (((int64_t)(xs[1] - xs[0]) * (a[2] - a[0]) - (int64_t)(xs[2] - xs[0]) * (a[1] - a[0])) * 4096) / A;
        s.start[k] = (int64_t)a[R] * 4096 + 2048;
    }
    s.xr = xs[R];
    s.yr = ys[R];
    int o[3] = {0, 1, 2};
    std::sort(o, o + 3, [&](int p, int q) { return ys[p] < ys[q]; });
    const int T = o[0], M = o[1], B = o[2];
    // First integer column at or right of the edge: from (0,0) to (3,2), row 1 gives 1.5 and so 2.
    // Spans exclude their right end, so triangles sharing an edge do not draw a pixel twice.
    auto edge_x = [&](int P, int Q, int r) {
        const int64_t dyq = ys[Q] - ys[P];
        return ceil_div((int64_t)(r - ys[P]) * (xs[Q] - xs[P]) + dyq * xs[P], dyq);
    };
    auto do_row = [&](int r) {
        const int e1 = (int)edge_x(T, B, r);
        // Picking the short edge by row keeps its height above zero: with a flat top no row lies
        // above M, and with a flat bottom no row reaches it.
        const int e2 = r < ys[M] ? (int)edge_x(T, M, r) : (int)edge_x(M, B, r);
        const int m = e1 < e2 ? e1 : e2, Mx = e1 < e2 ? e2 : e1;
        const int st = wrap11(m), en = st + (Mx - m);
        const int first = st > g_sw.g_clip_x1 ? st : g_sw.g_clip_x1;
        const int end = en < g_sw.g_clip_x2 + 1 ? en : g_sw.g_clip_x2 + 1;
        // The last argument undoes the wrap. A left edge at 2040 wraps to -8; clipped to column 0,
        // the span takes its gradients at 2048.
        if (first < end) source_triangle_span(&s, r, first, end - first, m + (first - st));
    };
    // Rows run down from the corner's row, then up from the one above it. Clipping and interlace
    // parity use the wrapped row, while do_row needs the unwrapped one for its edges. Leaving the
    // clip area in the walking direction ends the loop; rows before it are only skipped.
    for (int r = ys[R]; r < maxy; r++) {
        const int rr = wrap11(r);
        if (rr > g_sw.g_clip_y2) break;
        if (rr < g_sw.g_clip_y1 || (interlace_skip && (rr & 1) == skip_parity)) continue;
        do_row(r);
    }
    for (int r = ys[R] - 1; r >= miny; r--) {
        const int rr = wrap11(r);
        if (rr < g_sw.g_clip_y1) break;
        if (rr > g_sw.g_clip_y2 || (interlace_skip && (rr & 1) == skip_parity)) continue;
        do_row(r);
    }
    if (loads) *loads = s.loads;
    return 1;
}

// Dispatches on the top byte of the first word and returns 0 for an opcode it does not handle.
// Clipping uses the block's own rectangle; mask and blend settings still come from g_sw.
int sw_draw_source_block(const SwSourceBlock* b, uint32_t* loads) {
    if (loads) *loads = 0;
    if (source_refuses() || !b || !b->words) return 0;
    const uint32_t* w = b->words;
    const uint32_t op = w[0] >> 24;
    auto skip_row = [&](int y) { return b->interlace_skip && (y & 1) == b->skip_parity; };
    if (op >= 0x40 && op <= 0x5F) {
        const bool shaded = op >= 0x50;
        const uint32_t v0 = w[1], v1 = w[shaded ? 3 : 2];
        // The vertices in the words give only the line's extent; it starts at the block's x and y.
        const int sx0 = wrap11((int)(v0 & 0x7FF)), sy0 = wrap11((int)((v0 >> 16) & 0x7FF));
        const int sx1 = wrap11((int)(v1 & 0x7FF)), sy1 = wrap11((int)((v1 >> 16) & 0x7FF));
        int dx = sx1 - sx0, dy = sy1 - sy0;
        if (abs(dx) > 1023 || abs(dy) > 511) return 1;
        uint32_t cs = w[0] & 0xFFFFFF, ce = shaded ? w[2] & 0xFFFFFF : cs;
        int x = b->x, y = b->y;
        // The colours swap with the ends. A vertical line keeps its direction.
        if (dx < 0) {  // walk from the left end
            x += dx;
            y += dy;
            dx = -dx;
            dy = -dy;
            const uint32_t t = cs;
            cs = ce;
            ce = t;
        }
        const int n = std::max(abs(dx), abs(dy));
        SwSourceSpan s{};
        s.dither = (b->draw_mode >> 9) & 1;
        int64_t step[3] = {0, 0, 0};
        // A line of one point has n = 0: the division is skipped and the loop below still draws
        // that point.
        for (int k = 0; k < 3 && n; k++)
            step[k] = ((int64_t)((ce >> (8 * k)) & 255) - (int64_t)((cs >> (8 * k)) & 255)) * 4096 / n;
        // Point i: x + (2|dx| i + n - 1) / 2n, y +- (2|dy| i + n) / 2n, colour cs + (i step + 2048) >> 12.
        const int64_t den = n ? 2 * n : 1;
        // Exact halves stay back in x but move on in y. For dx 4 and dy 2, y goes 0, 1, 1, 2, 2;
        // for dx 2 and dy 4, x goes 0, 0, 1, 1, 2.
        SwStepDiv ox(2 * abs(dx), den, 0, n ? n - 1 : 0), oy(2 * abs(dy), den, 0, n);
        int64_t cacc[3] = {2048, 2048, 2048};
        for (int i = 0; i <= n; i++, ox.next(), oy.next()) {
            int c[3];
            for (int k = 0; k < 3; k++) {
                c[k] = (int)((((cs >> (8 * k)) & 255) + (cacc[k] >> 12)) & 255);
                cacc[k] += step[k];
            }
            const int px = n ? x + ox.value() : x;
            const int py = n ? y + (dy < 0 ? -1 : 1) * oy.value() : y;
            const int xx = wrap11(px), yy = wrap11(py);
            // Clipped points have already stepped the colour, and the loop header steps the
            // position, so the visible part does not shift.
            if (xx < b->clip_x1 || xx > b->clip_x2 || yy < b->clip_y1 || yy > b->clip_y2 || skip_row(yy)) continue;
            if (source_put_pixel(&s, xx, yy, yy, c[0], c[1], c[2], 0, 0) && g_gpu_vram_dirty.g_psx_vram_dirty_tracking)
                gpu_vram_dirty_mark_row_impl(yy & 511);
        }
        return 1;
    }
    if (op == 0x02) {
        const uint32_t c = w[0];
        const uint16_t v = (uint16_t)(((c >> 3) & 31) | ((c >> 11) & 31) << 5 | ((c >> 19) & 31) << 10);
        // Fills work in 16-column units: x 21 becomes 16 and width 17 becomes 32. A width or
        // height of 0 fills nothing. Clip rectangle and mask bits are not consulted.
        const int x = w[1] & 0x3F0, y = (int)(w[1] >> 16);
        const int width = ((w[2] & 1023) + 15) & ~15, height = (w[2] >> 16) & 511;
        for (int i = 0; i < height; i++) {
            const int row = (y + i) & 511;
            if (skip_row(row)) continue;
            const int head = width < 1024 - x ? width : 1024 - x;  // x is at most 1008: wraps once at most
            sw_fill16(g_sw.g_vram + row * 1024 + x, head, v);
            sw_fill16(g_sw.g_vram + row * 1024, width - head, v);
            if (g_gpu_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row);
        }
        return 1;
    }
    if (op >= 0x80 && op <= 0x9F) {
        const int sx = w[1] & 1023, sy = (w[1] >> 16) & 511, dx = w[2] & 1023, dy = (w[2] >> 16) & 511;
        int width = w[3] & 1023, height = (w[3] >> 16) & 511;
        // Unlike in a fill, a size of 0 means the full 1024 columns or 512 rows.
        if (!width) width = 1024;
        if (!height) height = 512;
        uint16_t chunk[128];
        for (int r = 0; r < height; r++) {
            const int srow = (sy + r) & 511, drow = (dy + r) & 511;
            for (int c0 = 0; c0 < width; c0 += 128) {
                const int n = width - c0 < 128 ? width - c0 : 128;
                // Each chunk is read whole before it is written, which shows when the areas
                // overlap: copying one column to the right, the second chunk already reads a pixel
                // the first one wrote.
                for (int k = 0; k < n; k++) chunk[k] = g_sw.g_vram[srow * 1024 + ((sx + c0 + k) & 1023)];
                for (int k = 0; k < n; k++) {
                    uint16_t* d = &g_sw.g_vram[drow * 1024 + ((dx + c0 + k) & 1023)];
                    if (g_sw.g_mask_check_bit && (*d & 0x8000)) continue;
                    *d = g_sw.g_mask_set_bit ? (uint16_t)(chunk[k] | 0x8000) : chunk[k];
                }
            }
            if (g_gpu_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(drow);
        }
        return 1;
    }
    if (op >= 0x60 && op <= 0x7F) {
        const bool textured = (op >> 2) & 1;
        int width, height;
        switch ((op >> 3) & 3) {
        case 0: {
            const uint32_t sz = w[textured ? 3 : 2];
            width = sz & 1023;
            height = (sz >> 16) & 511;
            break;
        }
        case 1: width = height = 1; break;
        case 2: width = height = 8; break;
        default: width = height = 16; break;
        }
        SwSourceTexture tex{};
        SwSourceSpan s{};
        int u0 = 0, v0 = 0;
        if (textured) {
            // A rectangle has no texpage word of its own, so page and depth come from the draw
            // mode. s.dither stays 0: rectangles are not dithered.
            tex.texpage = (uint16_t)(b->draw_mode & 511);
            tex.clut = (uint16_t)(w[2] >> 16);
            s.tex = &tex;
            s.depth = ((tex.texpage >> 7) & 3) > 2 ? 2 : (tex.texpage >> 7) & 3;
            s.window = b->window;
            s.page_x = tex.texpage & 15;
            s.page_y = (tex.texpage >> 4) & 1;
            s.raw = (w[0] >> 24) & 1;
            u0 = w[2] & 255;
            v0 = (w[2] >> 8) & 255;
            // Loaded before clipping, so a rectangle wholly outside the clip area still counts its
            // palette.
            source_texture_palette(tex.clut, s.depth, &s.loads);
        }
        const int r8 = w[0] & 255, g8 = (w[0] >> 8) & 255, b8 = (w[0] >> 16) & 255;
        const int x0 = std::max(b->clip_x1, b->x), x1 = std::min(b->clip_x2, b->x + width - 1);
        const int y0 = std::max(b->clip_y1, b->y), y1 = std::min(b->clip_y2, b->y + height - 1);
        const bool xflip = (b->draw_mode >> 12) & 1, yflip = (b->draw_mode >> 13) & 1;
        for (int row = y0; row <= y1 && width && height; row++) {
            if (skip_row(row)) continue;
            bool wrote = false;
            const int tv = (yflip ? v0 - (row - b->y) : v0 + (row - b->y)) & 255;
            for (int col = x0; col <= x1; col++) {
                // A flipped row starts at the odd texel of the pair and wraps in 8 bits: u0 = 8
                // reads 9, 8, 7 down to 0, then 255.
                const int tu = (xflip ? (u0 | 1) - (col - b->x) : u0 + (col - b->x)) & 255;
                wrote |= source_put_pixel(&s, col, row, row, r8, g8, b8, tu, tv) != 0;
            }
            if (wrote && g_gpu_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row & 511);
        }
        if (loads) *loads = s.loads;
        return 1;
    }
    return 0;
}
