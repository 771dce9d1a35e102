// OpenGL renderer batch draws: the untextured and textured batches reach the scaled surface, the
// wide target and the depth pass here, with their flush sites counted; the primitives
// (gl_prims.cpp) fill them.
#include "render_gl/gpu_gl_renderer.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "render_gl/gl_depth.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_renderer_internal.h"

using namespace gl_rdr;

// ---- batch drawing ----


void gl_stencil_from_texture(GLuint tex) {
    GlState& g = g_gl;
    glStencilMask(1);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glUseProgram(g.stencil_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glBindVertexArray(g.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g.draw_calls++;
    gl_reset_draw_state();
}

uint64_t gl_batch_policy_lle(int semi, int check_mask, int bank_batchable) {
    const int cls = semi < 0 ? -1 : (check_mask || semi == 2 ? semi : 4);
    const uint64_t isolate = semi >= 0 && !bank_batchable;
    return (uint64_t)(uint32_t)cls | isolate << 32;
}

// Opaque primitives and modes 0, 1, 3 share dual-source batches while the mask check is off.
uint64_t gl_batch_policy_hle(int semi, int check_mask, int bank_batchable) {
    if (!check_mask && semi != 2) return 4;
    return gl_batch_policy_lle(semi, check_mask, bank_batchable);
}

uint64_t gl_batch_classify(int semi, int check_mask, int bank_batchable) {
    return gl_batch_policy_hle(semi, check_mask, bank_batchable);
}

const char* gl_batch_policy_name(void) { return "HLE"; }

void gl_make_current(void) {
    gl_rth_entry("make_current");
    if (g_gl.ctx && SDL_GL_GetCurrentContext() != (SDL_GLContext)g_gl.ctx)
        SDL_GL_MakeCurrent(g_gl.win, (SDL_GLContext)g_gl.ctx);
}

void batch_site_note(int half, GlFlushSite site) {
    SiteEntry* t = s_sites[half ? 1 : 0];
    for (int i = 0, k = (int)(site & 127); i < 128; i++, k = (k + 1) & 127) {
        if (t[k].id == site) {
            t[k].count++;
            return;
        }
        if (t[k].id == 0) {
            t[k].id = site;
            t[k].count = 1;
            return;
        }
    }
}

void hr_begin(void) {
    GlState& g = g_gl;
    const int s = g.hr_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, g.hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    int x1 = std::max(g.area_x1, 0), y1 = std::max(g.area_y1, 0);
    int x2 = std::min(g.area_x2, 1023), y2 = std::min(g.area_y2, 511);
    // A pass puts back its own rectangle only: a draw reaching past it would stay behind.
    int px, py, pw, ph;
    if (gl_pass_rect(&px, &py, &pw, &ph)) {
        x1 = std::max(x1, px), y1 = std::max(y1, py);
        x2 = std::min(x2, px + pw - 1), y2 = std::min(y2, py + ph - 1);
    }
    glScissor(x1 * s, y1 * s, std::max(0, x2 - x1 + 1) * s, std::max(0, y2 - y1 + 1) * s);
}

void gl_reset_draw_state(void) {
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The depth-only pass draws the batch's vertices once more where the colour pass went: into the
// scaled surface and the wide target, which keeps its own depths.
struct DepthRedraw {
    GLenum mode;
    int n;
    GLuint prog;
};
static void depth_redraw(void* p) {
    const DepthRedraw* r = static_cast<const DepthRedraw*>(p);
    GlState& g = g_gl;
    hr_begin();
    if (!g.wide_only) {
        glDrawArrays(r->mode, 0, r->n);
        g.draw_calls++;
    }
    if (!g.wide_skip && gl_wide_drawing()) gl_wide_replay(r->prog, r->mode, r->n);
}

// Outside the window mode a batch for the wide target waits in the queue (PSX_GL_WIDE_QUEUE),
// unless it is depth-tested (the wide surface's depth pass follows the colour one at once), a
// measuring ablation is on or frame generation draws.
static bool wide_waits(int depth) {
    const GlState& g = g_gl;
    return !gl_hiw_on() && gl_hiw_wide_queue() && !g.wide_skip && gl_wide_drawing() && depth == 0 &&
           gl_renderer_get_ws_ablate() == 0 && !g_fg.drawing;
}

// A batch's extent in VRAM coordinates, for the wide target.
struct BatchBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
template <class V>
static BatchBox batch_box(const V* v, int n) {
    BatchBox b{v[0].x, v[0].y, v[0].x, v[0].y};
    for (int i = 1; i < n; i++) {
        b.x0 = std::min(b.x0, v[i].x), b.x1 = std::max(b.x1, v[i].x);
        b.y0 = std::min(b.y0, v[i].y), b.y1 = std::max(b.y1, v[i].y);
    }
    return b;
}

// Wide-fast leaves a batch wholly inside the 4:3 centre out of the wide target for the whole
// flush (its depth pass and queue entry too); wide-only batches (a backdrop's stretched copy, a
// background's full width) are never left out.
struct WideCentreSkip {
    bool on = false;
    explicit WideCentreSkip(const BatchBox& b) {
        GlState& g = g_gl;
        if (g.wide_skip || !gl_wide_drawing()) return;
        on = gl_wide_batch_begin(b.x0, b.y0, b.x1, b.y1, !g.wide_only);
        if (on) g.wide_skip = 1;
    }
    ~WideCentreSkip() {
        if (on) g_gl.wide_skip = 0;
    }
};

// The truncation pass of the untextured program's bound build around draw().
template <class Draw>
void geo_truncated(Draw draw) {
    GlState& g = g_gl;
    const GlTruncation t = gl_truncate_begin(-1);
    g.geo.truncate = 1;
    gl_geo_sync();
    draw();
    g.geo.truncate = 0;
    gl_geo_sync();
    gl_truncate_end(-1, t);
}

void gl_flat_draw(GLenum mode, int n, bool truncate) {
    GlState& g = g_gl;
    glDrawArrays(mode, 0, n);
    g.draw_calls++;
    if (truncate) geo_truncated([&] {
        glDrawArrays(mode, 0, n);
        g.draw_calls++;
    });
}

void gl_flush_flat(GlFlushSite site) {
    if (!g_gl.fb_n) return;
    batch_site_note(1, site);
    flush_flat_batch_impl();
}

void flush_flat_batch_impl(void) {
    GlState& g = g_gl;
    const int n = g.fb_n;
    g.fb_n = 0;
    const int form = g.fb_form;
    g.fb_form = kGlGeoEither;
    gl_make_current();
    const WideCentreSkip centre(gl_wide_drawing() ? batch_box(g_gl_fb, n) : BatchBox{});
    if (g.mask_check) rebuild_mask_stencils();
    hr_begin();
    if (g.fb_semi < 0) glDisable(GL_BLEND);
    else apply_psx_blend(g.fb_semi);
    gl_apply_mask_stencil(g.fb_mask, g.mask_check);
    gl_geo_row_skip(g.fb_skip, g.hr_scale);
    gl_geo_use(form);
    glBindVertexArray(g.geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.geo_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * sizeof(GlGeoV), g_gl_fb, GL_STREAM_DRAW);
    const int depth = gl_depth_batch_mode(1);
    gl_geo_depth_apply(depth);
    const bool truncate = gl_blend_truncates(g.fb_semi);
    g.fb_blended.clear();
    if (!g.wide_only) {
        gl_flat_draw(g.fb_mode, n, truncate);
        if (g_gl_bloom_mark) gl_bloom_mark_flat(g.fb_mode, n, g.fb_semi, g.fb_b3d);
    }
    const bool wide_queued = wide_waits(depth);
    if (!g.wide_skip && gl_wide_drawing() && !wide_queued) {
        gl_wide_replay(0, g.fb_mode, n);
        if (truncate) geo_truncated([&] { gl_wide_replay(0, g.fb_mode, n); });
    }
    DepthRedraw again{GLenum(g.fb_mode), n, 0};
    gl_geo_depth_restore(depth, depth_redraw, &again);
    gl_reset_draw_state();
    if ((gl_hiw_on() || wide_queued) && !g_fg.drawing) {  // a generated frame is not VRAM
        // The tiles' copy has the lines as quads at their own scale.
        for (int i = 0; i < s_hiw_lines; i += 6) memcpy(&g_gl_fb[s_hiw_line_at[i / 6]], &s_hiw_quads[i], 6 * sizeof(GlGeoV));
        hiw_enqueue_flat(g_gl_fb, n, form, g.fb_mode, g.fb_semi, g.fb_mask, g.mask_check, g.fb_skip, truncate, !g.wide_only,
                         !g.wide_skip && gl_wide_drawing());
    }
    s_hiw_lines = 0;
}

void gl_tex_passes(int cls, int set, int check, bool truncate, GLint truncate_loc, const std::function<void(int)>& pass,
                   const std::function<void()>& stale) {
    if (cls < 0) {
        glDisable(GL_BLEND);
        gl_apply_mask_stencil(set, check);
        pass(0);
        if (check) {
            // STP texels carry the mask bit: set their stencil mirror without touching colour.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            pass(2);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!set) {
            stale();
        }
    } else if (cls == 4) {
        glEnable(GL_BLEND);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        if (set) {
            glEnable(GL_STENCIL_TEST);
            glStencilMask(1);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            glDisable(GL_STENCIL_TEST);
            stale();
        }
        pass(0);
    } else {
        glDisable(GL_BLEND);
        gl_apply_mask_stencil(set, check);
        pass(1);
        apply_psx_blend(cls);
        glEnable(GL_STENCIL_TEST);
        glStencilMask(1);
        if (check) {
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        } else {
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        pass(2);
    }
    if (truncate) {
        const GlTruncation t = gl_truncate_begin(truncate_loc);
        pass(0);
        gl_truncate_end(truncate_loc, t);
    }
}

void gl_flush_tex(GlFlushSite site) {
    if (!g_gl.tb_n) return;
    batch_site_note(0, site);
    flush_tex_batch_impl();
}

void flush_tex_batch_impl(void) {
    GlState& g = g_gl;
    const int n = g.tb_n;
    g.tb_n = 0;
    g.batch_total++;
    gl_make_current();
    const WideCentreSkip centre(gl_wide_drawing() ? batch_box(g_gl_tb, n) : BatchBox{});
    if (g.mask_check) rebuild_mask_stencils();
    hr_begin();
    // The window mode's queue replays with the full build, which draws every batch alike.
    const GlState::TexProgram& tp = g.tb_full ? g.tex : g.tex_plain;
    glUseProgram(tp.prog);
    // A bank stands in for VRAM's texels, and for its palette unless the bank's is VRAM's.
    const GLuint texels = g.tb_bank_tex ? g.tb_bank_tex : g.raw_tex;
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, g.tb_hd_tex);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, g.tb_bank_tex && !g.tb_bank_live ? g.tb_bank_tex : g.raw_tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texels);
    glUniform1i(tp.u_maskset, g.tb_mask);
    gl_apply_row_skip(tp.u_rowskip, g.tb_skip);
    glBindVertexArray(g.tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.tex_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * sizeof(GlTexV), g_gl_tb, GL_STREAM_DRAW);
    const int cls = g.tb_semi, set = g.tb_mask, check = g.mask_check;
    // A dual-source batch holds blended texels when one of its primitives joined the blend group.
    const bool truncate = cls == 4 ? g.tb_blended.n > 0 : gl_blend_truncates(cls);
    g.tb_blended.clear();
    glUniform1i(tp.u_semimode, std::max(cls, 0));
    const int depth = gl_depth_batch_mode(0);
    gl_depth_apply(depth, tp.prog);
    // The wide target keeps its own mask stencil: it takes every pass, the stencil-only one too.
    const bool wide_queued = wide_waits(depth);
    auto pass = [&](int semipass) {
        glUniform1i(tp.u_semipass, semipass);
        if (!g.wide_only) {
            glDrawArrays(GL_TRIANGLES, 0, n);
            g.draw_calls++;
        }
        if (!g.wide_skip && gl_wide_drawing() && !wide_queued) gl_wide_replay(tp.prog, GL_TRIANGLES, n);
    };
    gl_tex_passes(cls, set, check, truncate, tp.u_truncate, pass, [&]() {
        g.stencil_valid = 0;
        if (!g.wide_skip) gl_wide_stencil_stale();
    });
    if (g_gl_bloom_mark && !g.wide_only) gl_bloom_mark_tex(tp.prog, n, g.tb_b3d);
    DepthRedraw again{GL_TRIANGLES, n, tp.prog};
    gl_depth_restore(depth, tp.prog, tp.u_semipass, depth_redraw, &again);
    gl_reset_draw_state();
    if ((gl_hiw_on() || wide_queued) && !g_fg.drawing) {  // a generated frame is not VRAM
        const GLuint textures[3] = {texels, g.tb_bank_tex && !g.tb_bank_live ? g.tb_bank_tex : g.raw_tex, g.tb_hd_tex};
        hiw_enqueue_tex(g_gl_tb, n, textures, cls, set, check, g.tb_skip, truncate, !g.wide_only,
                        !g.wide_skip && gl_wide_drawing());
    }
}

int gl_row_skip(void) { return g_gl.row_skip = row_skip_now(); }

void gl_set_row_skip(int parity) { g_gl.row_skip = parity; }

// The programs skip by window row / scale, which is the VRAM row on the scaled surface and on a
// wide target alike.
void gl_apply_row_skip(GLint loc, int parity) {
    if (loc >= 0) glUniform2i(loc, parity >= 0 ? g_gl.hr_scale : 0, parity >= 0 ? parity & 1 : 0);
}

void gl_flush_all(GlFlushSite site) {
    if (g_gl.fb_n) gl_flush_flat(site);
    if (g_gl.tb_n) gl_flush_tex(site);
    // Whatever made the batches go may read, replace or free what the queued draws use.
    hiw_flush_queue();
}

// Mask bits written by textured passes without a stencil update leave the mirror stale: rebuild
// it from the surface's alpha before a draw tests it.
void rebuild_mask_stencils(void) {
    GlState& g = g_gl;
    wide_stencil_ready();
    if (g.stencil_valid) return;
    const int s = g.hr_scale;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.scratch_fbo);
    glBlitFramebuffer(0, 0, 1024 * s, 512 * s, 0, 0, 1024 * s, 512 * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, g.hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    gl_stencil_from_texture(g.scratch_tex);
    g.stencil_valid = 1;
}

void gl_mark_drawn(int x1, int y1, int x2, int y2) {
    GlState& g = g_gl;
    // A wide target takes the drawing area's rows at any column: what lands only in its margins
    // changes no VRAM word, but the wide picture's rows must still count as changed.
    if (gl_wide_drawing()) gl_wide_note_rows(std::max(y1, g.area_y1), std::min(y2, g.area_y2));
    x1 = std::max({x1, g.area_x1, 0});
    y1 = std::max({y1, g.area_y1, 0});
    x2 = std::min({x2, g.area_x2, 1023});
    y2 = std::min({y2, g.area_y2, 511});
    if (x1 > x2 || y1 > y2) return;
    gl_mark_gpu_rect(x1, y1, x2, y2);
    gl_coh_record(5, x1, y1, x2, y2);
}

