// Frame generation's pictures on the render thread: the generation surface, the kept real frame
// (copied from the window in place of its swap and shown after the run's generated frames), and
// one generated frame: the renderer's scaled surface is pointed at the generation surface, which
// holds the real frame warped by reprojection (only its moving objects are replayed) or else the
// real frame itself (the whole newer capture is replayed with its vertices moved), and the result
// is presented with the real frame's on-screen images. The tick (gl_fg.cpp) calls fg_make_frame;
// the present path calls fg_keep_real in place of a swap.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_fg.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_thread_present.h"

namespace {

void del_fbo(unsigned* fbo) {
    if (*fbo) glDeleteFramebuffers(1, fbo);
    *fbo = 0;
}
void del_tex(unsigned* tex) {
    if (*tex) glDeleteTextures(1, tex);
    *tex = 0;
}

void drop_hr() {
    FgState& s = g_fg;
    del_fbo(&s.hr_fbo);
    del_tex(&s.hr_tex);
    del_tex(&s.hr_rb);
    s.hr_S = 0;
}

void drop_real() {
    FgState& s = g_fg;
    del_fbo(&s.real_fbo);
    del_tex(&s.real_tex);
    s.real_w = s.real_h = 0;
    s.real_kept = 0;
}

// The software rasteriser keeps the real frame's drawing state (the replay's setters reached it).
void resend_sw_state(const GlState& g) {
    sw_set_semi_transparency(g.semi_en, g.semi_mode);
    sw_set_mask_bits(g.mask_set, g.mask_check);
    sw_set_texture_window((uint32_t)(g.tw_mask_x | g.tw_mask_y << 5 | g.tw_off_x << 10 | g.tw_off_y << 15));
    sw_set_color_modulation(g.mod_r, g.mod_g, g.mod_b, g.mod_raw);
    sw_set_draw_area(g.area_x1, g.area_y1, g.area_x2, g.area_y2);
    sw_set_draw_offset(g.off_x, g.off_y);
}

// Why the due frame cannot be made, or null.
const char* cannot_make(const FgList* older, const FgList* newer) {
    const FgState& s = g_fg;
    int base, width, margin, shift;
    if (!older->valid || !newer->valid) return "capture not valid";
    if (!s.real_kept) return "real frame not kept";  // a picture now would show out of order
    if (newer->wide || gl_wide_current(&base, &width, &margin, &shift)) return "native-wide frame";
    if (gl_pt_active()) return "present thread";
    if (!g_gl.raster_ok || !s.present_fn || !s.real_p) return "no renderer";
    if (newer->disp[2] <= 0 || newer->disp[3] <= 0) return "no display";
    return nullptr;
}

}  // namespace

