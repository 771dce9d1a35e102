// Runtime performance diagnostics (see the header). The loader's hot native owner, its shadow runs
// and its load timing are not kept in this build; they print as 0.
#include "host/frame/runtime_perf.h"
#include "host/frame/runtime_perf_internal.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/psx_video_timing.h"
#include "exec/overlay_capture.h"
#include "diag/audio_trace.h"
#include "exec/dirty_ram_interp.h"
#include "exec/overlay_loader_diag.h"
#include "host/audio/audio_output.h"
#include "host/frame/frame_state.h"
#include "render_gl/gpu_gl_renderer.h"

// Measures where host time goes and prints it as text, with g_runtime_perf holding the settings
// and running totals. runtime_perf_frame_begin reads the environment on its first call and books
// the time since runtime_perf_frame_end as guest work, while host sections add theirs through
// runtime_perf_section_end. runtime_perf_snapshot copies these totals together with the loader,
// interpreter, capture and renderer counters. Both reports, the one-off bench line and the
// periodic cadence line, print differences between two such snapshots. Until frame_begin has
// enabled diagnostics, frame_end and the cadence tick return without reading the clock.
RuntimePerf g_runtime_perf{};

namespace {

// The previous cadence line's reference point. While have is 0 there is nothing to subtract from,
// so the first tick only fills this in. The three sound counters are held here because the
// snapshot does not carry them.
struct TickBaseline {
    int have = 0;
    RuntimePerfSnapshot snap{};
    uint64_t spu_frames = 0, underruns = 0, overflows = 0;
};
TickBaseline s_tick;

// Stricter than strtoull, which would accept leading spaces and signs and turn "-1" into a huge
// value. Null and empty text fail as well.
bool all_digits(const char* t) {
    if (!t || !*t) return false;
    // The cast matters because isdigit is undefined for negative char values.
    for (; *t; ++t)
        if (!std::isdigit(static_cast<unsigned char>(*t))) return false;
    return true;
}

uint64_t counter() { return SDL_GetPerformanceCounter(); }

// Before set-up the frequency is 0, so 1 is used to avoid dividing by zero. At 10,000,000 ticks a
// second, 25,000 ticks give 2.5 ms.
double ms_of(uint64_t ticks) {
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(g_runtime_perf.frequency ? g_runtime_perf.frequency : 1);
}

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Each value is b minus a except the last, capture_last_dispatch_delta, which is already a
// difference and is printed as b holds it.
void print_bench(const RuntimePerfSnapshot& a, const RuntimePerfSnapshot& b) {
    const RuntimePerf& p = g_runtime_perf;
    std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                ull(p.bench_start), ull(p.bench_end), ull(b.frame - a.frame), ms_of(b.now - a.now),
                ms_of(b.guest_work - a.guest_work), ms_of(b.pacer - a.pacer), ms_of(b.autocapture - a.autocapture),
                ms_of(b.provider_poll - a.provider_poll), ull(b.dirty_insns - a.dirty_insns),
                ull(b.dirty_dispatches - a.dirty_dispatches), ull(b.overlay_native - a.overlay_native),
                ull(b.overlay_interp - a.overlay_interp), b.overlay_loads - a.overlay_loads,
                b.overlay_invalidations - a.overlay_invalidations, b.overlay_unregistered - a.overlay_unregistered,
                ull(b.overlay_stale - a.overlay_stale), b.overlay_revalidations - a.overlay_revalidations,
                b.capture_triggers - a.capture_triggers, b.capture_overlays - a.capture_overlays,
                ull(b.capture_last_dispatch_delta));
    std::fflush(stdout);
}

