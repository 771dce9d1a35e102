// Session copies of the player's choices (see the header).
#include "host/startup/startup_session_values.h"

#include "host/frame/fast_forward.h"
#include "host/video/frame_pacing.h"
#include "host/frame/host_overlay.h"
#include "host/input/input_ini.h"
#include "host/launcher/launcher_exchange.h"
#include "host/input/pad_rumble.h"
#include "host/input/pad_sampling.h"
#include "host/input/player_devices.h"
#include "host/startup/startup_game_defaults.h"
#include "host/startup/startup_session.h"
#include "host/startup/startup_state.h"
#include "host/video/video_startup.h"
#include "sio/sio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Moves the player's choices between the saved settings, the live host modules and the session,
// with SessionPlayerValues as the common form. At settling, the current values are read, the saved
// settings are laid over them and the result is written back, so a choice that was never saved
// keeps its current value. The controller is a separate, later step: it is worked out from the
// session, the game's locks and a mode override, then handed to the input layer. That step reads
// the session fields which settling fills, so settling has to come first for saved choices to
// count.
bool startup_session_hotkey_defaults(int32_t out[4]) {
    const HostShortcutDefaults d =
        launcher_shortcut_defaults(launcher_title_shortcuts().select_shortcuts != 0, launcher_title_shortcuts().direct_shortcut, input_player_switches().title_direct_button);
    for (int i = 0; i < 4; ++i) out[i] = d.pad[i];
    return d.handed_over;
}

// Gathers from two places: display, pacing, hotkey and mouse values come from the live host
// modules, controller devices, modes and deadzones from the session. Nothing is changed, so the
// result can serve as the base that saved settings are laid over.
SessionPlayerValues startup_session_values_read(const StartupSession& s) {
    SessionPlayerValues v;
    v.fullscreen = video_settings().fullscreen;
    v.window_width = video_settings().win_w;
    v.aspect_num = video_settings().aspect_num;
    v.aspect_den = video_settings().aspect_den;
    v.vsync = video_settings().vsync;
    v.low_latency_input = host_frame_settings()->low_latency_input != 0;
    v.render_thread = video_settings().render_thread != 0;
    v.present_thread = video_settings().present_thread != 0;
    v.frame_generation = video_settings().frame_generation != 0;
    v.frame_interpolation = frame_pacing().frame_interpolation != 0;
    v.frame_interpolation_fps = frame_pacing().frame_interpolation_fps;
    for (int i = 0; i < 4; ++i) v.hotkey_pads[i] = host_frame_settings()->pad_hotkeys[i];
    v.fast_forward_speed = frame_pacing().fast_forward_preference;
    v.fast_forward_toggle = frame_pacing().fast_forward_toggle_mode != 0;
    // The host never runs with the saved flag (a mod owns it), so the saved one is what shows.
    v.auto_skip_fmv = s.settings.has_auto_skip_fmv ? s.settings.auto_skip_fmv : host_frame_fmv_skip_settings().auto_skip != 0;
    v.p1_deadzone = s.p1_deadzone;
    v.deadzone = s.deadzone;
    v.controller_device = s.controller_device;
    v.controller_mode = s.controller_mode;
    v.controller2_device = s.controller2_device;
    v.controller2_mode = s.controller2_mode;
    v.p2_deadzone = s.p2_deadzone;
    v.mouse_sensitivity = input_pad_sampling_shared().mouse_sensitivity;
    v.mouse_capture = host_frame_settings()->mouse_capture_wanted != 0;
    return v;
}

