// Dynamic resolution host glue (see the header). The busy time the frame-time controller reads is
// the frame's wall interval less the pacer's wait, the presenter's waits from the renderer's
// ledger (video_dynres_presenter_wait), and the time spent applying steps.
// In render-thread mode the cost, CPU and GPU figures are the render thread's own per-frame
// measurement (its GPU part from timer queries), not the ring's busy time.
#include "host/video/dynamic_resolution_host.h"
#include "host/video/video_settings_internal.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cop/mdec.h"
#include "platform/host_deadline.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/video/frame_pacing_internal.h"
#include "host/video/video_hooks.h"
#include "host/video/dynamic_resolution.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "render_gl/gl_dynres.h"
#include "render_gl/gl_frame_generation.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_thread.h"
#include "core/state_record.h"
#include "host/video/video_state.h"

// Each host frame, dynres_tick turns clock, display, window and renderer readings into one sample
// for one of two controllers, and passes the level it answers to dynres_apply_level. The
// controller in g.ft samples while the render thread is stopped, the one in g.rt while it runs; a
// change of mode hands floor, ceiling and level across. All state sits in g, where waits and costs
// are kept as running totals, so a sample is the difference from the previous tick. Until set-up
// enables control the tick returns at once. The diagnostics combine g with the renderer's own
// figures.
extern "C" int fntrace_is_game_started(void);


namespace {

// Applies in full only to the frame-time controller; with the render thread running, game entry is
// a short hold and the tick cuts it to kShortHoldS.
constexpr double kGameEntryHoldS = 5.0;
constexpr double kEventHoldS = 1.0;
constexpr double kModeSwitchHoldS = 1.0, kShortHoldS = 0.5;

// Set-up and both resets return every field to its initial value, so the trace must be closed
// first or its FILE pointer is lost.
struct DynresHost {
    int enabled = 0;
    DynresState ft{};
    DynrtState rt{};
    int rt_active = 0;
    // Points at string literals and goes into the status JSON unescaped, so a hold reason must
    // contain no quotes or backslashes.
    const char* hold_text = "";
    FILE* trace = nullptr;
    double trace_start = 0;
    // The longest hold asked for since the last tick, in seconds; the tick takes it once and
    // clears it.
    double pending_hold = 0;
    int game_started_seen = 0;
    int win_w = 0, win_h = 0, have_win = 0;
    // 0 until the first tick has stored the running totals that later ticks subtract from.
    int ticked = 0;
    double prev_tick = 0;
    uint64_t prev_wait_ticks = 0;
    GlHostLedger prev_ledger{};  // the renderer's waits at the previous tick
    uint64_t prev_ring_ns = 0;
    GlRenderThreadCosts prev_costs{};  // the render thread's measured frame costs at the previous tick
    uint64_t step_ticks = 0;  // spent applying steps since the last tick
    int last_from = 0, last_to = 0;
    double last_ms = 0, last_interval_ms = 0;
    // Set by a step and served by the next tick, which is the first to know how long the interval
    // containing the step was.
    int step_line_due = 0;
    int rt_header_written = 0;
    double cpu_ms = 0, gpu_ms = 0;  // per frame, of the last completed window
    double cpu_acc = 0, gpu_acc = 0;
    uint64_t acc_frames = 0, acc_gpu_frames = 0;
};
DynresHost g;

// Seconds from an arbitrary origin, so only differences between two readings mean anything.
double now_s() {
    const uint64_t f = SDL_GetPerformanceFrequency();
    return f ? static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(f) : 0.0;
}

// Lines in pixels, or 0 when the mode can't be read, which the floor calculation turns into level
// 1. With a mode 1080 high and a window 720 points but 1440 pixels high, the result is 1080 * 1440
// / 720 = 2160, before the optional cap.
int display_lines() {
    SDL_DisplayMode m;
    if (SDL_GetCurrentDisplayMode(0, &m) != 0 || m.h <= 0) return 0;
    int lines = m.h;
    if (g_video_window.sdl_window) {
        // The pixel density of the window's display (high-density displays report points).
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(g_video_window.sdl_window, &ww, &wh);
        SDL_GetWindowSizeInPixels(g_video_window.sdl_window, &pw, &ph);
        if (wh > 0 && ph > 0) lines = static_cast<int>(std::lround(static_cast<double>(m.h) * ph / wh));
    }
    if (g_video_settings.match_max_lines > 0) lines = std::min(lines, static_cast<int>(g_video_settings.match_max_lines));
    return lines;
}

// An environment value of 0 or more overrides the setting, so 0 there switches the feature off; a
// negative value leaves the setting in charge.
int dynres_wanted() { return g_video_settings.dynres_env >= 0 ? g_video_settings.dynres_env : g_video_settings.dynres; }

bool gl_backend_active() { return g_video_window.gl_active && gr_backend() == GPU_BACKEND_OPENGL; }

int ref_lines() { return g_video_settings.ref_lines > 0 ? g_video_settings.ref_lines : 240; }

void close_trace() {
    if (g.trace) std::fclose(g.trace);
    g.trace = nullptr;
}

// Follows rt_active, so during a mode switch it still gives the outgoing controller's level until
// that flag changes.
int active_level() { return g.rt_active ? g.rt.level : g.ft.level; }
int active_floor() { return g.rt_active ? g.rt.floor : g.ft.floor; }

}  // namespace

