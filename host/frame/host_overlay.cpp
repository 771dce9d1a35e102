// The host frame. Subsystems that this build does not have (netplay, rewind, save-state menu,
// replays, input routes, the OpenGL render thread) report "off", so their steps of the frame
// reduce to nothing; what remains is events and hotkeys, pad hotkeys and mouse capture, pad
// sampling, audio, the adaptive view aspect, pacing and the software present, in the frame's
// fixed order.
#include "mods/mod_controller_hooks.h"
#include "core/state_contents.h"
#include "host/frame/frame_state.h"
#include "mods/mod_plugins.h"
#include "host/frame/host_overlay.h"
#include "host/frame/frame_hooks.h"
#include "host/frame/smooth_motion_notice.h"

#include "exec/autocompile.h"
#include "exec/exec_hooks.h"
#include "exec/overlay_capture.h"
#include "exec/scheduler.h"
#include "diag/crash_trace.h"
#include "debug/debug_input.h"
#include "diag/debug_recorders.h"
#include "debug/debug_server.h"
#include "diag/video_telemetry.h"
#include "host/frame/mod_host_hooks.h"

#include "diag/diag_session.h"
#include "diag/latency_ring.h"

#include "host/frame/frame_timed_exit.h"
#include "host/frame/frame_report.h"
#include "host/frame/runtime_perf.h"
#include "host/frame/runtime_perf_internal.h"
#include "host/frame/readiness_receipt.h"
#include "host/savestate/post_load_probe.h"
#include "host/video/dynamic_resolution_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "host/video/frame_pacing.h"
#include "core/psx_video_timing.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gl_present.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_osd.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "host/input/local_mouse.h"
#include "host/savestate/savestate_frontend.h"
#include "host/disc/disc_tray.h"
#include "host/frame/host_pause.h"
#include "host/osd/host_ui_slots.h"
#include "menu/savestate_menu.h"
#include "render_gl/gpu_gl_renderer.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gl_frame_generation.h"
#include "host/video/video_startup.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/replay_session.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "cdrom/cdrom.h"
#include "cop/mdec.h"
#include "host/audio/audio_output.h"
#include "host/frame/fast_forward.h"
#include "host/input/pad_sampling.h"
#include "host/input/pad_rumble.h"
#include "host/video/fov_scale.h"
#include "host/frame/session_teardown.h"
#include "host/input/player_devices.h"
#include "host/video/display_look.h"
#include "host/video/present_sdl.h"
#include "host/input/psx_keybinds.h"
#include "host/input/psx_stick.h"
#include "sio/sio.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "state/rollback_selfcheck.h"
#include "host/input/input_route.h"
#include "host/replay/replay_host.h"
#include "host/savestate/savestate_hooks.h"
#include "host/video/video_hooks.h"
#include "config/runtime_paths.h"

// The diagnostics' flag that the game's own code has started (widescreen engages from then).
extern "C" int fntrace_is_game_started(void);

// The frame is the window's VBlank callback and owns the environment switches the video
// start-up applies; the save-state front end's pause loop drains its events and holds its
// freeze, and a load restarts its frame-rate readout.
[[maybe_unused]] static const bool s_hooks_filled = [] {
    // Each table is copied, changed and handed back, so slots that other owners have filled keep
    // their values. This runs during static initialisation, before main.
    VideoHooks video = *video_hooks_get();
    video.host_frame = sdl_vblank_present;
    video.frame_env_overrides = host_frame_apply_env_overrides;
    video_hooks_set(&video);
    SavestateHooks savestate = *savestate_hooks_get();
    savestate.drain_events = drain_host_events;
    savestate.freeze_hold_begin = host_frame_freeze_hold_begin;
    savestate.freeze_hold_end = host_frame_freeze_hold_end;
    savestate.fps_restart = host_frame_fps_restart;
    savestate_hooks_set(&savestate);
    return true;
}();

namespace {
// The initialiser is positional. The four hotkeys sit at the action numbers used throughout this
// file: 0 rewind, 1 save-state menu, 2 fast-forward, 3 fast-forward toggle.
constexpr HostFrameSettings kFreshSettings = {
    0,
    {kPadHotkeyDefaultRewind, kPadHotkeyDefaultSaveStateMenu, kPadHotkeyDefaultFastForward,
     kPadHotkeyDefaultFastForwardToggle},
    0,
    0,
};
HostFrameSettings s_settings = kFreshSettings;
// Pad buttons claimed by a one-button shortcut and still held, one bit per SDL button number. A
// bit stays set until its button is released.
uint32_t g_p1_claim_latched = 0;
// What SDL last accepted, as opposed to mouse_capture_wanted, which is what the player asked for.
uint8_t g_mouse_captured = 0;

// What the frame carries over to the next one. It holds a std::string, so psx_contents below names
// its fields one by one; a new field has to be added there too.
struct HostFrameState {
    // -1 until fps_readout_on reads the environment; after that 0 or 1, which the hotkey can
    // change.
    int fps_telemetry_enabled = -1;
    uint64_t fps_last_time = 0, fps_last_frame = 0;  // performance counter, frame count
    std::string fps_base_title;  // the window title before the readout changed it
    void (*exit_fn)(int) = exit;
    int pacing_on = 1;
    int interp_suspended = -1;  // what the renderer's interpolation was last told (-1 nothing yet)
    // Edge memories of the pad polling: each toggle acts once per press.
    int runtime_menu_chord_was = 0;
    // These hold last frame's state of each hotkey. primary is the Turbo key or the pad's
    // fast-forward hotkey, and fft is the pad's fast-forward toggle.
    int ss_toggle_was = 0, rewind_toggle_was = 0, fft_was_down = 0, primary_was_down = 0;
};
HostFrameState s;
// What the frame's epilogue hands the post-load probe: the turbo-load state, and whether the
// present ran to its end.
struct FrameEpilogue {
    int turbo = 0, presented = 0;
};
// Cleared at the start of each frame body, so a frame that returns early reports presented as 0.
FrameEpilogue s_epilogue;
}  // namespace

// SDL's numbers for these game controller buttons, which are also their bit positions in
// HostPadView::buttons.
static constexpr int kPadButtonBack = 4, kPadButtonLeftStick = 7, kPadButtonMisc1 = 15;
// Number of button bits a view or a chord may use; a chord with a higher bit set is refused.
static constexpr int kPadButtonBits = 26;

