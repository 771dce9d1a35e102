// The session's own copies of the player's display, pacing, hotkey and speed choices: read from
// the host's variables, overlaid with what settings.toml gives, and written back. settings.toml
// fills them at start-up and the launcher edits them; both go through here so neither can miss
// a value the other handles. Main thread, before the session starts.
#pragma once
#include <cstdint>
#include <string>

#include "config/user_settings.h"

struct StartupSession;

struct SessionPlayerValues {
    int fullscreen = 0;    // 0 windowed, 1 borderless, 2 exclusive
    int window_width = 0;  // 0: the game's own size
    int aspect_num = 4, aspect_den = 3;
    int vsync = 1;  // 1 on, 0 off, -1 adaptive, 2 variable refresh
    bool low_latency_input = true;
    bool render_thread = false, present_thread = false, frame_generation = false;
    bool frame_interpolation = false;
    int frame_interpolation_fps = 0;
    int32_t hotkey_pads[4] = {};  // rewind, save-state menu, fast-forward, fast-forward toggle
    double fast_forward_speed = 4.0;
    bool fast_forward_toggle = false;
    bool auto_skip_fmv = false;                  // mod-owned in the session: shown and saved, never applied
    int p1_deadzone = 3277, deadzone = -1;       // 1/32767 of the stick range; -1: the general one unset
    std::string controller_device = "keyboard";  // player 1's device text
    int controller_mode = 1;                     // 1 analog, 2 digital, 3 neGcon
    std::string controller2_device = "none";     // port 2's device text
    int controller2_mode = 1, p2_deadzone = -1;  // -1: the general deadzone
    double mouse_sensitivity = 1.0;              // PS1 mouse motion scale
    bool mouse_capture = false;                  // the PS1 mouse captured when it is the device
};

// What the host runs with now.
SessionPlayerValues startup_session_values_read(const StartupSession& s);
// Every value settings.toml gives replaces the one in `v`; pad hotkey codes pass the stored-code
// rule against the title's defaults, the fast-forward factor the session's clamp.
void startup_session_values_from_settings(const AmbertideV4::UserSettings& u, SessionPlayerValues* v);
// Writes `v` into the host's variables and the session record (the skip-FMV flag excepted).
void startup_session_values_apply(const SessionPlayerValues& v, StartupSession& s);
// The settings.toml step on the session: its values over the host's (above); its JogCon
// force-feedback switch; its multitap-analog switch, unless the game locks player 1 to digital
// (input_player_switches().force_digital_pads), which turns it off; the legacy skip-FMV and load-acceleration switches dropped, with a line, as mods own them.
void startup_session_settings_settle(StartupSession& s);
// The default of each pad hotkey action: the title's direct shortcut, else its Select shortcuts.
// True when the launcher is given them, and so shows them in place of an unbound (0) hotkey.
bool startup_session_hotkey_defaults(int32_t out[4]);

// Player 1 as the session runs it. The mode: a mod's forced one, else the game's when game.toml
// locks it, else the player's; the device: the game's when it locks the device. The deadzone, in
// 1/32767 of the stick range, is player 1's and the general one alike: an unset general one is
// 3277, an unset player one takes the general one.
// Port 2 (device2 as input_port2_device_served gives it) keeps its own mode; its deadzone is
// its own when set, else the general one.
struct SessionController {
    std::string device;
    int mode = 1;
    int deadzone = 3277;
    std::string device2 = "none";
    int mode2 = 1;
    int deadzone2 = 3277;
};
SessionController startup_session_controller(const StartupSession& s);
// Controller input comes from a recorded input route or replay (a route or replay switch in the
// environment, or --replay): the pad is then never in its live mode.
bool startup_session_controller_route_input(const StartupSession& s);
// Puts it into player 1's live record and the general deadzone, hands the game's mode lock to
// the live-mode rule, and has port 1 present the result; with netplay configured the gamepad is
// opened but the port takes its fixed netplay form instead. Once, at device set-up: after the
// mods are active (they may force the mode) and the port is reset.
void startup_session_controller_apply(const StartupSession& s);
