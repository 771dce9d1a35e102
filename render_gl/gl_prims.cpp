// OpenGL renderer primitives: the draw-slot entry rule and the untextured and textured primitives
// the backend slots (gl_backend_slots.cpp) issue into the batches (gl_batch.cpp).

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "gpu/gpu.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "mods/mod_texture_banks.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_prim_geom.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_seam.h"
#include "render_gl/gl_texbank.h"
#include "render_gl/gl_renderer_internal.h"

namespace gl_rdr {

// ---- draw-slot entry rule ----

// The parity of the primitive being drawn: the recorded one on the render thread, where the GPU
// core's answer may already be a later primitive's.
int row_skip_now() { return rt_on_render_thread() ? g_gl.row_skip : (int)gpu_raster_skipped_row(); }

// The software rasteriser draws too while the GL pipeline is down or in dual-raster mode.
// A generated frame's replay draws the GL side only: the console's words stay the real frame's.
bool sw_draws() { return !g_gl.raster_ok || (gl_sw_authority() && !g_fg.drawing); }

int semi_value() { return g_gl.semi_en ? g_gl.semi_mode : -1; }

// The VRAM pixels a primitive with these vertices may cover (inclusive, for the blend groups).
GlRect float_box(const float* x, const float* y, int n) {
    GlRect r;
    for (int i = 0; i < n; i++)
        r.grow((int)std::floor(x[i]), (int)std::floor(y[i]), (int)std::ceil(x[i]), (int)std::ceil(y[i]));
    return r;
}

inline float c5(uint16_t c, int shift) { return (float)(((c >> shift) & 31) * 8) / 255.0f; }

// The next triangle's sub-pixel vertices (16.16 VRAM pixels), set or cleared by the GPU core
// before every triangle and forgotten by the triangle that follows.
PreciseTri s_precise;

// A 16.16 position on the scaled grid, rounded to nearest as the software rasteriser's scaled
// targets round it, back in VRAM pixels.
float on_grid(int32_t v16, int s) {
    const int64_t p = (int64_t)s * v16;
    const int64_t n = p >= 0 ? (p + 32768) >> 16 : -((32768 - p) >> 16);
    return (float)n / (float)s;
}

// Takes the precise vertices for the triangle being drawn: false (integer vertices) when there are
// none or at 1x, where the scaled surface is the console's VRAM and must keep its words.
bool take_precise(float* fx, float* fy) {
    PreciseTri& p = s_precise;
    // The window mode's tiles take the corners at their own scale.
    const int scale = gl_hiw_scale();
    const bool use = p.valid && scale > 1;
    p.valid = 0;
    if (!use) return false;
    g_gl.pgxp_seen = 1;
    if (!gl_sw_authority()) {
        ensure_cpu();  // what only the GL side drew, before the software side takes over
        __atomic_store_n(&g_gl.pgxp_exact, 1, __ATOMIC_RELAXED);
    }
    for (int i = 0; i < 3; i++) {
        fx[i] = on_grid(p.x16[i], scale);
        fy[i] = on_grid(p.y16[i], scale);
    }
    return true;
}

// The triangle's vertices as floats: the precise ones when given, else the integer ones.
void tri_vertices(const int* xs, const int* ys, const float* px, const float* py, float* fx, float* fy) {
    for (int i = 0; i < 3; i++) {
        fx[i] = px ? px[i] : (float)xs[i];
        fy[i] = py ? py[i] : (float)ys[i];
    }
}

// Precise vertices may lie beyond the integer ones by a pixel: the drawn box covers both.
void note_drawn_tri(const int* xs, const int* ys, const float* fx = nullptr, const float* fy = nullptr) {
    int x1 = std::min({xs[0], xs[1], xs[2]}), x2 = std::max({xs[0], xs[1], xs[2]});
    int y1 = std::min({ys[0], ys[1], ys[2]}), y2 = std::max({ys[0], ys[1], ys[2]});
    if (fx && fy) {
        x1 = std::min(x1, (int)std::floor(std::min({fx[0], fx[1], fx[2]})));
        x2 = std::max(x2, (int)std::ceil(std::max({fx[0], fx[1], fx[2]})));
        y1 = std::min(y1, (int)std::floor(std::min({fy[0], fy[1], fy[2]})));
        y2 = std::max(y2, (int)std::ceil(std::max({fy[0], fy[1], fy[2]})));
    }
    gl_mark_drawn(x1, y1, x2, y2);
}

// ---- untextured primitives ----

// A depth-tested triangle's seam expansion: fx, fy move out and its depths, and either its
// texture coordinates and float colours (stride floats apart) or its 15-bit colours (into
// cs_out), follow the moved corners. False when it was left as it is.
bool seam_grow(float* fx, float* fy, GlTriHints* h, float* uv, float* rgb, int stride, const uint16_t* cs,
               uint16_t* cs_out) {
    const float width = pgxp_seam_width();
    GlSeamBary b;
    if (width <= 0 || !gl_seam_expand(fx, fy, width, &b)) return false;
    // Perspective colour blends the corners' colours by 1/depth, as it is drawn.
    const float inv_z[3] = {1.0f / h->z[0], 1.0f / h->z[1], 1.0f / h->z[2]};
    gl_seam_sz(b, h->z);
    const bool persp = h->q[0] > 0 && h->q[1] > 0 && h->q[2] > 0;
    if (uv) gl_seam_attr(b, uv, stride, persp ? h->q : nullptr);
    if (rgb) gl_seam_attr(b, rgb, 3, persp ? h->q : nullptr);
    if (cs && cs_out) {
        float k[9];
        for (int i = 0; i < 3; i++)
            for (int c = 0; c < 3; c++) k[3 * i + c] = (float)((cs[i] >> (5 * c)) & 31);
        gl_seam_attr(b, k, 3, h->cp ? inv_z : nullptr);
        for (int i = 0; i < 3; i++) {
            cs_out[i] = cs[i] & 0x8000;
            for (int c = 0; c < 3; c++)
                cs_out[i] |= (uint16_t)(std::clamp((int)std::lround(k[3 * i + c]), 0, 31) << (5 * c));
        }
    }
    if (persp) {  // the weights at the moved corners: 1/w blends linearly like the depth's 1/z
        float q[3] = {h->q[0], h->q[1], h->q[2]};
        for (int i = 0; i < 3; i++) {
            float v = 0;
            for (int j = 0; j < 3; j++) v += b.w[i][j] * q[j];
            h->q[i] = std::max(v, 1e-6f);
        }
    }
    return true;
}

// The colour form an untextured primitive of n corners needs: that of its colours, unless every
// corner has one colour, which both builds give alike (a 24-bit one dithered only when it lies on
// whole 5-bit steps, as the 5-bit build dithers the steps).
int prim_form(const uint16_t* cs, const uint32_t* c24, int n, bool dithered) {
    bool one = true;
    for (int i = 1; i < n; i++) one = one && (c24 ? c24[i] == c24[0] : (cs[i] & 0x7FFF) == (cs[0] & 0x7FFF));
    if (!c24) return one ? kGlGeoEither : kGlGeoNarrow;
    return one && (!dithered || (c24[0] & 0x070707) == 0) ? kGlGeoEither : kGlGeoWide;
}

// A one-colour primitive's corner colour in the other form (as the vertex carries it).
uint32_t wide_of(float k555) {
    const uint32_t k = (uint32_t)k555;
    return (k & 31) << 3 | ((k >> 5) & 31) << 11 | ((k >> 10) & 31) << 19;
}
uint32_t narrow_of(float k888) {
    const uint32_t k = (uint32_t)k888;
    return ((k >> 3) & 31) | ((k >> 11) & 31) << 5 | ((k >> 19) & 31) << 10;
}

// A primitive of `form` draws the open untextured batch first when that is of the other form.
void part_form(int form) {
    const GlState& g = g_gl;
    if (form != kGlGeoEither && g.fb_n && g.fb_form != kGlGeoEither && g.fb_form != form)
        gl_flush_flat(GL_FLUSH_COLOUR_FORM);
}
// The batch takes the primitive, after every flush its joining may cause: a batch of one-colour
// primitives so far (written in the 24-bit form) turns to the 5-bit form when such a primitive
// comes, its corners rewritten. Returns the form the primitive's corners are written in.
int take_form(int form) {
    GlState& g = g_gl;
    if (form == kGlGeoEither) return g.fb_form == kGlGeoNarrow ? kGlGeoNarrow : kGlGeoWide;
    if (g.fb_form == kGlGeoEither && form == kGlGeoNarrow) {
        for (int i = 0; i < g.fb_n; i++) {
            GlGeoV& v = g_gl_fb[i];
            if (v.exact != 3.0f && v.exact != 4.0f) continue;
            v.k0 = (float)narrow_of(v.k0);
            v.k1 = (float)narrow_of(v.k1);
            v.k2 = (float)narrow_of(v.k2);
            v.exact -= 2.0f;
        }
    }
    g.fb_form = form;
    return form;
}

// px, py: the precise vertices (VRAM pixels on the scaled grid) or null for the integer ones.
// c24: the corners' 24-bit colours of a Gouraud triangle shaded as 8-bit planes, or null.
void geo_triangle(const int* xs, const int* ys, const uint16_t* cs, int semi, const float* px,
                  const float* py, const uint32_t* c24) {
    GlState& g = g_gl;
    if (g.tb_n) gl_flush_tex(GL_FLUSH_UNTEXTURED_AFTER_TEXTURED);
    float fx[3], fy[3], gx[3], gy[3], gz[3];
    tri_vertices(xs, ys, px, py, fx, fy);
    GlTriHints hints = gl_depth_take(semi, px != nullptr, 'G', fx, fy);
    uint16_t cseam[3];
    if (hints.mode && seam_grow(fx, fy, &hints, nullptr, nullptr, 0, cs, cseam)) {
        cs = cseam;
        px = fx, py = fy;
    }
    if (!g.wide_only) {  // a wide-only triangle changes nothing of VRAM
        note_drawn_tri(xs, ys, px, py);
        g.scene_prims++;
    }
    const int skip = gl_row_skip();
    const int b3d = g_gl_bloom_mark && hints.p3d;
    if (g.fb_n && (g.fb_mode != GL_TRIANGLES || g.fb_semi != semi || g.fb_mask != g.mask_set || g.fb_skip != skip ||
                   g.fb_b3d != b3d || gl_depth_batch_differs(1, hints.mode, g.fb_n, fx, fy)))
        gl_flush_flat(GL_FLUSH_TRIANGLE_STATE);
    if (g.fb_n > kGlBatchVerts - 3) gl_flush_flat(GL_FLUSH_TRIANGLE_FULL);
    const int d = g_gl_set.dither_mode && g.dither_bit && g.prim_shaded;
    const int form = prim_form(cs, c24, 3, d != 0);
    part_form(form);
    gl_blend_join(g.fb_blended, semi, float_box(fx, fy, 3), gl_flush_flat, GL_FLUSH_BLEND_OVERLAP_FLAT);
    if (hints.mode) depth_before_tri(hints);
    g.fb_skip = skip;
    g.fb_mode = GL_TRIANGLES;
    g.fb_semi = semi;
    g.fb_mask = g.mask_set;
    g.fb_b3d = b3d;
    gl_depth_batch_join(1, hints.mode, g.fb_n, fx, fy);
    const bool wide = take_form(form) == kGlGeoWide;
    const float a = (float)(g.mask_set + 262144 * d);
    gl_walk_grow_triangle(fx, fy, gl_walk_reach(fx, fy, g.hr_scale), gx, gy);
    const bool carries = hints.mode || hints.cp;
    if (carries) gl_depth_grown(fx, fy, gx, gy, hints.z, gz);
    for (int i = 0; i < 3; i++) {
        GlGeoV& v = g_gl_fb[g.fb_n++];
        v = GlGeoV{gx[i], gy[i], c5(cs[i], 0), c5(cs[i], 5), c5(cs[i], 10),
                   carries ? gl_depth_geo_alpha(g.mask_set, d, hints.cp, gz[i]) : a,
                   fx[0], fy[0], fx[1], fy[1], fx[2], fy[2],
                   0.0f, 0.0f, 0.0f, wide ? 3.0f : 1.0f};
        float* k = &v.k0;
        for (int j = 0; j < 3; j++) k[j] = (float)(!wide ? cs[j] : c24 ? c24[j] : wide_of((float)cs[j]));
    }
}

// A line one native pixel thick as two triangles, both end points included.
void line_to_quad(const GlGeoV* l, GlGeoV* out, float back) {
    const float X0 = l[0].x + 0.5f, Y0 = l[0].y + 0.5f, X1 = l[1].x + 0.5f, Y1 = l[1].y + 0.5f;
    const float dx = X1 - X0, dy = Y1 - Y0;
    float ox, oy, hx, hy;
    if (std::abs(dx) >= std::abs(dy)) {
        ox = dx > 0 ? 0.5f : (dx < 0 ? -0.5f : 0.5f);
        oy = dx != 0 ? ox * dy / dx : 0.0f;
        hx = 0.0f;
        hy = 0.5f;
    } else {
        oy = dy >= 0 ? 0.5f : -0.5f;
        ox = dx * oy / dy;
        hx = 0.5f;
        hy = 0.0f;
    }
    const float p0x = X0 - ox, p0y = Y0 - oy, p1x = X1 + ox, p1y = Y1 + oy;
    GlGeoV A = l[0], B = l[1], C = l[0], D = l[1];
    A.x = p0x - hx; A.y = p0y - hy;
    B.x = p1x - hx; B.y = p1y - hy;
    C.x = p0x + hx; C.y = p0y + hy;
    D.x = p1x + hx; D.y = p1y + hy;
    // The draw programs add the sample shift; the quad is already in pixel-edge coordinates.
    for (GlGeoV* v : {&A, &B, &C, &D}) {
        v->x -= back;
        v->y -= back;
    }
    out[0] = A; out[1] = B; out[2] = C;
    out[3] = B; out[4] = C; out[5] = D;
}

// At 1x a line is walked per fragment as the software rasteriser steps it (the untextured
// program's line walk): its quad is a band one pixel either side of the segment between the end
// points and one pixel longer at each end, which holds every pixel the walk passes.
// c24: the end colours as 0xBBGGRR (the 24-bit line, walked in 8 bits), or null; wide: the batch's
// form is the 24-bit one (c0, c1 then widened when c24 is null).
void line_walk_band(const GlGeoV* l, uint16_t c0, uint16_t c1, const uint32_t* c24, bool wide, GlGeoV* out) {
    GlGeoV v[4] = {l[0], l[1], l[0], l[1]};
    float px[4], py[4];
    gl_walk_line_band(l[0].x, l[0].y, l[1].x, l[1].y, px, py, 1.0f);
    for (int i = 0; i < 4; i++) {
        v[i].x = px[i];
        v[i].y = py[i];
        v[i].t0x = l[0].x;
        v[i].t0y = l[0].y;
        v[i].t1x = l[1].x;
        v[i].t1y = l[1].y;
        v[i].k0 = (float)(!wide ? c0 : c24 ? c24[0] : wide_of((float)c0));
        v[i].k1 = (float)(!wide ? c1 : c24 ? c24[1] : wide_of((float)c1));
        v[i].exact = wide ? 4.0f : 2.0f;
    }
    out[0] = v[0]; out[1] = v[1]; out[2] = v[2];
    out[3] = v[1]; out[4] = v[2]; out[5] = v[3];
}

void geo_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int semi, const uint32_t* c24) {
    GlState& g = g_gl;
    if (g.tb_n) gl_flush_tex(GL_FLUSH_UNTEXTURED_AFTER_TEXTURED);
    // One pixel more right and down: the line's quad may reach past its end point.
    gl_mark_drawn(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
    g.scene_prims++;
    const int d = g_gl_set.dither_mode && g.dither_bit && g.prim_shaded;
    const float a = (float)(g.mask_set + 262144 * d);
    GlGeoV l[2] = {};
    l[0].x = (float)x0;
    l[0].y = (float)y0;
    l[1].x = (float)x1;
    l[1].y = (float)y1;
    for (int i = 0; i < 2; i++) {
        const uint16_t c = i ? c1 : c0;
        l[i].r = c5(c, 0);
        l[i].g = c5(c, 5);
        l[i].b = c5(c, 10);
        l[i].a = a;
    }
    // Lines batch as quads at every scale: one GL line per console line costs a draw call each.
    const int skip = gl_row_skip();
    if (g.fb_n && (g.fb_mode != GL_TRIANGLES || g.fb_semi != semi || g.fb_mask != g.mask_set || g.fb_skip != skip ||
                   g.fb_b3d))
        gl_flush_flat(GL_FLUSH_LINE_STATE);
    if (g.fb_n > kGlBatchVerts - 6) gl_flush_flat(GL_FLUSH_LINE_FULL);
    // Above 1x a line is a quad GL colours, alike in both builds.
    const uint16_t cs[2] = {c0, c1};
    const int form = g.hr_scale == 1 ? prim_form(cs, c24, 2, d != 0) : kGlGeoEither;
    part_form(form);
    const GlRect box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), 1};
    gl_blend_join(g.fb_blended, semi, box, gl_flush_flat, GL_FLUSH_BLEND_OVERLAP_FLAT);
    g.fb_skip = skip;
    g.fb_mode = GL_TRIANGLES;
    g.fb_semi = semi;
    g.fb_mask = g.mask_set;
    g.fb_b3d = 0;
    const bool wide = take_form(form) == kGlGeoWide;
    if (g.hr_scale == 1) line_walk_band(l, c0, c1, c24, wide, &g_gl_fb[g.fb_n]);
    else line_to_quad(l, &g_gl_fb[g.fb_n], g.shift);
    // The 1x surface of the window mode walks the line; the tiles take its quad at their scale.
    if (gl_hiw_on()) {
        line_to_quad(l, &s_hiw_quads[s_hiw_lines], 0.5f / (float)gl_hiw_scale() - 0.015625f);
        s_hiw_line_at[s_hiw_lines / 6] = g.fb_n;
        s_hiw_lines += 6;
    }
    g.fb_n += 6;
}