// Without a window the answer is yes, so that runs with no window are not blocked by the focus
// checks.
static bool window_has_focus() {
    return !video_window().sdl_window || (SDL_GetWindowFlags(video_window().sdl_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// An action outside 0 to 3 reads as code 0, which host_frame_hotkey_code_held treats as unbound.
static int pad_code(int action) { return action >= 0 && action < 4 ? s_settings.pad_hotkeys[action] : 0; }

const HostFrameSettings* host_frame_settings(void) { return &s_settings; }
void host_frame_set_low_latency_input(int on) { s_settings.low_latency_input = on; }
void host_frame_set_pad_hotkey(int action, int code) {
    if (action >= 0 && action < 4) s_settings.pad_hotkeys[action] = code;
}
void host_frame_set_direct_shortcuts(uint32_t mask) { s_settings.direct_shortcut_allowed = mask; }
void host_frame_set_mouse_capture_wanted(int on) { s_settings.mouse_capture_wanted = uint8_t(on); }

// Tells whether an action's single button may act without Back. The mask has one bit per action: 5
// allows actions 0 and 2. Rewind must also be available at the moment, otherwise its button is not
// claimed.
static bool direct_shortcut(int action) {
    if (!(s_settings.direct_shortcut_allowed >> action & 1u)) return false;
    return action != 0 || (psx_rewind_enabled_cached() && !psx_rewind_title_blocked());
}

// The player's gamepad as the pad hotkeys see it (closed: nothing held).
static HostPadView player_pad_view() {
    HostPadView v{};
    SDL_GameController* pad = input_player_input().kind == PLAYER_DEVICE_GAMEPAD ? input_player_input().gamepad : nullptr;
    if (!pad) return v;
    v.open = 1;
    // The loop stops at SDL's own button count as well as at the width of the mask, so neither the
    // query nor the shift leaves its range.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < kPadButtonBits; b++)
        if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b))) v.buttons |= 1u << b;
    // Six axes, matching the six that hotkey codes 100 to 111 can name.
    for (int a = 0; a < 6; a++) v.axes[a] = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(a));
    return v;
}

// Applies the environment on top of the settings. A variable that is not set leaves its setting
// untouched, while one with no number in it counts as 0.
extern "C" void host_frame_apply_env_overrides(void) {
    if (const char* v = getenv("PSX_LOW_LATENCY_INPUT")) s_settings.low_latency_input = atoi(v) != 0;
    if (const char* v = getenv("PSX_VSYNC")) video_set_vsync(atoi(v));
    if (const char* v = getenv("PSX_SMOOTH_60FPS")) psx_smooth_60fps_set(atoi(v) != 0);
    if (const char* v = getenv("PSX_FRAME_INTERPOLATION")) frame_pacing_set_frame_interpolation(atoi(v) != 0);
    if (const char* v = getenv("PSX_FRAME_INTERPOLATION_FPS")) {
        // Rates from 1 to 89 would interpolate below the guest's own rate: they are ignored.
        const int fps = atoi(v);
        // 0 is let through as well: the frame-rate readout then takes the display's refresh rate
        // as the output rate. Negative values are dropped with the low ones.
        if (fps == 0 || fps >= 90) frame_pacing_set_frame_interpolation_fps(fps);
    }
}

// Decodes a binding and tests it against a pad view. Codes 1 to 99 name a button and 100 to 111 an
// axis direction, both held together with Back; from 1000 on, the rest of the number is a mask of
// buttons. Codes in between, zero and negative codes are never held.
extern "C" int host_frame_hotkey_code_held(int action, int code, const HostPadView* pad) {
    if (!pad || !pad->open || code <= 0) return 0;
    const bool back = (pad->buttons >> kPadButtonBack & 1u) != 0;
    if (code < 100) {
        // Code 10 means button 9. Codes 27 to 99 give 26 or more and fail the range test, which
        // comes before the shift.
        const int b = code - 1;
        return back && b < kPadButtonBits && (pad->buttons >> b & 1u);
    }
    if (code < 112) {
        // Two codes share an axis, the even one for the negative direction and the odd one for the
        // positive. Code 105 gives 52 - 50 = 2, so it asks for axis 2 above 16000, a little under
        // half of its travel.
        const int axis = code / 2 - 50;
        const int v = pad->axes[axis];
        return back && ((code & 1) ? v > 16000 : v < -16000);
    }
    if (code < 1000) return 0;
    // Code 1144 leaves 144, which is bits 4 and 7: Back and the left stick button.
    const uint32_t chord = static_cast<uint32_t>(code - 1000);
    if (chord == 0 || (chord >> kPadButtonBits) != 0) return 0;
    // Extra buttons do not spoil a chord; only the bits it names must be down.
    if ((pad->buttons & chord) != chord) return 0;
    // Clearing the lowest set bit leaves zero only for a one-button mask. Such a button needs Back
    // as well, unless the action is allowed as a direct shortcut; a real chord needs neither. Code
    // 1016 is Back itself, so it passes on its own.
    const bool single = (chord & (chord - 1)) == 0;
    return !single || back || direct_shortcut(action);
}

extern "C" int hotkey_shortcut_down(int action, int code) {
    const HostPadView v = player_pad_view();
    return host_frame_hotkey_code_held(action, code, &v);
}

// Works out which buttons belong to the host and hands the mask to the stick module. It runs
// before the frame samples the pad, so the sampling already finds this frame's claims.
extern "C" void host_frame_hotkey_claims(const HostPadView* pad) {
    uint32_t claimed = 0;
    for (int action = 0; action < 4; action++) {
        const int code = pad_code(action);
        // Bindings below 1000 need Back and are not claimed. Neither is an action that may not act
        // directly, since its button alone does nothing for the host.
        if (code < 1000 || !direct_shortcut(action)) continue;
        const uint32_t chord = static_cast<uint32_t>(code - 1000);
        if (chord != 0 && (chord & (chord - 1)) == 0 && (chord >> kPadButtonBits) == 0) claimed |= chord;
    }
    const uint32_t held = (pad && pad->open) ? pad->buttons : 0;
    // A claim made while a button is down lasts until release, even if the shortcut is disallowed
    // meanwhile. With bit 0 latched and still held, claimed falling to 0 keeps the bit; letting go
    // clears it.
    g_p1_claim_latched = (g_p1_claim_latched | claimed) & held;
    // Buttons that are claimed but not yet held are passed too, so a press that arrives later in
    // this frame is already covered.
    psx_stick_set_p1_claimed(g_p1_claim_latched | claimed);
}

