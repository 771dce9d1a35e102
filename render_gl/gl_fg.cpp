// Frame generation's renderer state on the render thread: capture lists closed into primitive
// lists, the breaker, ceiling and cost records set up per method, the camera fit of a planned
// run and the tick that paces its frames. The present step (gl_fg_capture.cpp) drives it; the
// frame loop's pacing note runs on the emulation thread. The pictures are drawn by
// gl_fg_draw.cpp and gl_fg_replay.cpp.
#include "render_gl/gl_fg.h"
#include "render_gl/gl_fg_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_ring.h"

FgState g_fg;

namespace {

struct MethodGuard {
    double base_s, max_s, window_s;
};
// Primitive replay backs off slowly; depth reprojection recovers within a second.
constexpr MethodGuard kGuard[2] = {{0.5, 8.0, 2.0}, {0.1, 1.0, 1.0}};

void list_free(FgCapture* l) {
    free(l->data);
    free(l->off);
    free(l->map);
    fg_prims_free(&l->prims);
}

// Overlap of a drawing area (inclusive) with a displayed rectangle (x, y, width, height).
bool overlaps(const int32_t a[4], const int32_t d[4]) {
    return a[2] >= d[0] && a[0] < d[0] + d[2] && a[3] >= d[1] && a[1] < d[1] + d[3];
}

// Turns the frame's correspondence records into primitives relative to the display origin.
bool build_prims(FgCapture* l, const int32_t d[4]) {
    FgState& s = g_fg;
    if ((uint32_t)l->count > l->map_cap) {
        void* q = realloc(l->map, (size_t)l->count * sizeof(int32_t));
        if (!q) return false;
        l->map = static_cast<int32_t*>(q);
        l->map_cap = (uint32_t)l->count;
    }
    std::fill(l->map, l->map + l->count, -1);
    fg_prims_reset(&l->prims);
    for (int i = 0; i < s.nraw; i++) {
        const FgRaw& r = s.raw[i];
        if (!overlaps(r.area, d)) continue;
        const uint32_t rel[4] = {(uint32_t)(r.area[0] - d[0]), (uint32_t)(r.area[1] - d[1]), (uint32_t)(r.area[2] - d[0]),
                                 (uint32_t)(r.area[3] - d[1])};
        FgPrim p{};
        p.index = (uint32_t)r.entry;
        p.hash = fg_hash(r.hash, rel, 4);
        p.view = fg_hash(kFgHashBasis, rel, 4);
        for (int k = 0; k < 4; k++) p.area[k] = (float)(int32_t)rel[k];
        for (int v = 0; v < 3; v++) {
            p.src[v] = r.keys[v];
            p.sx[v] = r.x[v] - (float)d[0];
            p.sy[v] = r.y[v] - (float)d[1];
            for (int c = 0; c < 3; c++) p.pos[v][c] = r.view[3 * v + c];
            p.dist[v] = r.dist[v];
            p.depth[v] = r.z[v];
        }
        if (!fg_prims_add(&l->prims, p)) return false;
        if (r.entry >= 0 && r.entry < l->count) l->map[r.entry] = (int32_t)(l->prims.count - 1);
    }
    return true;
}

// The end of a run: the kept real frame, if any, is shown.
void run_end(void) {
    FgState& s = g_fg;
    s.pending = 0;
    if (s.real_kept) fg_present_real();
}

// Ends a pending run early, counted when frames of it were still to be shown.
void end_run(void) {
    FgState& s = g_fg;
    if (s.k <= s.n) s.flushed++;
    run_end();
}

int free_slot(void) {
    const FgState& s = g_fg;
    for (int i = 0; i < kFgLists; i++)
        if (i != s.older && i != s.newer && !(s.pending && (i == s.pa || i == s.pb))) return i;
    return -1;
}

template <class T>
bool grow_to(T** p, uint32_t* cap, uint32_t need) {
    if (need <= *cap && *p) return true;
    void* q = realloc(*p, (size_t)std::max(need, 1u) * sizeof(T));
    if (!q) return false;
    *p = static_cast<T*>(q);
    *cap = std::max(need, 1u);
    return true;
}

}  // namespace

// The placed x and y arrays share one capacity; it grows only when both did.
bool fg_grow_positions(uint32_t need) {
    FgState& s = g_fg;
    if (need <= s.pos_cap && s.px && s.py) return true;
    uint32_t cx = s.pos_cap, cy = s.pos_cap;
    if (!grow_to(&s.px, &cx, need) || !grow_to(&s.py, &cy, need)) return false;
    s.pos_cap = std::min(cx, cy);
    return true;
}

void fg_reset(void) {
    fg_surfaces_free();
    for (FgCapture& l : g_fg.l) list_free(&l);
    free(g_fg.raw);
    free(g_fg.real_p);
    free(g_fg.verts);
    free(g_fg.px);
    free(g_fg.py);
    const int on = g_fg.on.load();
    const int reproject = g_fg.reproject;
    g_fg.~FgState();
    new (&g_fg) FgState();
    g_fg.on = on;
    g_fg.reproject = reproject;
}

void fg_invalidate(void) {
    FgState& s = g_fg;
    for (FgCapture& l : s.l) l.valid = 0;
    s.have_last = 0;
    s.partial = 0;
    s.cur_buf = -1;
    s.broken = 0;
    fg_list_open();
}