// ---- textured primitives ----


// Texel bounds of one axis and the one-texel shift for a coordinate that follows one screen axis.
void axis_bounds(const int* xs, const int* ys, int* c, int* lo, int* hi) {
    const long D = (long)(ys[2] - ys[0]) * (xs[1] - xs[0]) - (long)(xs[2] - xs[0]) * (ys[1] - ys[0]);
    int cmin = std::min({c[0], c[1], c[2]}), cmax = std::max({c[0], c[1], c[2]});
    int s = 0;
    if (D != 0) {
        const long A = (long)c[0] * (ys[1] - ys[2]) + (long)c[1] * (ys[2] - ys[0]) + (long)c[2] * (ys[0] - ys[1]);
        const long B = (long)c[0] * (xs[2] - xs[1]) + (long)c[1] * (xs[0] - xs[2]) + (long)c[2] * (xs[1] - xs[0]);
        const long gv = (B == 0 && A != 0) ? A : ((A == 0 && B != 0) ? B : 0);
        const long gd = gv * D;
        s = gd > 0 ? 1 : (gd < 0 ? -1 : 0);
        if (s > 0 && cmin < cmax) cmax--;
        if (s < 0 && cmin < cmax) cmin++;
    }
    if ((cmin >> 8) == (cmax >> 8)) {
        *lo = cmin & 255;
        *hi = cmax & 255;
    } else {
        *lo = 0;
        *hi = 255;
    }
    if (s < 0)
        for (int i = 0; i < 3; i++) c[i]++;
}

