// Wide surfaces of the OpenGL renderer: up to four off-screen targets wider than the 4:3 frame
// buffer (s x wide width by s x 512), keyed by the VRAM x of the frame buffer they widen. Every
// batch drawn while a target is selected is drawn a second time into it, shifted by the view so
// the 4:3 picture lands in the middle; the game's own drawing fills the margins. Each surface
// carries its own mask-bit stencil, so masked drawing behaves on it as on the 4:3 surface.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_backdrop.h"
#include "render_gl/gl_dynres.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_state_internal.h"

namespace {

struct WideSurface {
    int base = -1;
    int alloc_scale = 0;  // scale of the objects; a step down that could not remake them keeps them larger
    GLuint tex = 0, rb = 0, fbo = 0;
    // Wide-local VRAM pixels whose stencil no longer mirrors the colour's mask bit.
    GlRect stale;
    // Wide-fast: batches wholly inside the 4:3 centre were left out, so the centre is VRAM's
    // picture, copied in before every read and before drawing that does not leave it out.
    bool mirrors = false;
    // Drawing under the wide view, a stretched backdrop or a feedback sprite in the centre reached
    // the surface: its centre is no longer VRAM's picture moved over, so it is never copied in
    // (nor are batches left out) again.
    bool own = false;
    // VRAM rows presented from the slot so far, [y0, y1); empty: none.
    int shown_y0 = 0, shown_y1 = 0;
};

struct WideState {
    int width = 0, offset = 0;
    // Cost-measurement switch (kept across contexts): 1 no second drawing and no wide clears,
    // 2 the second drawing sets its state but draws nothing, 3 it draws into the bound surface.
    int ablate = 0;
    // Wide-fast (centre from VRAM). Off by default: the copied centre shows what reached VRAM
    // without drawing through the target (an upload, an interlaced field drawn before it, a clear
    // of the wide surface alone), which the surface drawn twice does not, as software does not.
    int fast = 0;
    int stencil_full = 0;  // PSX_GL_WIDE_STENCIL_FULL: stale stencils are rebuilt over whole surfaces
    int view_on = 0;
    int box[4] = {0, 0, 0, 0};  // wide-local box of the batch being drawn (inclusive)
    int refused_logged = 0;  // the size-refusal line was printed for this width
    int shift = 0, pad_left = 0, pad_right = 0;
    WideSurface surf[4];
    int cur = -1;  // selected slot, -1 none
    // Uniform locations of the textured build drawn last.
    GLuint loc_prog = 0;
    GLint loc_xoff = -1, loc_xhalf = -1;
    // Copy of a surface's colour the stencil rebuild reads (a surface cannot read itself).
    GLuint scratch_tex = 0, scratch_fbo = 0;
    int scratch_w = 0, scratch_h = 0;
    // Feedback sprite program and its uniforms.
    GLuint fb_prog = 0;
    GLint fb_rect = -1, fb_size = -1, fb_delta = -1, fb_mod = -1, fb_raw = -1, fb_acc = -1, fb_lim = -1,
          fb_rowskip = -1;
};
WideState w;

bool gl_side() { return g_gl.raster_ok != 0; }

void free_scratch() {
    if (w.scratch_fbo) glDeleteFramebuffers(1, &w.scratch_fbo);
    if (w.scratch_tex) glDeleteTextures(1, &w.scratch_tex);
    w.scratch_fbo = w.scratch_tex = 0;
    w.scratch_w = w.scratch_h = 0;
}

void free_surface(WideSurface& s) {
    if (s.fbo) glDeleteFramebuffers(1, &s.fbo);
    if (s.rb) glDeleteRenderbuffers(1, &s.rb);
    if (s.tex) glDeleteTextures(1, &s.tex);
    s = WideSurface{};
}

void wide_free_all() {
    for (WideSurface& s : w.surf) free_surface(s);
    free_scratch();
    w.cur = -1;
}

int slot_of(int base) {
    for (int i = 0; i < 4; i++)
        if (w.surf[i].fbo && w.surf[i].base == base) return i;
    return -1;
}

// A surface's objects at scale S, colour and stencil cleared; false leaves nothing behind.
bool wide_alloc_surface(WideSurface& s, int S) {
    glGenTextures(1, &s.tex);
    glBindTexture(GL_TEXTURE_2D, s.tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, S * w.width, S * 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &s.rb);
    glBindRenderbuffer(GL_RENDERBUFFER, s.rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, S * w.width, S * 512);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &s.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s.rb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        free_surface(s);
        return false;
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(255);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// The slot widening `base`, made on first use (cleared to 0); -1 when all four hold others.
int slot_for(int base) {
    if (w.width <= 0) return -1;
    if (const int i = slot_of(base); i >= 0) return i;
    // Sized for the largest scale a step may reach, so a step up never meets the limit.
    const int e = std::max(gl_hiw_scale(), gl_renderer_dynamic_resolution_ceiling()), D = g_gl.max_dim;
    if (D > 0 && (w.width * e > D || 512 * e > D)) {
        if (!w.refused_logged) {
            w.refused_logged = 1;
            printf("ambertide: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                   w.width * e, 512 * e, e, D);
            fflush(stdout);
        }
        return -1;
    }
    for (int i = 0; i < 4; i++) {
        WideSurface& s = w.surf[i];
        if (s.fbo) continue;
        gl_make_current();
        if (!wide_alloc_surface(s, gl_hiw_scale())) return -1;
        s.base = base;
        s.alloc_scale = gl_hiw_scale();
        return i;
    }
    return -1;
}

void before_drawing(int slot);

// Rows [y, y + h) of the slot were shown (presented or read back): a scale step carries them.
void note_shown(int slot, int y, int h) {
    WideSurface& sf = w.surf[slot];
    const int y0 = std::max(y, 0), y1 = std::min(y + h, 512);
    if (y0 >= y1) return;
    if (sf.shown_y0 >= sf.shown_y1) sf.shown_y0 = y0, sf.shown_y1 = y1;
    sf.shown_y0 = std::min(sf.shown_y0, y0), sf.shown_y1 = std::max(sf.shown_y1, y1);
}

// Columns [c0, c1) and VRAM rows [y, y + h) of a surface (in its own units x s) set to `value`.
void fill(int slot, int c0, int c1, int y, int h, uint16_t value) {
    const int S = gl_hiw_scale();
    const int r0 = std::max(0, y), r1 = std::min(512, y + h);
    if (slot < 0 || c1 <= c0 || r1 <= r0) return;
    gl_flush_all(GL_FLUSH_WIDE_FILL);
    before_drawing(slot);
    gl_wide_note_rows(r0, r1 - 1);
    gl_make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, w.surf[slot].fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(c0, S * r0, c1 - c0, S * (r1 - r0));
    const float k = g_gl_set.accurate ? 8.0f / 255.0f : 1.0f / 31.0f;
    glClearColor((float)(value & 31) * k, (float)((value >> 5) & 31) * k, (float)((value >> 10) & 31) * k,
                 (value & 0x8000) ? 1.0f : 0.0f);
    glClearStencil((value & 0x8000) ? 1 : 0);
    glStencilMask(255);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
    g_gl.draw_calls++;
    gl_reset_draw_state();
}

void set_target_slot(int slot) {
    if (slot != w.cur) gl_flush_all(GL_FLUSH_WIDE_TARGET);
    w.cur = slot;
}

// Inclusive wide-local rectangle clipped to the surface, united with the slot's stale one.
void wst_add(int slot, int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, w.width - 1), y2 = std::min(y2, 511);
    if (slot < 0 || x1 > x2 || y1 > y2) return;
    w.surf[slot].stale.grow(x1, y1, x2, y2);
}

int inner_w() { return w.width - 2 * w.offset; }

// The wide-fast situation of the current moment (the widescreen layer's answers as recorded on
// the render thread).
bool fast_now() {
    if (!w.fast || w.ablate != 0 || w.view_on || w.width < 1 || inner_w() <= 0) return false;
    return gl_rec_wide_fast_gate() == 0;
}

bool slot_fast(int slot) { return slot >= 0 && !w.surf[slot].own && fast_now(); }

// VRAM columns [x0, x1] lie wholly inside the current target's 4:3 centre in the wide-fast
// situation: the centre is refreshed from the scaled surface, so the wide target needs no copy.
bool mirror_x_center_only(int x0, int x1) {
    if (w.cur < 0 || !fast_now()) return false;
    const int base = w.surf[w.cur].base;
    return x0 >= base && x1 < base + inner_w();
}

// The centre of a mirroring slot: VRAM columns [base, base + inner) over all rows, from the scaled
// surface (in the window mode from the tile over them, or the 1x surface without one); its
// stencil is then out of date there.
void wide_blit_center(int slot) {
    WideSurface& sf = w.surf[slot];
    if (!sf.mirrors || !sf.fbo) return;
    hiw_flush_queue();  // queued drawing for the slot goes before the copy that holds it
    const int S = gl_hiw_scale();
    const int x0 = sf.base, x1 = std::min(sf.base + inner_w(), 1024);
    if (x1 <= x0) return;
    gl_make_current();
    int hs = 1;
    const GlHiwTile src = gl_picture_source(x0, x1 - x0, &hs);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sf.fbo);
    // The window's tiles hold the bloom sources in their stencil: the centre takes them along
    // (the mask-bit plane copied with them is rebuilt, the centre being marked stale below).
    const GLbitfield what = GL_COLOR_BUFFER_BIT | (g_gl_bloom_mark && gl_hiw_on() ? GL_STENCIL_BUFFER_BIT : 0);
    glBlitFramebuffer(hs * (x0 - src.x0), 0, hs * (x1 - src.x0), hs * 512, S * w.offset, 0, S * (w.offset + x1 - x0),
                      S * 512, what, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    wst_add(slot, w.offset, 0, w.width - w.offset - 1, 511);
}

// Something other than a left-out batch is about to draw into the slot: a mirroring slot outside
// the wide-fast situation takes VRAM's centre first and is drawn in full from then on; drawing
// under the view makes the centre the slot's own.
void before_drawing(int slot) {
    if (slot < 0) return;
    WideSurface& sf = w.surf[slot];
    if (sf.mirrors && !slot_fast(slot)) {
        wide_blit_center(slot);
        sf.mirrors = false;
    }
    if (w.view_on) sf.own = true;
}

// Rebuilds the stencil of an inclusive wide-local rectangle from the colour's mask bit.
void rebuild_rect(int slot, const GlRect& r);

bool ensure_scratch(int W, int H) {
    if (w.scratch_fbo && w.scratch_w == W && w.scratch_h == H) return true;
    free_scratch();
    glGenTextures(1, &w.scratch_tex);
    glBindTexture(GL_TEXTURE_2D, w.scratch_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &w.scratch_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, w.scratch_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, w.scratch_tex, 0);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) {
        free_scratch();
        return false;
    }
    w.scratch_w = W, w.scratch_h = H;
    return true;
}

void rebuild_rect(int slot, const GlRect& r) {
    WideSurface& sf = w.surf[slot];
    const int S = gl_hiw_scale(), W = S * w.width, H = S * 512;
    if (!r.valid || !ensure_scratch(W, H)) return;
    const int x0 = S * r.x1, y0 = S * r.y1, x1 = S * (r.x2 + 1), y1 = S * (r.y2 + 1);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sf.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, w.scratch_fbo);
    glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, sf.fbo);
    glViewport(0, 0, W, H);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
    gl_stencil_from_texture(w.scratch_tex);
}