// Opens or closes the game menu once per press of Back and the left stick button. Both the event
// path and the per-frame polling come here and share one edge memory, so a press seen by both
// counts once.
extern "C" int host_frame_menu_chord(int held) {
    const bool edge = held && !s.runtime_menu_chord_was;
    s.runtime_menu_chord_was = held ? 1 : 0;
    // The memory was updated above, before these checks, so a press refused here does not act
    // later while it is still held.
    if (!edge || !window_has_focus() || host_osd_ui_savestate_menu_open() || psx_rewind_is_open()) return 0;
    // The installed menu gets the first chance; the runtime menu is opened only when that one
    // reports nothing done.
    if (host_ui_menu_toggle()) return 1;
    return psx_runtime_menu_open() ? 1 : 0;
}

// Reports whether this event is the press that completes the menu chord. Releases return 0 but
// still reach the edge memory, which arms the chord for its next use.
extern "C" int host_frame_menu_chord_event(const void* event) {
    const SDL_Event* e = static_cast<const SDL_Event*>(event);
    if (!e || (e->type != SDL_CONTROLLERBUTTONDOWN && e->type != SDL_CONTROLLERBUTTONUP)) return 0;
    if (e->cbutton.button != kPadButtonBack && e->cbutton.button != kPadButtonLeftStick) return 0;
    // The pad's state, not the event's, so that both presses landing in one pump count once.
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(e->cbutton.which);
    const bool held = pad && SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_BACK) &&
                      SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_LEFTSTICK);
    // Only the player's own gamepad moves the menu. The return value below covers any pad that SDL
    // can find for the event.
    if (input_player_input().kind == PLAYER_DEVICE_GAMEPAD && input_player_input().gamepad && e->cbutton.which == input_player_input().instance)
        host_frame_menu_chord(held);
    return e->type == SDL_CONTROLLERBUTTONDOWN && held;
}

// Acts on the pad hotkeys and, in toggle mode, on the Turbo key, each on the frame where it goes
// down. In hold mode this function latches only for the pad's toggle hotkey.
extern "C" void host_frame_pad_polling(const HostPadView* pad, int turbo_key_down) {
    const bool open = pad && pad->open;
    host_frame_menu_chord(open && (pad->buttons >> kPadButtonBack & 1u) && (pad->buttons >> kPadButtonLeftStick & 1u));
    if (!open) {
        // A closed pad forgets its presses, so a hotkey already held when the pad comes back
        // counts as a new press.
        s.ss_toggle_was = s.rewind_toggle_was = 0;
    } else {
        const int ss = s_settings.pad_hotkeys[1] && host_frame_hotkey_code_held(1, s_settings.pad_hotkeys[1], pad);
        // The press is remembered even when an open rewind blocks it, so closing rewind with the
        // button still down does not open the panel.
        if (ss && !s.ss_toggle_was && !psx_rewind_is_open()) savestate_menu_toggle(0);
        s.ss_toggle_was = ss;
        const int rw = s_settings.pad_hotkeys[0] && host_frame_hotkey_code_held(0, s_settings.pad_hotkeys[0], pad);
        if (rw && !s.rewind_toggle_was && !psx_rewind_is_open()) {
            psx_local_mouse_reset();
            psx_rewind_toggle();
        }
        s.rewind_toggle_was = rw;
    }
    const int fft = open && s_settings.pad_hotkeys[3] &&
                    host_frame_hotkey_code_held(3, s_settings.pad_hotkeys[3], pad);
    // The keyboard key counts only while the window has focus; the pad hotkey works without it.
    const int primary = (turbo_key_down && window_has_focus()) ||
                        (open && s_settings.pad_hotkeys[2] &&
                         host_frame_hotkey_code_held(2, s_settings.pad_hotkeys[2], pad));
    // In toggle mode the fast-forward key latches; held together with the pad toggle only the
    // toggle acts, so one press never flips twice.
    if (frame_pacing().fast_forward_toggle_mode && primary && !s.primary_was_down && !fft) fast_forward_toggle_flip();
    // Remembered in both modes, also when the pad toggle took precedence. If both go down
    // together, the toggle flips once; releasing it while primary stays down then finds
    // primary_was_down set and flips nothing.
    s.primary_was_down = primary;
    if (fft && !s.fft_was_down) fast_forward_toggle_flip();
    s.fft_was_down = fft;
}

// Brings SDL's relative mouse mode in line with what the player wants. It runs each frame with a
// window and again right after the capture hotkey.
extern "C" void mouse_capture_sync(void) {
    // With no mouse in a port there is nothing to capture for, so a capture still held is given
    // back.
    if (runtime_paths_headless() || !input_ports_have_mouse()) {
        if (g_mouse_captured && video_window().sdl_window && SDL_SetRelativeMouseMode(SDL_FALSE) == 0) g_mouse_captured = 0;
        return;
    }
    // An open menu frees the pointer without touching mouse_capture_wanted, so capture returns by
    // itself when the menu closes.
    const bool menus = host_osd_ui_savestate_menu_open() || psx_host_ui_capture_active() || psx_rewind_is_open();
    const bool wanted = !menus && s_settings.mouse_capture_wanted && window_has_focus();
    if (wanted && !video_window().sdl_window) return;
    // Stored only when SDL took it, so a refused capture is tried again next frame instead of
    // being reported as held.
    if (wanted != (g_mouse_captured != 0) && video_window().sdl_window &&
        SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE) == 0)
        g_mouse_captured = wanted;
}

