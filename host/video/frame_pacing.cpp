// Wall-clock pacing and vsync policy. The pacer keeps an absolute deadline in performance-counter
// ticks so sleep overshoot never accumulates; the swap interval and the policy line follow one
// decision table so the presenters and the log always agree.
#include "host/video/frame_pacing_internal.h"
#include "host/video/video_settings_internal.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_deadline.h"
#include "core/psx_video_timing.h"
#include "host/video/video_startup.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gl_present.h"
#include "host/video/present_sdl.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_gl/gl_thread.h"
#include "render_vk/gpu_vk_renderer.h"
#include "platform/host_time.h"
#include "platform/console.h"
#include "host/video/video_state.h"

// Decides how long a frame lasts, whether swaps synchronize with the panel and how fast the
// fast-forward runs. The guest's video standard sets guest_frame_period_ms;
// refresh_host_display_cadence derives frame_period_ms from it, nudged to the panel's rate when
// the two nearly match, and then applies the swap interval to the active presenter.
// frame_pacer_wait holds each frame to its deadline on the replaceable clock s_clock. The settings
// and the learnt values share g_frame_pacing, so the two resets differ in what they clear.
FramePacing g_frame_pacing;
static uint32_t s_timing_generation_seen = 0;
// The display the refresh was last probed on (-2 none yet) and when, so a probe runs at most once
// a second per display.
static int s_refresh_display_idx = -2;
// 0 means no probe yet, so a real probe is never stored as 0.
static uint64_t s_refresh_last_probe_ms = 0;

const FramePacing& frame_pacing() { return g_frame_pacing; }
// An ro field expands to nothing and so gets no setter; an rw field gets frame_pacing_set_ plus
// its name.
#define FRAME_PACING_SETTER_ro(type, name)
#define FRAME_PACING_SETTER_rw(type, name) \
    void frame_pacing_set_##name(type v) { g_frame_pacing.name = v; }
#define FRAME_PACING_SETTER(type, name, value, access) FRAME_PACING_SETTER_##access(type, name)
FRAME_PACING_ALL_FIELDS(FRAME_PACING_SETTER)
#undef FRAME_PACING_SETTER
uint64_t& frame_pacing_wait_ticks_record() { return g_frame_pacing.frame_report_wait_ticks; }

// The pacer's counter is the one the deadline wait sleeps against (CLOCK_MONOTONIC), so the
// deadline and the wait can never disagree about the time.
static uint64_t sdl_frequency(void) { return psx_host_perf_frequency(); }
static uint64_t sdl_counter(void) { return psx_host_perf_counter(); }
// The guest clock's deadline wait: sleeps in slices while more than 300 us remain, then spins.
static void sdl_wait_until(uint64_t deadline, uint64_t frequency, uint64_t period) {
    psx_host_wait_until(deadline, frequency, period);
}
static const FramePacingClock k_sdl_clock = {sdl_frequency, sdl_counter, sdl_wait_until};
// A copy, not a pointer, so a clock passed in needn't outlive the call that sets it.
static FramePacingClock s_clock = k_sdl_clock;

// No netplay session exists in this build.
static int netplay_active(void) { return 0; }

// NVIDIA's OpenGL driver, fed from a render thread in a window, does not block reliably at the
// swap; exclusive fullscreen does. PSX_TRUST_DRIVER_VSYNC lets a player trust it anyway.
extern "C" int host_driver_vsync_unreliable_for(const char* trust_switch, const DriverVsyncFacts* f) {
    // Only the first character is tested: "1" or "yes" trusts the driver, while unset, empty or a
    // leading 0 goes on to the facts.
    if (trust_switch && *trust_switch && *trust_switch != '0') return 0;
    return f->renderer == 1 && f->gl_active && f->fullscreen_mode != 2 && f->gl_render_thread && f->vendor_nvidia;
}

extern "C" int host_driver_vsync_unreliable(void) {
    // The render-thread and vendor questions are put to the GL renderer only while GL is active;
    // otherwise both facts are 0.
    const DriverVsyncFacts f = {g_video_settings.renderer, g_video_window.gl_active,
                                video_present_sdl_state()->window_fullscreen.mode,
                                g_video_window.gl_active ? gl_renderer_render_thread_active() : 0,
                                g_video_window.gl_active ? gl_renderer_vendor_is_nvidia() : 0};
    return host_driver_vsync_unreliable_for(std::getenv("PSX_TRUST_DRIVER_VSYNC"), &f);
}

