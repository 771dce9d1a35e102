// Projected triangles: the widescreen layer re-projects a game triangle the console clamped or
// cut at the near plane and hands over clip-space vertices. They are clipped here in double
// precision against the near plane and the current wide target, and each triangle of the fan is
// drawn through the textured-triangle path at exact sub-pixel positions and texture coordinates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/gpu_ws_hooks.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_projected.h"
#include "render_gl/gl_rec.h"

namespace {

using V = GpuWsProjectedVertex;

V lerp(const V& a, const V& b, double t) {
    auto m = [t](double p, double q) { return p + (q - p) * t; };
    return V{m(a.x, b.x), m(a.y, b.y), m(a.w, b.w), m(a.u, b.u), m(a.v, b.v), m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Keeps the side of the plane where d(v) >= 0; returns the new vertex count.
template <class D>
int clip(const V* in, int n, V* out, D d) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        const V& prev = in[(i + n - 1) % n];
        const V& cur = in[i];
        const double dp = d(prev), dc = d(cur);
        if ((dp >= 0) != (dc >= 0)) out[m++] = lerp(prev, cur, dp / (dp - dc));
        if (dc >= 0) out[m++] = cur;
    }
    return m;
}

// A position on the scaled grid, as the precise-vertex path rounds it.
float on_grid(double p) {
    const int S = g_gl.hr_scale;
    return S > 1 ? (float)(std::floor(p * S + 0.5) / S) : (float)p;
}

}  // namespace

int gl_projected_clip(const GpuWsProjectedVertex* tri, const GlProjectedBounds& b, GpuWsProjectedVertex* out) {
    V a[9], c[9];
    std::copy(tri, tri + 3, a);
    int n = 3;
    n = clip(a, n, c, [](const V& v) { return v.w - 1.0; });
    n = clip(c, n, a, [&](const V& v) { return v.x - b.left * v.w; });
    n = clip(a, n, c, [&](const V& v) { return b.right * v.w - v.x; });
    n = clip(c, n, a, [&](const V& v) { return v.y - b.top * v.w; });
    n = clip(a, n, c, [&](const V& v) { return b.bottom * v.w - v.y; });
    if (n < 3) return 0;
    std::copy(c, c + n, out);
    return n;
}

bool gl_projected_bounds(GlProjectedBounds* b) {
    int base = 0, W = 0, margin = 0, shift = 0;
    if (!gl_wide_current(&base, &W, &margin, &shift)) return false;
    const GlState& g = g_gl;
    const int s = shift + margin;
    b->left = std::min(base - s, g.area_x1) - 1;
    b->right = std::max(base - s + W, g.area_x2 + 1) + 1;
    b->top = g.area_y1 - 1;
    b->bottom = g.area_y2 + 1;
    return true;
}

namespace {

// The record of one projected triangle while the render thread runs.
struct ProjectedRecord {
    GpuWsProjectedVertex v[3];
    int32_t texpage, clut_x, clut_y, raw, semi, perspective;
};
static_assert(sizeof(ProjectedRecord) == 216, "projected triangle record");

void draw(const GpuWsProjectedVertex* v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi,
          int perspective) {
    GlProjectedBounds b;
    if (!g_gl.raster_ok || !gl_projected_bounds(&b)) return;
    // The texture limits come from the whole triangle, before clipping.
    int limits[4] = {(int)v[0].u, (int)v[0].v, (int)v[0].u, (int)v[0].v};
    for (int i = 1; i < 3; i++) {
        limits[0] = std::min(limits[0], (int)v[i].u);
        limits[1] = std::min(limits[1], (int)v[i].v);
        limits[2] = std::max(limits[2], (int)v[i].u);
        limits[3] = std::max(limits[3], (int)v[i].v);
    }
    V poly[9];
    const int n = gl_projected_clip(v, b, poly);
    for (int k = 1; k + 1 < n; k++) {
        const V* p[3] = {&poly[0], &poly[k], &poly[k + 1]};
        float x[3], y[3], u[3], tv[3], q[3], rgb[9];
        for (int i = 0; i < 3; i++) {
            x[i] = on_grid(p[i]->x / p[i]->w);
            y[i] = on_grid(p[i]->y / p[i]->w);
            u[i] = (float)p[i]->u;
            tv[i] = (float)p[i]->v;
            q[i] = (float)(1.0 / p[i]->w);
            rgb[3 * i] = (float)p[i]->r;
            rgb[3 * i + 1] = (float)p[i]->g;
            rgb[3 * i + 2] = (float)p[i]->b;
        }
        // The GPU core's hints describe the unclipped triangle, not this piece.
        gl_depth_forget_hints();
        gl_draw_textured_triangle_exact(x, y, u, tv, rgb, texpage, clut_x, clut_y, raw, semi, limits,
                                        perspective ? q : nullptr);
    }
    gl_depth_forget_hints();
}

}  // namespace

void gl_projected_replay(const void* payload) {
    ProjectedRecord r;
    memcpy(&r, payload, sizeof r);
    draw(r.v, (uint16_t)r.texpage, (uint16_t)r.clut_x, (uint16_t)r.clut_y, r.raw, r.semi, r.perspective);
}

// Both entries come from the GPU core's thread. While the render thread records, the support test
// answers from the recorder's wide-target mirror and a triangle becomes a record; otherwise (or
// when the ring has no room) the render thread is taken over and the batches are touched here.
extern "C" int gl_renderer_projective_supported(void) {
    if (rth_record_mode()) return g_gl.raster_ok && gl_rec_wide_target_mirrored();
    gl_rth_entry("projected");
    int base, W, margin, shift;
    return g_gl.raster_ok && gl_wide_current(&base, &W, &margin, &shift) && !gl_sw_authority();
}

extern "C" void gl_renderer_draw_projected_triangle(const GpuWsProjectedVertex* v, uint16_t texpage, uint16_t clut_x,
                                                    uint16_t clut_y, int raw, int semi, int perspective) {
    if (rth_record_mode()) {
        ProjectedRecord r{{v[0], v[1], v[2]}, texpage, clut_x, clut_y, raw, semi, perspective};
        if (gl_rec_draw_projected(&r, sizeof r)) return;
        gl_rth_entry("projected_oversize");
    } else {
        gl_rth_entry("projected");
    }
    draw(v, texpage, clut_x, clut_y, raw, semi, perspective);
}

void gl_projected_register(void) {
    GpuWsRendererHooks h = {};
    h.projective_supported = gl_renderer_projective_supported;
    h.draw_projected_triangle = gl_renderer_draw_projected_triangle;
    gpu_set_ws_renderer_hooks(&h);
}
