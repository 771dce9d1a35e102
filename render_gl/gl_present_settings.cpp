// Presentation settings and the window swap: scanlines, aspect, FMV filtering and swap interval
// set from the host thread, and the swap with its blocked-vsync guard and gap timing, on the thread
// that swaps. The present itself (gl_present.cpp) reads the settings.
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "diag/video_telemetry.h"
#include "platform/host_deadline.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_thread_present.h"
#include "render_gl/gpu_gl_renderer.h"

using namespace gl_pres;

namespace {

// Swap statistics and the blocked-swap guard live for the whole run.
int s_vsync_disabled = 0;
int s_slow_swaps = 0;
int s_swap_timing = -1;
uint64_t s_swap_last_tick = 0;
std::atomic<uint64_t> s_swap_gap_ms[64];

}  // namespace

void gl_present_settings_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The window's swap interval was turned off for the run once swaps blocked.
        PSX_STATE_RECORD("gl_renderer.vsync_disabled", s_vsync_disabled, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.slow_swaps", s_slow_swaps, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.swap_timing", s_swap_timing, PSX_STATE_CACHE),
        PSX_STATE_RECORD("gl_renderer.swap_last_tick", s_swap_last_tick, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gl_renderer.swap_gaps", s_swap_gap_ms, PSX_STATE_DIAGNOSTIC),
    });
}
void gl_present_settings_state_reset(void) {
    s_swap_timing = -1;
    s_swap_last_tick = 0;
    for (std::atomic<uint64_t>& n : s_swap_gap_ms) n.store(0, std::memory_order_relaxed);
}

namespace {

}  // namespace

extern "C" {

// Runs on whichever thread swaps: the GL thread, or the present thread while it runs (then the
// GL thread never swaps, so the guard and timing have one writer at a time).
void gl_window_swap(void) {
    const uint64_t l0 = psx_host_perf_counter();
    const uint64_t t0 = SDL_GetPerformanceCounter();
    SDL_GL_SwapWindow(g_gl.win);
    const uint64_t t1 = SDL_GetPerformanceCounter();
    if (const uint64_t l1 = psx_host_perf_counter(); l1 >= l0) gl_dynres_ledger_add(GL_LEDGER_SWAP, l1 - l0);
    gl_dynres_ledger_add(GL_LEDGER_SWAPS, 1);
    const uint64_t freq = SDL_GetPerformanceFrequency();
    int ow = 0, oh = 0;
    SDL_GL_GetDrawableSize(g_gl.win, &ow, &oh);
    psx_video_telemetry_compose(2, g_gl.hr_scale, s_set.swap_interval, 0, ow, oh, 0, 0);
    psx_video_telemetry_present(1);  // SDL2's swap reports no failure
    // A driver whose vsync blocks for a quarter of a second three times is broken: run without.
    if (t1 >= t0 && freq && !s_vsync_disabled && (t1 - t0) * 4 > freq && s_set.swap_interval != 0) {
        if (++s_slow_swaps >= 3 && SDL_GL_SetSwapInterval(0) == 0) {
            s_set.swap_interval = 0;
            gl_pt_note_swap_interval(0);
            s_vsync_disabled = 1;
            fprintf(stderr, "ambertide: OpenGL swap blocked repeatedly; disabled driver vsync\n");
        }
    }
    if (s_swap_timing < 0) {
        const char* v = getenv("PSX_PRESENT_TIMING");
        s_swap_timing = v && v[0] == '1';
    }
    if (s_swap_timing && freq) {
        if (s_swap_last_tick && t1 >= s_swap_last_tick) {
            const uint64_t ms = (t1 - s_swap_last_tick) * 1000 / freq;
            s_swap_gap_ms[std::min<uint64_t>(ms, 63)].fetch_add(1, std::memory_order_relaxed);
        }
        s_swap_last_tick = t1;
    }
}

int gl_renderer_swap_timing_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = snprintf(buf, (size_t)size, "\"measured\":%s,\"gap_ms\":[", s_swap_timing > 0 ? "true" : "false");
    for (int i = 0; i < 64 && n > 0 && n < size; i++)
        n += snprintf(buf + n, (size_t)(size - n), i ? ",%llu" : "%llu",
                      (unsigned long long)s_swap_gap_ms[i].load(std::memory_order_relaxed));
    if (n > 0 && n < size) n += snprintf(buf + n, (size_t)(size - n), "]");
    return n < 0 ? 0 : std::min(n, size - 1);
}

void gl_renderer_set_swap_interval(int n) {
    gl_rth_entry("settings");
    const int v = s_vsync_disabled ? 0 : n;
    s_set.swap_interval = v;
    gl_pt_note_swap_interval(v);  // the present thread's context applies it at its next present
    if (!have_ctx()) return;
    gl_make_current();
    if (SDL_GL_SetSwapInterval(v) != 0 && v < 0) {
        SDL_GL_SetSwapInterval(1);
        s_set.swap_interval = 1;
        gl_pt_note_swap_interval(1);
    }
}

int gl_renderer_get_swap_interval(void) {
    if (!have_ctx()) return -2;
    if (gl_pt_active()) return s_set.swap_interval;  // the renderer's context no longer swaps
    gl_rth_entry("get_swap_interval");
    gl_make_current();
    return SDL_GL_GetSwapInterval();
}

uint64_t gl_renderer_swaps_total(void) { return s_swaps_total.load(std::memory_order_relaxed); }
int gl_renderer_vsync_disabled(void) { return s_vsync_disabled; }

void gl_renderer_set_scanlines(int on, float strength) {
    gl_rth_entry("settings");
    s_set.scanline_on = on != 0;
    s_set.scanline_strength = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
}
int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = s_set.scanline_strength;
    return s_set.scanline_on;
}

void gl_renderer_set_display_aspect(int num, int den) {
    gl_rth_entry("settings");
    if (num <= 0 || den <= 0) num = 4, den = 3;
    s_set.aspect_num = num;
    s_set.aspect_den = den;
}

void gl_renderer_set_fmv_filter(int f) {
    gl_rth_entry("settings");
    if ((unsigned)f <= 3u) s_set.fmv_filter = f;
}
void gl_renderer_set_fmv_chroma_smoothing(int on) {
    gl_rth_entry("settings");
    s_set.fmv_chroma = on != 0;
}
int gl_renderer_fmv_chroma_smoothing(void) { return s_set.fmv_chroma; }

}  // extern "C"
