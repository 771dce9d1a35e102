// Opens the launcher window for the process entry: the game description and the settings record
// are filled from the session (settings.toml, the disc set, the host's current values), and what
// the player changed on the Settings page goes back into settings.toml and into the session that
// starts next.
#pragma once
#include <string>

#include "config/user_settings.h"
#include "host/startup_session_values.h"
#include "launcher/launcher_records.h"

struct StartupSession;

// The launcher's result (0 play, 1 quit, 2 no window, 3 relaunch, 4 hand-over); on 0 and 3
// `chosen` holds the picked disc. Play and quit save what changed; only play hands it on to
// the session (the volume and the record-replay choice are taken at once either way).
int startup_run_launcher_window(StartupSession& s, std::string* chosen);

// The session as the launcher shows it: the values settings.toml shares with the host, and the
// ones it does not keep.
struct LauncherSessionView {
    SessionPlayerValues values;
    int renderer = 1;
    int volume = 100;
    bool record_replay = false;
};

// The settings-record values the launcher's Settings page shows, from the player's settings
// and the session.
void startup_launcher_settings_fill(const AmbertideV4::UserSettings& u, const LauncherSessionView& view,
                                    VantorLauncherCSettings* out);
// Copies every value the player changed (`after` against `before`) into `u` and `view`; true
// when any settings.toml value did (the volume and the record-replay choice are not kept there).
bool startup_launcher_settings_take(const VantorLauncherCSettings& before, const VantorLauncherCSettings& after,
                                    AmbertideV4::UserSettings* u, LauncherSessionView* view);