static double pacer_rate(void) { return g_frame_pacing.frame_period_ms > 0 ? 1000.0 / g_frame_pacing.frame_period_ms : 0; }
static double guest_rate(void) { return g_frame_pacing.guest_frame_period_ms > 0 ? 1000.0 / g_frame_pacing.guest_frame_period_ms : 0; }

// Each test that fails gives interval 0, which leaves timing to the pacer alone. Otherwise the
// player's own value, 1 or -1, is returned unchanged.
extern "C" int present_effective_swap_interval(void) {
    if (g_frame_pacing.netplay_vsync_forced_off) return 0;
    if (g_frame_pacing.frame_interpolation || g_frame_pacing.present_vsync_disabled || netplay_active()) return 0;
    if (host_driver_vsync_unreliable()) return 0;
    if (g_frame_pacing.frame_period_ms <= 0) return 0;
    if (g_video_settings.vsync != 1 && g_video_settings.vsync != -1) return 0;
    if (g_frame_pacing.host_refresh_hz <= 0) return 0;
    // The panel may be at most 2% slower than the pacer. At 59.94 Hz the limit is about 58.7 Hz,
    // so 60 and 144 Hz panels synchronize, while on a 50 Hz panel each swap would wait 20 ms and
    // slow the game down.
    if (g_frame_pacing.host_refresh_hz >= 0.98 * pacer_rate()) return g_video_settings.vsync;
    return 0;
}

// Stricter than the swap interval: the panel must match the guest rate from both sides. A 144 Hz
// panel can have synchronized swaps and still give 0 here.
extern "C" int psx_present_vsync_owns_cadence(void) {
    if (g_video_settings.vsync == 0 || g_video_settings.vsync == 2) return 0;
    if (g_frame_pacing.present_vsync_disabled) return 0;
    if (host_driver_vsync_unreliable()) return 0;
    // Written as a negated comparison so that a NaN period is refused too.
    if (!(g_frame_pacing.frame_period_ms > 0)) return 0;
    if (g_frame_pacing.frame_interpolation || g_frame_pacing.netplay_vsync_forced_off) return 0;
    if (netplay_active()) return 0;
    if (!(g_frame_pacing.host_refresh_hz > 0) || !(g_frame_pacing.guest_frame_period_ms > 0)) return 0;
    const double g = guest_rate();
    // For 59.94 Hz the tolerance is about 1.2 Hz, so a 60 Hz panel owns the cadence and a 75 Hz
    // one doesn't.
    return std::fabs(g_frame_pacing.host_refresh_hz - g) <= 0.02 * g ? 1 : 0;
}

// Exactly one presenter is told, with the SDL renderer first. It only knows on and off, so an
// interval of -1 becomes plain vsync there.
extern "C" void apply_present_cadence(void) {
    const int interval = present_effective_swap_interval();
    if (g_video_window.sdl_renderer) SDL_RenderSetVSync(g_video_window.sdl_renderer, interval != 0);
    else if (video_gl_presents()) gl_renderer_set_swap_interval(interval);
    else if (video_vk_presents()) vk_renderer_set_present_mode(interval);
}

// Interpolated presents sleep until their own output times: a wall pacer on top would hold every
// interval back by a second period.
extern "C" int present_should_wall_pace(void) {
    if (!(g_frame_pacing.frame_period_ms > 0)) return 0;
    return g_frame_pacing.frame_interpolation && video_gl_presents() && gl_renderer_interpolation_owns_cadence() ? 0 : 1;
}