// Each has_ flag guards its own value: an unset one leaves what v already holds, so v must be
// filled before the call. Only v is written; the host sees nothing until
// startup_session_values_apply.
void startup_session_values_from_settings(const AmbertideV4::UserSettings& u, SessionPlayerValues* v) {
    if (u.has_window_width) v->window_width = u.window_width;
    if (u.has_fullscreen) v->fullscreen = u.fullscreen;
    // One flag covers both halves of the ratio, so a saved width is never paired with an older
    // height.
    if (u.has_aspect_ratio) v->aspect_num = u.aspect_num, v->aspect_den = u.aspect_den;
    int32_t fallback[4];
    // Only the codes are wanted here; the returned handed_over flag is not needed.
    startup_session_hotkey_defaults(fallback);
    // The order rewind, save-state menu, fast forward, fast-forward toggle must be the same in
    // has_pad, pad, fallback and hotkey_pads, because one index runs through all four.
    const bool has_pad[4] = {u.has_rewind_pad, u.has_save_state_menu_pad, u.has_fast_forward_pad,
                             u.has_fast_forward_toggle_pad};
    const int32_t pad[4] = {u.rewind_pad, u.save_state_menu_pad, u.fast_forward_pad, u.fast_forward_toggle_pad};
    for (int i = 0; i < 4; ++i)
        if (has_pad[i]) v->hotkey_pads[i] = launcher_pad_hotkey_code(pad[i], fallback[i]);
    // A saved NaN or infinity is skipped, and the speed already in v stays.
    if (u.has_fast_forward_speed && std::isfinite(u.fast_forward_speed))
        v->fast_forward_speed = psx_fast_forward_preference(u.fast_forward_speed);
    if (u.has_fast_forward_mode) v->fast_forward_toggle = u.fast_forward_mode;
    if (u.has_auto_skip_fmv) v->auto_skip_fmv = u.auto_skip_fmv;
    // Index 0 of the player arrays is port 1 and index 1 is port 2.
    if (u.has_player_deadzone[0]) v->p1_deadzone = u.player_deadzone[0];
    if (u.has_deadzone) v->deadzone = u.deadzone;
    if (u.has_player_device[0]) v->controller_device = u.player_device[0];
    if (u.has_player_pad_mode[0]) v->controller_mode = u.player_pad_mode[0];
    if (u.has_player_device[1]) v->controller2_device = u.player_device[1];
    if (u.has_player_pad_mode[1]) v->controller2_mode = u.player_pad_mode[1];
    if (u.has_player_deadzone[1]) v->p2_deadzone = u.player_deadzone[1];
    if (u.has_low_latency_input) v->low_latency_input = u.low_latency_input;
    if (u.has_render_thread) v->render_thread = u.render_thread;
    if (u.has_present_thread) v->present_thread = u.present_thread;
    if (u.has_frame_generation) v->frame_generation = u.frame_generation;
    if (u.has_vsync) v->vsync = u.vsync;
    if (u.has_frame_interpolation) v->frame_interpolation = u.frame_interpolation;
    if (u.has_frame_interpolation_fps) v->frame_interpolation_fps = u.frame_interpolation_fps;
    if (u.has_mouse_sensitivity) v->mouse_sensitivity = u.mouse_sensitivity;
    if (u.has_mouse_capture) v->mouse_capture = u.mouse_capture;
}

// Writes back everything startup_session_values_read gathered except auto_skip_fmv, which
// startup_session_settings_settle deals with on its own.
void startup_session_values_apply(const SessionPlayerValues& v, StartupSession& s) {
    video_set_fullscreen(v.fullscreen);
    video_set_win_w(v.window_width);
    video_set_aspect_num(v.aspect_num);
    video_set_aspect_den(v.aspect_den);
    video_set_vsync(v.vsync);
    host_frame_set_low_latency_input(v.low_latency_input ? 1 : 0);
    video_set_render_thread(v.render_thread ? 1 : 0);
    video_set_present_thread(v.present_thread ? 1 : 0);
    video_set_frame_generation(v.frame_generation ? 1 : 0);
    frame_pacing_set_frame_interpolation(v.frame_interpolation ? 1 : 0);
    frame_pacing_set_frame_interpolation_fps(v.frame_interpolation_fps);
    for (int i = 0; i < 4; ++i) host_frame_set_pad_hotkey(i, v.hotkey_pads[i]);
    frame_pacing_set_fast_forward_preference(v.fast_forward_speed);
    frame_pacing_set_fast_forward_toggle_mode(v.fast_forward_toggle ? 1 : 0);
    s.p1_deadzone = v.p1_deadzone;
    s.deadzone = v.deadzone;
    // The two locks work separately: with only the device locked, the session keeps its device but
    // still takes the mode from v. Port 2 has no lock.
    if (!s.controller_device_locked) s.controller_device = v.controller_device;
    if (!s.controller_mode_locked) s.controller_mode = v.controller_mode;
    s.controller2_device = v.controller2_device;
    s.controller2_mode = v.controller2_mode;
    s.p2_deadzone = v.p2_deadzone;
    input_pad_sampling_set_mouse_sensitivity(v.mouse_sensitivity);
    host_frame_set_mouse_capture_wanted(v.mouse_capture ? 1 : 0);
}