extern "C" {

// Gives the smallest whole multiple of the reference lines that reaches the wanted height, kept
// within 1 and the ceiling. Codes -101 to -132 name levels 1 to 32 directly, -1 and -2 aim at the
// display, and 2 to 8640 are a line count; other codes give level 1.
int video_dynres_floor_level(int floor_setting, int request, int display, int ref, int ceiling) {
    int setting = floor_setting;
    // A floor that follows the display gives way to an explicit request, so the request's own code
    // decides; a request of -2 still means the display.
    if (setting == -1 && request != 0) setting = request == -2 ? -1 : request;
    const long long R = ref > 0 ? ref : 240;
    long long level = 1;
    long long aimed = -1;
    if (setting <= -101 && setting >= -132) level = -100LL - setting;
    else if (setting == -1 || setting == -2) aimed = display;
    else if (setting >= 2 && setting <= 8640) aimed = setting;
    // Rounds up: 1080 lines over a reference of 240 give (1080 + 239) / 240 = 5, since 4 would
    // reach only 960 lines. A height of 0 gives 1.
    if (aimed >= 0) level = aimed <= R ? 1 : (aimed + R - 1) / R;
    return static_cast<int>(std::clamp<long long>(level, 1, std::max(1, ceiling)));
}

// The checks run from weakest to strongest and each match replaces the class before it, so their
// order is the priority. The reason text is also a key: the tick compares it, so renaming one here
// means changing it there too.
DynresFrameClass video_dynres_classify(const DynresFrameFacts* f) {
    DynresFrameClass c{nullptr, 0, 0, 0};
    if (!f) return c;
    // Boot frames are excluded from the measurement but start no hold.
    if (!f->game_started) c = {"boot", 0, 1, 0};
    if (f->game_just_started) c = {"game entry", kGameEntryHoldS, 0, 0};
    if (f->fast_forward) c = {"fast-forward", kEventHoldS, 1, 0};
    if (f->fmv_or_no_display) c = {"FMV or no display", kEventHoldS, 1, 0};
    if (f->compile_busy) c = {"overlay compile", kEventHoldS, 1, 0};
    if (f->resimulating) c = {"resim", kEventHoldS, 1, 0};
    // A resize takes over the reason but keeps the exclusion found so far, so resizing during
    // fast-forward is still left out of the load.
    if (f->window_resized) c = {"window resize", kEventHoldS, c.excluded, 0};
    bool pending_won = false;
    // A requested hold lengthens the class's hold and never shortens it. A resize (1.0 s) with a
    // pending 2.0 s becomes a 2.0 s savestate load that isn't excluded, and so a short hold.
    if (f->pending_hold > 0) {
        pending_won = f->pending_hold >= c.hold_s;
        c.reason = "savestate load";
        c.hold_s = std::max(c.hold_s, f->pending_hold);
    }
    c.short_hold = (c.reason && std::strcmp(c.reason, "game entry") == 0) || (pending_won && !c.excluded);
    return c;
}

void video_dynres_arm_renderer(void) { gl_renderer_set_dynamic_resolution(dynres_wanted()); }

// Starts from a blank state each time, which drops earlier measurements, holds and forced levels.
// Nothing is enabled unless OpenGL is active and the renderer can go above level 1.
void dynres_setup(void) {
    close_trace();
    g = DynresHost{};
    const int ceiling = gl_backend_active() ? gl_renderer_dynamic_resolution_ceiling() : 0;
    if (ceiling > 1) {
        const int floor_setting = g_video_settings.dynres_min_env != 0 ? g_video_settings.dynres_min_env : g_video_settings.dynres_min;
        const int floor =
            std::min(video_dynres_floor_level(floor_setting, effective_internal_resolution(), display_lines(), ref_lines(), ceiling),
                     ceiling);
        // Both controllers get the same limits and start at the ceiling, so whichever mode the
        // first ticks find has a usable state.
        dynres_init(&g.ft, nullptr, floor, ceiling, ceiling);
        dynrt_init(&g.rt, nullptr, floor, ceiling, ceiling);
        // With floor equal to ceiling there is no level to choose, so control stays off unless a
        // level is forced.
        g.enabled = floor < ceiling;
        if (const char* v = std::getenv("PSX_DYNRES_FORCE")) {
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            // Only a whole positive number counts: "3" forces level 3, while "3x" or "0" is
            // ignored. Forcing enables control even where floor equals ceiling, and the renderer
            // steps now instead of at the first tick.
            if (end != v && *end == 0 && n > 0) {
                g.enabled = 1;
                dynres_force(&g.ft, static_cast<int>(n));
                dynrt_force(&g.rt, static_cast<int>(n));
                gl_renderer_step_internal_scale_now(g.ft.level);
            }
        }
        // The "e" in the mode closes the file in processes started by exec. Failing to open it
        // costs only the trace, as each write checks the pointer.
        if (const char* path = std::getenv("PSX_DYNRES_TRACE"); path && *path) {
            g.trace = std::fopen(path, "we");
            if (g.trace) std::fputs("t_s,level,load,late,vblank_hz,decision\n", g.trace);
            else std::fprintf(stderr, "ambertide: cannot write the dynamic-resolution trace '%s'\n", path);
        }
        g.trace_start = now_s();
        std::printf("ambertide: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                    g.enabled ? "on" : "inert (floor = ceiling)", floor, ceiling, floor * ref_lines(),
                    ceiling * ref_lines());
        std::fflush(stdout);
    } else if (dynres_wanted() && gl_backend_active()) {
        std::printf("ambertide: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution "
                    "window, or dual raster)\n");
        std::fflush(stdout);
    }
}

// Arms the renderer first, because the ceiling that set-up then asks for belongs to the renderer.
void video_dynres_follow_wish(int was_enabled) {
    video_dynres_arm_renderer();
    if (!dynres_wanted()) {
        close_trace();
        g.enabled = 0;
        return;
    }
    // A controller that ran before and still runs keeps its measurements and blocks; otherwise
    // it's set up anew.
    if (was_enabled && g.enabled) return;
    dynres_setup();
    // After a live change control also counts as enabled when floor equals ceiling, unlike at
    // start-up.
    if (!g.enabled && gl_renderer_dynamic_resolution_ceiling() > 1) g.enabled = 1;
}

// Several requests between two ticks merge into the longest: 0.5 and 2.0 give 2.0, not 2.5.
void video_dynres_request_hold(double seconds) { g.pending_hold = std::max(g.pending_hold, seconds); }

// Compares with the renderer's level, not the controller's, so repeating the current level costs
// no step. The statistics are read before the step, which makes st.level the level left behind.
void dynres_apply_level(int level) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (level == st.level) return;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const int changed = gl_renderer_step_internal_scale_now(level);
    const uint64_t t1 = SDL_GetPerformanceCounter();
    // A step the renderer didn't take leaves no cost, no trace line and no ticks to subtract.
    if (!changed) return;
    const double freq = static_cast<double>(std::max<uint64_t>(SDL_GetPerformanceFrequency(), 1));
    const double secs = static_cast<double>(t1 - t0) / freq;
    dynres_note_step_cost(&g.ft, secs);
    g.last_from = st.level;
    g.last_to = level;
    g.last_ms = secs * 1000.0;
    // Kept until a frame-time sample subtracts it, so the cost of changing level doesn't look like
    // the cost of drawing at it.
    g.step_ticks += t1 - t0;
    g.step_line_due = 1;
}

