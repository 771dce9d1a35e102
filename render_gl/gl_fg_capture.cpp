// Capture step and present step of frame generation on the render thread.
#include "render_gl/gl_fg_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_render.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gl_rec_internal.h"
#include "render_gl/gl_ring.h"

namespace {

FgState& S() { return g_fg; }

bool captured_kind(int k) {
    return (k >= 1 && k <= 7) || (k >= 9 && k <= 17) || k == 20 || k == 21 || (k >= 23 && k <= 28) || k == 33 ||
           k == 39 || k == 41;
}

// Doubles *cap (starting at `first`) until `need` fits; false when the allocation fails.
template <class T, class C>
bool grow(T** p, C* cap, uint64_t need, C first) {
    if (need <= (uint64_t)*cap && *p) return true;
    uint64_t c = *cap ? (uint64_t)*cap : (uint64_t)first;
    while (c < need) c *= 2;
    T* q = static_cast<T*>(realloc(*p, c * sizeof(T)));
    if (!q) return false;
    *p = q;
    *cap = (C)c;
    return true;
}

int find_buf(int px, int py) {
    const FgState& s = S();
    for (int i = 0; i < s.nbuf; i++) {
        const int32_t* b = s.buf[i];
        if (b[0] <= px && px < b[0] + b[2] && b[1] <= py && py < b[1] + b[3]) return i;
    }
    return -1;
}

// The current list remembers the buffer it was drawn into, then the lists turn over.
void rotate_from(int buf) {
    FgState& s = S();
    if (buf >= 0) {
        s.l[s.cur].buf_x = s.buf[buf][0];
        s.l[s.cur].buf_y = s.buf[buf][1];
    }
    fg_rotate();
}

void switch_buffer(int kind, const int32_t* a) {
    FgState& s = S();
    if (s.nbuf == 0) return;
    int px, py;
    if (kind == RCMD_FILL_RECT) {
        px = a[0];
        py = a[1];
    } else if ((kind >= 9 && kind <= 17) || kind == RCMD_DRAW_PROJECTED_TRIANGLE) {
        px = s.area[0];
        py = s.area[1];
    } else {
        return;
    }
    const int i = find_buf(px, py);
    if (i < 0 || i == s.cur_buf) return;
    if (s.cur_buf < 0) {
        fg_list_open();
        s.partial = 0;
    } else {
        rotate_from(s.cur_buf);
    }
    s.cur_buf = i;
}

bool append_entry(int kind, const void* payload, uint32_t n) {
    FgCapture& l = S().l[S().cur];
    const uint64_t padded = ((uint64_t)n + 3) & ~(uint64_t)3;
    if (!grow(&l.data, &l.cap, l.used + 8 + padded, (uint64_t)1 << 20)) return false;
    if (!grow(&l.off, &l.off_cap, (uint64_t)l.count + 1, (int32_t)8192)) return false;
    uint8_t* e = l.data + l.used;
    const uint32_t head[2] = {(uint32_t)kind, n};
    memcpy(e, head, 8);
    if (n) memcpy(e + 8, payload, n);
    memset(e + 8 + n, 0, padded - n);
    l.off[l.count++] = (uint32_t)l.used;
    l.used += 8 + padded;
    return true;
}

double rd64(const uint8_t* p) {
    double d;
    memcpy(&d, p, 8);
    return d;
}

void add_raw(int kind, const int32_t* a) {
    FgState& s = S();
    FgRaw r{};
    r.entry = s.l[s.cur].count - 1;
    uint32_t key[8];
    int nk = 0;
    if (kind == RCMD_DRAW_PROJECTED_TRIANGLE) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(a);
        for (int v = 0; v < 3; v++) {
            // Clip-space vertices: the screen position is x / w, y / w.
            const uint8_t* vb = p + 64 * v;
            const double w = rd64(vb + 16) > 0 ? rd64(vb + 16) : 1.0;
            r.x[v] = (float)(rd64(vb) / w);
            r.y[v] = (float)(rd64(vb + 8) / w);
            const uint32_t u = (uint32_t)(int32_t)std::floor(16.0 * rd64(vb + 24));
            const uint32_t t = (uint32_t)(int32_t)std::floor(16.0 * rd64(vb + 32));
            key[nk++] = u | t << 16;
        }
        key[nk++] = 28;
        for (int w = 0; w < 4; w++) key[nk++] = (uint32_t)a[48 + w];
    } else {
        // Vertex x and y words of kinds 9 to 12, and where each vertex's u and v sit.
        static const int xy[4][3] = {{0, 2, 4}, {0, 3, 6}, {0, 4, 8}, {0, 5, 10}};
        const int* o = xy[kind - 9];
        for (int v = 0; v < 3; v++) {
            r.x[v] = s.pc_valid ? (float)(s.pc[2 * v] * (1.0 / 65536.0)) : (float)a[o[v]];
            r.y[v] = s.pc_valid ? (float)(s.pc[2 * v + 1] * (1.0 / 65536.0)) : (float)a[o[v] + 1];
        }
        if (kind == RCMD_DRAW_FLAT_TRIANGLE) {
            key[nk++] = 9;
            key[nk++] = (uint32_t)a[6];
        } else if (kind == RCMD_DRAW_GOURAUD_TRIANGLE) {
            key[nk++] = 10;
        } else {
            for (int v = 0; v < 3; v++) key[nk++] = (uint32_t)a[o[v] + 2] | (uint32_t)a[o[v] + 3] << 16;
            key[nk++] = (uint32_t)kind;
            const int tail = kind == RCMD_DRAW_TEXTURED_TRIANGLE ? 12 : 15;
            for (int w = 0; w < (kind == RCMD_DRAW_TEXTURED_TRIANGLE ? 3 : 4); w++) key[nk++] = (uint32_t)a[tail + w];
        }
    }
    r.hash = fg_hash(0x811C9DC5u, key, nk);
    if (s.src_valid) {
        int32_t src[21];
        memcpy(src, s.src, sizeof src);
        bool near = true;
        for (int v = 0; v < 3; v++)
            near = near && std::fabs(r.x[v] - (float)src[3 + 2 * v]) <= 1.5f && std::fabs(r.y[v] - (float)src[4 + 2 * v]) <= 1.5f;
        if (near) {
            for (int v = 0; v < 3; v++) r.keys[v] = (uint32_t)src[v];
            for (int v = 0; v < 9; v++) r.view[v] = (float)src[9 + v];
            for (int v = 0; v < 3; v++) r.dist[v] = (float)src[18 + v];
        }
    }
    if (s.dz_valid)
        for (int v = 0; v < 3; v++) r.z[v] = s.dz[v] < 1.0f ? 0.0f : s.dz[v];
    memcpy(r.area, s.area, sizeof r.area);
    if (grow(&s.raw, &s.rawcap, (uint64_t)s.nraw + 1, 4096)) s.raw[s.nraw++] = r;
    s.pc_valid = s.dz_valid = s.src_valid = 0;
}

}  // namespace

