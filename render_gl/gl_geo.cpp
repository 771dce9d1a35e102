// The untextured program's builds and their uniforms: the batch, window and wide-target code say
// what the next draw wants in g_gl.geo; binding a build gives it only the values it lacks, so the
// four builds (made here from gl_programs.cpp's source) never disagree on state set while another
// was bound.
#include <stdio.h>

#include "render_gl/gl_depth.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_programs.h"

namespace {

int build_index(int form) { return (form == kGlGeoNarrow ? 0 : 2) + (g_gl.geo.scale > 1 ? 1 : 0); }

template <class T, class Set>
void give(bool all, T& held, const T& want, GLint loc, Set set) {
    if (loc < 0 || (!all && held == want)) return;
    set(loc, want);
    held = want;
}

void locate(GlGeoBuild& b) {
    const GLuint p = b.prog;
    b.u_shift = glGetUniformLocation(p, "u_shift");
    b.u_xoff = glGetUniformLocation(p, "u_xoff");
    b.u_xhalf = glGetUniformLocation(p, "u_xhalf");
    b.u_zbias = glGetUniformLocation(p, "u_zbias");
    b.u_scale = glGetUniformLocation(p, "u_scale");
    b.u_qoff = glGetUniformLocation(p, "u_qoff");
    b.u_dither = glGetUniformLocation(p, "u_dither");
    b.u_accurate = glGetUniformLocation(p, "u_accurate");
    b.u_truncate = glGetUniformLocation(p, "u_truncate");
    b.u_rowskip = glGetUniformLocation(p, "u_rowskip");
    b.given = false;
}

// Each build costs the driver a compile of the whole walk, and a session seldom needs more than
// one or two of the four, so each is made when first drawn with. One the driver refuses (after it
// took the first, which differs only in its defines) is asked for once and stood in for by a
// build it took.
GlGeoBuild& build(int i) {
    GlGeoBuild* all = g_gl.geo_build;
    if (!all[i].prog && !all[i].refused) {
        all[i].prog = gl_build_program(kGlGeoVs, kGlGeoFs, kGlGeoPrelude[i]);
        if (all[i].prog) locate(all[i]);
        all[i].refused = all[i].prog == 0;
        if (all[i].refused) fprintf(stderr, "ambertide: GL untextured program build %d refused; another stands in\n", i);
    }
    if (all[i].prog) return all[i];
    for (int k = 0; k < 4; k++)
        if (all[k].prog) return all[k];
    return all[i];
}

}  // namespace

int gl_geo_build_first(void) { return build(build_index(kGlGeoWide)).prog != 0; }

void gl_geo_use(int form) {
    GlState& g = g_gl;
    g.geo_form = form == kGlGeoNarrow ? kGlGeoNarrow : kGlGeoWide;
    GlGeoBuild& b = build(build_index(g.geo_form));
    glUseProgram(b.prog);
    const GlGeoUniforms& w = g.geo;
    GlGeoUniforms& h = b.held;
    const bool all = !b.given;
    const auto f1 = [](GLint l, float v) { glUniform1f(l, v); };
    const auto i1 = [](GLint l, int v) { glUniform1i(l, v); };
    give(all, h.shift, w.shift, b.u_shift, f1);
    give(all, h.xoff, w.xoff, b.u_xoff, f1);
    give(all, h.xhalf, w.xhalf, b.u_xhalf, f1);
    give(all, h.zbias, w.zbias, b.u_zbias, f1);
    give(all, h.scale, w.scale, b.u_scale, i1);
    give(all, h.qoff, w.qoff, b.u_qoff, i1);
    give(all, h.dither, w.dither, b.u_dither, i1);
    give(all, h.accurate, w.accurate, b.u_accurate, i1);
    give(all, h.truncate, w.truncate, b.u_truncate, i1);
    if (b.u_rowskip >= 0 && (all || h.rowskip[0] != w.rowskip[0] || h.rowskip[1] != w.rowskip[1])) {
        glUniform2i(b.u_rowskip, w.rowskip[0], w.rowskip[1]);
        h.rowskip[0] = w.rowskip[0];
        h.rowskip[1] = w.rowskip[1];
    }
    b.given = true;
}

void gl_geo_sync(void) { gl_geo_use(g_gl.geo_form); }

// Depth-tested batches draw their colour with the bias that keeps coplanar polygons in order and
// their depth without it.
void gl_geo_depth_apply(int depth) {
    gl_depth_apply(depth, 0);
    if (depth != kGlDepthTested) return;
    g_gl.geo.zbias = gl_depth_colour_bias();
    gl_geo_sync();
}
void gl_geo_depth_restore(int depth, void (*redraw)(void*), void* ctx) {
    if (depth != kGlDepthTested) return;
    g_gl.geo.zbias = 0.0f;
    gl_geo_sync();
    gl_depth_restore(depth, 0, -1, redraw, ctx);
}

void gl_geo_row_skip(int parity, int scale) {
    GlGeoUniforms& w = g_gl.geo;
    w.rowskip[0] = parity >= 0 ? scale : 0;
    w.rowskip[1] = parity >= 0 ? parity & 1 : 0;
}