void dynres_tick(void) {
    if (!g.enabled || !gl_backend_active()) return;
    const double now = now_s();
    RenderThreadStats rts{};
    rt_get_stats(&rts);
    const double freq = static_cast<double>(std::max<uint64_t>(SDL_GetPerformanceFrequency(), 1));
    // The first tick has no interval to measure, so it only records where each running total
    // stands. Without this the first sample would take in everything since start-up.
    if (!g.ticked) {
        g.ticked = 1;
        g.prev_tick = now;
        g.prev_wait_ticks = g_frame_pacing.frame_report_wait_ticks;
        gl_renderer_host_ledger(&g.prev_ledger);
        g.prev_ring_ns = rts.ring_full_wait_ns + rts.frame_wait_ns;
        gl_renderer_render_thread_costs(&g.prev_costs);
        g.game_started_seen = fntrace_is_game_started();
        return;
    }
    const double U = now - g.prev_tick;
    g.prev_tick = now;
    // The step ran at the end of an earlier tick, so this interval contains it. The three empty
    // fields keep the text in the sixth column, the decision column of the first header.
    if (g.step_line_due && g.trace) {
        std::fprintf(g.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", now - g.trace_start, g.last_to,
                     g.last_from, g.last_to, g.last_ms, U * 1000.0);
        std::fflush(g.trace);
    }
    if (g.step_line_due) g.last_interval_ms = U * 1000.0;
    g.step_line_due = 0;

    DynresFrameFacts facts{};
    facts.game_started = fntrace_is_game_started();
    facts.game_just_started = facts.game_started && !g.game_started_seen;
    g.game_started_seen = facts.game_started;
    facts.fast_forward = g_frame_pacing.presentation_fast_forward != 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    facts.fmv_or_no_display = d.depth24 || d.disabled || mdec_recently_active(2);
    facts.resimulating = video_netplay_resimulating();
    if (g_video_window.sdl_window) {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(g_video_window.sdl_window, &w, &h);
        // The first size read is only a baseline; without have_win, going from 0x0 to the real
        // size would count as a resize.
        facts.window_resized = g.have_win && (w != g.win_w || h != g.win_h);
        g.win_w = w, g.win_h = h, g.have_win = 1;
    }
    facts.pending_hold = g.pending_hold;
    // Cleared once copied, so one request can't start a new hold at every tick.
    g.pending_hold = 0;
    DynresFrameClass fc = video_dynres_classify(&facts);

    const bool rt_running = rts.running != 0;
    // Runs before sampling, so the new controller already has its limits and level when this
    // tick's sample reaches it.
    if (rt_running != (g.rt_active != 0)) {
        const bool fast = fc.reason && (!std::strcmp(fc.reason, "savestate load") || !std::strcmp(fc.reason, "game entry") ||
                                        !std::strcmp(fc.reason, "window resize"));
        if (rt_running) {
            gl_renderer_render_thread_measure(1);
            // Saved before the init call rewrites the state, then applied again, so a forced level
            // outlasts the switch.
            const int forced = g.rt.forced;
            dynrt_init(&g.rt, &g.rt.p, g.ft.floor, g.ft.ceiling, active_level());
            if (forced) dynrt_force(&g.rt, forced);
            // Rebased on the same reading used below, so this tick's ring wait comes out as 0 and
            // nothing from before the switch is charged to the new controller.
            g.prev_ring_ns = rts.ring_full_wait_ns + rts.frame_wait_ns;
            gl_renderer_render_thread_costs(&g.prev_costs);
            // An ordinary frame gets the 1.0 s switch hold. A short-hold class asks for at least
            // 0.5 s here and is cut to 0.5 s in the render-thread branch.
            fc.hold_s = std::max(fc.hold_s, fc.short_hold ? kShortHoldS : kModeSwitchHoldS);
            if (fast) dynrt_arm_descent(&g.rt);
            if (!fc.reason) fc.reason = "render thread started";
        } else {
            gl_renderer_render_thread_measure(0);
            const int forced = g.ft.forced;
            dynres_init(&g.ft, &g.ft.p, g.rt.floor, g.rt.ceiling, active_level());
            if (forced) dynres_force(&g.ft, forced);
            fc.hold_s = std::max(fc.hold_s, kModeSwitchHoldS);
            if (!fc.reason) fc.reason = "render thread stopped";
        }
        // Changed last, because the init calls above take the starting level from active_level(),
        // which must still read the outgoing controller.
        g.rt_active = rt_running;
    }

    // 0 when pacing is uncapped.
    const double target = g_frame_pacing.frame_period_ms > 0 ? g_frame_pacing.frame_period_ms / 1000.0 : 0.0;
    int level;
    if (!g.rt_active) {
        if (fc.hold_s > 0) dynres_hold(&g.ft, now, fc.hold_s);
        // The text lasts as long as the hold, not just for the frame that started it, so the
        // status can name the reason throughout.
        if (fc.hold_s > 0 && fc.reason) g.hold_text = fc.reason;
        else if (now >= g.ft.hold_until) g.hold_text = "";
        const uint64_t waited = g_frame_pacing.frame_report_wait_ticks - g.prev_wait_ticks;
        g.prev_wait_ticks = g_frame_pacing.frame_report_wait_ticks;
        // The presenter's sleeps, swaps and (unless they made the frame late) interpolated
        // presents are no work of the frame.
        GlHostLedger led{};
        gl_renderer_host_ledger(&led);
        // The ledger is divided by the host counter's own frequency, not SDL's; at least 1 keeps
        // the division defined.
        const double led_freq = static_cast<double>(std::max<uint64_t>(psx_host_perf_frequency(), 1));
        DynresPresenter pt{};
        pt.idle_s = static_cast<double>(led.interp_wait - g.prev_ledger.interp_wait) / led_freq;
        pt.present_s = static_cast<double>(led.interp_present - g.prev_ledger.interp_present) / led_freq;
        pt.swap_s = static_cast<double>(led.swap_ticks - g.prev_ledger.swap_ticks) / led_freq;
        pt.swaps = led.swaps - g.prev_ledger.swaps;
        g.prev_ledger = led;
        // The time left after all waiting is the frame's own work: an interval of 16.7 ms with 6.0
        // ms of pacer wait, 2.0 ms of presenter wait and 0.7 ms of stepping gives 8.0 ms busy.
        const double presenter_wait = video_dynres_presenter_wait(&g.ft.p, target, U, &pt).total_s;
        const double busy =
            U - static_cast<double>(waited) / freq - presenter_wait - static_cast<double>(g.step_ticks) / freq;
        // Cleared before the step at the end of this tick, whose cost belongs to the next
        // interval.
        g.step_ticks = 0;
        DynresInput in{target, U, busy, fc.excluded};
        // Compared after the sample so that a trace line names a reason only when this sample made
        // a decision; otherwise the old reason would repeat in every window.
        const double decided_before = g.ft.last_decision;
        level = dynres_sample(&g.ft, now, &in);
        if (g.ft.window_done && g.trace) {
            std::fprintf(g.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", now - g.trace_start, g.ft.level, g.ft.load, g.ft.late,
                         g.ft.fps, g.ft.last_decision != decided_before && g.ft.reason ? g.ft.reason : "");
            std::fflush(g.trace);
        }
    } else {
        // The cap comes after the switch code has set its hold: game entry drops from 5.0 s to 0.5
        // s, while an overlay compile keeps its 1.0 s.
        if (fc.short_hold) fc.hold_s = std::min(fc.hold_s, kShortHoldS);
        if (fc.reason && (!std::strcmp(fc.reason, "savestate load") || !std::strcmp(fc.reason, "game entry") ||
                          !std::strcmp(fc.reason, "window resize")))
            dynrt_arm_descent(&g.rt);
        if (fc.hold_s > 0) dynrt_hold(&g.rt, now, fc.hold_s);
        if (fc.hold_s > 0 && fc.reason) g.hold_text = fc.reason;
        else if (now >= g.rt.hold_until) g.hold_text = "";
        // The frames the render thread measured since the last tick: their cost is the larger of
        // the CPU time and the GPU time its timer queries gave (without them, the CPU time).
        GlRenderThreadCosts c{};
        gl_renderer_render_thread_costs(&c);
        const GlRenderThreadCosts& p = g.prev_costs;
        // One tick may cover no measured frame or several, and GPU timings are counted separately
        // because a frame can lack one.
        const uint64_t frames = c.frames - p.frames, gpu_frames = c.gpu_frames - p.gpu_frames;
        const uint64_t ring_ns = rts.ring_full_wait_ns + rts.frame_wait_ns - g.prev_ring_ns;
        g.prev_ring_ns = rts.ring_full_wait_ns + rts.frame_wait_ns;
        // Frame generation's own cost is not measured apart: its share is 0.
        DynrtInput in{target, U, static_cast<int>(frames),
                      fc.excluded ? -1.0 : static_cast<double>(c.cost_ns - p.cost_ns) * 1e-9,
                      static_cast<double>(ring_ns) * 1e-9, fc.excluded, 0.0};
        // These sums also take in excluded frames, whose cost goes to the controller as -1. The
        // factor 1e-6 turns nanoseconds into milliseconds.
        g.cpu_acc += static_cast<double>(c.cpu_ns - p.cpu_ns) * 1e-6;
        g.gpu_acc += static_cast<double>(c.gpu_ns - p.gpu_ns) * 1e-6;
        g.acc_frames += frames;
        g.acc_gpu_frames += gpu_frames;
        // p refers to prev_costs itself, so this must come after the last difference taken from
        // it.
        g.prev_costs = c;
        const double decided_before = g.rt.last_decision;
        const int level_before = g.rt.level;
        level = dynrt_sample(&g.rt, now, &in);
        // Needs the level from before the sample, as a step down shows only in comparison with it.
        video_dynrt_hold_frame_generation(&g.rt, level_before);
        if (g.rt.window_done) {
            // Each sum is divided by its own count: 150 ms of CPU time over 30 frames is 5.0 ms,
            // and 224 ms of GPU time over 28 timed frames is 8.0 ms. A window without frames gives
            // 0.
            g.cpu_ms = g.acc_frames ? g.cpu_acc / static_cast<double>(g.acc_frames) : 0;
            g.gpu_ms = g.acc_gpu_frames ? g.gpu_acc / static_cast<double>(g.acc_gpu_frames) : 0;
            g.cpu_acc = g.gpu_acc = 0;
            g.acc_frames = g.acc_gpu_frames = 0;
            if (g.trace) {
                // These rows have other columns than the header written at set-up, so a second
                // header precedes the first of them, once per trace.
                if (!g.rt_header_written)
                    std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                               g.trace);
                g.rt_header_written = 1;
                std::fprintf(g.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", now - g.trace_start, g.rt.level,
                             g.rt.load, g.rt.ring_share, g.rt.guest_hz, g.cpu_ms, g.gpu_ms, g.rt.guest_bound,
                             g.rt.last_decision != decided_before && g.rt.reason ? g.rt.reason : "");
                std::fflush(g.trace);
            }
        }
    }
    // Stepping comes last, after the sample, so its time falls wholly into the next interval.
    dynres_apply_level(level);
}