// Read, overlay and apply must run in this order. The steps after them look at the session and
// host values as they stand once applied.
void startup_session_settings_settle(StartupSession& s) {
    const AmbertideV4::UserSettings& u = s.settings;
    SessionPlayerValues v = startup_session_values_read(s);
    startup_session_values_from_settings(u, &v);
    startup_session_values_apply(v, s);
    if (u.has_jogcon_force_feedback) psx_jogcon_ffb_set_player_enabled(u.jogcon_force_feedback);
    if (u.has_multitap_analog) sio_set_multitap_analog(u.multitap_analog ? 1 : 0);
    // Mode 2 is digital. The mode is tested after the apply, which leaves a locked mode alone, so
    // a session locked to 2 forces digital pads whatever was saved, while an unlocked 2 does not.
    input_player_set_force_digital_pads(s.controller_mode_locked && s.controller_mode == 2);
    // Must follow the saved multitap choice above; the other way round, that choice could switch
    // analog back on while digital pads are forced.
    if (input_player_switches().force_digital_pads) sio_set_multitap_analog(0);
    if (host_frame_fmv_skip_settings().auto_skip || (u.has_auto_skip_fmv && u.auto_skip_fmv)) {
        std::printf("ambertide: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        // Clears only the host's flag. The saved value in s.settings stays, and
        // startup_session_values_read goes on returning it.
        host_frame_fmv_skip_set_auto(0);
    }
    if (frame_pacing().turbo_loads_enabled) {
        std::printf("ambertide: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        frame_pacing_set_turbo_loads_enabled(0);
    }
}

bool startup_session_controller_route_input(const StartupSession& s) {
    // Being set is enough: the value of the variable is not looked at here.
    for (const char* name : {"PSX_INPUT_ROUTE_FILE", "PSX_INPUT_ROUTE_RECORD", "PSX_REPLAY_FILE"})
        if (std::getenv(name)) return true;
    return !s.cli.replay_path.empty();
}

namespace {
// Caps only the upper end, for example 40000 becomes 32767. Negative values mean unset and are
// sorted out by the callers first.
int stick_units(int v) { return v > 32767 ? 32767 : v; }
}  // namespace

// Works out what both ports should use without changing any state;
// startup_session_controller_apply does the handing over.
SessionController startup_session_controller(const StartupSession& s) {
    const AmbertideV4::RuntimeConfig* rt = s.game ? &s.game->runtime : nullptr;
    SessionController c;
    // The game's device wins only if it both locks the device and names one; a lock without a
    // device falls back to the session's.
    c.device = rt && rt->lock_device && rt->has_p1_device ? rt->p1_device : s.controller_device;
    // The first match decides: an external override of 0 or more, then the game's locked mode,
    // then the session's. An override therefore beats even a game lock.
    if (input_pad_external_mode_override() >= 0) c.mode = input_pad_external_mode_override();
    else if (rt && rt->lock_mode && rt->has_pad_modes) c.mode = rt->p1_mode;
    else c.mode = s.controller_mode;
    // Unset, the general deadzone is 3277 of 32767, about a tenth of the stick range. With
    // deadzone 8000, p1_deadzone 3277 and p2_deadzone -1, port 1 gets 3277 and port 2 gets 8000.
    const int general = s.deadzone < 0 ? 3277 : stick_units(s.deadzone);
    c.deadzone = s.p1_deadzone < 0 ? general : stick_units(s.p1_deadzone);
    // Needs c.device already settled, since the port 2 choice depends on what port 1 really uses.
    // Without a game, one player is assumed.
    c.device2 = input_port2_device_served(s.game ? s.game->players : 1, c.device.c_str(), s.controller2_device.c_str());
    // Anything outside 1 to 3 becomes 1, analog.
    c.mode2 = s.controller2_mode >= 1 && s.controller2_mode <= 3 ? s.controller2_mode : 1;
    c.deadzone2 = s.p2_deadzone < 0 ? general : stick_units(s.p2_deadzone);
    return c;
}

void startup_session_controller_apply(const StartupSession& s) {
    // Held in a local for the whole function, so the c_str() pointers passed below stay valid
    // during the calls.
    const SessionController c = startup_session_controller(s);
    input_player_set_device(c.device.c_str(), c.mode);
    input_player_set_deadzone(c.deadzone);
    input_set_deadzone(c.deadzone);
    input_player_set_controller_mode_locked(s.controller_mode_locked);
    // Netplay carries port 1 alone.
    input_port2_set_device(s.net.enabled ? "none" : c.device2.c_str(), c.mode2, c.deadzone2);
    if (s.net.enabled) {
        // Both peers must start from the same port, whatever each one's pad would present.
        input_player_set_controller_route(false);
        input_open_player_device();
        // Runs after the device is opened, so that opening it cannot alter the pads once they are
        // in their common state. The return then skips the route test and device refresh of a
        // local session.
        sio_netplay_canonicalize_session_pads();
        return;
    }
    input_player_set_controller_route(startup_session_controller_route_input(s));
    refresh_player_devices();
}