bool fg_is_triangle(int kind) {
    return (kind >= RCMD_DRAW_FLAT_TRIANGLE && kind <= RCMD_DRAW_SHADED_TEXTURED_TRIANGLE) ||
           kind == RCMD_DRAW_PROJECTED_TRIANGLE;
}

void gl_fg_capture(int kind, const void* payload, uint32_t bytes) {
    FgState& s = S();
    const int32_t* a = static_cast<const int32_t*>(payload);
    if (kind == kFgKindSource) {
        if (bytes < sizeof s.src) return;
        memcpy(s.src, payload, sizeof s.src);
        s.src_seen++;
        s.src_valid = 1;
        return;
    }
    if (!captured_kind(kind)) return;
    switch_buffer(kind, a);
    if (kind == RCMD_SET_DRAW_AREA) memcpy(s.area, a, sizeof s.area);
    if (!append_entry(kind, payload, bytes)) return;
    if (kind == RCMD_SET_PRECISE_TRIANGLE) {
        memcpy(s.pc, a + 1, sizeof s.pc);
        s.pc_valid = a[0] != 0;
    } else if (kind == RCMD_SET_DEPTH_TRIANGLE) {
        memcpy(s.dz, a + 1, sizeof s.dz);
        s.dz_valid = a[0] != 0;
    } else if (fg_is_triangle(kind)) {
        add_raw(kind, a);
    }
}