// Derives the display aspect from the window: at least 4:3, at most the configured maximum if
// there is one. For 1920 by 1080 the common divisor is 120, which gives 16:9.
extern "C" void host_frame_adaptive_view_aspect(int w, int h) {
    if (w <= 0 || h <= 0) return;
    int num = 4, den = 3;
    // The one pixel taken off absorbs rounding in the window size. At 641 by 480 both sides are
    // 1920 and the view stays 4:3; at 642 the right side is 1923 and it widens.
    if (4 * h < 3 * (w - 1)) {
        // Cross-multiplied in 64 bits, so no division rounds and large windows do not overflow.
        // With a 16:9 maximum, 3440 by 1440 compares 30960 with 23040 and is held at 16:9. A
        // maximum with a zero in it sets no limit.
        if (video_display_widescreen().adaptive_max_num > 0 && video_display_widescreen().adaptive_max_den > 0 &&
            static_cast<int64_t>(w) * video_display_widescreen().adaptive_max_den >= static_cast<int64_t>(h) * video_display_widescreen().adaptive_max_num) {
            num = video_display_widescreen().adaptive_max_num;
            den = video_display_widescreen().adaptive_max_den;
        } else {
            const int g = std::max(1, std::gcd(w, h));
            num = w / g;
            den = h / g;
        }
        // Called only for a shape still wider than 4:3; the renderer may change both numbers
        // through the pointers, so the comparison with the current aspect has to come afterwards.
        if (video_display_widescreen().native_wide && 4 * den < 3 * num) gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &num, &den);
    }
    // This is called every frame in adaptive view, so an unchanged aspect must not set off the
    // updates below.
    if (num == video_settings().aspect_num && den == video_settings().aspect_den) return;
    video_set_aspect_num(num);
    video_set_aspect_den(den);
    gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    if (video_window().sdl_renderer) {
        const int scale = std::max(1, static_cast<int>(video_settings().scale));
        // Width for a picture 480 lines high, times the scale. Multiplying before dividing keeps
        // the precision: 4:3 at scale 1 gives 640, and 16:9 at scale 2 gives 15360 / 9 = 1706.
        video_window_set_logical_w(num * scale * 480 / den);
    }
    // Comes last, because it takes the aspect that was stored just above.
    refresh_widescreen_projection(video_display_widescreen().engaged, video_settings().aspect_num, video_settings().aspect_den);
}

// The render thread starts at the first VBlank it is requested (once: a refused start is not
// retried) and every VBlank after the present closes its frame.
// The save-state panel's pause loop, given the panel's pad hotkey to close it with; afterwards the
// hotkey's state is the frame's too, so the press that closed the panel does not open it again.
static int savestate_pad_hotkey_held() {
    return s_settings.pad_hotkeys[1] ? hotkey_shortcut_down(1, s_settings.pad_hotkeys[1]) : 0;
}
static void savestate_pause(uint32_t frame) {
    if (savestate_frontend_pause(frame, savestate_pad_hotkey_held)) s.ss_toggle_was = savestate_pad_hotkey_held();
}

// Set before the start is attempted, so a refusal counts as the one try. Both resets clear it and
// so allow another.
static int s_render_thread_tried = 0;
static void render_thread_frame(void) {
    if (!s_render_thread_tried) {
        s_render_thread_tried = 1;
        gl_renderer_set_present_thread(video_settings().present_thread, video_settings().present_thread_slots);
        if (video_window().gl_active && gr_backend() == GPU_BACKEND_OPENGL && gl_renderer_render_thread_start(video_settings().render_thread_frames)) {
            printf("ambertide: render thread on (OpenGL, %d frame(s) in flight)\n", std::clamp(video_settings().render_thread_frames, 1, 8));
            if (video_settings().frame_generation) {
                // The method is chosen before generation is switched on, so that it starts with
                // the configured one.
                gl_renderer_set_frame_generation_method(video_settings().frame_generation_method);
                gl_renderer_set_frame_generation(1);
                printf("ambertide: Smooth motion (frame generation) on (render thread, from surplus only)\n");
            }
        } else {
            printf("ambertide: render thread requested but not started (needs the OpenGL backend without netplay, "
                   "frame interpolation or a 24-bit display)\n");
            if (video_settings().frame_generation) printf("ambertide: Smooth motion (frame generation) needs the render thread; off\n");
        }
        fflush(stdout);
    }
    if (video_settings().frame_generation) {
        // A period of 20 ms gives 50 frames per second. A period not yet known gives 0 instead of
        // a division by zero.
        const double guest_fps = frame_pacing().guest_frame_period_ms > 0.0 ? 1000.0 / frame_pacing().guest_frame_period_ms : 0.0;
        const double host_hz = video_settings().vsync == 2 && frame_pacing().host_refresh_max_hz > 0.0 ? frame_pacing().host_refresh_max_hz : frame_pacing().host_refresh_hz;
        gl_renderer_frame_gen_configure(host_hz, guest_fps);
        // Asks the renderer, not the setting: a start that was refused leaves the setting on with
        // no generation running, and then no notice is due.
        if (gl_renderer_frame_generation()) host_frame_smooth_motion_notice_step(host_hz, guest_fps);
    }
    gl_renderer_render_thread_frame_boundary();
}

// Code capture and background compilation: one periodic-capture step and one provider poll (at
// most one compiled module made live) per host frame.
static void host_frame_compile_steps(void) {
    // The clock is read again before the second step, so each of the two costs is booked to its
    // own section.
    uint64_t t0 = SDL_GetPerformanceCounter();
    overlay_autocapture_tick();
    runtime_perf_section_end(t0, &g_runtime_perf.autocapture);
    t0 = SDL_GetPerformanceCounter();
    code_provider_active()->poll_main();
    runtime_perf_section_end(t0, &g_runtime_perf.provider_poll);
}

// The pacer's wait, counted for the frame report and the dynamic-resolution busy time.
static void paced_wait(double period_ms) {
    // The deadline is copied out, moved on by the wait through its pointer and stored back, so
    // that the next wait goes on from it. Losing the store would make each wait start from a stale
    // deadline.
    const uint64_t t0 = SDL_GetPerformanceCounter();
    uint64_t deadline = frame_pacing().frame_pacer;
    frame_pacer_wait(&deadline, period_ms);
    frame_pacing_set_frame_pacer(deadline);
    const uint64_t t1 = SDL_GetPerformanceCounter();
    // The guard keeps the unsigned difference from wrapping. The frame report subtracts this total
    // from the time it counts as busy.
    if (t1 >= t0) frame_pacing_set_frame_report_wait_ticks(frame_pacing().frame_report_wait_ticks + (t1 - t0));
    runtime_perf_section_end(t0, &g_runtime_perf.pacer);
    latency_ring_mark(LATENCY_PACED);
}