// Packs the surface into the 16-bit texture first when the page or palette about to be sampled
// was drawn since the last pack.
// A page_x of -1: the texels come from a bank, only the palette is VRAM's.
void sampling_hazard(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    GlState& g = g_gl;
    if (!g.pack_dirty.valid) return;
    const int pw = depth == 0 ? 64 : (depth == 1 ? 128 : 256);
    bool hit = page_x >= 0 && g.pack_dirty.meets(page_x, page_y, std::min(1023, page_x + pw - 1), page_y + 255);
    if (depth < 2) hit = hit || g.pack_dirty.meets(clut_x, clut_y, clut_x + (depth == 0 ? 15 : 255), clut_y);
    if (!hit) return;
    gl_flush_all(GL_FLUSH_SAMPLING_HAZARD);
    pack_flush();
}

// GL samples a textured triangle 1/64 of a VRAM pixel right of and below the walk's points (the
// program's sample shift): a grown triangle reaches that much further.
constexpr float kTexSampleBias = 1.0f / 64.0f;

// The weights of the corners x, y in each point gx, gy (b.w[i] for point i), as the seam code
// carries attributes.
void tri_weights(const float* x, const float* y, const float* gx, const float* gy, GlSeamBary* b) {
    const float A = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    for (int i = 0; i < 3; i++) {
        const float w0 = ((x[1] - gx[i]) * (y[2] - gy[i]) - (y[1] - gy[i]) * (x[2] - gx[i])) / A;
        const float w1 = ((x[2] - gx[i]) * (y[0] - gy[i]) - (y[2] - gy[i]) * (x[0] - gx[i])) / A;
        b->w[i][0] = w0;
        b->w[i][1] = w1;
        b->w[i][2] = 1.0f - w0 - w1;
    }
}