int fg_surfaces_ensure(int wide) {
    FgState& s = g_fg;
    const GlState& g = g_gl;
    if (!g.raster_ok) return 0;
    const int S = std::max(g.hr_scale, 1);
    if (!s.hr_fbo || s.hr_S != S) {
        drop_hr();
        while (glGetError() != GL_NO_ERROR) {
        }
        s.hr_tex = gl_make_texture(GL_RGBA8, 1024 * S, 512 * S, GL_RGBA, GL_UNSIGNED_BYTE);
        s.hr_rb = gl_make_texture(GL_DEPTH24_STENCIL8, 1024 * S, 512 * S, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
        GLuint fbo = 0;
        if (glGetError() != GL_NO_ERROR || !gl_make_fbo(&fbo, s.hr_tex, s.hr_rb)) {
            if (fbo) glDeleteFramebuffers(1, &fbo);
            drop_hr();
            return 0;
        }
        s.hr_fbo = fbo;
        s.hr_S = S;
        fg_surface_warm(s.hr_fbo);
    }
    // No native-wide generation surface in this build: a wide frame is not generated.
    return wide ? 0 : 1;
}

void fg_surface_warm(unsigned fbo) {
    gl_clear_target(fbo);
    glFlush();
    fg_cost_cold_n(2);
}

void fg_cost_cold_n(int n) {
    FgState& s = g_fg;
    if (!s.cost_init) {
        fg_cost_init(&s.cost, 2.0, 16.0);
        s.cost_init = 1;
    }
    fg_cost_cold(&s.cost, n);
}

FgRecord fg_record(const FgList* l, int i) {
    const uint8_t* e = l->data + l->off[i];
    uint32_t head[2];
    memcpy(head, e, sizeof head);
    return FgRecord{(int)(head[0] & 0xFFFF), reinterpret_cast<const int32_t*>(e + 8), head[1]};
}

void fg_surfaces_free(void) {
    rp_free();
    drop_hr();
    drop_real();
}

void fg_blit2(unsigned src_fbo, unsigned dst_fbo, int sx, int sy, int dx, int dy, int w, int h) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

bool fg_keep_real(void) {
    FgState& s = g_fg;
    if (gl_pt_active()) return false;  // the present thread swaps its own slots
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (W < 1 || H < 1) return false;
    if (!s.real_fbo || s.real_w != W || s.real_h != H) {
        drop_real();
        s.real_tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        GLuint fbo = 0;
        if (!s.real_tex || !gl_make_fbo(&fbo, s.real_tex, 0)) {
            if (fbo) glDeleteFramebuffers(1, &fbo);
            drop_real();
            return false;
        }
        s.real_fbo = fbo;
        s.real_w = W;
        s.real_h = H;
    }
    fg_blit2(0, s.real_fbo, 0, 0, 0, 0, W, H);
    s.real_kept = 1;
    return true;
}

void fg_present_real(void) {
    FgState& s = g_fg;
    s.real_kept = 0;
    if (!s.real_fbo) return;
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    if (W != s.real_w || H != s.real_h) {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    fg_blit2(s.real_fbo, 0, 0, 0, 0, 0, s.real_w, s.real_h);
    gl_present_swap();
    s.real_presented.fetch_add(1, std::memory_order_relaxed);
    s.due = fg_next_due(s.due, rt_now_ns(), s.step_ns);
}

bool fg_make_frame(double phase) {
    FgState& s = g_fg;
    if (s.pa < 0 || s.pb < 0) return false;
    const FgList* older = &s.l[s.pa];
    const FgList* newer = &s.l[s.pb];
    if (cannot_make(older, newer)) {
        s.skipped++;
        return false;
    }
    const uint64_t t0 = rt_now_ns(), swap0 = gl_rec_swap_ns();
    // The real frame's pending work lands in the real surface, and the 16-bit texture is current
    // before the replay samples it (it is not packed again while the generated frame is drawn).
    gl_flush_all(GL_FLUSH_PRESENT_VRAM);
    gl_vram_pack();
    if (!fg_surfaces_ensure(0)) {
        s.skipped++;
        return false;
    }
    const int S = s.hr_S;
    const int32_t* d = newer->disp;
    const int x = std::clamp(d[0], 0, 1023), y0 = std::max(d[1], 0);
    const int w = std::min(d[0] + d[2], 1024) - x, h = std::min(d[1] + d[3], 512) - y0;
    if (w <= 0 || h <= 0) {
        s.skipped++;
        return false;
    }
    // Everything the replay changes in the renderer's record comes back afterwards: drawing
    // state, coherency marks, the stencil's validity, the surface names and the depth pass.
    const GlState saved = g_gl;
    const GlDepthPass depth = gl_depth_pass_keep();
    // Depth reprojection warps the real picture; where it cannot, the surface is seeded with the
    // real frame and the whole frame is drawn again.
    int reprojected = 0;
    if (s.reproject && s.fit.ok && rp_resources())
        reprojected = fg_reproject(newer, older, phase, s.hr_fbo, saved.hr_fbo, saved.hr_tex, x, y0, w, h, 0, S);
    if (!reprojected) fg_blit2(saved.hr_fbo, s.hr_fbo, x * S, y0 * S, x * S, y0 * S, w * S, h * S);
    GlState& g = g_gl;
    g.hr_fbo = s.hr_fbo;
    g.hr_tex = s.hr_tex;
    g.hr_rb = s.hr_rb;
    g.stencil_valid = 0;
    s.drawing = 1;
    s.last_phase = phase;
    s.replay_objects_only = reprojected;
    fg_replay(older, newer, phase);
    s.replay_objects_only = 0;
    gl_flush_all(GL_FLUSH_PRESENT_VRAM);
    // The present draws the (redirected) scaled surface with the real frame's images.
    gl_present_invalidate_caches(1);
    s.presenting = 1;
    s.reprojected_now = reprojected;
    s.present_fn(s.real_p);
    s.reprojected_now = 0;
    s.presenting = 0;
    s.drawing = 0;
    const uint64_t calls = g.draw_calls, batches = g.batch_total;
    g_gl = saved;
    gl_depth_pass_put_back(depth);
    g_gl.draw_calls = calls;
    g_gl.batch_total = batches;
    resend_sw_state(g_gl);
    const uint64_t now = rt_now_ns();
    // CPU cost of the frame without its swap; GPU timing is not measured in this build.
    const uint64_t swapped = gl_rec_swap_ns() - swap0, spent = now - t0;
    const double cost_s = (double)(spent > swapped ? spent - swapped : 0) * 1e-9;
    s.gen_cost_seq.fetch_add(1);
    s.gen_cost_ns.fetch_add((uint64_t)(cost_s * 1e9));
    s.gen_measured.fetch_add(1);
    s.gen_cost_seq.fetch_add(1);
    fg_cost_add(&s.cost, cost_s, s.fit_s);
    s.cost_pub.store(s.cost.estimate);
    s.generated.fetch_add(1);
    s.last_gen_ns = now;
    return true;
}
