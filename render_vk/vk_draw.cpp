// Vulkan primitive drawing: the GPU core's decoded triangles, rectangles and lines become vertices
// of the untextured batch (walked by the fragment stage as the software rasteriser walks them, so
// the words at 1x are its words) or of the textured batch (sampling the raw mirror, packed first
// when the page or CLUT was drawn since the last pack). Each records the area it may change.
#include <algorithm>
#include <cmath>

#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_prim_geom.h"
#include "render_vk/vk_internal.h"

namespace {

int semi_state(void) { return g_vds.semi_en ? g_vds.semi_mode : -1; }
void clear_one_shot(void) { g_vds.pc_valid = g_vds.pq_valid = 0; }

void grow_bbox(float x, float y) {
    if (!(std::ceil(x) >= std::floor(x)) || !(std::ceil(y) >= std::floor(y))) return;  // NaN
    g_vkb.geo_bbox.merge(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), static_cast<int>(std::ceil(x)),
                         static_cast<int>(std::ceil(y)));
}

VkGeoVertex* geo_next(void) { return static_cast<VkGeoVertex*>(g_vkt.vmap) + g_vkb.vbase + g_vkb.vcount; }

// One walked triangle: drawn over the triangle grown a little (gl_walk_reach), kept where the walk covers.
// c24: the corners' 24-bit colours of a triangle shaded as 8-bit planes (kind 3), or null.
void put_walked_triangle(const float* fx, const float* fy, const uint16_t* cs, const uint32_t* c24 = nullptr) {
    if (!vk_geo_room(3)) return;
    float gx[3], gy[3];
    gl_walk_grow_triangle(fx, fy, gl_walk_reach(fx, fy, g_vk.scale), gx, gy);
    VkGeoVertex* v = geo_next();
    const float m = static_cast<float>(g_vkb.geo_mask);
    for (int i = 0; i < 3; i++) {
        v[i] = c24 ? VkGeoVertex{gx[i], gy[i], static_cast<float>(g_vds.dither), 0, 0, m, fx[0], fy[0], fx[1], fy[1],
                                 fx[2], fy[2], static_cast<float>(c24[0]), static_cast<float>(c24[1]),
                                 static_cast<float>(c24[2]), 3.0f}
                   : VkGeoVertex{gx[i], gy[i], 0, 0, 0, m, fx[0], fy[0], fx[1], fy[1], fx[2], fy[2],
                                 static_cast<float>(cs[0]), static_cast<float>(cs[1]), static_cast<float>(cs[2]), 1.0f};
        grow_bbox(fx[i], fy[i]);
    }
    g_vkb.vcount += 3;
}

void geo_triangle(const int* xs, const int* ys, const uint16_t* cs, const uint32_t* c24 = nullptr) {
    vk_up_flush();
    flush_tex_batch();
    vk_geo_key(semi_state());
    float fx[3], fy[3];
    for (int i = 0; i < 3; i++) {
        fx[i] = g_vds.pc_valid ? g_vds.pc_x[i] : static_cast<float>(xs[i]);
        fy[i] = g_vds.pc_valid ? g_vds.pc_y[i] : static_cast<float>(ys[i]);
    }
    if (g_vk.ready) put_walked_triangle(fx, fy, cs, c24);
    clear_one_shot();
}

// c24: the end colours of a line shaded in 8 bits (kind 4), or null.
void geo_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, const uint32_t* c24 = nullptr) {
    vk_up_flush();
    flush_tex_batch();
    vk_geo_key(semi_state());
    if (!g_vk.ready || !vk_geo_room(6)) return;
    const float X0 = static_cast<float>(x0), Y0 = static_cast<float>(y0), X1 = static_cast<float>(x1),
                Y1 = static_cast<float>(y1);
    float px[4], py[4];
    gl_walk_line_band(X0, Y0, X1, Y1, px, py);
    VkGeoVertex* v = geo_next();
    const float m = static_cast<float>(g_vkb.geo_mask);
    const int order[6] = {0, 1, 2, 1, 2, 3};
    for (int i = 0; i < 6; i++)
        v[i] = c24 ? VkGeoVertex{px[order[i]], py[order[i]], static_cast<float>(g_vds.dither), 0, 0, m, X0, Y0, X1, Y1, X1,
                                 Y1, static_cast<float>(c24[0]), static_cast<float>(c24[1]), static_cast<float>(c24[1]),
                                 4.0f}
                   : VkGeoVertex{px[order[i]], py[order[i]], 0, 0, 0, m, X0, Y0, X1, Y1, X1, Y1,
                                 static_cast<float>(c0), static_cast<float>(c1), static_cast<float>(c1), 2.0f};
    grow_bbox(X0, Y0);
    grow_bbox(X1, Y1);
    g_vkb.vcount += 6;
}