// The slot's stale rectangle gets its stencil back from the colour's mask bit (alpha). Margins
// only leaves the centre part stale: a mirroring slot's centre is VRAM's at the next read anyway.
void stencil_rebuild(int slot, bool margins_only = false) {
    WideSurface& sf = w.surf[slot];
    if (!sf.stale.valid) return;
    if (w.stencil_full) sf.stale.grow(0, 0, w.width - 1, 511);
    const GlRect r = sf.stale;
    const int m = w.offset, R = w.width - w.offset;
    sf.stale = GlRect{};
    if (!margins_only || w.stencil_full || m <= 0 || m >= R) return rebuild_rect(slot, r);
    GlRect left = r, right = r, centre = r;
    left.x2 = std::min(r.x2, m - 1);
    right.x1 = std::max(r.x1, R);
    centre.x1 = std::max(r.x1, m), centre.x2 = std::min(r.x2, R - 1);
    if (left.x1 <= left.x2) rebuild_rect(slot, left);
    if (right.x1 <= right.x2) rebuild_rect(slot, right);
    if (centre.x1 <= centre.x2) sf.stale = centre;
}

// The rows a wide draw may reach: the drawing area's, within an open pass's (the only rows it
// puts back).
void band_rows(int* y1, int* y2) {
    const GlState& g = g_gl;
    *y1 = std::max(g.area_y1, 0), *y2 = std::min(g.area_y2, 511);
    int px, py, pw, ph;
    if (gl_pass_rect(&px, &py, &pw, &ph)) *y1 = std::max(*y1, py), *y2 = std::min(*y2, py + ph - 1);
}

