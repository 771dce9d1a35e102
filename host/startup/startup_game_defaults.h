// The game configuration's [video], [audio] and [controller] defaults at start-up: copied into
// the session variables that the window, the renderers and the host frame read later; the
// player's settings, the launcher and the environment may still override them. Main thread,
// while game.toml is applied.
#pragma once
#include "config/runtime_config.h"
#include "host/startup/startup_session.h"

#include <string>

// The session values these defaults fill that the window, the look and the launcher read live
// with their readers: the video settings record (video_settings.h), the title's resolution
// (video_title_resolution) and shortcut rules (launcher_title_shortcuts).
#include "host/launcher/launcher_exchange.h"
#include "host/video/display_look.h"
#include "host/video/dynamic_resolution_host.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"

void startup_apply_video_defaults(const AmbertideV4::RuntimeConfig& rt);
// Input latency, render and present threads, frame generation and interpolation, vsync and the
// movie-skip tables.
void startup_apply_present_defaults(const AmbertideV4::RuntimeConfig& rt);
// Look values, the movie skip, JogCon force feedback, the Select shortcuts, the direct shortcut
// and the controller defaults, in that order.
void startup_apply_controller_defaults(const AmbertideV4::RuntimeConfig& rt, StartupSession& s);
// The direct shortcut rule alone: the action named by `action` ("rewind", "save_state_menu",
// "fast_forward", "fast_forward_toggle") gets the single-button code of the gamepad button
// named by `button`; an unknown name or button is reported and changes nothing.
bool startup_apply_direct_shortcut(const std::string& action, const std::string& button);