// Whether the inclusive rectangle (x1, y1)-(x2, y2) meets the pack-dirty one.
bool dirty_meets(int x1, int y1, int x2, int y2) {
    const VkBox& d = g_vkb.pack_dirty;
    return d.valid && d.x1 <= x2 && d.x2 >= x1 && d.y1 <= y2 && d.y2 >= y1;
}

// One textured triangle into the textured batch; limits null: computed from the vertices.
// Above 1x a triangle the walk would take at 1x carries, in place of its corners' texture
// coordinates, the console's planes through them (gradients truncated to 11 fraction bits, from the
// core corner, sw_tex_plane), less the step to the point the device samples (1/64 of a VRAM pixel
// on in x and y) and plus half a plane step: interpolated, they floor at the sample the read-back
// takes (the top-left one of each VRAM pixel) to the 1x texel, so VRAM keeps the 1x words, and
// elsewhere step as finely as the scale allows.
void console_plane_corners(const int* xs, const int* ys, const int* us, const int* vs, float* tu, float* tv) {
    int32_t n[4], d = 0;
    int core = 0;
    if (!sw_tex_plane(xs, ys, us, vs, n, &d, &core)) return;
    int64_t g[4];
    for (int k = 0; k < 4; k++) {
        const int64_t m = (static_cast<int64_t>(n[k] < 0 ? -n[k] : n[k]) << 11) / d;
        g[k] = n[k] < 0 ? -m : m;
    }
    for (int i = 0; i < 3; i++) {
        const int64_t rx = xs[i] - xs[core], ry = ys[i] - ys[core];
        const double su = static_cast<double>(g[0] * rx + g[1] * ry) - static_cast<double>(g[0] + g[1]) / 64.0 + 0.5;
        const double sv = static_cast<double>(g[2] * rx + g[3] * ry) - static_cast<double>(g[2] + g[3]) / 64.0 + 0.5;
        tu[i] = static_cast<float>(us[core] + su / 2048.0);
        tv[i] = static_cast<float>(vs[core] + sv / 2048.0);
    }
}