namespace {

// Where a triangle's texels come from: the page and depth its draw mode names, or a bank of the
// mod's textures (VRAM's palette only when the bank is live). Packs the surface first where the
// texels or palette about to be sampled were drawn since.
struct TexSource {
    int page_x, page_y, depth;
    GLuint bank;
    int bank_live;
};

TexSource tex_source(const GlState& g, int texpage, int clut_x, int clut_y) {
    TexSource s;
    s.page_x = (texpage & 15) * 64;
    s.page_y = ((texpage >> 4) & 1) * 256;
    s.depth = std::min((texpage >> 7) & 3, 2);
    s.bank = g.sel_bank_tex;
    s.bank_live = s.bank ? g.sel_bank_live : 0;
    if (!s.bank) sampling_hazard(s.page_x, s.page_y, s.depth, clut_x, clut_y);
    else if (s.bank_live) sampling_hazard(-1, s.page_y, s.depth, clut_x, clut_y);
    return s;
}

// The stable filter and level of detail follow sub-pixel and perspective geometry; triangles and
// rectangles on the console's grid sample it nearest, bilinear or edge-directed. A bank is
// sampled nearest.
int tex_filter(const TexSource& src, bool sub_pixel, float q0) {
    if (src.bank) return 0;
    if (sub_pixel || q0 > 0.0f) return g_gl_set.tex_filter + (g_gl_set.tex_lod ? 16 : 0);
    return g_gl_set.tex_filter == 2 ? 0 : g_gl_set.tex_filter;
}

// What a triangle must share with the open textured batch to join it.
struct TexBatchKey {
    int skip, cls, filter, twin;
    GLuint bank;
    int bank_live;
    GLuint hd_tex;
    int b3d;
};

// Ends the open batch where the triangle cannot join it (counted by reason) or where it is full.
void tex_batch_make_room(GlState& g, const TexBatchKey& k, int isolate, int depth_mode, const float* fx,
                         const float* fy) {
    if (g.tb_n) {
        int reason = -1;
        if (isolate || g.tb_skip != k.skip || g.tb_b3d != k.b3d || gl_depth_batch_differs(0, depth_mode, g.tb_n, fx, fy) ||
            g.tb_bank_tex != k.bank || g.tb_bank_live != k.bank_live || g.tb_hd_tex != k.hd_tex)
            reason = 0;
        else if (g.tb_semi != k.cls) reason = 1;
        else if (g.tb_mask != g.mask_set) reason = 2;
        else if (g.mask_check && g.tb_filter != k.filter) reason = 3;
        else if ((g.mask_check || !g_gl_set.twin_batching) && g.tb_twin != k.twin) reason = 5;
        if (reason >= 0) {
            g.batch_reason[reason]++;
            gl_flush_tex(GL_FLUSH_TEXTURED_COMPATIBILITY);
        }
    }
    if (g.tb_n > kGlBatchVerts - 3) {
        g.batch_reason[6]++;
        gl_flush_tex(GL_FLUSH_TEXTURED_CAPACITY);
    }
}

// An empty batch takes the triangle's key.
void tex_batch_open(GlState& g, const TexBatchKey& k) {
    if (g.tb_n) return;
    g.tb_skip = k.skip;
    g.tb_semi = k.cls;
    g.tb_mask = g.mask_set;
    g.tb_filter = k.filter;
    g.tb_twin = k.twin;
    g.tb_bank_tex = k.bank;
    g.tb_bank_live = k.bank_live;
    g.tb_hd_tex = k.hd_tex;
    g.tb_b3d = k.b3d;
    g.tb_full = 0;
}

// The texture's planes of a triangle on the console's grid (d 0: none), and the colour's beside
// them (8-bit colours, exact in float below 2^24).
struct TexPlanes {
    int32_t pn[4] = {}, pd = 0;
    int core = 0;
    uint32_t c24[3] = {};
    int32_t cn[6] = {};
    bool has_cplane = false;
};

TexPlanes tex_planes(bool planes, const int* xs, const int* ys, const int* us, const int* vs, const float* rgb,
                     int raw) {
    TexPlanes p;
    if (planes && !sw_tex_plane(xs, ys, us, vs, p.pn, &p.pd, &p.core)) p.pd = 0;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) p.c24[i] |= (uint32_t)lroundf(rgb[3 * i + k] * 255.0f) << (8 * k);
    p.has_cplane = p.pd > 0 && !raw && sw_colour_plane(xs, ys, p.c24, p.cn);
    return p;
}

