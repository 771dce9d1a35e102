// Opens the launcher window for the process entry: the game description and the settings record
// are filled from the session (settings.toml, the disc set), and what the player changed on the
// Settings page goes back into settings.toml and into the session that starts next.
#pragma once
#include <string>

#include "config/user_settings.h"
#include "launcher/launcher_records.h"

struct StartupSession;

// The launcher's result (0 play, 1 quit, 2 no window, 3 relaunch, 4 hand-over); on 0 and 3
// `chosen` holds the picked disc.
int startup_run_launcher_window(StartupSession& s, std::string* chosen);

// The settings-record values the launcher's Settings page shows, from the player's settings and
// the renderer the session would use.
void startup_launcher_settings_fill(const AmbertideV4::UserSettings& u, int renderer, VantorLauncherCSettings* out);
// Copies every value the player changed (`after` against `before`) into `u`; true when any did.
bool startup_launcher_settings_take(const VantorLauncherCSettings& before, const VantorLauncherCSettings& after,
                                    AmbertideV4::UserSettings* u);