// The VBlank callback. The body has many early returns, so the work that must close every frame
// stands here after it: the render thread's boundary, the performance figures and the post-load
// probe.
extern "C" int sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    HostFrameResult result;
    sdl_vblank_present_body(&result);
    // Comes after the body, so that anything it presented falls inside the frame being closed.
    if (video_settings().render_thread) render_thread_frame();
    runtime_perf_frame_end();
    post_load_probe_on_vblank(s_epilogue.turbo, s_epilogue.presented);
    return 0;
}

// Runs one host frame up to its present. Headless, skipped and withheld frames return on the way,
// before the epilogue is marked as presented; guest-side steps such as pad input, plug-in hooks
// and audio come before those returns.
extern "C" HostFrameResult* sdl_vblank_present_body(HostFrameResult* r) {
    *r = {0, 0, -1};
    // A state load's resume lasts until the guest reaches its next VBlank, no longer.
    psx_scheduler_top_level_resume_clear();
    s_epilogue = {};
    // The frame count moves on here only when the debug server's call returns 0. It has to be
    // settled first, since the steps below stamp their work with it.
    if (!debug_server_record_frame()) psx_video_timing_advance_frame();
    // Served once a frame whatever the guest runs: compiled code can run for seconds between the
    // interrupt checks and interpreter runs that poll the server otherwise.
    debug_server_poll();
    diag_host_frame();
    host_frame_timed_exit_tick();
    host_frame_report_tick();
    runtime_perf_frame_begin(psx_video_timing_frame_count());
    runtime_perf_diag_tick();
    host_frame_compile_steps();
    host_frame_fps_readout();
    openxr_ready_report_tick(psx_video_timing_frame_count());
    dynres_tick();
    psx_rewind_note_frame();
    const HostPadView pad = player_pad_view();
    // Uses the pad as it stands before the events are drained; the view is read again below for
    // the hotkeys themselves.
    host_frame_hotkey_claims(&pad);
    if (!runtime_paths_headless()) {
        if (!drain_host_events()) return r;
        input_player_devices_recover();
        // Events and device recovery may have changed the player's pad, so the earlier view could
        // be out of date.
        const HostPadView now = player_pad_view();
        int turbo_key = 0;
        // The Turbo key is looked up here only for toggle mode, where its press must be caught as
        // an edge. In hold mode turbo_key stays 0 and fast_forward_key_held below supplies the
        // state.
        if (frame_pacing().fast_forward_toggle_mode) {
            uint8_t keys[SDL_NUM_SCANCODES] = {};
            psx_keybinds_host_keys(SDL_GetKeyboardState(nullptr), keys);
            turbo_key = host_keymap_down(HOST_KEY_TURBO, keys, SDL_GetModState());
        }
        host_frame_pad_polling(&now, turbo_key);
        mouse_capture_sync();
        // Follows the hotkey polling, so a panel opened by this frame's press pauses in this same
        // frame, before the guest's input is sampled.
        savestate_pause(static_cast<uint32_t>(psx_video_timing_frame_count()));
        // The menu's requests are carried out here, where the guest stands at its VBlank.
        host_ui_menu_service();
        host_pause_loop(0);
        runtime_menu_host_loop(0);
    } else {
        // A debug client's pause holds a headless run too (the loop reads no window events there).
        host_pause_loop(0);
    }
    r->netplay = 0;
    r->input_override = input_route_host_frame();
    // A route's word wins; otherwise a debug client's override drives port 1 this frame.
    if (r->input_override < 0) r->input_override = debug_server_get_input_override();
    replay_frame_boundary();
    mod_controller_source_begin_frame();  // the low-latency pass below samples again
    if (!runtime_paths_headless()) psx_local_mouse_begin(video_window().sdl_window, local_mouse_live(r->input_override));
    // A self-check replaying its window feeds the ports its recorded input (at the frame's finish).
    if (!psx_selfcheck_replay_input()) input_pad_frame_to_sio(r->input_override);
    env_pad_hold_apply();
    psx_selfcheck_finish_frame(0);
    // Headless runs have no gamepad: the step runs there only to trace what the guest asked for.
    if (!runtime_paths_headless() || input_rumble_traced()) update_controller_rumble();
    if (!video_netplay_resimulating()) cdrom_savestate_boost_vblank();
    host_frame_mod_run_hooks();
    mod_runtime_on_vblank();
    {
        // A disc-changing plug-in's request goes to the tray, which inserts the disc it names.
        int armed = 0;
        const int disc = mod_runtime_disc_request(&armed);
        if (psx_disc_tray_auto_poll(disc, armed) > 0)
            host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);
    }
    stack_profile_sample(static_cast<uint32_t>(psx_video_timing_frame_count()));
    // The three fast states are settled before the audio update, which takes them all, and are
    // used again for the present decision further down.
    const int turbo = turbo_loads_frame_step(static_cast<uint32_t>(psx_video_timing_frame_count()));
    s_epilogue.turbo = turbo;
    const bool fmv_skip = host_frame_fmv_skip_step(static_cast<int>(mdec_get_decode_count()), cdrom_xa_stream_active() != 0);
    const int ff = fast_forward_key_held();
    // Interpolated presents sleep until their output times: fast-forward suspends them.
    const int suspend = (turbo || fmv_skip || ff) ? 1 : 0;
    // The renderer is told only when the value changes. interp_suspended starts at -1, which
    // matches neither 0 nor 1, so the first frame that presents through OpenGL always tells it.
    if (video_gl_presents() && suspend != s.interp_suspended) {
        s.interp_suspended = suspend;
        gl_renderer_set_interpolation_suspended(suspend);
    }
    audio_frame_update(turbo, fmv_skip ? 1 : 0, ff);
    if (video_display_widescreen().adaptive_view && video_window().sdl_window) {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(video_window().sdl_window, &w, &h);
        // Done before the projection refresh below, so the refresh uses the aspect of the window's
        // current size.
        host_frame_adaptive_view_aspect(w, h);
    }
    video_fov_push_to_gte();
    // Widescreen engages on the first frame after the game's own code starts; later frames only
    // refresh the projection, so it follows aspect changes.
    if (!video_display_widescreen().engaged && fntrace_is_game_started()) {
        video_display_widescreen_set_engaged(1);
        video_display_widescreen_set_projection_mode(-1);
        refresh_widescreen_projection(video_display_widescreen().engaged, video_settings().aspect_num, video_settings().aspect_den);
    } else if (video_display_widescreen().engaged) {
        refresh_widescreen_projection(video_display_widescreen().engaged, video_settings().aspect_num, video_settings().aspect_den);
    }
    // A headless run ends here, once the guest has had its input, audio and projection; pacing and
    // presenting are for windowed runs.
    if (runtime_paths_headless()) {
        r->skip_pacing = 1;
        return r;
    }
    if (video_window().sdl_window) refresh_host_display_cadence(0, 0);
    const FastForwardFrame fwd = fast_forward_frame_step(ff != 0, turbo != 0, fmv_skip, frame_pacing().frame_period_ms);
    if (fwd.notice) host_osd_push(fwd.notice, 900);
    // The fast-forward step can ask for a wait at a period of its own. It also reports whether the
    // ordinary wait below is still due, so the two are not meant to add up.
    if (fwd.wait_period_ms > 0 && s.pacing_on) paced_wait(fwd.wait_period_ms);
    // A withheld frame returns without setting skip_pacing, which is what sets it apart from the
    // skipped frame below.
    if (fwd.withhold_present) return r;
    if (fwd.skip_present) {
        r->skip_pacing = 1;
        return r;
    }
    // Interpolated presentation sleeps until its own output times: it paces the frame.
    if (!fwd.already_paced && s.pacing_on && present_should_wall_pace() &&
        !(video_gl_presents() && gl_renderer_interpolation_paced_last_present()))
        paced_wait(frame_pacing().frame_period_ms);
    latency_ring_mark(LATENCY_PACED);  // also when no wait was due: the frame is as paced as it gets
    // The pad sampled again right before the present, unless the self-check plays its own input;
    // the latency ring then measures from this later sample.
    if (s_settings.low_latency_input && !psx_selfcheck_input_locked()) {
        if (psx_local_mouse_installed()) {
            // A mod's mouse: what the player did since the frame began reaches its policy (and
            // the panels it may open) before the late sample. Otherwise events wait for the next frame.
            psx_local_mouse_begin(video_window().sdl_window, local_mouse_live(r->input_override));
            // Draining can open a menu or panel, so the same service and pause steps as earlier in
            // the frame are repeated before the late sample is taken.
            if (!drain_host_events()) return r;
            host_ui_menu_service();
            savestate_pause(static_cast<uint32_t>(psx_video_timing_frame_count()));
            host_pause_loop(0);
            psx_local_mouse_begin(video_window().sdl_window, local_mouse_live(r->input_override));
        } else {
            // Pumping brings SDL's keyboard and controller state up to date but leaves the events
            // queued, so hotkeys still act only when the queue is drained.
            SDL_PumpEvents();
        }
        sample_pad_into_sio(r->input_override);
        // The late sample replaces the input set earlier in the frame, so the environment's held
        // buttons have to be applied again.
        env_pad_hold_apply();
        latency_ring_restamp_input();
    }
    // From here on the frame counts as presented: the netplay glue notes the gap only after the
    // submit, and the epilogue flag follows.
    video_present_submit(static_cast<uint32_t>(psx_video_timing_frame_count()));
    frame_netplay_note_present();
    s_epilogue.presented = 1;
    return r;
}