void setup() {
    RuntimePerf& p = g_runtime_perf;
    // Set before the early return, so a disabled run reads the environment once and not on every
    // frame.
    p.setup_done = 1;
    p.interval_ms = RUNTIME_PERF_DEFAULT_MS;
    const char* on = std::getenv("PSX_RUNTIME_PERF_DIAG");
    // Only the first character counts: unset, empty, "0" and "01" leave diagnostics off, and other
    // text turns them on.
    p.enabled = on && *on && *on != '0';
    if (!p.enabled) return;
    p.frequency = SDL_GetPerformanceFrequency();
    // The cadence tick divides by this field directly, so it must not stay 0.
    if (!p.frequency) p.frequency = 1;
    // A rejected value leaves the default of 5000 ms in place, because the parser writes only on
    // success. A number out of range is not rejected: "100" becomes 250.
    if (const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG_MS"); v && !runtime_perf_parse_interval(v, &p.interval_ms))
        std::fprintf(stderr, "ambertide: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", v);
    if (const char* v = std::getenv("PSX_BENCH_WINDOW")) {
        if (runtime_perf_parse_bench_window(v, &p.bench_start, &p.bench_end)) p.bench_enabled = 1;
        else
            std::fprintf(stderr,
                         "ambertide: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n",
                         v);
    }
    std::printf("ambertide: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_enabled) std::printf(", bench=%llu:%llu", ull(p.bench_start), ull(p.bench_end));
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

extern "C" {

int runtime_perf_parse_interval(const char* text, uint32_t* ms) {
    if (!all_digits(text) || !ms) return 0;
    // strtoull saturates on overflow and the clamp works on the 64-bit value before it is
    // narrowed. 4294967297 therefore becomes 600,000, where narrowing first would have wrapped it
    // to 1.
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    *ms = static_cast<uint32_t>(std::clamp<unsigned long long>(v, RUNTIME_PERF_MIN_MS, RUNTIME_PERF_MAX_MS));
    return 1;
}

int runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end) {
    if (!text) return 0;
    const char* colon = std::strchr(text, ':');
    if (!colon) return 0;
    // Splits at the first colon. In "10:20:30" the second part is "20:30", which the digit test
    // then refuses.
    const std::string a(text, colon), b(colon + 1);
    if (!all_digits(a.c_str()) || !all_digits(b.c_str())) return 0;
    const uint64_t s = std::strtoull(a.c_str(), nullptr, 10), e = std::strtoull(b.c_str(), nullptr, 10);
    // "100:400" passes, "0:50" and "5:5" do not. A strictly later end lets frame_begin take the
    // two snapshots on different frames.
    if (s < 1 || e <= s) return 0;
    if (start) *start = s;
    if (end) *end = e;
    return 1;
}

// start is a performance counter value read when the section began. A null accumulator is accepted
// and records nothing.
void runtime_perf_section_end(uint64_t start, uint64_t* accumulator) {
    const uint64_t now = counter();
    if (accumulator && now >= start) *accumulator += now - start;
}

// The caller passes now, so the snapshot carries the same instant that the caller used for its
// guest-work sum or interval test. Values are running totals unless noted otherwise, and a reader
// must subtract an earlier snapshot.
void runtime_perf_snapshot(RuntimePerfSnapshot* out, uint64_t now) {
    if (!out) return;
    *out = RuntimePerfSnapshot{};
    const RuntimePerf& p = g_runtime_perf;
    out->now = now;
    out->frame = psx_video_timing_frame_count();
    out->guest_work = p.guest_work;
    out->pacer = p.pacer;
    out->autocapture = p.autocapture;
    out->provider_poll = p.provider_poll;
    out->dirty_insns = interp_counts().g_dirty_ram_insns_run;
    out->dirty_dispatches = interp_counts().g_dirty_window_dispatches;
    OverlayLoaderCounters c{};
    overlay_loader_get_counters(&c);
    out->overlay_native = c.dispatch_native;
    out->overlay_interp = c.dispatch_interp_fallback;
    out->overlay_stale = c.stale_blocked;
    out->overlay_loads = c.loads;
    out->overlay_invalidations = c.invalidations;
    out->overlay_unregistered = c.unregistered_funcs;
    out->overlay_revalidations = c.revalidations;
    OverlayAutocaptureStatus a{};
    overlay_autocapture_get_status(&a);
    out->capture_triggers = a.triggers;
    out->capture_overlays = overlay_capture_count();
    out->capture_last_dispatch_delta = a.last_insns_pressure;
    gl_renderer_runtime_diag(out->gl_upload);
    // This read consumes the loader's count. The bench window's snapshots consume it too, so the
    // cadence line can see fewer activations than its interval had and prints the number with
    // ">=".
    overlay_loader_take_hot_native(&out->hot_native_owner, &out->hot_native_activations);
    overlay_loader_get_shadow_summary(&out->shadow_calls, &out->shadow_divergences, &out->shadow_first_divergence);
    overlay_loader_get_load_timing(&out->load_us_total, &out->load_us_max, &out->load_us_last);
}

int runtime_perf_overlay_text(char* buf, size_t size, const RuntimePerfSnapshot* a, const RuntimePerfSnapshot* b) {
    if (!buf || !size || !a || !b) return 0;
    const int n = std::snprintf(
        buf, size,
        "overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu "
        "first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms",
        ull(b->overlay_native - a->overlay_native), ull(b->overlay_interp - a->overlay_interp), b->hot_native_owner,
        ull(b->hot_native_activations), ull(b->shadow_calls - a->shadow_calls),
        ull(b->shadow_divergences - a->shadow_divergences), b->shadow_first_divergence, b->overlay_loads - a->overlay_loads,
        b->overlay_revalidations - a->overlay_revalidations, static_cast<double>(b->load_us_total - a->load_us_total) / 1000.0,
        static_cast<double>(b->load_us_max) / 1000.0, static_cast<double>(b->load_us_last) / 1000.0);
    // snprintf returns the length the full text would need. With a 400-byte buffer and 450
    // characters wanted, the result is 399, the length really stored; an encoding error gives 0.
    return n < 0 ? 0 : std::min(n, static_cast<int>(size) - 1);
}

int runtime_perf_gl_upload_text(char* buf, size_t size, const RuntimePerfSnapshot* a, const RuntimePerfSnapshot* b,
                                double secs, uint64_t tick_hz) {
    if (!buf || !size || !a || !b) return 0;
    double v[6];
    // Entries 0 to 2 are plain counts and 3 to 5 are ticks. Over 5 s at 10,000,000 ticks a second,
    // a count that grew by 600 gives 120 per second, and 2,000,000 ticks are 200 ms, or 40 ms per
    // second. A zero or negative span gives 0 throughout.
    for (int i = 0; i < 6; i++) {
        const double d = static_cast<double>(b->gl_upload[i] - a->gl_upload[i]);
        v[i] = secs > 0 ? (i < 3 ? d : d * 1000.0 / static_cast<double>(tick_hz ? tick_hz : 1)) / secs : 0.0;
    }
    const int n = std::snprintf(buf, size, "GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s",
                                v[0], v[1], v[2] / 1e6, v[3], v[4], v[5]);
    return n < 0 ? 0 : std::min(n, static_cast<int>(size) - 1);
}

void runtime_perf_frame_begin(uint64_t frame) {
    RuntimePerf& p = g_runtime_perf;
    if (!p.setup_done) setup();
    if (!p.enabled) return;
    const uint64_t now = counter();
    // last_frame_end is 0 until a frame has ended, so the first frame adds nothing. This runs
    // before the bench snapshots so that both edges include guest time up to now.
    if (p.last_frame_end && now >= p.last_frame_end) p.guest_work += now - p.last_frame_end;
    if (p.bench_enabled && !p.bench_done) {
        // Both edges are taken at the top of a frame, so 100:400 covers frames 100 to 399, which
        // is 300 frames. If the start frame was never seen, bench_started stays 0 and nothing is
        // printed.
        if (frame == p.bench_start) {
            runtime_perf_snapshot(&p.bench_snap, now);
            p.bench_started = 1;
        } else if (frame == p.bench_end && p.bench_started) {
            RuntimePerfSnapshot b;
            runtime_perf_snapshot(&b, now);
            print_bench(p.bench_snap, b);
            p.bench_done = 1;
        }
    }
}

// Host work done after this call is counted as guest time, so it belongs at the very end of the
// frame.
void runtime_perf_frame_end(void) {
    if (g_runtime_perf.enabled) g_runtime_perf.last_frame_end = counter();
}

void runtime_perf_diag_tick(void) {
    const RuntimePerf& p = g_runtime_perf;
    if (!p.enabled) return;
    const uint64_t now = counter();
    // The interval becomes counter ticks in 64-bit arithmetic: 5000 ms at 10,000,000 ticks a
    // second is 50,000,000 ticks.
    if (s_tick.have && now - s_tick.snap.now < static_cast<uint64_t>(p.interval_ms) * p.frequency / 1000) return;
    RuntimePerfSnapshot snap;
    runtime_perf_snapshot(&snap, now);
    double fill = 0, target = 0, corr = 0;
    uint64_t under = 0, over = 0;
    // Underruns and overflows are subtracted from the baseline below, while fill and corr are
    // printed as they stand now.
    psx_audio_out_stats(&fill, &target, &under, &over, &corr, nullptr, nullptr);
    const uint64_t spu = audio_trace_tap_total(0);
    if (s_tick.have) {
        const RuntimePerfSnapshot& a = s_tick.snap;
        // Uses the time that really passed, not the configured interval, so a late tick still
        // prints true rates.
        const double secs = static_cast<double>(now - a.now) / static_cast<double>(p.frequency);
        auto rate = [secs](uint64_t d) { return secs > 0 ? static_cast<double>(d) / secs : 0.0; };
        // Milliseconds spent per second of wall time: 4000 ms of work over 5 s prints as 800.
        auto ms_s = [&](uint64_t d) { return secs > 0 ? ms_of(d) / secs : 0.0; };
        char overlay[400], gl[160];
        runtime_perf_overlay_text(overlay, sizeof overlay, &a, &snap);
        runtime_perf_gl_upload_text(gl, sizeof gl, &a, &snap, secs, p.frequency);
        std::printf(
            "ambertide: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
            "overflows=+%llu, corr=%+.5f; %s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s "
            "%.0f dispatch/s; %s; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
            rate(snap.frame - a.frame), rate(spu - s_tick.spu_frames), fill, ull(under - s_tick.underruns),
            ull(over - s_tick.overflows), corr, gl, ms_s(snap.guest_work - a.guest_work),
            ms_s(snap.pacer - a.pacer), ms_s(snap.autocapture - a.autocapture), ms_s(snap.provider_poll - a.provider_poll),
            rate(snap.dirty_insns - a.dirty_insns), rate(snap.dirty_dispatches - a.dirty_dispatches), overlay,
            snap.capture_triggers - a.capture_triggers, snap.capture_overlays - a.capture_overlays,
            ull(snap.capture_last_dispatch_delta));
        std::fflush(stdout);
    }
    // The baseline moves on after each report, so successive lines cover adjoining spans without
    // overlap.
    s_tick.have = 1;
    s_tick.snap = snap;
    s_tick.spu_frames = spu;
    s_tick.underruns = under;
    s_tick.overflows = over;
}

// Clearing setup_done makes the next frame_begin read the environment again; until then the
// cadence tick does nothing.
void runtime_perf_reset(void) {
    g_runtime_perf = RuntimePerf{};
    s_tick = TickBaseline{};
}

}  // extern "C"

const PsxStateRecord* runtime_perf_state_records(size_t* count) {
    // Static storage keeps the returned pointer valid after the call.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("runtime_perf", g_runtime_perf, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("runtime_perf.tick", s_tick, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