namespace {

double guest_hz() {
    const double hz = S().guest_hz.load(std::memory_order_relaxed);
    return hz <= 1.0 ? 59.94 : hz;
}

void ema(double* v, double sample) { *v = *v <= 0.0 ? sample : 0.9 * *v + 0.1 * sample; }

// The swap and real-frame averages the plan reads, from what the swaps and the render thread's
// cost measurement (when dynamic resolution has it on) added since the last present step.
void update_costs() {
    FgState& s = S();
    const uint64_t swaps = gl_renderer_swaps_total(), swap_ns = gl_rec_swap_ns();
    if (swaps > s.swaps_mark && swap_ns > s.swap_ns_mark)
        ema(&s.swap_ema, (double)(swap_ns - s.swap_ns_mark) * 1e-9 / (double)(swaps - s.swaps_mark));
    s.swaps_mark = swaps;
    s.swap_ns_mark = swap_ns;
    GlRenderThreadCosts rc{};
    gl_renderer_render_thread_costs(&rc);
    if (rc.frames > s.real_frames_mark && rc.cpu_ns >= s.real_cpu_mark)
        ema(&s.real_ema, (double)(rc.cpu_ns - s.real_cpu_mark) * 1e-9 / (double)(rc.frames - s.real_frames_mark));
    s.real_frames_mark = rc.frames;
    s.real_cpu_mark = rc.cpu_ns;
}

// The registry of VRAM areas real frames were presented from.
void register_area(const int32_t r[4]) {
    FgState& s = S();
    for (int i = 0; i < s.nbuf; i++)
        if (!memcmp(s.buf[i], r, 16)) return;
    for (int i = 0; i < s.nbuf; i++)
        if (s.buf[i][0] == r[0] && s.buf[i][1] == r[1]) {
            s.buf[i][2] = r[2];
            s.buf[i][3] = r[3];
            return;
        }
    if (s.nbuf == kFgBufs) {
        memmove(s.buf[0], s.buf[1], sizeof s.buf[0] * (kFgBufs - 1));
        s.nbuf--;
        s.cur_buf = -1;
    }
    memcpy(s.buf[s.nbuf++], r, 16);
}

// The reason no plan is made, or null when the two lists can be compared.
const char* lists_differ(const FgCapture* o, const FgCapture* n) {
    FgState& s = S();
    if (!o->valid) return "older list invalid";
    if (!n->valid) return "newer list invalid";
    if (o->geom[0] != n->geom[0] || o->geom[1] != n->geom[1]) {
        snprintf(s.noplan_detail, sizeof s.noplan_detail, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", o->geom[0],
                 o->geom[1], o->buf_x, o->buf_y, n->geom[0], n->geom[1], n->buf_x, n->buf_y);
        return "display size changed";
    }
    if (o->geom[2] != n->geom[2]) return "wide width changed";
    if (n->geom[3] <= 0) return "no scale";
    return nullptr;
}

// What a present shows: its payload, and the VRAM area of the real frame (x, y, w, h). A wide
// present (base x, y, height, linear) shows the 4:3 centre's VRAM area widened.
struct PresentArea {
    RenderPresentPayload f{};
    int wide = 0, wide_w = 0, wide_off = 0;
    int32_t area[4] = {};
};

PresentArea present_area(int kind, const void* payload, uint32_t bytes) {
    PresentArea a;
    memcpy(&a.f, payload, std::min<uint32_t>(bytes, sizeof a.f));
    a.wide = kind == RCMD_PRESENT_WIDE_FBO;
    a.wide_w = a.wide ? gl_wide_width() : 0, a.wide_off = a.wide ? gl_wide_margin() : 0;
    for (int i = 0; i < 4; i++) a.area[i] = a.f.args[i];
    if (a.wide) {
        a.area[2] = a.wide_w - 2 * a.wide_off > 0 ? a.wide_w - 2 * a.wide_off : 320;
        a.area[3] = a.f.args[2];
    }
    return a;
}

// A trip broke the history: only the list being drawn survives.
void forget_broken_history() {
    FgState& s = S();
    if (!s.broken) return;
    s.broken = 0;
    for (int i = 0; i < kFgLists; i++)
        if (i != s.cur) s.l[i].valid = 0;
    s.have_last = 0;
    s.partial = 1;
}

// Counts the vblank; true when the area is the one shown last (no flip), else the flip is counted
// and a pending plan that was still showing ends.
bool same_area_again(const int32_t area[4]) {
    FgState& s = S();
    if (s.have_last && area[0] == s.last_dx && area[1] == s.last_dy) {
        s.dups++;
        s.vblanks++;
        return true;
    }
    s.vblanks++;
    if (s.pending) {
        if (s.k <= s.n) s.flushed++;
        s.pending = 0;
        if (s.real_kept) fg_present_real();
    }
    s.flips++;
    s.flip_vb = s.flips == 1 ? 1 : std::min(s.vblanks, 4);
    s.vblanks = 0;
    s.have_last = 1;
    s.last_dx = area[0];
    s.last_dy = area[1];
    return false;
}

// The frame being captured is complete.
void complete_capture(const int32_t area[4]) {
    FgState& s = S();
    int here = -1;
    for (int i = 0; i < s.nbuf; i++)
        if (!memcmp(s.buf[i], area, 16)) here = i;
    if (here >= 0 && here == s.cur_buf) {
        rotate_from(here);
        s.cur_buf = -1;
    }
}

// True when the newer list was drawn into this buffer; it then learns the present's geometry.
bool newer_list_here(const PresentArea& a) {
    FgState& s = S();
    FgCapture* nl = &s.l[s.newer];
    if (!(nl->valid && nl->buf_x == a.area[0] && nl->buf_y == a.area[1])) return false;
    nl->wide = a.wide;
    nl->geom[0] = a.area[2];
    nl->geom[1] = a.area[3];
    nl->geom[2] = a.wide_w;
    nl->geom[3] = g_rec.direct && g_rec.direct->scale ? g_rec.direct->scale() : 1;
    nl->wide_off = a.wide_off;
    nl->extra[0] = a.wide ? a.f.args[3] : a.f.args[4];
    nl->extra[1] = a.wide ? 0 : a.f.args[5];
    return true;
}

// Lateness and the render queue's backlog since the last present trip the generator while it
// made frames recently; the averages the plan reads are brought up to date.
void watch_pressure(uint64_t now, double now_s, int skipping) {
    FgState& s = S();
    const bool recent = s.last_gen_ns && now - s.last_gen_ns <= 499999999ull;
    if (s.late.exchange(0)) {
        if (s.reproject && s.cost.estimate * 1000.0 < 3.0) s.ignored_late++;
        else if (recent) fg_trip("guest late");
        else s.ignored_late++;
    }
    if (const char* why = s.hold_reason.exchange(nullptr)) s.hold_why = why;
    RenderThreadStats st{};
    rt_get_stats(&st);
    const uint64_t waited = st.frame_wait_ns + st.ring_full_wait_ns;
    const double grown_s = waited > s.wait_ns_mark ? (double)(waited - s.wait_ns_mark) * 1e-9 : 0.0;
    s.wait_ns_mark = waited;
    if (grown_s > 0.25 * s.flip_vb / guest_hz()) {
        if (recent) fg_trip("queue backed up");
        else s.ignored_bp++;
    } else if (grown_s > 0.0) {
        s.ignored_bp++;
    }
    if (!s.ceil_init) {
        fg_ceiling_init(&s.ceil, 15, 2.0);
        s.ceil_init = 1;
    }
    if (recent && skipping) {
        s.trip_behind++;
        fg_ceiling_trip(&s.ceil, s.pending ? s.n : s.last_n, now_s);
    }
    fg_timing_drain();
    update_costs();
}

// The time between real frames (T), the display slots in it and the cost of a real frame (R).
struct Budget {
    double T = 0, R = 0;
    int slots = 0;
};

Budget take_budget() {
    FgState& s = S();
    Budget b;
    b.T = s.flip_vb / guest_hz();
    b.slots = fg_slots(b.T, s.refresh_hz);
    s.last_slots = b.slots;
    b.R = s.flip_vb * s.real_ema + s.swap_ema;
    s.fit_s = 0.85 * b.T - b.R - s.swap_ema;
    if (!s.cost_init) {
        fg_cost_init(&s.cost, 2.0, 16.0);
        s.cost_init = 1;
    }
    s.cost.spike_clamp = s.reproject;  // only reprojection's costs spike on texture rebuilds
    return b;
}

// How many in-between frames: more than 0, or 0 with *exit the answer the present gives.
int inbetween_count(const Budget& b, uint64_t now, double now_s, int skipping, GlFgExit plain, GlFgExit* exit) {
    FgState& s = S();
    if (s.force.load()) return std::max(b.slots, 2) - 1;
    const bool open = fg_breaker_open(&s.brk, now_s);
    const bool held = now < s.hold_until_ns.load();
    int n = 0;
    if (open && !held && !skipping) {
        const double est = fg_cost_estimate(&s.cost, now_s, s.fit_s);
        const double step = est > 0.0 ? s.swap_ema + est : 0.0;
        n = fg_plan(b.T, fg_plan_hz(b.T, s.refresh_hz), b.R, step, 0.85, fg_ceiling_get(&s.ceil, now_s));
    }
    if (n == 0) {
        s.skipped_plan++;
        s.last_n = 0;
        if (!open) {
            s.np_brk++;
            *exit = plain;
        } else if (skipping) {
            s.np_stale++;
            *exit = kFgStale;
        } else {
            s.np_held += held;
            s.np_room += !held;
            *exit = kFgPresent;
        }
        return 0;
    }
    if (n < 0) {
        *exit = plain;
        return 0;
    }
    return n;
}

// The camera between the two frames; false (the plan dropped) when it does not fit.
bool fit_camera(FgCapture* nl, int n) {
    FgState& s = S();
    const char* fit_why = "";
    const uint64_t m0 = rt_now_ns();
    const bool fitted = fg_fit_run(&s.l[s.older], nl, n, &fit_why);
    s.last_match_ms = (double)(rt_now_ns() - m0) * 1e-6;
    if (fitted || s.force.load()) return true;
    s.rejected++;
    s.reject_why = fit_why;
    s.last_n = 0;
    return false;
}

// A plan: the real frame is shown now and kept for the frames that follow it. False when its
// copy cannot be kept.
bool start_plan(const PresentArea& a, const void* payload, uint32_t bytes, void (*present)(const void*), FgCapture* nl,
                const Budget& b, int n, uint64_t now) {
    FgState& s = S();
    if (s.real_cap < bytes) {
        uint8_t* q = static_cast<uint8_t*>(realloc(s.real_p, bytes));
        if (!q) return false;
        s.real_p = q;
        s.real_cap = bytes;
    }
    memcpy(s.real_p, payload, bytes);
    s.present_fn = present;
    s.real_kept = 0;
    s.capture_real = 1;
    if (present) present(payload);
    s.capture_real = 0;
    // Reprojection warps the pictures of the last planned real frames, kept as they were shown.
    // A wide frame's picture is the rows of the surface widening its display.
    GlWideSource ws{};
    if (s.reproject && g_gl.raster_ok && s.on.load(std::memory_order_relaxed) &&
        (!a.wide || gl_wide_present_source(a.area[0], &ws)))
        rp_keep_source(nl, s.newer, a.wide ? ws.fbo : g_gl.hr_fbo, std::max(g_gl.hr_scale, 1));
    s.k = 1;
    s.pa = s.older;
    s.pb = s.newer;
    s.n = n;
    s.t0 = now;
    s.flip_ns = (uint64_t)(b.T * 1e9);
    s.step_ns = (uint64_t)(fg_step_s(b.T, s.refresh_hz, n) * 1e9);
    if (!(s.due > s.t0 && s.due < s.t0 + s.step_ns)) s.due = s.t0;
    s.pending = 1;
    s.bp_mark = rt_backpressure_events();
    if (const uint64_t at = fg_tick(nullptr, rt_now_ns())) rt_tick_at(at);
    return true;
}

}  // namespace