// Binds the current target and limits drawing to the band's rows and, across, to the view's pads
// (the margins take those rows).
void bind_target_band() {
    const int S = gl_hiw_scale();
    glBindFramebuffer(GL_FRAMEBUFFER, w.surf[w.cur].fbo);
    glViewport(0, 0, S * w.width, S * 512);
    int y1, y2;
    band_rows(&y1, &y2);
    const int x1 = S * w.pad_left, x2 = S * (w.width - w.pad_right);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x1, S * y1, std::max(0, x2 - x1), S * std::max(0, y2 - y1 + 1));
}

// Texels of another wide surface as a sprite: console colour 0 is transparent, the rest is cut
// to 5 bits, modulated as the console's textured sprites are (unless raw) and written with the
// mask bit.
const char* const kFeedbackVs = R"(#version 330 core
uniform vec4 u_rect;
uniform vec2 u_size;
void main() {
    vec2 c = vec2((gl_VertexID & 1) != 0 ? u_rect.z : u_rect.x, (gl_VertexID & 2) != 0 ? u_rect.w : u_rect.y);
    gl_Position = vec4(c / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";
const char* const kFeedbackFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_delta;
uniform ivec2 u_limit;
uniform ivec3 u_mod;
uniform int u_raw;
uniform int u_accurate;
uniform ivec2 u_rowskip;
out vec4 frag;
void main() {
    if (u_rowskip.x > 0 && ((int(gl_FragCoord.y) / u_rowskip.x) & 1) == u_rowskip.y) discard;
    ivec2 p = ivec2(gl_FragCoord.xy) + u_delta;
    if (p.x < 0 || p.y < 0 || p.x >= u_limit.x || p.y >= u_limit.y) discard;
    vec4 c = texelFetch(u_src, p, 0);
    ivec3 k = u_accurate != 0 ? ivec3(floor(c.rgb * 255.0 + 0.5)) / 8 : ivec3(floor(c.rgb * 31.0 + 0.5));
    if (c.a < 0.5 && k == ivec3(0)) discard;
    if (u_raw == 0) {
        ivec3 m = k * u_mod;
        k = ivec3(m.x > 511 ? 31 : m.x >> 4, m.y > 511 ? 31 : m.y >> 4, m.z > 511 ? 31 : m.z >> 4);
    }
    frag = vec4(u_accurate != 0 ? vec3(k) * 8.0 / 255.0 : vec3(k) / 31.0, 1.0);
}
)";

bool feedback_program() {
    if (w.fb_prog) return true;
    w.fb_prog = gl_build_program(kFeedbackVs, kFeedbackFs);
    if (!w.fb_prog) return false;
    w.fb_rect = glGetUniformLocation(w.fb_prog, "u_rect");
    w.fb_size = glGetUniformLocation(w.fb_prog, "u_size");
    w.fb_delta = glGetUniformLocation(w.fb_prog, "u_delta");
    w.fb_lim = glGetUniformLocation(w.fb_prog, "u_limit");
    w.fb_mod = glGetUniformLocation(w.fb_prog, "u_mod");
    w.fb_raw = glGetUniformLocation(w.fb_prog, "u_raw");
    w.fb_acc = glGetUniformLocation(w.fb_prog, "u_accurate");
    w.fb_rowskip = glGetUniformLocation(w.fb_prog, "u_rowskip");
    glUseProgram(w.fb_prog);
    glUniform1i(glGetUniformLocation(w.fb_prog, "u_src"), 0);
    glUseProgram(0);
    return true;
}

}  // namespace

