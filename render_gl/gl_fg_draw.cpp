// Frame generation's pictures on the render thread: the generation surface, the kept real frame
// (copied from the window in place of its swap and shown after the run's generated frames), and
// one generated frame: the renderer's scaled surface is pointed at the generation surface, which
// holds the real frame warped by reprojection (only its moving objects are replayed) or else the
// real frame itself (the whole newer capture is replayed with its vertices moved), and the result
// is presented with the real frame's on-screen images. The tick (gl_fg.cpp) calls fg_make_frame;
// the present path calls fg_keep_real in place of a swap.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_ring.h"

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

void drop_wide() {
    FgState& s = g_fg;
    del_fbo(&s.w_fbo);
    del_tex(&s.w_tex);
    del_tex(&s.w_rb);
    s.w_S = s.w_w = 0;
}

// A colour surface with depth and stencil; false (nothing left behind) when it cannot be made.
bool make_surface(unsigned* fbo, unsigned* tex, unsigned* rb, int w, int h) {
    while (glGetError() != GL_NO_ERROR) {
    }
    *tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    *rb = gl_make_texture(GL_DEPTH24_STENCIL8, w, h, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    GLuint f = 0;
    if (glGetError() != GL_NO_ERROR || !gl_make_fbo(&f, *tex, *rb)) {
        if (f) glDeleteFramebuffers(1, &f);
        del_tex(tex);
        del_tex(rb);
        return false;
    }
    *fbo = f;
    return true;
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
const char* cannot_make(const FgCapture* older, const FgCapture* newer) {
    const FgState& s = g_fg;
    if (!older->valid || !newer->valid) return "capture not valid";
    // The window's tiles would go on showing the last real picture in place of a generated one.
    if (gl_hiw_on()) return "high-resolution window";
    if (!s.real_kept) return "real frame not kept";  // a picture now would show out of order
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
        if (!make_surface(&s.hr_fbo, &s.hr_tex, &s.hr_rb, 1024 * S, 512 * S)) return 0;
        s.hr_S = S;
        fg_surface_warm(s.hr_fbo);
    }
    if (!wide) return 1;
    const int W = gl_wide_width();
    if (W <= 0) return 0;
    if (!s.w_fbo || s.w_S != S || s.w_w != W) {
        drop_wide();
        if (!make_surface(&s.w_fbo, &s.w_tex, &s.w_rb, W * S, 512 * S)) return 0;
        s.w_S = S;
        s.w_w = W;
        fg_surface_warm(s.w_fbo);
    }
    return 1;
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

FgRecord fg_record(const FgCapture* l, int i) {
    const uint8_t* e = l->data + l->off[i];
    uint32_t head[2];
    memcpy(head, e, sizeof head);
    return FgRecord{(int)(head[0] & 0xFFFF), reinterpret_cast<const int32_t*>(e + 8), head[1]};
}

void fg_surfaces_free(void) {
    rp_free();
    fg_timing_free();
    drop_hr();
    drop_wide();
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
    // With the present thread on, the window framebuffer is its current slot: the real frame is
    // kept from there, and the generated and kept frames are drawn into slots and handed over.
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

bool fg_visible_area(const FgCapture* l, int* x, int* y, int* w, int* h) {
    const int32_t* d = l->disp;
    *x = std::clamp(d[0], 0, 1023);
    *y = std::max(d[1], 0);
    *w = std::min(d[0] + d[2], 1024) - *x;
    *h = std::min(d[1] + d[3], 512) - *y;
    return *w > 0 && *h > 0;
}

double fg_unplaced_limit(void) {
    static const double limit = [] {
        const char* v = getenv("PSX_FG_MAX_UNPLACED");
        return v && v[0] ? strtod(v, nullptr) : 0.02;
    }();
    return limit;
}

double fg_unplaced_share(const FgCapture* l, const FgCamFit* fit) {
    double big = 0;
    const uint32_t nv = std::min<uint32_t>(fit->views, kFgMaxViews);
    for (uint32_t v = 0; v < nv; v++)
        big = std::max(big, (double)(fit->v[v].area[2] - fit->v[v].area[0]) * (fit->v[v].area[3] - fit->v[v].area[1]));
    if (!l->map || nv == 0 || big <= 0) return 0.0;
    double added = 0;
    bool placed_seen = false;
    for (int i = 0; i < l->count; i++) {
        const int kind = fg_record(l, i).kind;
        if (!fg_is_triangle(kind)) continue;
        const int pi = (uint32_t)i < l->map_cap ? l->map[i] : -1;
        if (pi < 0 || (uint32_t)pi >= l->prims.count) continue;
        const FgPrim& p = l->prims.items[pi];
        if (p.src[0] || p.src[1] || p.src[2]) {
            placed_seen = true;
            continue;
        }
        if (!placed_seen || (p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1)) continue;
        // Source-less and without a depth after the world began: nothing can place it.
        const double bw = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
        const double bh = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
        if (bw <= 160 && bh <= 120 && (bw < 24 || bh < 24)) continue;
        const double cross = (double)(p.sx[1] - p.sx[0]) * (p.sy[2] - p.sy[0]) -
                             (double)(p.sx[2] - p.sx[0]) * (p.sy[1] - p.sy[0]);
        added += std::fabs(cross) / 2;
    }
    return added / big;
}

namespace {

// The cost of one generated frame goes to the tracker and the measured sums.
void add_gen_cost(uint64_t cpu_ns, uint64_t gpu_ns) {
    FgState& s = g_fg;
    const double cost_s = (double)std::max(cpu_ns, gpu_ns) * 1e-9;
    s.gen_cost_seq.fetch_add(1);
    s.gen_cost_ns.fetch_add((uint64_t)(cost_s * 1e9));
    s.gen_measured.fetch_add(1);
    s.gen_cost_seq.fetch_add(1);
    fg_cost_add(&s.cost, cost_s, s.fit_s);
    s.cost_pub.store(s.cost.estimate);
    s.gen_cpu_ms = (double)cpu_ns * 1e-6;
    s.gen_gpu_ms = (double)gpu_ns * 1e-6;
}

// A GPU timer for the frame about to be made, when the context has timer queries and fewer than
// four are in flight (the real frame's timer was paused: they do not nest).
bool timing_begin(void) {
    FgState& s = g_fg;
    if (s.qok < 0) {
        s.qok = epoxy_gl_version() >= 33 || epoxy_has_gl_extension("GL_ARB_timer_query") ? 1 : 0;
        if (s.qok) glGenQueries(4, s.q);
    }
    if (s.qok != 1 || s.qh - s.qt > 3) return false;
    glBeginQuery(GL_TIME_ELAPSED, s.q[s.qh & 3]);
    return true;
}

// Where the placed picture leaves gaps at a view's borders, the real frame's own border shows
// (a strip a pixel wider than the gap), not whatever the replay drew under the moved world. A
// wide frame's strips lie across the whole native-wide surface (`from_wide`, the real one); the
// parts over its 4:3 centre go into the generated VRAM surface too, which the centre comes from.
void margin_strips(const FgCapture* l, unsigned from_hr, unsigned from_wide, int S) {
    const FgState& s = g_fg;
    int x, y0, w, h;
    if (!fg_visible_area(l, &x, &y0, &w, &h)) return;
    const uint32_t nv = std::min<uint32_t>(s.fit.views, kFgMaxViews);
    const int o = from_wide ? l->wide_off : 0, W = from_wide ? l->geom[2] : l->disp[2];
    const int inner = l->disp[2], dy = l->disp[1], vx = l->disp[0];
    // Columns [c0, c1) of the surface (VRAM columns from the display's left edge for a 4:3
    // frame), VRAM rows [r0, r1).
    auto copy = [&](int c0, int c1, int r0, int r1) {
        if (from_wide) fg_blit2(from_wide, s.w_fbo, c0 * S, r0 * S, c0 * S, r0 * S, (c1 - c0) * S, (r1 - r0) * S);
        const int k0 = std::max(c0 - o, 0), k1 = std::min(c1 - o, inner);
        if (k0 < k1)
            fg_blit2(from_hr, s.hr_fbo, (vx + k0) * S, r0 * S, (vx + k0) * S, r0 * S, (k1 - k0) * S, (r1 - r0) * S);
    };
    for (uint32_t i = 0; i < nv; i++) {
        const float* a = s.fit.v[i].area;
        const float* m = s.margin.gap[i];
        // A view across the whole 4:3 width of a wide frame goes on into the margins: its gaps at
        // the 4:3 edges lie inside the picture (a strip there would show the real frame in the
        // middle of it), and its top and bottom strips run across the whole surface.
        const bool across = from_wide && a[0] <= 0 && a[2] >= inner - 1;
        const int xa = across ? 0 : std::max((int)std::floor(a[0]) + o, 0);
        const int xb = across ? W : std::min((int)std::ceil(a[2]) + o + 1, W);
        const int ya = std::max((int)a[1] + dy, y0), yb = std::min(dy + 1 + (int)a[3], y0 + h);
        if (xa >= xb || ya >= yb) continue;
        auto strip = [&](float gap, int span) { return std::min((int)std::ceil(gap) + 1, span); };
        if (m[0] > 0 && !across) copy(xa, xa + strip(m[0], xb - xa), ya, yb);
        if (m[2] > 0 && !across) copy(xb - strip(m[2], xb - xa), xb, ya, yb);
        if (m[1] > 0) copy(xa, xb, ya, ya + strip(m[1], yb - ya));
        if (m[3] > 0) copy(xa, xb, yb - strip(m[3], yb - ya), yb);
    }
}

}  // namespace

void fg_timing_drain(void) {
    FgState& s = g_fg;
    while (s.qok == 1 && s.qt != s.qh) {
        const GLuint q = s.q[s.qt & 3];
        GLint ready = 0;
        glGetQueryObjectiv(q, GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) return;
        GLuint64 gpu = 0;
        glGetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
        add_gen_cost(s.q_cpu[s.qt & 3], (uint64_t)gpu);
        s.qt++;
    }
}

void fg_timing_free(void) {
    FgState& s = g_fg;
    if (s.qok == 1) glDeleteQueries(4, s.q);
    s.qok = -1;
    s.qh = s.qt = 0;
}

bool fg_make_frame(double phase) {
    FgState& s = g_fg;
    if (s.pa < 0 || s.pb < 0) return false;
    const FgCapture* older = &s.l[s.pa];
    const FgCapture* newer = &s.l[s.pb];
    if (cannot_make(older, newer)) {
        s.skipped++;
        return false;
    }
    // A wide frame needs the wide width it was presented at and the surface widening its display.
    const bool wide = newer->wide != 0;
    GlWideSource real_wide{};
    if (wide && (gl_wide_width() <= 0 || gl_wide_width() != newer->geom[2] ||
                 !gl_wide_present_source(newer->disp[0], &real_wide))) {
        s.skipped++;
        return false;
    }
    // Too much of the newer frame that nothing can place: reprojection would smear it.
    if (s.reproject && s.fit.ok && fg_unplaced_share(newer, &s.fit) > fg_unplaced_limit()) {
        s.skip_unplaced++;
        s.skipped++;
        return false;
    }
    // The real frame's cost measurement leaves this frame out.
    gl_rth_measure_pause();
    const bool timed = timing_begin();
    const uint64_t t0 = rt_now_ns(), swap0 = gl_rec_swap_ns();
    // The real frame's pending work lands in the real surfaces, and the 16-bit texture is current
    // before the replay samples it (it is not packed again while the generated frame is drawn).
    gl_flush_all(GL_FLUSH_PRESENT_VRAM);
    pack_flush();
    int x, y0, w, h;
    if (!fg_surfaces_ensure(wide) || !fg_visible_area(newer, &x, &y0, &w, &h)) {
        if (timed) glEndQuery(GL_TIME_ELAPSED);  // an unused query slot is simply begun again
        rthf_resume();
        s.skipped++;
        return false;
    }
    const int S = s.hr_S;
    const int W = wide ? newer->geom[2] : 0, o = wide ? newer->wide_off : 0;
    // Everything the replay changes in the renderer's record comes back afterwards: drawing
    // state, coherency marks, the stencil's validity, the surface names and the depth pass (and
    // the native-wide target, view and surface, with the restore below).
    const GlState saved = g_gl;
    const GlDepthPass depth = gl_depth_pass_keep();
    int32_t mode[3];
    gl_rec_wide_mode(mode);
    // Depth reprojection warps the kept real pictures; where it cannot, the surfaces are seeded
    // with the real frame and the whole frame is drawn again.
    int reprojected = 0;
    if (s.reproject && s.fit.ok && rp_resources())
        reprojected = wide ? fg_reproject(newer, older, phase, s.w_fbo, 0, y0, W, h, o, S)
                           : fg_reproject(newer, older, phase, s.hr_fbo, x, y0, w, h, 0, S);
    if (!reprojected) {
        fg_blit2(saved.hr_fbo, s.hr_fbo, x * S, y0 * S, x * S, y0 * S, w * S, h * S);
        if (wide) fg_blit2(real_wide.fbo, s.w_fbo, 0, y0 * S, 0, y0 * S, W * S, h * S);
    } else if (wide) {
        // The warped picture's 4:3 centre is the generated VRAM picture as well, so that what the
        // replay draws there lands over the same picture in both surfaces.
        fg_blit2(s.w_fbo, s.hr_fbo, o * S, y0 * S, x * S, y0 * S, w * S, h * S);
    }
    GlState& g = g_gl;
    g.hr_fbo = s.hr_fbo;
    g.hr_tex = s.hr_tex;
    g.hr_rb = s.hr_rb;
    g.stencil_valid = 0;
    gl_wide_fg_keep();
    const bool redirected = wide && gl_wide_fg_stand_in(newer->disp[0], s.w_tex, s.w_rb, s.w_fbo, S, y0, y0 + h - 1);
    s.drawing = 1;
    s.last_phase = phase;
    s.replay_objects_only = reprojected;
    fg_replay(older, newer, phase, redirected ? s.w_fbo : 0);
    s.replay_objects_only = 0;
    gl_flush_all(GL_FLUSH_PRESENT_VRAM);
    margin_strips(newer, saved.hr_fbo, redirected ? real_wide.fbo : 0, S);
    // The present draws the (redirected) surfaces with the real frame's images.
    gl_present_invalidate_caches(1);
    s.presenting = 1;
    s.reprojected_now = reprojected;
    s.present_fn(s.real_p);
    s.reprojected_now = 0;
    s.presenting = 0;
    s.drawing = 0;
    gl_wide_fg_restore();
    const uint64_t calls = g.draw_calls, batches = g.batch_total;
    g_gl = saved;
    gl_depth_pass_put_back(depth);
    gl_rec_dispatch(RCMD_WIDE_MODE, mode);
    g_gl.draw_calls = calls;
    g_gl.batch_total = batches;
    resend_sw_state(g_gl);
    const uint64_t now = rt_now_ns();
    // The frame's cost without its swap; with a GPU timer the larger of CPU and GPU time, taken
    // when the present step finds the timer's result.
    const uint64_t swapped = gl_rec_swap_ns() - swap0, spent = now - t0;
    const uint64_t cpu = spent > swapped ? spent - swapped : 0;
    if (timed) {
        glEndQuery(GL_TIME_ELAPSED);
        s.q_cpu[s.qh & 3] = cpu;
        s.qh++;
    } else {
        add_gen_cost(cpu, 0);
    }
    s.generated.fetch_add(1);
    s.last_gen_ns = now;
    rthf_resume();
    return true;
}
