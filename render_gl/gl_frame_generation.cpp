// Frame generation's entry points: the switch and method (which invalidate every capture), the
// rates and holds the frame loop and dynamic resolution hand over, the per-triangle camera
// sources the GPU core records for the render thread, and the counters and JSON report.
#include "render_gl/gl_frame_generation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_rec_internal.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_thread.h"

namespace {
// The render thread must not see a half-switched state.
void enter(const char* name) {
    // Only while g_rec.on is set is there anything to enter; otherwise the setter simply carries
    // on in the calling thread.
    if (g_rec.on) gl_rth_entry(name);
}

// Only the first character counts: "1" and "10" force, "true" and an empty value do not. The
// variable is read again at each switch.
bool forced_by_env(void) {
    const char* v = getenv("PSX_FRAME_GEN_FORCE");
    return v && v[0] == '1';
}

double interval_s(void) {
    const double hz = g_fg.guest_hz.load(std::memory_order_relaxed);
    return g_fg.flip_vb / (hz <= 1.0 ? 59.94 : hz);
}
}  // namespace

extern "C" {

void gl_renderer_set_frame_generation(int on) {
    enter("frame_generation");
    g_fg.on = on != 0;
    g_fg.force = forced_by_env();
    // The surfaces belong to the GL context, so they can be freed only when one exists and after
    // it is made current. Clearing pending first leaves no run pointing at frames about to go.
    if (!g_fg.on && g_gl.ctx) {
        gl_make_current();
        g_fg.pending = 0;  // a run in progress has nothing left to show
        fg_surfaces_free();
    }
    fg_invalidate();
}

int gl_renderer_frame_generation(void) { return g_fg.on.load(std::memory_order_relaxed); }

void gl_renderer_set_frame_generation_method(int method) {
    // Every value but 1 becomes 0, so the comparison with the stored method works on 0 and 1
    // alone, and asking again for the current method costs no thread switch and keeps the
    // captures.
    const int m = method == 1;
    if (m == g_fg.reproject) return;
    enter("frame_generation_method");
    g_fg.reproject = m;
    // Only leaving reprojection has something to free; choosing it allocates nothing here.
    if (!m && g_gl.ctx) {
        gl_make_current();
        rp_free();
    }
    fg_invalidate();
}

int gl_renderer_frame_generation_method(void) { return g_fg.reproject; }

void gl_renderer_frame_gen_configure(double display_hz, double guest_hz) {
    // A display that does not report its rate (virtual X servers, some drivers) is taken as the
    // common 60 Hz; with 0 no frame would ever be planned.
    g_fg.refresh_hz.exchange(display_hz > 0.0 ? display_hz : 60.0);
    // A guest rate of 1 or less is ignored and the last good one stays in force.
    if (guest_hz > 1.0) g_fg.guest_hz.exchange(guest_hz);
}

// Suspends generation until a time on the rt_now_ns clock. Under reprojection kind 1 does nothing
// and other kinds are cut to 0.05 s, so a request of 0.5 s holds for 0.05 s there and for the full
// 0.5 s under primitive replay.
void gl_renderer_frame_gen_hold(int kind, double seconds) {
    FgState& s = g_fg;
    if (!s.on.load()) return;
    double d = seconds;
    if (kind == 1) {
        if (s.reproject) return;  // reprojection absorbs an over-budget frame
    } else if (s.reproject && seconds > 0.05) {
        d = 0.05;
    }
    if (d <= 0.0) d = 0.1;
    // Stored even if a hold already running ends later, so the reason names the latest request and
    // not necessarily the one that set the end time.
    s.hold_reason.exchange(kind == 1 ? "dynres over budget" : "dynres stepped down");
    const uint64_t until = rt_now_ns() + (uint64_t)(d * 1e9);
    // A failed exchange reloads cur, so the loop compares again with what another thread just
    // stored and stops once that hold ends at or after this one.
    uint64_t cur = s.hold_until_ns.load();
    // Holds only extend.
    while (until > cur && !s.hold_until_ns.compare_exchange_weak(cur, until)) {
    }
}

// The part of a flip interval the real frame may spend, between 0.35 and 1. The answer is 1, the
// whole interval, whenever there is nothing to share with: generation off, no separate render
// thread recording, a flip every vblank, a single slot, or no cost published yet.
double gl_renderer_frame_gen_real_share(void) {
    const FgState& s = g_fg;
    if (!s.on.load() || !rt_running() || rt_on_render_thread() || rt_held() || !rth_record_mode()) return 1.0;
    const double T = interval_s(), hz = s.refresh_hz.load();
    if (T <= 0.0 || hz <= 0.0 || s.flip_vb <= 1) return 1.0;
    const int slots = fg_slots(T, hz);
    const double est = s.cost_pub.load();
    if (est <= 0.0 || slots <= 1) return 1.0;
    const double c = est + s.swap_ema;
    if (c <= 0.0) return 1.0;
    // Of 85 % of the interval, each slot but the real frame's own takes one generated frame plus
    // its swap. With T 33.4 ms, 4 slots and c 2 ms this is (28.4 - 6) / 33.4, about 0.67; with c 6
    // ms it would be 0.31 and is raised to 0.35.
    const double share = (0.85 * T - c * (slots - 1)) / T;
    return share < 0.35 ? 0.35 : std::min(share, 1.0);
}

void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real) {
    if (generated) *generated = g_fg.generated.load();
    if (real) *real = g_fg.real_presented.load();
}