void gl_wide_stencil_stale(void) {
    if (w.cur >= 0) wst_add(w.cur, w.box[0], w.box[1], w.box[2], w.box[3]);
}

void wide_stencil_ready(void) {
    if (w.cur < 0 || !g_gl.mask_check || gl_hiw_on()) return;
    stencil_rebuild(w.cur, w.surf[w.cur].mirrors && slot_fast(w.cur));
}

bool gl_wide_batch_begin(float x0, float y0, float x1, float y1, bool may_skip) {
    if (w.cur < 0) return false;
    const int base = w.surf[w.cur].base;
    // Rounded out by the rasteriser's reach: 2 pixels up and left, 3 down and right.
    const int o = w.offset + w.shift - base;
    w.box[0] = o + (int)floorf(x0) - 2, w.box[1] = (int)floorf(y0) - 2;
    w.box[2] = o + (int)ceilf(x1) + 2, w.box[3] = (int)ceilf(y1) + 2;
    if (w.ablate == 1) return false;
    // A generated frame draws over surfaces it puts back afterwards: it leaves the slot's state be.
    if (g_fg.drawing) return false;
    if (may_skip && !w.surf[w.cur].own && mirror_x_center_only((int)floorf(x0), (int)ceilf(x1))) {
        w.surf[w.cur].mirrors = true;
        return true;
    }
    before_drawing(w.cur);
    return false;
}

void gl_wide_centre_own(void) {
    if (w.cur < 0) return;
    wide_blit_center(w.cur);
    w.surf[w.cur].mirrors = false;
    w.surf[w.cur].own = true;
}

void gl_wide_before_present(int base, int y, int h) {
    const int slot = slot_of(base);
    if (slot < 0) return;
    note_shown(slot, y, h);
    wide_blit_center(slot);
}

bool gl_wide_stale_for_test(int base, int out[4]) {
    const int slot = slot_of(base);
    if (slot < 0 || !w.surf[slot].stale.valid) return false;
    const GlRect& r = w.surf[slot].stale;
    out[0] = r.x1, out[1] = r.y1, out[2] = r.x2 + 1, out[3] = r.y2 + 1;
    return true;
}

GLuint gl_wide_fbo_for_test(int base) {
    const int slot = slot_of(base);
    return slot < 0 ? 0 : w.surf[slot].fbo;
}