static void toggle_fullscreen() {
    int rc;
    const char* notice;
    if (video_present_sdl_state()->window_fullscreen.mode != 0) {
        rc = video_present_sdl_fullscreen_set(video_window().sdl_window, 0);
        notice = "Windowed";
    } else {
        // Goes back to the configured fullscreen mode, or to mode 1 when the settings say
        // windowed.
        rc = video_present_sdl_fullscreen_set(video_window().sdl_window, video_settings().fullscreen ? video_settings().fullscreen : 1);
        notice = "Fullscreen";
    }
    // Zero means the change was made. The present cadence is then applied again for the new window
    // mode; after a failure the old cadence stays.
    if (rc == 0) {
        apply_present_cadence();
        log_present_cadence();
    } else {
        notice = "Fullscreen change failed";
    }
    host_osd_push(notice, 1500);
}

static bool fps_readout_on() {
    if (s.fps_telemetry_enabled < 0) {
        const char* v = getenv("PSX_FPS_TELEMETRY");
        // Empty text and any text beginning with 0 leave the readout off.
        s.fps_telemetry_enabled = (v && *v && *v != '0') ? 1 : 0;
    }
    return s.fps_telemetry_enabled != 0;
}

static void toggle_fps_readout() {
    // Goes through fps_readout_on so that an unread -1 is resolved first; negating -1 directly
    // would give 0 and ignore the environment.
    s.fps_telemetry_enabled = !fps_readout_on();
    s.fps_last_time = s.fps_last_frame = 0;
    if (!s.fps_telemetry_enabled) {
        // The stored title is put back here, before it is cleared at the end of the function.
        if (video_window().sdl_window && !s.fps_base_title.empty()) SDL_SetWindowTitle(video_window().sdl_window, s.fps_base_title.c_str());
        host_osd_set_status(nullptr);
        host_osd_push("FPS readout off", 1500);
    } else {
        host_osd_push("FPS readout on", 1500);
    }
    s.fps_base_title.clear();  // taken again when the readout next starts
}

// Only the measurement starts over, so frames and time from before a load do not enter the next
// figure. The stored title is kept.
extern "C" void host_frame_fps_restart(void) { s.fps_last_time = s.fps_last_frame = 0; }