// A planed triangle on the 1x surface is walked as the rasteriser walks it (the program keeps the
// walk's pixels of the triangle drawn grown a little), its attributes carried out to the grown
// corners gx, gy, gz. Above 1x GL covers it and interpolates it as any other, so that a sub-pixel
// or projected triangle beside it meets it alike. True when walked.
bool tex_walk_grow(const GlState& g, const TexPlanes& p, const GlTriHints& hints, const float* fx, const float* fy,
                   float* tuv, float* trgb, float* gx, float* gy, float* gz) {
    const bool walked = p.pd > 0 && g.hr_scale == 1;
    if (walked) {
        gl_walk_grow_triangle(fx, fy, gl_walk_reach(fx, fy, g.hr_scale) + kTexSampleBias, gx, gy);
        GlSeamBary b;
        tri_weights(fx, fy, gx, gy, &b);
        gl_seam_attr(b, tuv, 3, nullptr);
        gl_seam_attr(b, trgb, 3, nullptr);
        if (hints.mode) gl_depth_grown(fx, fy, gx, gy, hints.z, gz);
    } else {
        std::copy(fx, fx + 3, gx);
        std::copy(fy, fy + 3, gy);
    }
    return walked;
}

// What the triangle's three vertices share beside the source and bounds: the walk's corners, the
// planes, the blend code, the texture window, the replacement and the filter.
struct TexShared {
    bool walked;
    float code;
    int twin, filter, raw, clut_x, clut_y;
};