bool gl_wide_queued(GlWideQueued* out) {
    if (w.cur < 0 || w.ablate == 1) return false;
    int y1, y2;
    band_rows(&y1, &y2);
    *out = GlWideQueued{w.surf[w.cur].fbo,
                        w.width,
                        w.shift + w.offset - w.surf[w.cur].base,
                        w.pad_left,
                        w.width - w.pad_right,
                        y1,
                        y2,
                        {w.box[0], w.box[1], w.box[2], w.box[3]}};
    return true;
}

void gl_wide_queued_stale(const GlWideQueued& q) {
    for (int i = 0; i < 4; i++)
        if (w.surf[i].fbo && w.surf[i].fbo == q.fbo) wst_add(i, q.box[0], q.box[1], q.box[2], q.box[3]);
}

void gl_wide_queued_stencil(GLuint fbo) {
    for (int i = 0; i < 4; i++)
        if (w.surf[i].fbo && w.surf[i].fbo == fbo) stencil_rebuild(i, w.surf[i].mirrors && slot_fast(i));
}

bool gl_wide_drawing(void) { return w.cur >= 0; }

void gl_wide_slot_bases(int bases[4]) {
    for (int i = 0; i < 4; i++) bases[i] = w.surf[i].fbo ? w.surf[i].base : -1;
}

int gl_wide_margin(void) { return w.width > 0 ? w.offset : 0; }

void gl_wide_clear_depth(void) {
    if (w.cur < 0) return;
    const GlState& g = g_gl;
    const int S = gl_hiw_scale(), y1 = std::max(g.area_y1, 0), y2 = std::min(g.area_y2, 511);
    if (y1 > y2) return;
    glBindFramebuffer(GL_FRAMEBUFFER, w.surf[w.cur].fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, S * y1, S * w.width, S * (y2 - y1 + 1));
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
}

bool gl_wide_target_exists(void) {
    for (const WideSurface& s : w.surf)
        if (s.fbo) return true;
    return false;
}

// The present's change map has no columns for the margins; a row marked across counts for them.
void gl_wide_note_rows(int y0, int y1) {
    y0 = std::max(y0, 0), y1 = std::min(y1, 511);
    if (y0 <= y1) gl_present_mark_dirty(0, y0, 1023, y1);
}

void gl_wide_replay(GLuint prog, GLenum mode, int n) {
    // The window mode's wide surfaces are at the output scale: the queue draws them (gl_wide_queued).
    if (w.cur < 0 || n <= 0 || w.ablate == 1 || gl_hiw_on()) return;
    GlState& g = g_gl;
    if (prog && w.loc_prog != prog) {
        w.loc_prog = prog;
        w.loc_xoff = glGetUniformLocation(prog, "u_xoff");
        w.loc_xhalf = glGetUniformLocation(prog, "u_xhalf");
    }
    const int S = gl_hiw_scale();
    const int L = w.shift + w.offset - w.surf[w.cur].base;
    // The untextured program's placement goes through its wanted uniforms (the textured program
    // has no u_qoff).
    const auto place = [&](float xoff, float xhalf, int qoff) {
        if (!prog) {
            g.geo.xoff = xoff;
            g.geo.xhalf = xhalf;
            g.geo.qoff = qoff;
            gl_geo_sync();
            return;
        }
        glUniform1f(w.loc_xoff, xoff);
        glUniform1f(w.loc_xhalf, xhalf);
    };
    bind_target_band();
    if (w.ablate == 3) glBindFramebuffer(GL_FRAMEBUFFER, g.hr_fbo);
    place((float)L, 0.5f * (float)w.width, S * L);
    // The batch's row skip is set on the program already: wide rows are VRAM rows x s too.
    if (w.ablate != 2) {
        glDrawArrays(mode, 0, n);
        g.draw_calls++;
    }
    place(0.0f, 512.0f, 0);
    hr_begin();
}

bool gl_wide_covers_picture(int x, int wdt) {
    if (w.cur < 0) return false;
    const int base = w.surf[w.cur].base, inner = w.width - 2 * w.offset;
    return x <= base && inner >= 1 && x + wdt - base >= inner;
}

int bd_prim_gate(const int* xs, int n, bool skip_flat, GlBdAnswers* answers) {
    if (w.cur < 0 || w.width - 2 * w.offset < 1 || w.ablate == 1) return 0;
    *answers = gl_rec_backdrop_now();
    return gl_bd_gate(*answers, GlBdTarget{w.width, w.offset, w.surf[w.cur].base}, xs, n, skip_flat);
}

int gl_wide_backdrop_x(int x, int gate, const GlBdAnswers& answers) {
    return gl_bd_map_x(answers, GlBdTarget{w.width, w.offset, w.cur >= 0 ? w.surf[w.cur].base : 0}, gate, x);
}

void gl_wide_picture_span(int* x0, int* x1) {
    // VRAM x that the replay maps onto the first and past-the-last drawable wide columns.
    const int L = w.shift + w.offset - (w.cur >= 0 ? w.surf[w.cur].base : 0);
    *x0 = w.pad_left - L;
    *x1 = w.width - w.pad_right - L;
}