// Works from its arguments alone, and a step down takes precedence over the budget test. With a
// budget margin of 0.10, that test needs at least one strike and a load_nofg of 0.90 or more.
int video_dynrt_hold_frame_generation(const DynrtState* s, int level_before) {
    int kind = -1;
    if (s->level < level_before) kind = 0;
    else if (s->over_strikes > 0 && s->load_nofg >= 1.0 - s->p.budget_margin) kind = 1;
    if (kind == 0) gl_renderer_frame_gen_hold(0, 0.25);
    else if (kind == 1) gl_renderer_frame_gen_hold(1, 0.1);
    return kind;
}

// Level and ceiling come from the renderer, so they are reported even while control is off. The
// floor can come from g.ft in either mode, because set-up and the mode switch give both
// controllers the same one.
void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (enabled) *enabled = g.enabled;
    if (level) *level = st.level;
    if (floor) *floor = g.enabled ? g.ft.floor : 0;
    if (ceiling) *ceiling = st.ceiling;
}

uint32_t psx_dynres_force(int level) {
    if (!g.enabled) return 0xFFFFFFFFu;
    const int l = g.rt_active ? dynrt_force(&g.rt, level) : dynres_force(&g.ft, level);
    // Applied here so the caller sees the new level without waiting for a tick.
    dynres_apply_level(l);
    return static_cast<uint32_t>(l);
}