GlTexV tex_vertex_base(const int* xs, const int* ys, const int* us, const int* vs, const TexPlanes& p,
                       const TexSource& src, const TexBounds& b, const GlHdUse& hd, const TexShared& t) {
    GlTexV v{};
    if (t.walked) {
        for (int k = 0; k < 3; k++) v.corner[2 * k] = (float)xs[k], v.corner[2 * k + 1] = (float)ys[k];
        v.corner[6] = 1.0f;
    }
    if (p.pd > 0) {
        for (int k = 0; k < 4; k++) v.plane[k] = (float)p.pn[k];
        v.plane[4] = (float)p.pd;
        v.plane[5] = (float)xs[p.core];
        v.plane[6] = (float)ys[p.core];
        v.plane[7] = (float)(us[p.core] + 256 * vs[p.core]);
        if (p.has_cplane) {
            for (int k = 0; k < 3; k++) v.cplane[k] = (float)p.cn[k], v.cplane[4 + k] = (float)p.cn[3 + k];
            v.cplane[3] = (float)p.c24[p.core];
            v.cplane[7] = 1.0f;
        }
    }
    v.page_x = (float)src.page_x;
    v.page_y = (float)src.page_y;
    v.clut_x = (float)t.clut_x;
    v.clut_y = (float)t.clut_y;
    v.depth = (float)src.depth;
    v.raw = (float)t.raw;
    v.umin = (float)b.umin;
    v.vmin = (float)b.vmin;
    v.umax = (float)b.umax;
    v.vmax = (float)b.vmax;
    v.semi = t.code;
    v.twin = (float)t.twin;
    v.hd_x = hd.src_x;
    v.hd_y = hd.src_y;
    v.hd_w = hd.src_w;
    v.hd_h = hd.src_h;
    v.hd_mode = (float)hd.mode;
    v.filter = (float)t.filter;
    return v;
}

}  // namespace