void gl_wide_forget(bool delete_objects) {
    // Read at every context start, so a test can switch it.
    const char* full = getenv("PSX_GL_WIDE_STENCIL_FULL");
    w.stencil_full = full && full[0] == '1';
    if (delete_objects) {
        wide_free_all();
        if (w.fb_prog) glDeleteProgram(w.fb_prog);
    }
    for (WideSurface& s : w.surf) s = WideSurface{};
    w.cur = -1;
    w.loc_prog = 0;
    w.fb_prog = 0;
    w.scratch_tex = w.scratch_fbo = 0;
    w.scratch_w = w.scratch_h = 0;
}

// The geometry and view are kept on both sides: the context may come up after they were set.
void glw_configure(int width, int offset) {
    sw_wide_configure(width, offset);
    if (gl_side()) {
        gl_flush_all(GL_FLUSH_WIDE_CONFIGURE);
        if (width <= 0 || width != w.width) {
            gl_make_current();
            wide_free_all();
        }
    }
    if (width != w.width) w.refused_logged = 0;
    w.width = std::max(0, width);
    w.offset = width > 0 ? offset : 0;
}

int glw_set_view(int enabled, int shift, int pad_left, int pad_right) {
    sw_wide_set_view(enabled, shift, pad_left, pad_right);
    enabled = enabled != 0;
    if (!enabled) shift = pad_left = pad_right = 0;
    if (gl_side() && (enabled != w.view_on || shift != w.shift || pad_left != w.pad_left || pad_right != w.pad_right))
        gl_flush_all(GL_FLUSH_WIDE_VIEW);
    w.view_on = enabled;
    w.shift = shift;
    w.pad_left = pad_left;
    w.pad_right = pad_right;
    return shift;
}

uint16_t* glw_set_target(int base) {
    if (!gl_side()) return sw_wide_set_target(base);
    set_target_slot(slot_for(base));
    // Callers only test the result; the surface itself lives on the GPU.
    return w.cur >= 0 ? g_gl.vram : nullptr;
}

void glw_disable_target(void) {
    if (!gl_side()) return sw_wide_disable_target();
    set_target_slot(-1);
}

void glw_clear(int base, int y, int h, uint16_t value) {
    if (!gl_side()) return sw_wide_clear(base, y, h, value);
    if (w.ablate == 1) return;
    fill(slot_for(base), 0, gl_hiw_scale() * w.width, y, h, value);
}

void glw_clear_margins(int base, int y, int h, uint16_t value, int flags) {
    if (!gl_side()) return sw_wide_clear_margins(base, y, h, value, flags);
    const int S = gl_hiw_scale(), e = S * w.offset, wd = S * w.width;
    if (e <= 0 || 2 * e >= wd || w.ablate == 1) return;
    const int slot = slot_for(base);
    if (flags & 1) fill(slot, 0, e, y, h, value);
    if (flags & 2) fill(slot, wd - e, wd, y, h, value);
}

// ---- present side: the surfaces as the presenter and read-backs see them ----

namespace {
uint64_t s_cpu_reads = 0;
}  // namespace

bool gl_wide_present_source(int base, GlWideSource* out) {
    const int slot = gl_side() && w.width > 0 ? slot_of(base) : -1;
    if (slot < 0) return false;
    *out = GlWideSource{w.surf[slot].tex, w.surf[slot].fbo, w.width, w.offset,
                        w.shift != 0 || w.pad_left != 0 || w.pad_right != 0, w.surf[slot].alloc_scale};
    return true;
}

uint64_t gl_renderer_wide_cpu_reads(void) { return s_cpu_reads; }

int glw_render_wide_display(uint32_t* out, int pitch, int base, int y, int h) {
    if (!gl_side()) return sw_render_wide_display(out, pitch, base, y, h);
    const int slot = slot_of(base);
    if (slot < 0 || h <= 0) return 0;
    s_cpu_reads++;
    gl_flush_all(GL_FLUSH_WIDE_DISPLAY);
    note_shown(slot, y, h);
    wide_blit_center(slot);
    const int S = gl_hiw_scale();
    return gl_vram_read_surface(w.surf[slot].fbo, S * w.width, S * 512, S * y, S * h, out, pitch);
}

int glw_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int base) {
    if (!gl_side()) return sw_wide_dump_full(out, capacity, out_w, out_h, base);
    const int slot = slot_of(base);
    const int S = gl_hiw_scale(), W = S * w.width, H = S * 512;
    if (slot < 0 || !out || capacity < W * H) return 0;
    s_cpu_reads++;
    gl_flush_all(GL_FLUSH_WIDE_DUMP);
    note_shown(slot, 0, 512);
    wide_blit_center(slot);
    gl_vram_read_surface(w.surf[slot].fbo, W, H, 0, H, out, W * 4);
    if (out_w) *out_w = W;
    if (out_h) *out_h = H;
    return W * H;
}

