// Frame report (see the header).
#include "host/frame/frame_report.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/frame/frame_state.h"
#include "host/video/dynamic_resolution_host.h"
#include "render_gl/gl_dynres.h"
#include "render_gl/gl_frame_generation.h"
#include "core/psx_video_timing.h"
#include "render_gl/gl_ring.h"


namespace {
// The -1 makes the first tick read the environment variable; the remaining fields mean nothing
// until take_baselines fills them on that same call.
FrameReportState s_report{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Each line measures from the figures of the previous one.
void take_baselines(FrameReportState* s, const FrameReportSample* n) {
    // first_ticks is left alone here, because elapsed_ms and avg_fps run from the first call and
    // not from the last line.
    s->last_ticks = n->now_ms;
    s->last_frames = n->frames;
    s->last_pc = n->counter;
    s->last_wait = n->wait_ticks;
    s->last_q_ns = n->render_wait_ns;
    s->last_busy_ns = n->render_busy_ns;
    s->last_gen = n->generated;
    s->last_real = n->real;
}
}  // namespace

extern "C" {

// One call per frame moves the report on. The first call settles the interval and the baselines,
// later ones wait for the interval to pass, and a return of 0 means there is nothing to print.
int host_frame_report_step(FrameReportState* s, const char* value, const FrameReportSample* n, char* line, int size) {
    if (!s || !n || !line || size <= 0) return 0;
    line[0] = 0;
    if (s->interval_ms < 0) {
        // Unset, non-numeric and negative text all end as 0, which switches the report off until
        // the next reset.
        const int v = value ? std::atoi(value) : 0;
        s->interval_ms = v > 0 ? v : 0;
        s->first_ticks = n->now_ms;
        take_baselines(s, n);
        if (!s->interval_ms) return 0;
        std::snprintf(line, size_t(size), "ambertide: frame report every %d ms\n", s->interval_ms);
        return 2;
    }
    // With an interval of 1000 and a last line at 5000, a frame at 5999 prints nothing and one at
    // 6000 does. Passing this test also means that span_s below is above zero.
    if (!s->interval_ms || n->now_ms - s->last_ticks < static_cast<uint64_t>(s->interval_ms)) return 0;
    const double freq = n->frequency ? static_cast<double>(n->frequency) : 1.0;
    const double secs = static_cast<double>(n->counter - s->last_pc) / freq;
    double render_busy = 0, emu_busy = 0, gen_fps = 0, real_fps = 0;
    if (secs > 0) {
        // Nanoseconds become seconds and then a percentage: 500,000,000 ns busy over 1 s gives 50.
        if (n->render_running) render_busy = static_cast<double>(n->render_busy_ns - s->last_busy_ns) * 100.0 * 1e-9 / secs;
        // The two waits come in different units, counter ticks and nanoseconds. At 10 MHz,
        // 2,000,000 ticks (0.2 s) plus 100,000,000 ns (0.1 s) over one second leave emu_busy at
        // 70.
        const double waited = static_cast<double>(n->wait_ticks - s->last_wait) / freq +
                              static_cast<double>(n->render_wait_ns - s->last_q_ns) * 1e-9;
        emu_busy = (1.0 - waited / secs) * 100.0;
        gen_fps = static_cast<double>(n->generated - s->last_gen) / secs;
        real_fps = static_cast<double>(n->real - s->last_real) / secs;
    }
    const double span_s = static_cast<double>(n->now_ms - s->last_ticks) / 1000.0;
    const double fps = static_cast<double>(n->frames - s->last_frames) / span_s;
    const double total_s = static_cast<double>(n->now_ms - s->first_ticks) / 1000.0;
    const double avg_fps = total_s > 0 ? static_cast<double>(n->frames) / total_s : 0.0;
    std::snprintf(line, size_t(size),
                  "ambertide: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
                  "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
                  static_cast<unsigned long long>(n->frames), static_cast<unsigned long long>(n->now_ms - s->first_ticks),
                  fps, avg_fps, emu_busy, render_busy, n->dynres_level, n->dynres_load, gen_fps, real_fps);
    // Taken only once a line is made, so the next interval starts at this frame and a late line
    // does not shorten it.
    take_baselines(s, n);
    return 1;
}

void host_frame_report_sample(FrameReportSample* out) {
    FrameReportSample n{};
    n.now_ms = SDL_GetTicks64();
    n.frames = psx_video_timing_frame_count();
    n.counter = SDL_GetPerformanceCounter();
    n.frequency = SDL_GetPerformanceFrequency();
    n.wait_ticks = frame_pacing().frame_report_wait_ticks;
    RenderThreadStats rt{};
    rt_get_stats(&rt);
    n.render_running = rt.running;
    n.render_busy_ns = rt.render_busy_ns;
    // These are summed because the step counts them all as idle time of the emulation thread.
    n.render_wait_ns = rt.frame_wait_ns + rt.ring_full_wait_ns + rt.acquire_wait_ns;
    gl_renderer_frame_gen_counts(&n.generated, &n.real);
    GlDynresStats d{};
    gl_renderer_dynres_stats(&d);
    n.dynres_level = d.level;
    n.dynres_load = psx_dynres_current_load();
    *out = n;
}

void host_frame_report_tick(void) {
    if (s_report.interval_ms == 0) return;
    FrameReportSample n;
    host_frame_report_sample(&n);
    char line[320];
    // The environment is looked up only while the interval is still unread.
    if (host_frame_report_step(&s_report, s_report.interval_ms < 0 ? std::getenv("PSX_FRAME_REPORT_MS") : nullptr, &n, line,
                               sizeof line)) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
}

void host_frame_report_reset(void) {
    s_report = FrameReportState{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Cleared together with last_wait, so that the total and its baseline start again from the
    // same point.
    frame_pacing_set_frame_report_wait_ticks(0);
}

}  // extern "C"

const PsxStateRecord* host_frame_report_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("frame_report", s_report, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("frame_report.wait_ticks", frame_pacing_wait_ticks_record(), PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