void textured_triangle(int* xs, int* ys, int* us, int* vs, const float* rgb, int texpage, int clut_x, int clut_y,
                       int raw, int semi, const int* limits) {
    // The texel bounds: the software rasteriser's, which keeps the filter inside them; nearest
    // sampling reads the interpolated texels as they are.
    int lim[4] = {0, 0, 255, 255};
    if (limits) {
        std::copy(limits, limits + 4, lim);
    } else if (g_vds.texfilter) {
        sw_tri_uv_limits(xs, ys, us, vs);
        sw_uv_limits(lim);
    }
    const int page_x = (texpage & 15) * 64, page_y = (texpage & 16) ? 256 : 0;
    int mode = (texpage >> 7) & 3;
    if (mode == 3) mode = 2;
    flush_geometry();
    vk_up_flush();
    // The raw mirror must hold everything drawn into the page or palette about to be sampled.
    if (g_vkb.pack_dirty.valid) {
        const int last = page_x + (mode == 0 ? 63 : mode == 1 ? 127 : 255);
        bool hit = dirty_meets(page_x, page_y, last, page_y + 255);
        if (!hit && mode < 2) hit = dirty_meets(clut_x, clut_y, clut_x + (mode == 0 ? 15 : 255), clut_y);
        if (hit) {
            flush_tex_batch();
            vk_pack_flush();
        }
    }
    VkBatchState& b = g_vkb;
    const int* tw = g_vds.tw;
    if (b.tcount && !(semi < 0 && b.tb_semi < 0 && b.tb_mask == g_vds.mask_set && b.tb_check == g_vds.mask_check &&
                      b.tb_filter == g_vds.texfilter && std::equal(tw, tw + 4, b.tb_twin)))
        flush_tex_batch();
    if (!vk_tex_room(3)) return;
    if (!b.tcount) {
        b.tb_semi = semi;
        std::copy(tw, tw + 4, b.tb_twin);
        b.tb_mask = g_vds.mask_set;
        b.tb_check = g_vds.mask_check;
        b.tb_filter = g_vds.texfilter;
        b.tb_parts = 0;
    }
    // At 1x an affine, unfiltered triangle is walked as the rasteriser walks it: drawn over the
    // triangle grown a little, each pixel's texel and colour from the walk (rectangles step
    // their texels one a pixel, which the plane gives exactly).
    // Equal perspective weights are no perspective at all.
    const bool affine = !g_vds.pq_valid || (g_vds.pq[0] == g_vds.pq[1] && g_vds.pq[1] == g_vds.pq[2]);
    const bool walk = g_vk.scale == 1 && !limits && !g_vds.pc_valid && affine && !g_vds.texfilter;
    // Bit 1 beside the raw flag: a modulated triangle (never a rectangle) dithers on the draw mode's bit.
    const int raw_dither = raw | (!limits && !raw && g_vds.dither ? 2 : 0);
    float px[3], py[3], wk[3];
    for (int i = 0; i < 3; i++) {
        px[i] = g_vds.pc_valid ? g_vds.pc_x[i] : static_cast<float>(xs[i]);
        py[i] = g_vds.pc_valid ? g_vds.pc_y[i] : static_cast<float>(ys[i]);
        int k8[3];  // 24 bits: exact in a float
        for (int c = 0; c < 3; c++) k8[c] = static_cast<int>(rgb[3 * i + c] * 255.0f + 0.5f);
        wk[i] = static_cast<float>(k8[0] | k8[1] << 8 | k8[2] << 16);
    }
    // The walk takes equal corner colours as they are, which is what stepping between them gives.
    b.tb_parts |= (walk ? VK_TEX_WALK : 0) | (walk && !raw && (wk[0] != wk[1] || wk[1] != wk[2]) ? VK_TEX_SHADE : 0) |
                  (raw_dither & 2 ? VK_TEX_DITHER : 0);
    float tu[3], tv[3];
    for (int i = 0; i < 3; i++) tu[i] = static_cast<float>(us[i]), tv[i] = static_cast<float>(vs[i]);
    if (!walk && g_vk.scale > 1 && !limits && !g_vds.pc_valid && affine && !g_vds.texfilter)
        console_plane_corners(xs, ys, us, vs, tu, tv);
    if (walk) {
        const float cx[3] = {px[0], px[1], px[2]}, cy[3] = {py[0], py[1], py[2]};
        gl_walk_grow_triangle(cx, cy, gl_walk_reach(cx, cy, 1), px, py);
    }
    VkTexVertex* v = static_cast<VkTexVertex*>(g_vkt.tmap) + b.tbase + b.tcount;
    for (int i = 0; i < 3; i++)
        v[i] = VkTexVertex{px[i],
                           py[i],
                           tu[i],
                           tv[i],
                           rgb[3 * i],
                           rgb[3 * i + 1],
                           rgb[3 * i + 2],
                           1.0f,
                           static_cast<float>(page_x),
                           static_cast<float>(page_y),
                           static_cast<float>(clut_x),
                           static_cast<float>(clut_y),
                           static_cast<float>(mode),
                           static_cast<float>(raw_dither),
                           static_cast<float>(lim[0]),
                           static_cast<float>(lim[1]),
                           static_cast<float>(lim[2]),
                           static_cast<float>(lim[3]),
                           g_vds.pq_valid ? g_vds.pq[i] : 0.0f,
                           static_cast<float>(xs[0]),
                           static_cast<float>(ys[0]),
                           static_cast<float>(xs[1]),
                           static_cast<float>(ys[1]),
                           static_cast<float>(xs[2]),
                           static_cast<float>(ys[2]),
                           static_cast<float>(us[0]),
                           static_cast<float>(vs[0]),
                           static_cast<float>(us[1]),
                           static_cast<float>(vs[1]),
                           static_cast<float>(us[2]),
                           static_cast<float>(vs[2]),
                           wk[0],
                           wk[1],
                           wk[2],
                           walk ? 1.0f : 0.0f};
    b.tcount += 3;
    const int grow = g_vds.pc_valid ? 1 : 0;
    const int x1 = std::max(std::min({xs[0], xs[1], xs[2]}), g_vds.da_x1);
    const int y1 = std::max(std::min({ys[0], ys[1], ys[2]}), g_vds.da_y1);
    const int x2 = std::min(std::max({xs[0], xs[1], xs[2]}) + grow, g_vds.da_x2);
    const int y2 = std::min(std::max({ys[0], ys[1], ys[2]}) + grow, g_vds.da_y2);
    if (x1 <= x2 && y1 <= y2) vk_mark_pack_dirty(x1, y1, x2, y2);
    b.gpu_dirty = 1;
}