void glw_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int wd, int h, int r, int g, int b, int raw,
                       int blend_mode) {
    if (!gl_side()) return sw_wide_feedback_rect(src_base, sx, sy, dx, dy, wd, h, r, g, b, raw, blend_mode);
    const int src = slot_of(src_base);
    if (w.cur < 0 || src < 0 || src == w.cur || wd <= 0 || h <= 0 || w.width <= 0) return;
    gl_flush_all(GL_FLUSH_WIDE_FEEDBACK);
    gl_make_current();
    if (!feedback_program()) return;
    GlState& gs = g_gl;
    const int S = gl_hiw_scale();
    // Wide-local VRAM pixels of the sprite and of its source.
    const int tx = dx + w.offset + w.shift - w.surf[w.cur].base;
    const int fx = sx - src_base + w.offset + w.shift;
    wide_blit_center(src);  // its texels may be the centre's
    before_drawing(w.cur);
    if (tx < w.width - w.offset && tx + wd > w.offset) {
        // Reaching the centre, the sprite is the slot's own there: no refresh may cover it.
        wide_blit_center(w.cur);
        w.surf[w.cur].mirrors = false;
        w.surf[w.cur].own = true;
    }
    wide_stencil_ready();
    bind_target_band();
    gl_wide_note_rows(std::max(dy, gs.area_y1), std::min(dy + h - 1, gs.area_y2));
    // The sprite's pixels take the mask bit; with the mask test on, masked pixels keep theirs.
    gl_apply_mask_stencil(1, gs.mask_check);
    if (blend_mode >= 0) apply_psx_blend(blend_mode & 3);
    else glDisable(GL_BLEND);
    glUseProgram(w.fb_prog);
    glUniform4f(w.fb_rect, (float)tx, (float)dy, (float)(tx + wd), (float)(dy + h));
    glUniform2f(w.fb_size, (float)w.width, 512.0f);
    glUniform2i(w.fb_delta, S * (fx - tx), S * (sy - dy));
    glUniform2i(w.fb_lim, S * w.width, S * 512);
    glUniform3i(w.fb_mod, r >> 3, g >> 3, b >> 3);
    glUniform1i(w.fb_raw, raw ? 1 : 0);
    glUniform1i(w.fb_acc, g_gl_set.accurate ? 1 : 0);
    const int parity = gl_row_skip();  // wide rows are VRAM rows x S
    glUniform2i(w.fb_rowskip, parity >= 0 ? S : 0, parity >= 0 ? parity & 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, w.surf[src].tex);
    glBindVertexArray(gs.empty_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gs.draw_calls++;
    gl_reset_draw_state();
}

namespace {
// A slot whose objects are large enough for new_s, rescaled in place through a scratch of 64
// rows. Bands go top-down when shrinking and bottom-up when growing, so each is read before a
// band written after it can cover it. False (contents kept as they were) without the scratch.
constexpr int kBandRows = 64;

// What a scale step carries of a slot: column ranges [c0, c1) and rows [y0, y1).
struct Carry {
    int cols[2][2];
    int ncols, y0, y1;
};
Carry carry_of(int slot) {
    const WideSurface& sf = w.surf[slot];
    Carry c{{{0, w.width}, {0, 0}}, 1, 0, 512};
    // A mirroring centre is VRAM's at the next read: only the margins need their detail.
    if (sf.mirrors && slot_fast(slot) && w.offset > 0) {
        c.cols[0][1] = w.offset;
        c.cols[1][0] = w.width - w.offset, c.cols[1][1] = w.width;
        c.ncols = 2;
    }
    if (sf.shown_y0 < sf.shown_y1) c.y0 = sf.shown_y0, c.y1 = sf.shown_y1;
    return c;
}

bool rescale_in_place(WideSurface& sf, int old_s, int new_s, const Carry& c) {
    if (!ensure_scratch(w.width * old_s, kBandRows * old_s)) return false;
    const int bands = 512 / kBandRows;
    for (int k = 0; k < bands; k++) {
        const int y = (new_s < old_s ? k : bands - 1 - k) * kBandRows;
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, sf.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, w.scratch_fbo);
        glBlitFramebuffer(0, y * old_s, w.width * old_s, (y + kBandRows) * old_s, 0, 0, w.width * old_s,
                          kBandRows * old_s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (int j = 0; j < c.ncols; j++)  // every row: in place nothing else would clear the rest
            gl_dyn_rescale_rect(w.scratch_tex, c.cols[j][0] * old_s, 0, old_s, sf.fbo, c.cols[j][0], y,
                                c.cols[j][1] - c.cols[j][0], kBandRows, new_s);
    }
    return true;
}
}  // namespace

int gl_wide_rescale(int old_s, int new_s) {
    int remade = 0;
    free_scratch();  // sized for the old scale
    for (int i = 0; i < 4; i++) {
        WideSurface& old = w.surf[i];
        if (!old.fbo) continue;
        WideSurface made;
        const Carry c = carry_of(i);
        if (gl_dynres_fail_alloc(GL_DYNRES_FAIL_WIDE) || !wide_alloc_surface(made, new_s)) {
            if (old.alloc_scale >= new_s) {
                rescale_in_place(old, old_s, new_s, c);
            } else {
                // Too small for the new scale: the slot goes and its picture presents 4:3 until redrawn.
                free_surface(old);
                if (w.cur == i) w.cur = -1;
                continue;
            }
        } else {
            for (int k = 0; k < c.ncols; k++)
                gl_dyn_rescale_rect(old.tex, c.cols[k][0] * old_s, c.y0 * old_s, old_s, made.fbo, c.cols[k][0], c.y0,
                                    c.cols[k][1] - c.cols[k][0], c.y1 - c.y0, new_s);
            made.base = old.base;
            made.alloc_scale = new_s;
            made.mirrors = old.mirrors, made.own = old.own;
            made.shown_y0 = old.shown_y0, made.shown_y1 = old.shown_y1;
            free_surface(old);
            old = made;
            remade++;
        }
        wst_add(i, 0, 0, w.width - 1, 511);  // the stencil did not come along
    }
    free_scratch();  // the band scratch is not the stencil rebuild's size
    return remade;
}

extern "C" int gl_renderer_set_ws_ablate(int mode) {
    gl_rth_entry("set_ws_ablate");
    gl_flush_all(GL_FLUSH_WIDE_TARGET);
    w.ablate = mode >= 0 && mode <= 3 ? mode : 0;
    return 0;
}
extern "C" int gl_renderer_get_ws_ablate(void) { return w.ablate; }
extern "C" int gl_renderer_set_wide_fast(int on) {
    gl_rth_entry("set_wide_fast");
    return w.fast = on != 0;
}
extern "C" int gl_renderer_get_wide_fast(void) { return w.fast; }

bool gl_wide_current(int* base, int* width, int* margin, int* shift) {
    if (w.cur < 0) return false;
    *base = w.surf[w.cur].base;
    *width = w.width;
    *margin = w.offset;
    *shift = w.shift;
    return true;
}

// ---- frame generation: a generated frame drawn into a surface of its own ----

namespace {
struct FgRedirect {
    int on = 0;
    int slot = -1;  // the slot with a stand-in, -1 none
    WideSurface kept;
    int cur = -1, shift = 0, pad_left = 0, pad_right = 0;
};
FgRedirect s_fgr;
}  // namespace

void gl_wide_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The wide surfaces are the context's, and a generated frame's stand-in one of them.
        PSX_STATE_RECORD("gl_renderer.wide", w, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.wide_fg_redirect", s_fgr, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.wide_cpu_reads", s_cpu_reads, PSX_STATE_DIAGNOSTIC),
    });
}
void gl_wide_state_reset(void) { s_cpu_reads = 0; }

