// The host frame. Subsystems that this build does not have (netplay, rewind, save-state menu,
// replays, input routes, the OpenGL render thread) report "off", so their steps of the frame
// reduce to nothing; what remains is events and hotkeys, pad sampling, audio, pacing and the
// software present, in the frame's fixed order.
#include "host/host_overlay.h"

#include "host/frame_timed_exit.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/frame_pacing.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/leastform_video_input.h"
#include "host/leastform_video_session.h"
#include "host/present_sdl.h"
#include "host/sio.h"
#include "host/video_startup.h"

// Weak while the memory map's least form of this counter still defines it.
__attribute__((weak)) uint64_t s_frame_count = 0;
// When set, the frame samples the pad a second time after the pacing wait.
int g_low_latency_input = 0;

// -1 means PSX_FPS_TELEMETRY has not been read yet; after that the value is 0 or 1.
static int s_fps_telemetry_enabled = -1;
static void (*s_exit)(int) = exit;
static int s_pacing_on = 1;

// Having no window counts as focused.
static bool window_has_focus() {
    return !sdl_window || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// The cadence is synchronised before the body because the body may pace with it. The result record
// is dropped here; callers that need it use the body directly.
extern "C" int sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    HostFrameResult result;
    sdl_vblank_present_body(&result);
    return 0;
}

extern "C" HostFrameResult* sdl_vblank_present_body(HostFrameResult* r) {
    *r = {0, 0, -1};
    // Counted before the rest of the frame, so the first frame after a reset is presented as
    // number 1.
    s_frame_count++;
    host_frame_timed_exit_tick();
    if (!g_headless) {
        if (!drain_host_events()) return r;
    }
    r->netplay = 0;
    if (g_headless) {
        // Without a display both slots get a fixed word, so host devices cannot influence the run.
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFFF);
    } else {
        sample_pad_into_sio(r->input_override);
    }
    const int ff = fast_forward_key_held();
    host_frame_audio_update(0, 0, ff);
    // A headless frame ends here, after the audio update, with neither waiting nor presenting.
    if (g_headless) {
        r->skip_pacing = 1;
        return r;
    }
    if (sdl_window) refresh_host_display_cadence(0, 0);
    if (s_pacing_on && present_should_wall_pace()) frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
    // The wait above can make the first sample stale. Pumping refreshes SDL's input state but
    // leaves the events queued, so hotkeys are still handled by the next frame's drain.
    if (g_low_latency_input) {
        SDL_PumpEvents();
        sample_pad_into_sio(r->input_override);
    }
    host_present_submit(static_cast<uint32_t>(s_frame_count));
    return r;
}

static void toggle_fullscreen() {
    int rc;
    const char* notice;
    if (s_window_fullscreen.mode != 0) {
        rc = psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, 0);
        notice = "Windowed";
    } else {
        // Enters the configured mode, or mode 1 when none is configured: g_fullscreen 2 gives 2,
        // and 0 gives 1.
        rc = psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, g_fullscreen ? g_fullscreen : 1);
        notice = "Fullscreen";
    }
    // The present cadence is reapplied only when the window really changed.
    if (rc == 0) {
        apply_present_cadence();
        log_present_cadence();
    } else {
        notice = "Fullscreen change failed";
    }
    host_osd_push(notice, 1500);
}

static void toggle_fps_readout() {
    // The first press loads the environment's setting and then flips it, so a readout enabled
    // there goes off and an unset one goes on.
    if (s_fps_telemetry_enabled < 0) {
        const char* v = getenv("PSX_FPS_TELEMETRY");
        s_fps_telemetry_enabled = (v && *v && *v != '0') ? 1 : 0;
    }
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
    if (!s_fps_telemetry_enabled) {
        host_osd_set_status(nullptr);
        host_osd_push("FPS readout off", 1500);
    } else {
        host_osd_push("FPS readout on", 1500);
    }
}

extern "C" void host_frame_handle_key(int32_t key, int32_t sc, uint32_t mods, int repeat) {
    // One key may be bound to several actions, so the order of the tests below decides which one
    // wins.
    auto is = [&](int action) { return host_keymap_match_event(action, key, sc, mods) != 0; };
    if (!repeat) {
        if (is(HOST_KEY_ANALOG_MODE) && window_has_focus()) return;  // the pad mode belongs to input
        if (is(HOST_KEY_MOUSE_CAPTURE)) return;                      // only with a PS1 mouse
        const bool menu = is(HOST_KEY_OPEN_LAUNCHER) || is(HOST_KEY_RUNTIME_MENU);
        const bool quick = is(HOST_KEY_QUICK_SAVE) || is(HOST_KEY_QUICK_LOAD);
        // A key bound to both groups is refused with a notice, since acting on either could
        // surprise the player.
        if (menu && quick) {
            host_osd_push("Hotkey conflict: change the menu or quick-state binding in Settings", 2500);
            return;
        }
        if (is(HOST_KEY_QUICK_SAVE) && is(HOST_KEY_QUICK_LOAD)) {
            host_osd_push("Quick save/load bindings conflict", 2000);
            return;
        }
        if (is(HOST_KEY_TURBO_TOGGLE)) return fast_forward_toggle_flip();
        if (is(HOST_KEY_CAPTURE_MARK)) return host_osd_push("Capture mark needs a debug-tools build", 2000);
        if (is(HOST_KEY_DISPLAY_PERF)) return toggle_fps_readout();
        if (is(HOST_KEY_SCANLINES)) {
            g_video_scanlines = !g_video_scanlines;
            host_osd_push(g_video_scanlines ? "Scanlines on" : "Scanlines off", 1200);
            return;
        }
    }
    // Outside the repeat test above, so holding the key keeps stepping the volume by 5.
    if (is(HOST_KEY_VOLUME_UP)) {
        host_volume_adjust(5);
        return;
    }
    if (is(HOST_KEY_VOLUME_DOWN)) {
        host_volume_adjust(-5);
        return;
    }
    // Without this, a held fullscreen key would switch back and forth on each repeat.
    if (repeat) return;
    if (is(HOST_KEY_FULLSCREEN)) toggle_fullscreen();
}

extern "C" int drain_host_events(void) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT:
            // The orderly shutdown must come first, because exit does not return.
            shutdown_runtime();
            s_exit(0);
            return true;  // reached only when a test replaced the exit
        case SDL_KEYDOWN:
            host_frame_handle_key(ev.key.keysym.sym, ev.key.keysym.scancode, ev.key.keysym.mod, ev.key.repeat);
            break;
        default:
            break;
        }
    }
    return true;
}

// Null restores the standard exit.
extern "C" void host_frame_set_exit(void (*exit_fn)(int)) { s_exit = exit_fn ? exit_fn : exit; }
extern "C" void host_frame_set_pacing(int on) { s_pacing_on = on; }

// Returns the frame's settings to their start values, including a replaced exit, so the telemetry
// variable is read again on the next toggle.
extern "C" void host_frame_reset(void) {
    s_frame_count = 0;
    g_low_latency_input = 0;
    s_fps_telemetry_enabled = -1;
    s_exit = exit;
    s_pacing_on = 1;
}