// The readout: once a second the game's frame rate and speed in the window title (with the
// presenter's cadence over the last second), on the status line and on standard error.
extern "C" void host_frame_fps_readout(void) {
    if (!fps_readout_on()) return;
    const uint64_t now = SDL_GetPerformanceCounter(), freq = SDL_GetPerformanceFrequency();
    // A zero time means no measurement is running: this call only takes the starting point, and
    // the first figures follow a second later.
    if (s.fps_last_time == 0) {
        s.fps_last_time = now;
        s.fps_last_frame = psx_video_timing_frame_count();
        // The title is taken only when none is stored. After a restart the window may still show
        // the readout, and reading it back would append a second one to the first.
        if (video_window().sdl_window && s.fps_base_title.empty()) s.fps_base_title = SDL_GetWindowTitle(video_window().sdl_window);
        return;
    }
    if (now - s.fps_last_time < freq) return;
    const double secs = static_cast<double>(now - s.fps_last_time) / static_cast<double>(freq);
    const uint64_t frames = psx_video_timing_frame_count() - s.fps_last_frame;
    // Speed is relative to the console's nominal rate, 50 for PAL and 59.94 otherwise. A PAL game
    // that runs 100 frames in one second shows 100 fps and 2.00x.
    const double fps = frames / secs, speed = fps / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    // Above zero only while interpolation runs on OpenGL: the chosen output rate, or the display's
    // refresh rate when none is chosen. At zero the display part is left out of the text.
    const double display = frame_pacing().frame_interpolation && video_window().gl_active
                               ? (frame_pacing().frame_interpolation_fps > 0 ? frame_pacing().frame_interpolation_fps : frame_pacing().host_refresh_hz)
                               : 0.0;
    if (!runtime_paths_headless()) {
        char text[400];
        if (video_window().sdl_window) {
            if (display > 0)
                snprintf(text, sizeof text, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", s.fps_base_title.c_str(),
                         fps, speed, display);
            else
                snprintf(text, sizeof text, "%s  [Game %.0f fps %.2fx]", s.fps_base_title.c_str(), fps, speed);
            VideoCadence cadence;
            psx_video_telemetry_cadence(1000, 0, &cadence);
            // snprintf always terminates the text within its buffer, so used stays below its size
            // and the remaining room cannot wrap. An over-long title only cuts the readout short.
            const size_t used = strlen(text);
            snprintf(text + used, sizeof text - used, " [Present %.1f fps, %u hitch, max %u ms]", cadence.fps,
                     cadence.hitches, cadence.max_us / 1000);
            SDL_SetWindowTitle(video_window().sdl_window, text);
        }
        if (display > 0) snprintf(text, sizeof text, "Game %.0f FPS  %.2fx | Display %.0f FPS", fps, speed, display);
        else snprintf(text, sizeof text, "Game %.0f FPS  %.2fx", fps, speed);
        host_osd_set_status(text);
    }
    fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, speed, static_cast<unsigned long long>(frames));
    fflush(stderr);
    // The next second is measured from this frame, so the time by which this one ran over is not
    // counted twice.
    s.fps_last_time = now;
    s.fps_last_frame = psx_video_timing_frame_count();
}

static void toggle_mouse_capture() {
    if (!input_ports_have_mouse()) return;
    // Only the wish is flipped here. mouse_capture_sync applies it at once and tries again on
    // later frames if SDL refuses or the window lacks focus.
    s_settings.mouse_capture_wanted = !s_settings.mouse_capture_wanted;
    mouse_capture_sync();
    char label[64];
    host_keymap_label(HOST_KEY_MOUSE_CAPTURE, label, sizeof label);
    char text[128];
    snprintf(text, sizeof text, s_settings.mouse_capture_wanted ? "Mouse captured (%s releases)" : "Mouse released (%s captures)",
             label);
    host_osd_push(text, 1500);
}

// 99 is SDL's key code for the letter c, and 0xC0 covers the left and right Ctrl modifier bits.
static bool is_ctrl_c(int32_t key, uint32_t mods) { return key == 99 && (mods & 0xC0u) != 0; }

static void reinsert_disc() {
    host_osd_push(psx_disc_tray_cycle(0, 2) != 0 ? "Disc changes are unavailable in this game mode." : "CD reinsert",
                  1500);
}

// Matches a key press against the bindings in a fixed order, and the first match that acts ends
// the search. The save-state front end comes first, so an open panel can use keys that are
// otherwise hotkeys.
extern "C" void host_frame_handle_key(int32_t key, int32_t sc, uint32_t mods, int repeat) {
    if (savestate_frontend_key(key, mods, repeat)) return;
    auto is = [&](int action) { return host_keymap_match_event(action, key, sc, mods) != 0; };
    if (!repeat && is(HOST_KEY_ANALOG_MODE) && window_has_focus()) {
        toggle_live_pad_mode();
        return;
    }
    if (!repeat && is(HOST_KEY_MOUSE_CAPTURE)) return toggle_mouse_capture();
    const bool menu = is(HOST_KEY_OPEN_LAUNCHER) || is(HOST_KEY_RUNTIME_MENU);
    const bool quick = is(HOST_KEY_QUICK_SAVE) || is(HOST_KEY_QUICK_LOAD);
    // One key bound to both the menu and a quick-state action does neither, so a wrong guess
    // cannot overwrite or load a state. Repeats are swallowed without repeating the message.
    if (menu && quick) {
        if (!repeat) host_osd_push("Hotkey conflict: change the menu or quick-state binding in Settings", 2500);
        return;
    }
    // When the menu cannot open, the key is not consumed and goes on to the bindings below.
    if (!repeat && menu && !host_osd_ui_savestate_menu_open() && !psx_rewind_is_open() && psx_runtime_menu_open()) return;
    // Everything in this block acts once per press; a held key passes over it to the volume keys.
    if (!repeat) {
        if (is(HOST_KEY_REPLAY_RECORD)) {
            if (host_osd_ui_savestate_menu_open() || psx_rewind_is_open() || psx_runtime_menu_is_open())
                host_osd_push("Close the menu to record a replay", 1500);
            else
                replay_session_toggle_record();
            return;
        }
        if (is(HOST_KEY_REWIND)) {
            // Mouse state is dropped before rewind or the panel takes over, as in the pad's rewind
            // path.
            psx_local_mouse_reset();
            if (replay_session_state() != 0) host_osd_push("Rewind is off while a replay records or plays", 1500);
            else psx_rewind_toggle();
            return;
        }
        if (is(HOST_KEY_SAVE_STATE_MENU)) {
            psx_local_mouse_reset();
            savestate_menu_toggle(key);
            return;
        }
        // Tested after the replay, rewind and panel bindings, so one of those bound to Ctrl+C wins
        // over the disc reinsert.
        if (is_ctrl_c(key, mods)) return reinsert_disc();
        if (quick) {
            // Saving and loading bound to the same key cancel each other. Otherwise the second
            // argument is 1 to save and 0 to load.
            if (is(HOST_KEY_QUICK_SAVE) && is(HOST_KEY_QUICK_LOAD)) host_osd_push("Quick save/load bindings conflict", 2000);
            else savestate_submit_slot(12, is(HOST_KEY_QUICK_SAVE) ? 1 : 0);
            return;
        }
        if (is(HOST_KEY_TURBO_TOGGLE)) return fast_forward_toggle_flip();
        if (is(HOST_KEY_CAPTURE_MARK)) return host_osd_push("Capture mark needs a debug-tools build", 2000);
        if (is(HOST_KEY_DISPLAY_PERF)) return toggle_fps_readout();
        if (is(HOST_KEY_SCANLINES)) {
            video_set_scanlines(!video_settings().scanlines);
            gl_renderer_set_scanlines(video_settings().scanlines, video_settings().scanline_strength);
            host_osd_push(video_settings().scanlines ? "Scanlines on" : "Scanlines off", 1200);
            return;
        }
    } else if (is_ctrl_c(key, mods)) {
        return reinsert_disc();
    }
    // Outside the repeat check, so holding a volume key keeps moving the volume in steps of 5.
    if (is(HOST_KEY_VOLUME_UP)) {
        host_volume_adjust(5);
        return;
    }
    if (is(HOST_KEY_VOLUME_DOWN)) {
        host_volume_adjust(-5);
        return;
    }
    if (repeat) return;
    if (is(HOST_KEY_FULLSCREEN)) toggle_fullscreen();
}