// px, py as for geo_triangle; the texel bounds stay those of the integer triangle.
// fu, fv: exact texture coordinates and q: perspective weights (projected triangles), else null.
void textured_triangle(int* xs, int* ys, int* us, int* vs, const float* rgb, int texpage, int clut_x, int clut_y,
                       int raw, int semi, const TexBounds* limits, const float* px,
                       const float* py, const float* fu, const float* fv,
                       const float* q) {
    GlState& g = g_gl;
    const int eligible = g_gl_set.dither_mode && g.dither_bit && !raw && !g.prim_rect;
    TexBounds b;
    if (limits) {
        b = *limits;
    } else {
        axis_bounds(xs, ys, us, &b.umin, &b.umax);
        axis_bounds(xs, ys, vs, &b.vmin, &b.vmax);
    }
    const TexSource src = tex_source(g, texpage, clut_x, clut_y);
    g.scene_prims++;
    g.scene_prims_tex++;
    if (g.fb_n) gl_flush_flat(GL_FLUSH_TEXTURED_AFTER_UNTEXTURED);
    // A subtractive or mask-checked semi-transparent primitive is drawn alone (the mod's bank
    // batching only allows what the HLE rule batches already).
    const int banked = mod_texture_bank_batchable(src.bank != 0, g.mask_check, (uint32_t)semi);
    const uint64_t rule = gl_batch_classify(semi, g.mask_check, banked);
    const int cls = (int)(int32_t)(uint32_t)rule, isolate = (int)(rule >> 32);
    const int twin = g.tw_mask_x | g.tw_mask_y << 5 | g.tw_off_x << 10 | g.tw_off_y << 15;
    const GlHdUse hd = src.bank ? GlHdUse{}
                                : gl_texbank_hd_for_draw(texpage, clut_x, clut_y, b.umin, b.vmin, b.umax, b.vmax,
                                                         (uint32_t)twin, semi);
    float fx[3], fy[3], tuv[9], trgb[9];
    tri_vertices(xs, ys, px, py, fx, fy);
    GlTriHints hints = gl_depth_take(semi, px != nullptr, 'T', fx, fy);
    if (q)  // the caller's own weights (projected triangles) are the triangle's
        for (int i = 0; i < 3; i++) hints.q[i] = q[i];
    const int filter = tex_filter(src, px != nullptr, hints.q[0]);
    for (int i = 0; i < 3; i++) {
        tuv[3 * i] = fu ? fu[i] : (float)us[i];
        tuv[3 * i + 1] = fv ? fv[i] : (float)vs[i];
        tuv[3 * i + 2] = 0;
        for (int c = 0; c < 3; c++) trgb[3 * i + c] = rgb[3 * i + c];
    }
    if (hints.mode && seam_grow(fx, fy, &hints, tuv, trgb, 3, nullptr, nullptr)) px = fx, py = fy;
    if (!g.wide_only) note_drawn_tri(xs, ys, px, py);
    const TexBatchKey key{gl_row_skip(), cls, filter, twin, src.bank, src.bank_live, hd.tex, g_gl_bloom_mark && hints.p3d};
    tex_batch_make_room(g, key, isolate, hints.mode, fx, fy);
    if (cls == 4)
        gl_blend_join(g.tb_blended, semi, float_box(fx, fy, 3), gl_flush_tex, GL_FLUSH_BLEND_OVERLAP_TEX);
    if (hints.mode) depth_before_tri(hints);
    gl_depth_batch_join(0, hints.mode, g.tb_n, fx, fy);
    tex_batch_open(g, key);
    if (filter || hd.mode) g.tb_full = 1;
    // The planes serve triangles on the console's grid, sampled nearest and affine (a rectangle
    // keeps its own corner rule).
    const bool equal_q = hints.q[0] == hints.q[1] && hints.q[1] == hints.q[2];  // no perspective at all
    const bool planed = !g.prim_rect && !px && !fu && (hints.q[0] <= 0.0f || equal_q) && filter == 0 && !hd.mode;
    const TexPlanes planes = tex_planes(planed, xs, ys, us, vs, rgb, raw);
    float gx[3], gy[3], gz[3] = {hints.z[0], hints.z[1], hints.z[2]};
    const bool walked = tex_walk_grow(g, planes, hints, fx, fy, tuv, trgb, gx, gy, gz);
    const TexShared shared{walked, (float)(semi + 1 + (eligible ? 8 : 0)), twin, filter, raw, clut_x, clut_y};
    const GlTexV base = tex_vertex_base(xs, ys, us, vs, planes, src, b, hd, shared);
    for (int i = 0; i < 3; i++) {
        GlTexV& v = g_gl_tb[g.tb_n++];
        v = base;
        v.x = gx[i];
        v.y = gy[i];
        v.u = tuv[3 * i];
        v.v = tuv[3 * i + 1];
        v.r = trgb[i * 3];
        v.g = trgb[i * 3 + 1];
        v.b = trgb[i * 3 + 2];
        v.a = hints.mode ? gl_depth_tex_alpha(gz[i]) : 1.0f;
        v.q = hints.q[i];
    }
    if (isolate) gl_flush_tex(GL_FLUSH_TEXTURED_ISOLATED);
}