void textured_rect(int x, int y, int w, int h, int ul, int vt, int ur, int vb, int clut_x, int clut_y, int texpage) {
    if (w <= 0 || h <= 0) return;
    if (!g_vk.ready) return;
    const float m[3] = {g_vds.mod_r / 255.0f, g_vds.mod_g / 255.0f, g_vds.mod_b / 255.0f};
    const float rgb[9] = {m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]};
    int lim[4] = {0, 0, 255, 255};
    if (g_vds.texfilter) {
        sw_rect_uv_limits(ul, ur, vt, vb);
        sw_uv_limits(lim);
    }
    const int semi = semi_state();
    gl_rect_corners(ul, ur, &ul, &ur);
    gl_rect_corners(vt, vb, &vt, &vb);
    int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h}, ua[3] = {ul, ur, ul}, va[3] = {vt, vt, vb};
    textured_triangle(xa, ya, ua, va, rgb, texpage, clut_x, clut_y, g_vds.mod_raw, semi, lim);
    if (!g_vk.ready) return;
    int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h}, ub[3] = {ur, ul, ur}, vb3[3] = {vt, vb, vb};
    textured_triangle(xb, yb, ub, vb3, rgb, texpage, clut_x, clut_y, g_vds.mod_raw, semi, lim);
}

}  // namespace

void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c, c, c};
    geo_triangle(xs, ys, cs);
}

// On the dither bit the 24-bit shading, as the software rasteriser shades it.
void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    const uint32_t c24[3] = {gr_rgb24(c0), gr_rgb24(c1), gr_rgb24(c2)};
    geo_triangle(xs, ys, cs, g_vds.dither ? c24 : nullptr);
}

void vkb_draw_gouraud_triangle24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {gr_rgb15(c0), gr_rgb15(c1), gr_rgb15(c2)};
    const uint32_t c24[3] = {c0, c1, c2};
    geo_triangle(xs, ys, cs, c24);
}

void vkb_set_dither(int enable) { g_vds.dither = enable ? 1 : 0; }

void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, int clut_x, int clut_y, int texpage) {
    if (g_vk.ready) {
        int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const float m[3] = {g_vds.mod_r / 255.0f, g_vds.mod_g / 255.0f, g_vds.mod_b / 255.0f};
        const float rgb[9] = {m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]};
        textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, g_vds.mod_raw, semi_state(), nullptr);
    }
    clear_one_shot();
}

void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                       int texpage, int raw) {
    if (g_vk.ready) {
        int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        float rgb[9];
        const uint32_t cs[3] = {c0, c1, c2};
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) rgb[3 * i + k] = static_cast<float>((cs[i] >> (8 * k)) & 255u) / 255.0f;
        textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, semi_state(), nullptr);
    }
    clear_one_shot();
}

void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    const int x2 = x + w, y2 = y + h;
    bool unmirrored = false;
    if (g_vkw.cur >= 0) {
        // A rectangle over the whole 4:3 centre of the side surface (a backdrop) stays out of it.
        const int inner = g_vkw.w - 2 * g_vkw.offset;
        if (x <= g_vkw.cur_base && inner > 0 && x2 - g_vkw.cur_base >= inner) {
            vk_flush_batches();
            unmirrored = true;
        }
    }
    vk_up_flush();
    flush_tex_batch();
    vk_geo_key(semi_state());
    if (unmirrored) g_vkb.geo_mirror_suppress = 1;
    if (!g_vk.ready) return;
    const uint16_t cs[3] = {c, c, c};
    const float ax[3] = {float(x), float(x2), float(x2)}, ay[3] = {float(y), float(y), float(y2)};
    const float bx[3] = {float(x), float(x2), float(x)}, by[3] = {float(y), float(y2), float(y2)};
    put_walked_triangle(ax, ay, cs);
    if (g_vk.ready) put_walked_triangle(bx, by, cs);
}

void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
}

void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                   int texpage) {
    textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) { geo_line(x0, y0, c, x1, y1, c); }

void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    geo_line(x0, y0, c0, x1, y1, c1);
}

void vkb_draw_shaded_line24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    const uint32_t c24[2] = {c0, c1};
    geo_line(x0, y0, gr_rgb15(c0), x1, y1, gr_rgb15(c1), c24);
}