// Empties SDL's event queue. Input sinks see each event first, then the local mouse, and only what
// neither consumed reaches the host's own handling.
extern "C" int drain_host_events(void) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (psx_host_input_sink_dispatch(&ev)) continue;
        if (psx_local_mouse_event(&ev)) continue;
        switch (ev.type) {
        case SDL_QUIT:
            // The exit's origin is noted before the shutdown begins, so it is already on record if
            // something goes wrong on the way out.
            psx_crash_trace_set_exit_origin("sdl_window_close");
            shutdown_runtime();
            s.exit_fn(0);
            return true;  // reached only when a test replaced the exit
        case SDL_CONTROLLERDEVICEADDED:
            refresh_player_devices();
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // Only the player's own gamepad going away closes the player.
            if (input_player_input().kind == PLAYER_DEVICE_GAMEPAD && input_player_input().gamepad &&
                ev.cdevice.which == input_player_input().instance) {
                // The player is closed before the devices are looked over again, so the refresh
                // does not start from the gamepad that has just gone.
                input_player_close();
                refresh_player_devices();
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            // Only the player's own gamepad switches the pad mode, and only with the window in
            // focus.
            if (ev.cbutton.button == kPadButtonMisc1 && input_player_input().kind == PLAYER_DEVICE_GAMEPAD &&
                ev.cbutton.which == input_player_input().instance && window_has_focus())
                toggle_live_pad_mode();
            break;
        case SDL_KEYDOWN:
            host_frame_handle_key(ev.key.keysym.sym, ev.key.keysym.scancode, ev.key.keysym.mod, ev.key.repeat);
            break;
        case SDL_TEXTINPUT:
            savestate_menu_text(ev.text.text);
            break;
        default:
            break;
        }
    }
    return true;
}

// A null puts the C library's exit back, so exit_fn can always be called.
extern "C" void host_frame_set_exit(void (*exit_fn)(int)) { s.exit_fn = exit_fn ? exit_fn : exit; }
extern "C" void host_frame_set_pacing(int on) { s.pacing_on = on; }

// Returns everything to its start-up values, including the settings, the exit hook and the pacing
// switch, which host_frame_state_reset below keeps.
extern "C" void host_frame_reset(void) {
    psx_video_timing_set_frame_count(0);
    host_frame_report_reset();
    runtime_perf_reset();
    s_render_thread_tried = 0;
    frame_pacing_set_frame_interpolation_fps(0);
    s = {};
    video_display_widescreen_reset();
    s_settings = kFreshSettings;
    g_p1_claim_latched = 0;
    // The stick module holds its own copy of the claims, so clearing the latch alone would leave
    // the old mask in force there.
    psx_stick_set_p1_claimed(0);
    g_mouse_captured = 0;
}

namespace {

// Lists every field of HostFrameState by name, since the bytes of a std::string say nothing
// reliable about its text.
void psx_contents(std::string& out, const HostFrameState& f) {
    psx_contents_of(out, f.fps_telemetry_enabled, f.fps_last_time, f.fps_last_frame, f.fps_base_title, f.exit_fn,
                    f.pacing_on, f.interp_suspended, f.runtime_menu_chord_was, f.ss_toggle_was, f.rewind_toggle_was,
                    f.fft_was_down, f.primary_was_down);
}

}  // namespace

// What the frames learnt and latched; the exit hook and the pacing switch are start-up's.
void host_frame_state_reset(void) {
    // Both are saved first because the assignment below puts every field back to its default.
    void (*exit_fn)(int) = s.exit_fn;
    const int pacing_on = s.pacing_on;
    s = HostFrameState{};
    s.exit_fn = exit_fn;
    s.pacing_on = pacing_on;
    psx_record_reset(s_epilogue);
    s_render_thread_tried = 0;
    // The next frame's host_frame_hotkey_claims passes on the new mask.
    g_p1_claim_latched = 0;
    // The wish to capture counts as something latched during play, so it is cleared here while the
    // other fields of s_settings stay.
    s_settings.mouse_capture_wanted = g_mouse_captured = 0;
}

const PsxStateRecord* host_frame_state_records(size_t* count) {
    // s_settings is recorded field by field because its parts differ in kind: mouse_capture_wanted
    // is scratch, while the rest are settings.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("host_frame", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_frame.epilogue", s_epilogue, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_frame.render_thread_tried", s_render_thread_tried, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_frame.low_latency_input", s_settings.low_latency_input, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_frame.direct_shortcut", s_settings.direct_shortcut_allowed, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_frame.hotkey_rewind", s_settings.pad_hotkeys[0], PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_frame.hotkey_save_state_menu", s_settings.pad_hotkeys[1], PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_frame.hotkey_fast_forward", s_settings.pad_hotkeys[2], PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_frame.hotkey_fast_forward_toggle", s_settings.pad_hotkeys[3], PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_frame.p1_claim_latched", g_p1_claim_latched, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_frame.mouse_capture_wanted", s_settings.mouse_capture_wanted, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_frame.mouse_captured", g_mouse_captured, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