// The measured count and its cost must belong together for an average to make sense, so they are
// read under a sequence number: odd means an update is under way, and a number changed after the
// reads means they are taken again. The generated count stands outside this and may be slightly
// newer.
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns) {
    const FgState& s = g_fg;
    uint64_t m, c, seq;
    do {
        while ((seq = s.gen_cost_seq.load()) & 1) {
        }
        m = s.gen_measured.load();
        c = s.gen_cost_ns.load();
    } while (s.gen_cost_seq.load() != seq);
    if (generated) *generated = s.generated.load();
    if (measured) *measured = m;
    if (cost_ns) *cost_ns = c;
}

void gl_renderer_frame_gen_activity(FgActivity* out) {
    const FgState& s = g_fg;
    out->generated = s.generated.load();
    out->flips = s.flips;
    out->no_room = s.np_room + s.np_stale + s.flushed;
    out->held_back = s.np_brk + s.np_held;
    out->unmatched = s.rejected + s.np_lists;
    out->slots = s.last_slots;
}

int gl_renderer_frame_gen_json(char* buf, int size) {
    FgState& s = g_fg;
    // A report may be asked for before the ceiling and cost model were set up; the flags keep a
    // later report from resetting what they have learned.
    if (!s.ceil_init) {
        fg_ceiling_init(&s.ceil, 15, 2.0);
        s.ceil_init = 1;
    }
    if (!s.cost_init) {
        fg_cost_init(&s.cost, 2.0, 16.0);
        s.cost_init = 1;
    }
    const double now = (double)rt_now_ns() * 1e-9;
    // A true fg_breaker_open counts towards active here, and a breaker not yet set up does not
    // stand in the way.
    const bool active = s.on.load() && rt_running() && (!s.brk_init || fg_breaker_open(&s.brk, now));
    const double breaker_s = s.brk_init && now < s.brk.open_at_s ? s.brk.open_at_s - now : 0.0;
    const uint64_t hold = s.hold_until_ns.load(), tnow = rt_now_ns();
    // Both times are unsigned, so the comparison has to come first: an expired hold would
    // otherwise wrap to an enormous remainder.
    const double held_s = hold > tnow ? (double)(hold - tnow) * 1e-9 : 0.0;
    const FgViewFit& v0 = s.fit.v[0];
    // Rotation angle of a unit quaternion in degrees. The sign is dropped because q and -q are the
    // same turn, and the cap at 1 keeps rounding from making acos return NaN. A q[0] of 0.9999
    // gives about 1.62 degrees.
    const double angle = 2.0 * std::acos(std::min(std::fabs(v0.q[0]), 1.0)) * 57.29578;
    const double shift = std::sqrt(v0.t[0] * v0.t[0] + v0.t[1] * v0.t[1] + v0.t[2] * v0.t[2]);
    using ull = unsigned long long;
    const FgReprojectStats& rp = rp_stats();
    GlRenderThreadCosts rc{};
    gl_renderer_render_thread_costs(&rc);
    const double real_gpu_ms = rc.gpu_frames ? (double)rc.gpu_ns / (double)rc.gpu_frames * 1e-6 : 0.0;
    // A negative size is passed as 0, which writes nothing and still yields the length needed. The
    // arguments must keep the order and width of the format, hence the casts of the 64-bit
    // counters.
    return snprintf(
        buf, (size_t)std::max(size, 0),
        "\"enabled\":%d,\"active\":%d,\"forced\":%d,\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,"
        "\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,\"refresh_hz\":%.1f,"
        "\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,\"match_ms\":%.3f,"
        "\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%u,\"breaker_s\":%.2f,\"trips\":%u,"
        "\"last_trip\":\"%s\",\"held_s\":%.2f,\"last_hold\":\"%s\",\"swaps\":%llu,\"gen_samples\":%u,\"gen_cold\":%u,"
        "\"gen_probes\":%u,\"ignored_late\":%llu,\"ignored_bp\":%llu,\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,"
        "\"ceiling\":%d,\"trips_late\":%u,\"trips_backed_up\":%u,\"trips_behind\":%u,\"place_camera\":%u,"
        "\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,\"skip_unplaced\":%llu,\"rp_older\":%llu,"
        "\"pz_scale\":%.4f,\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,\"clamped\":%u,\"guessed\":%u,\"verdict_ok\":%d,"
        "\"rejected\":%llu,\"reject_why\":\"%s\",\"noplan_why\":\"%s\",\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%u,"
        "\"reprojected\":%llu,\"reproject_fallback\":%llu,\"reproject\":%d,\"np\":[%llu,%llu,%llu,%llu],"
        "\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu",
        s.on.load(), active, s.force.load(), (ull)s.generated.load(), (ull)s.real_presented.load(), (ull)s.flips,
        (ull)s.dups, (ull)s.flushed, (ull)s.skipped_plan, s.last_n, s.last_slots, s.flip_vb, s.refresh_hz.load(),
        s.real_ema * 1e3, s.cost.estimate * 1e3, s.gen_cpu_ms, s.gen_gpu_ms, s.swap_ema * 1e3, s.last_match_ms,
        s.fit.prims, s.fit.views,
        v0.pairs, v0.inliers, (unsigned)s.src_seen, breaker_s, (unsigned)s.brk.trips, s.brk.reason ? s.brk.reason : "",
        held_s, s.hold_why ? s.hold_why : "", (ull)gl_rec_presents(), (unsigned)s.cost.samples,
        (unsigned)s.cost.skipped, (unsigned)s.cost.holds, (ull)s.ignored_late, (ull)s.ignored_bp, s.real_ema * 1e3,
        real_gpu_ms, s.ceil.value, s.trip_late, s.trip_bp, (unsigned)s.trip_behind, s.fit.placed[0], s.fit.placed[1],
        s.fit.placed[2], s.fit.placed[3], (ull)s.skip_unplaced, (ull)rp.older_frames,
        rp.pz_scale > 0 ? rp.pz_scale : 1.0, angle, shift, s.fit.near_clamps, s.fit.stretches, s.fit.ok,
        (ull)s.rejected, s.reject_why ? s.reject_why : "", s.noplan_why ? s.noplan_why : "", 0.0, rp.t_z, rp.t_w, rp.zn,
        (ull)rp.frames, (ull)rp.fallback, s.reproject, (ull)s.np_brk, (ull)s.np_stale, (ull)s.np_held, (ull)s.np_room, (ull)s.end_ahead, (ull)s.end_bp, (ull)s.end_phase);
}

void gl_renderer_fg_source(const uint32_t* keys, const int32_t* cams, const uint32_t* dists, const int* xs,
                           const int* ys) {
    if (!g_fg.on.load(std::memory_order_relaxed) || !rt_running() || rt_on_render_thread() || rt_held() ||
        !rth_record_mode())
        return;
    // The record's layout, which whoever reads kFgKindSource must share: keys in 0 to 2, x and y
    // pairs in 3 to 8, the nine camera values in 9 to 17, distances in 18 to 20.
    int32_t rec[21];
    for (int i = 0; i < 3; i++) {
        rec[i] = (int32_t)keys[i];
        rec[3 + 2 * i] = xs[i];
        rec[4 + 2 * i] = ys[i];
        rec[18 + i] = (int32_t)dists[i];
    }
    memcpy(rec + 9, cams, 9 * sizeof(int32_t));
    void* p = rt_cmd_begin(kFgKindSource, 0, sizeof rec);
    if (!p) return;  // a refused record is dropped
    memcpy(p, rec, sizeof rec);
    rt_cmd_commit();
}

}  // extern "C"