GlFgExit gl_fg_present(int kind, const void* payload, uint32_t bytes, int skipping, void (*present)(const void*)) {
    FgState& s = S();
    const uint64_t now = rt_now_ns();
    const double now_s = (double)now * 1e-9;
    const PresentArea a = present_area(kind, payload, bytes);
    const GlFgExit plain = skipping ? kFgStale : kFgPresent;
    forget_broken_history();
    register_area(a.area);
    if (same_area_again(a.area)) return s.pending ? kFgHold : plain;
    complete_capture(a.area);
    const bool lists = newer_list_here(a);
    FgCapture* nl = &s.l[s.newer];
    watch_pressure(now, now_s, skipping);
    fg_breaker_for_method();
    const Budget b = take_budget();
    s.noplan_detail[0] = 0;
    const char* why = !lists ? "newer list is another buffer" : lists_differ(&s.l[s.older], nl);
    s.noplan_why = why ? why : "";
    if (why) {
        s.np_lists++;
        return plain;
    }
    if (!gl_hiw_on()) fg_surfaces_ensure(a.wide);  // the window mode makes no generated frame
    GlFgExit exit = plain;
    const int n = inbetween_count(b, now, now_s, skipping, plain, &exit);
    if (n == 0) return exit;
    s.last_n = n;
    if (!fit_camera(nl, n)) return plain;
    return start_plan(a, payload, bytes, present, nl, b, n, now) ? kFgHold : plain;
}