// The order of the tests matters. An unreliable driver also has swap interval 0, so it must be
// tested before the interval or its line would lose the reason. The text is cut to size if needed.
extern "C" void video_present_cadence_text(char* out, int size) {
    const char* p = "ambertide: present cadence: ";
    if (psx_present_vsync_owns_cadence())
        snprintf(out, size, "%sdriver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)", p, g_frame_pacing.host_refresh_hz,
                 g_frame_pacing.frame_period_ms);
    else if (g_frame_pacing.frame_period_ms <= 0)
        snprintf(out, size, "%suncapped (no pacer, no vsync)", p);
    else if (g_video_settings.vsync == 0 || g_frame_pacing.frame_interpolation || g_frame_pacing.netplay_vsync_forced_off)
        snprintf(out, size, "%swall-clock pacer (%.4f ms/frame)", p, g_frame_pacing.frame_period_ms);
    else if (host_driver_vsync_unreliable())
        snprintf(out, size, "%swall-clock pacer (%.4f ms/frame); driver vsync off (%s)", p, g_frame_pacing.frame_period_ms,
                 "Windows GL, NVIDIA render thread: DWM composes");
    else if (present_effective_swap_interval() != 0)
        snprintf(out, size, "%swall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz panel", p,
                 g_frame_pacing.frame_period_ms, g_frame_pacing.host_refresh_hz);
    else if (g_frame_pacing.host_refresh_hz > 0)
        snprintf(out, size, "%swall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel", p,
                 g_frame_pacing.frame_period_ms, g_frame_pacing.host_refresh_hz);
    else
        snprintf(out, size, "%swall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)", p,
                 g_frame_pacing.frame_period_ms);
}

extern "C" void log_present_cadence(void) {
    char line[256];
    video_present_cadence_text(line, sizeof line);
    psx_verbose_printf("%s\n", line);
}

// Text that isn't a number reads as 0, so unset, malformed and negative values all mean no
// override.
static double env_positive(const char* name) {
    const char* v = getenv(name);
    if (!v) return 0;
    const double d = atof(v);
    return d > 0 ? d : 0;
}