void fg_list_open(void) {
    FgState& s = g_fg;
    FgCapture& l = s.l[s.cur];
    l.used = 0;
    l.count = 0;
    l.valid = 0;
    rp_forget_source(s.cur);
    fg_prims_reset(&l.prims);
    const GlState& g = g_gl;
    int base = 0, width, margin, shift, pl, pr;
    const int wide_cur = gl_wide_current(&base, &width, &margin, &shift) ? 1 : 0;
    gl_wide_view_now(&shift, &pl, &pr);
    int32_t mode[3];
    gl_rec_wide_mode(mode);
    const int32_t st[24] = {g.semi_en, g.semi_mode, g.mask_set, g.mask_check,
                            g.tw_mask_x | g.tw_mask_y << 5 | g.tw_off_x << 10 | g.tw_off_y << 15,
                            g.mod_r, g.mod_g, g.mod_b, g.mod_raw, g.area_x1, g.area_y1, g.area_x2, g.area_y2,
                            g.off_x, g.off_y, g.dither_bit, wide_cur, base, shift, pl, pr, mode[0], mode[1],
                            mode[2]};
    static_assert(sizeof st == sizeof l.start, "start state fields");
    memcpy(l.start, st, sizeof st);
    s.nraw = 0;
    s.pc_valid = 0;
    s.src_valid = 0;
}

void fg_rotate(void) {
    FgState& s = g_fg;
    FgCapture& l = s.l[s.cur];
    l.valid = 1;
    if (s.cur_buf >= 0) memcpy(l.disp, s.buf[s.cur_buf], sizeof l.disp);
    else memset(l.disp, 0, sizeof l.disp);  // no displayed rectangle: no primitives
    if (!build_prims(&l, l.disp)) l.valid = 0;
    if (s.partial) {
        s.partial = 0;
        l.valid = 0;
    }
    s.older = s.newer;
    s.newer = s.cur;
    int next = free_slot();
    if (next < 0) {
        // The run holds every free slot: it ends so the capture can go on.
        end_run();
        next = free_slot();
    }
    s.cur = next;
    fg_list_open();
}

uint64_t fg_tick(void*, uint64_t now) {
    FgState& s = g_fg;
    if (!s.pending) return 0;
    const uint64_t b = rt_backpressure_events(), ahead = rt_frames_ahead();
    if (!s.force.load(std::memory_order_relaxed)) {
        // Two frames queued with no new backpressure while generating: the render thread is
        // the one falling behind, so fewer frames per run.
        if (ahead >= 2 && b == s.bp_mark && s.last_gen_ns && now - s.last_gen_ns < 500000000ull) {
            s.trip_behind++;
            if (!s.ceil_init) {
                fg_ceiling_init(&s.ceil, 15, 2.0);
                s.ceil_init = 1;
            }
            fg_ceiling_trip(&s.ceil, s.pending ? s.n : s.last_n, (double)now * 1e-9);
        }
        if (ahead >= 1 || b != s.bp_mark) {
            if (s.k <= s.n) {
                (b != s.bp_mark ? s.end_bp : s.end_ahead)++;
                s.flushed++;
            }
            s.bp_mark = b;
            run_end();
            return 0;
        }
    }
    if (now < s.due) return s.due;
    if (s.k > s.n) {
        run_end();
        return 0;
    }
    if (fg_clock_phase(now - s.t0, s.step_ns, s.flip_ns) <= 0.0) {
        s.flushed++;
        s.end_phase++;
        run_end();
        return 0;
    }
    fg_make_frame(fg_clock_phase(now - s.t0, s.step_ns, s.flip_ns));
    s.k++;
    s.due = fg_next_due(s.due, now, s.step_ns);
    return s.due;
}

void fg_breaker_for_method(void) {
    FgState& s = g_fg;
    const int m = s.reproject ? 1 : 0;
    if (s.brk_init == m + 1) return;
    fg_breaker_init(&s.brk, kGuard[m].base_s, kGuard[m].max_s, kGuard[m].window_s);
    s.brk_init = m + 1;
}

void fg_trip(const char* reason) {
    FgState& s = g_fg;
    fg_breaker_for_method();
    if (reason && reason[0] == 'g') s.trip_late++;
    else s.trip_bp++;
    const double now_s = (double)rt_now_ns() * 1e-9;
    fg_breaker_trip(&s.brk, now_s, reason);
    if (!s.ceil_init) {
        fg_ceiling_init(&s.ceil, 15, 2.0);
        s.ceil_init = 1;
    }
    fg_ceiling_trip(&s.ceil, s.pending ? s.n : s.last_n, now_s);
}

bool fg_fit_run(const FgCapture* older, const FgCapture* newer, int n, const char** why) {
    FgState& s = g_fg;
    FgCamParams p;
    fg_cam_defaults(&p);
    if (s.reproject) {
        p.min_inlier_frac = 0.3f;
        p.partial = 1;
        p.small_view = 1;
    }
    const uint32_t nb = newer->prims.count, need = 3 * std::max(nb, older->prims.count);
    if (!grow_to(&s.verts, &s.verts_cap, need) || !fg_grow_positions(3 * nb)) {
        *why = "out of memory";
        s.fit = FgCamFit{};
        return false;
    }
    // Primitive replay draws the newer frame moved back toward the older camera.
    const bool ok = fg_cam_fit(&older->prims, &newer->prims, &p, &s.fit, s.verts);
    if (!ok) {
        *why = s.fit.why ? s.fit.why : "no consistent camera";
        return false;
    }
    fg_cam_place(&newer->prims, &s.fit, s.verts, 1.0 / (n + 1), s.px, s.py, nullptr);
    if (s.fit.near_clamps) {
        s.fit.ok = 0;
        s.fit.why = *why = "camera passes through geometry";
        return false;
    }
    return true;
}

void fg_frame_boundary(double now_s) {
    FgState& s = g_fg;
    const double hz = s.guest_hz.load(std::memory_order_relaxed);
    if (!s.on.load(std::memory_order_relaxed) || hz <= 1.0) return;
    if (fg_pace_note(&s.pace, now_s, 1.0 / hz, 2.0 / hz)) s.late.exchange(1);
}