void textured_rect(int x, int y, int w, int h, int us, int vs, int ue, int ve, int clut_x, int clut_y, int texpage,
                   int semi) {
    GlState& g = g_gl;
    const float m[3] = {g.mod_r / 255.0f, g.mod_g / 255.0f, g.mod_b / 255.0f};
    const float rgb[9] = {m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]};
    auto bounds = [](int a, int e, int* lo, int* hi) {
        const int d = e - a;
        int cmin = std::min(a, e), cmax = std::max(a, e);
        if (d > 0 && cmin < cmax) cmax--;
        if (d < 0 && cmin < cmax) cmin++;
        if ((cmin >> 8) == (cmax >> 8)) {
            *lo = cmin & 255;
            *hi = cmax & 255;
        } else {
            *lo = 0;
            *hi = 255;
        }
    };
    TexBounds b;
    bounds(us, ue, &b.umin, &b.umax);
    bounds(vs, ve, &b.vmin, &b.vmax);
    int left, right, top, bottom;
    gl_rect_corners(us, ue, &left, &right);
    gl_rect_corners(vs, ve, &top, &bottom);
    int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h}, ua[3] = {left, right, left}, va[3] = {top, top, bottom};
    gl_blend_unit(true);
    textured_triangle(xa, ya, ua, va, rgb, texpage, clut_x, clut_y, g.mod_raw, semi, &b);
    int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h}, ub[3] = {right, left, right}, vb[3] = {top, bottom, bottom};
    textured_triangle(xb, yb, ub, vb, rgb, texpage, clut_x, clut_y, g.mod_raw, semi, &b);
    gl_blend_unit(false);
}

}  // namespace gl_rdr

using namespace gl_rdr;

void gl_draw_textured_triangle_exact(const float* x, const float* y, const float* u, const float* v, const float* rgb,
                                     int texpage, int clut_x, int clut_y, int raw, int semi, const int* limits,
                                     const float* q) {
    int xs[3], ys[3], us[3], vs[3];
    for (int i = 0; i < 3; i++) {
        xs[i] = (int)std::floor(x[i]);
        ys[i] = (int)std::floor(y[i]);
        us[i] = (int)u[i];
        vs[i] = (int)v[i];
    }
    const TexBounds b{limits[0], limits[1], limits[2], limits[3]};
    textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, semi, &b, x, y, u, v, q);
}

void gl_prims_state_records(std::vector<PsxStateRecord>* out) {
    out->push_back(PSX_STATE_RECORD("gl_renderer.precise_triangle", gl_rdr::s_precise, PSX_STATE_SCRATCH));
}
void gl_prims_state_reset(void) { psx_record_reset(gl_rdr::s_precise); }
