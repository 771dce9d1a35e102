// The backdrop gate and stretch (see the header).
#include "render_gl/gl_backdrop.h"

#include <algorithm>

#include "enhance/widescreen_backdrop_debug.h"
#include "enhance/widescreen_native_view.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_ws_hooks.h"

// Splits the backdrop decision into asking and computing. gl_bd_answers_live collects the
// widescreen layer's settings and its view of the current primitive in a plain record; gl_bd_gate
// turns record, target and vertices into a class, and gl_bd_map_x moves one x by that class.
GlBdAnswers gl_bd_answers_live(void) {
    GlBdAnswers a;
    a.pct = gpu_ws_params()->g_ws_bd_stretch_pct;
    gpu_ws_nw_textured_edges(&a.edge_pct);
    a.thresh = ws_backdrop_debug()->g_ws_bd_phase_thresh;
    if (gpu_ws_nw_flat_backdrop_enabled()) a.flags |= GL_BD_FLAT;
    if (!gpu_ws_params()->g_ws_bd_stretch_on) return a;
    a.flags |= GL_BD_ON;
    // One classification gives both the software rasteriser's stretch and the class (a record
    // carries both, and the layer counts every question in its gate figures).
    const int role = psx_ws_prim_in_backdrop();
    // Without a role sw keeps its default -1, no stretch, which differs from 0, automatic.
    if (role) a.sw = a.pct < 1 ? 0 : a.pct;
    if (ws_backdrop_debug()->g_ws_bd_phase_mode) a.flags |= GL_BD_PHASE | (role & GL_BD_CLASS);
    else if (psx_ws_prim_is_tagged()) a.flags |= GL_BD_TAGGED;
    return a;
}

int gl_bd_gate(const GlBdAnswers& a, const GlBdTarget& t, const int* xs, int n, bool skip_flat) {
    if (t.width <= 0 || !(a.flags & GL_BD_ON) || n <= 0) return 0;
    // Tested before the phase class, so flat mode gives class 1 even to a primitive classed as an
    // edge.
    if (!skip_flat && (a.flags & GL_BD_FLAT)) return 1;
    if (a.flags & GL_BD_PHASE) {
        const int c = a.flags & GL_BD_CLASS;
        return c == 2 ? 2 : (c ? 1 : 0);
    }
    const int inner = t.width - 2 * t.margin;
    if (inner <= 0 || (a.flags & GL_BD_TAGGED)) return 0;
    // With base 0, inner 320 and thresh 2, a span of -2 to 322 passes and one starting at -3 does
    // not.
    const int lo = *std::min_element(xs, xs + n), hi = *std::max_element(xs, xs + n);
    // The primitive stays within the 4:3 picture.
    return lo >= t.base - a.thresh && hi <= t.base + inner + a.thresh ? 1 : 0;
}

int gl_bd_map_x(const GlBdAnswers& a, const GlBdTarget& t, int gate, int x) {
    const int inner = t.width - 2 * t.margin;
    if (gate <= 0 || t.width <= 0 || inner <= 0) return x;
    if (gate == 1) return sw_backdrop_stretch_at(x, a.pct, t.width, t.margin, t.base);
    const float k = a.edge_pct > 0   ? (float)a.edge_pct / 100.0f
                    : a.pct > 0      ? (float)a.pct / 100.0f
                                     : (float)t.width / (float)inner;
    // For width 400, margin 40 and base 0 the automatic k is 1.25, so c and h are both 160 and the
    // band is 0 to 320: x = 340 moves to 345.
    const float c = (float)t.base + (float)inner * 0.5f, h = (float)t.width * 0.5f / k;
    const float fx = (float)x;
    float v = fx;
    if (fx < c - h) v = (fx - (c - h)) * k + (c - h);
    else if (fx > c + h) v = (fx - (c + h)) * k + (c + h);
    // The cast truncates toward zero, so negatives need -0.5 to round to nearest: -12.8 gives -13.
    return v >= 0 ? (int)(v + 0.5f) : (int)(v - 0.5f);
}