// reprobe skips the one-second limit; bit 0 of force applies the result even if nothing changed.
// Both are needed when the guest rate changes on an unchanged display.
extern "C" void refresh_host_display_cadence(int force, int reprobe) {
    uint64_t now = SDL_GetTicks64();
    const int display = g_video_window.sdl_window ? SDL_GetWindowDisplayIndex(g_video_window.sdl_window) : -1;
    // Comparing the last probe with now guards the unsigned subtraction: a later stamp would wrap
    // to a huge age.
    if (!reprobe && display == s_refresh_display_idx && s_refresh_last_probe_ms != 0 &&
        s_refresh_last_probe_ms <= now && now - s_refresh_last_probe_ms <= 999)
        return;
    s_refresh_last_probe_ms = now ? now : 1;
    double refresh = 0, max_refresh = 0;
    if (display >= 0) {
        SDL_DisplayMode mode;
        // A reported rate of 0 means SDL doesn't know it, and refresh then stays 0, the value for
        // unknown.
        if (SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
            refresh = mode.refresh_rate;
            max_refresh = refresh;
            const int n = SDL_GetNumDisplayModes(display);
            // Looks for the highest rate at the current resolution only, since a faster mode of
            // another size isn't reachable without changing the picture.
            for (int i = 0; i < n; i++) {
                SDL_DisplayMode m;
                if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w == mode.w && m.h == mode.h &&
                    m.refresh_rate > max_refresh)
                    max_refresh = m.refresh_rate;
            }
        }
    }
    // Overrides come after the probe, so they win over it and also work without a window.
    if (const double o = env_positive("PSX_HOST_REFRESH_HZ")) refresh = o;
    if (const double o = env_positive("PSX_HOST_REFRESH_MAX_HZ")) max_refresh = o;
    g_frame_pacing.host_refresh_max_hz = refresh > max_refresh ? refresh : max_refresh;
    // Differences of up to 0.05 Hz count as the same panel and keep the pacing steady. The maximum
    // above is already updated by then.
    if (display == s_refresh_display_idx && !(force & 1) && std::fabs(refresh - g_frame_pacing.host_refresh_hz) <= 0.05)
        return;
    s_refresh_display_idx = display;
    g_frame_pacing.host_refresh_hz = refresh;
    // Back to the guest's period first; without this, a period fitted to the previous panel would
    // stay after a move to one that doesn't match.
    g_frame_pacing.frame_period_ms = g_frame_pacing.guest_frame_period_ms;
    const double g = guest_rate();
    if (refresh <= 0) {
        psx_verbose_printf("ambertide: host refresh unknown; keeping %.2f Hz pacing\n", g);
    } else if (g_frame_pacing.guest_frame_period_ms <= 0) {
        psx_verbose_printf("ambertide: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                           refresh, 0.0);
    } else if (std::fabs(refresh - g) <= 0.02 * g) {
        // Pacing to the panel avoids a slow drift between the two rates: a 59.94 Hz guest on a 60
        // Hz panel goes from about 16.683 to 16.667 ms per frame, some 0.1% faster.
        g_frame_pacing.frame_period_ms = 1000.0 / refresh;
        psx_verbose_printf("ambertide: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", refresh,
                           g_frame_pacing.frame_period_ms);
    } else {
        psx_verbose_printf("ambertide: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                           refresh, g);
    }
    apply_present_cadence();
}

// Cheap enough to call often, as it returns while the timing generation is unchanged.
extern "C" void sync_guest_cadence_to_video_standard(void) {
    const uint32_t gen = psx_video_timing_generation();
    if (gen == s_timing_generation_seen) return;
    // Marked as seen before the mod check, so a mod that keeps its own rate doesn't bring the same
    // generation back at each call.
    s_timing_generation_seen = gen;
    if (g_frame_pacing.mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double period = pal ? 20.0 : kNtscFramePeriodMs;
    if (period == g_frame_pacing.guest_frame_period_ms) return;
    g_frame_pacing.guest_frame_period_ms = period;
    // Set here as well because without a window no refresh runs to derive it.
    g_frame_pacing.frame_period_ms = period;
    psx_verbose_printf("ambertide: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", pal ? 50.0 : 59.94);
    if (g_video_window.sdl_window) {
        // Both flags are set because display and refresh are usually the same as before, and the
        // call would return without matching the panel to the new guest rate.
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
}

// Moves the deadline on from its old value, not from the present time, so a late frame is made up
// by shorter waits. With a period of 1000 and a deadline of 5000, arriving at 4200 waits until
// 5000 and arriving at 5300 doesn't wait; both set 6000.
extern "C" void frame_pacer_wait(uint64_t* deadline, double period_ms) {
    const uint64_t frequency = s_clock.frequency();
    const uint64_t period = static_cast<uint64_t>(period_ms / 1000.0 * static_cast<double>(frequency));
    const uint64_t now = s_clock.counter();
    // A deadline of 0 starts the pacer. One missed by 12 periods or more is dropped: in the same
    // example, arriving at 17000 sets 18000 instead of racing through the lost frames.
    if (*deadline == 0 || now >= *deadline + 12 * period) {
        *deadline = now + period;
    } else if (now < *deadline) {
        s_clock.wait_until(*deadline, frequency, period);
        *deadline += period;
    } else {
        *deadline += period;
    }
}

// Sleeps a millisecond less than the whole milliseconds left, so an overshoot doesn't pass the
// deadline: 10.5 ms left gives 9, and less than 2 ms gives 0.
extern "C" uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_ticks) {
    if (now >= deadline || frequency == 0) return 0;
    uint64_t left = deadline - now;
    // Capping before the multiplication by 1000 also keeps a distant deadline from overflowing it,
    // given a moderate max_ticks.
    if (left > max_ticks) left = max_ticks;
    const uint64_t ms = left * 1000 / frequency;
    return ms >= 2 ? static_cast<uint32_t>(ms - 1) : 0;
}

// Null brings back the host clock.
extern "C" void frame_pacing_set_clock(const FramePacingClock* clock) { s_clock = clock ? *clock : k_sdl_clock; }

// Full reset: the player's pacing choices and the clock go back to their defaults too, which
// frame_pacing_state_reset leaves alone.
extern "C" void frame_pacing_reset(void) {
    VIDEO_PACING_FIELDS(VIDEO_SETTINGS_RESET)
    FRAME_PACING_FIELDS(FRAME_PACING_RESET)
    s_refresh_display_idx = -2;
    s_refresh_last_probe_ms = 0;
    s_timing_generation_seen = 0;
    s_clock = k_sdl_clock;
}

// Rounds to tenths with halves going up: 2.25 becomes 2.3.
static double ff_round1(double v) { return floor(v * 10.0 + 0.5) / 10.0; }

// Clamps to 1.0 to 5.0 and rounds to tenths: 0.2 gives 1.0, 3.14 gives 3.1 and 9 gives 5.0.
double psx_fast_forward_preference(double value) {
    double v = value < 1.0 ? 1.0 : (value > 5.0 ? 5.0 : value);
    if (std::isnan(value)) v = 4.0;  // a NaN would survive the clamps
    return (double)(long long)(v * 10.0 + 0.5) / 10.0;
}

// The environment comes first and may go up to 16, beyond the preference's limit of 5. A result of
// -1.0 is no speed but the mark for "max". Unusable text such as "20" or "2x" falls through to the
// preference.
double manual_fast_forward_multiplier(void) {
    const char* e = getenv("PSX_FAST_FORWARD_SPEED");
    if (e && *e) {
        if (!strcmp(e, "max") || !strcmp(e, "MAX") || !strcmp(e, "0")) return -1.0;
        char* end = nullptr;
        double v = strtod(e, &end);
        if (end && end != e && *end == 0 && std::isfinite(v) && v >= 1.0 && v <= 16.0)
            return ff_round1(v);
    }
    double p = g_frame_pacing.fast_forward_preference;
    // Catches infinities as well as NaN, before the clamps could turn an infinity into 5.0.
    if (!std::isfinite(p)) return 4.0;
    if (p < 1.0) return 1.0;
    return ff_round1(p < 5.0 ? p : 5.0);
}

// What pacing learnt: the periods, the probed refresh, the deadline and the vsync the present path
// gave up; the player's and a mod's choices and the clock stay. The speed fields are the fast-
// forward's and the two host ones the frame report's and the host frame's.
void frame_pacing_state_reset(void) {
    // Takes the values from a default-constructed object, so the defaults are stated in one place
    // only.
    const FramePacing fresh{};
    g_frame_pacing.guest_frame_period_ms = fresh.guest_frame_period_ms;
    g_frame_pacing.frame_period_ms = fresh.frame_period_ms;
    g_frame_pacing.host_refresh_hz = fresh.host_refresh_hz;
    g_frame_pacing.host_refresh_max_hz = fresh.host_refresh_max_hz;
    g_frame_pacing.present_vsync_disabled = fresh.present_vsync_disabled;
    g_frame_pacing.frame_pacer = fresh.frame_pacer;
    s_refresh_display_idx = -2;
    s_refresh_last_probe_ms = 0;
    s_timing_generation_seen = 0;
}

const PsxStateRecord* frame_pacing_state_records(size_t* count) {
    FramePacing& p = g_frame_pacing;
    // Built once, on the first call; the records stay valid because the variables they describe
    // live as long as the program.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("frame_pacing.guest_frame_period_ms", p.guest_frame_period_ms, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("frame_pacing.frame_period_ms", p.frame_period_ms, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("frame_pacing.host_refresh_hz", p.host_refresh_hz, PSX_STATE_CACHE),
        PSX_STATE_RECORD("frame_pacing.host_refresh_max_hz", p.host_refresh_max_hz, PSX_STATE_CACHE),
        PSX_STATE_RECORD("frame_pacing.mod_native_vblank_rate", p.mod_native_vblank_rate, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("frame_pacing.frame_interpolation", p.frame_interpolation, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("frame_pacing.netplay_vsync_forced_off", p.netplay_vsync_forced_off, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("frame_pacing.present_vsync_disabled", p.present_vsync_disabled, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("frame_pacing.frame_pacer", p.frame_pacer, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("frame_pacing.frame_interpolation_fps", p.frame_interpolation_fps, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("frame_pacing.fast_forward_preference", p.fast_forward_preference, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("frame_pacing.fast_forward_toggle_mode", p.fast_forward_toggle_mode, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("frame_pacing.manual_turbo_latched", p.manual_turbo_latched, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("frame_pacing.presentation_fast_forward", p.presentation_fast_forward, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("frame_pacing.turbo_loads_enabled", p.turbo_loads_enabled, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("frame_pacing.turbo_load_wall_multiplier", p.turbo_load_wall_multiplier, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("frame_pacing.refresh_display", s_refresh_display_idx, PSX_STATE_CACHE),
        PSX_STATE_RECORD("frame_pacing.refresh_last_probe_ms", s_refresh_last_probe_ms, PSX_STATE_CACHE),
        PSX_STATE_RECORD("frame_pacing.timing_generation_seen", s_timing_generation_seen, PSX_STATE_CACHE),
        PSX_STATE_RECORD("frame_pacing.clock", s_clock, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