int gl_wide_width(void) { return w.width; }

void gl_wide_view_now(int* shift, int* pad_left, int* pad_right) {
    *shift = w.shift;
    *pad_left = w.pad_left;
    *pad_right = w.pad_right;
}

void gl_wide_fg_keep(void) { s_fgr = FgRedirect{1, -1, WideSurface{}, w.cur, w.shift, w.pad_left, w.pad_right}; }

bool gl_wide_fg_stand_in(int base, GLuint tex, GLuint rb, GLuint fbo, int scale, int y0, int y1) {
    const int slot = s_fgr.on && s_fgr.slot < 0 && gl_side() ? slot_of(base) : -1;
    if (slot < 0 || !fbo) return false;
    s_fgr.slot = slot;
    s_fgr.kept = w.surf[slot];
    WideSurface& sf = w.surf[slot];
    sf.tex = tex;
    sf.rb = rb;
    sf.fbo = fbo;
    sf.alloc_scale = scale;
    sf.stale = GlRect{};
    // The seeded (or warped) band's stencil does not follow its colour's mask bits yet.
    wst_add(slot, 0, y0, w.width - 1, y1);
    return true;
}

void gl_wide_fg_restore(void) {
    if (!s_fgr.on) return;
    gl_flush_all(GL_FLUSH_WIDE_TARGET);
    if (s_fgr.slot >= 0) w.surf[s_fgr.slot] = s_fgr.kept;
    w.cur = s_fgr.cur;
    w.shift = s_fgr.shift;
    w.pad_left = s_fgr.pad_left;
    w.pad_right = s_fgr.pad_right;
    sw_wide_set_view(w.shift != 0 || w.pad_left != 0 || w.pad_right != 0, w.shift, w.pad_left, w.pad_right);
    s_fgr = FgRedirect{};
}