double psx_dynres_current_load(void) {
    if (!g.enabled) return 0;
    return g.rt_active ? g.rt.load : g.ft.load;
}

// Writes one of two member lists, depending on the active controller; only the render-thread list
// has a "mode" member to tell them apart.
int psx_dynres_status_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const double now = now_s();
    const int fl = g.enabled ? active_floor() : 0;
    const DynresUpBlocks& up = g.rt_active ? g.rt.up : g.ft.up;
    char blocked[256];
    size_t used = 0;
    blocked[0] = 0;
    // Starts at 1 because the floor reads 0 while control is off, and stops at DYNRES_MAX_LEVEL to
    // stay inside blocked_until. Going on only up to 231 used bytes leaves at least 25 for the
    // next entry and its terminator.
    for (int l = std::max(fl, 1); l <= std::min(st.ceiling, static_cast<int>(DYNRES_MAX_LEVEL)) && used <= 231; ++l) {
        const double left = up.blocked_until[l] - now;
        if (left <= 0) continue;
        const int n = std::snprintf(blocked + used, sizeof blocked - used, "%s\"%d\":%.1f", used ? "," : "", l, left);
        if (n < 0) break;
        used = std::min(sizeof blocked - 1, used + static_cast<size_t>(n));
    }
    const int requested = dynres_wanted();
    // The %llu format needs exactly unsigned long long, which uint64_t is not on every platform.
    auto u64 = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    int n;
    if (g.rt_active) {
        const DynrtState& r = g.rt;
        GlRenderThreadCosts costs{};
        gl_renderer_render_thread_costs(&costs);
        n = std::snprintf(
            buf, size,
            "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
            "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
            "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"steps\":%llu,"
            "\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,\"gpu_frames\":%llu,"
            "\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},\"fast_downs\":%llu,\"descent_armed\":%d",
            g.enabled, requested, st.ceiling, fl, st.level, st.level * ref_lines(), r.forced, r.load,
            1.0 - r.p.budget_margin, r.ring_share, r.guest_hz, g.cpu_ms, g.gpu_ms, r.guest_bound, r.over, r.share,
            g.hold_text, std::max(0.0, r.hold_until - now), r.reason ? r.reason : "", u64(r.downs), u64(r.ups),
            u64(r.undos), u64(r.relapses), u64(r.windows), u64(r.held_windows), u64(r.guest_bound_windows),
            u64(r.thin_windows), u64(st.steps), st.last_from, st.last_to, st.last_ms, u64(costs.frames),
            u64(costs.gpu_frames), u64(costs.dropped), std::max(0.0, r.downs_blocked_until - now), blocked, u64(r.fast_downs),
            r.descent_armed);
    } else {
        const DynresState& f = g.ft;
        n = std::snprintf(
            buf, size,
            "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
            "\"forced\":%d,\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,"
            "\"last_ms\":%.3f,\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,"
            "\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,"
            "\"step_cost_ms\":%.3f,\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
            g.enabled, requested, st.ceiling, fl, st.level, st.level * ref_lines(), f.forced, f.load, f.late, f.fps,
            f.share, g.hold_text, std::max(0.0, f.hold_until - now), f.reason ? f.reason : "", u64(f.downs),
            u64(f.ups), u64(f.undos), u64(f.relapses), u64(f.windows), u64(f.held_windows), u64(st.steps),
            u64(st.deferred), st.last_from, st.last_to, st.last_ms, g.last_interval_ms, st.last_prep_ms,
            st.last_seed_ms, st.last_rects_ms, st.last_wide_ms, u64(st.hr_reallocs), u64(st.wide_reallocs),
            f.step_cost_s * 1000.0, std::max(0.0, f.downs_blocked_until - now), blocked);
    }
    if (n < 0) return 0;
    // snprintf returns the length the full text would need. With a buffer of 100 and a text of 900
    // the result is 99, so size - 1 can mean that the JSON was cut off.
    return static_cast<int>(std::min(static_cast<size_t>(n), size - 1));
}

void video_dynres_host_reset(void) {
    close_trace();
    g = DynresHost{};
}

}  // extern "C"

// The controller's measurements, steps and trace: all learnt from the frames.
void video_dynres_host_state_reset(void) {
    close_trace();
    psx_record_reset(g);
}

const PsxStateRecord* video_dynres_host_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("dynres_host", g, PSX_STATE_SCRATCH)};
    *count = 1;
    return kRecords;
}
