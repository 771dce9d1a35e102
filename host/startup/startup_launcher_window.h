// Opens the launcher window for the process entry: the game description and the settings record
// are filled from the session (settings.toml, the disc set, the host's current values), and what
// the player changed on the Settings page goes back into settings.toml and into the session that
// starts next.
#pragma once
#include <stddef.h>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "config/user_settings.h"
#include "host/startup/startup_session_values.h"
#include "launcher/model/launcher_records.h"

struct StartupSession;

// The launcher's result (0 play, 1 quit, 2 no window, 3 relaunch, 4 hand-over); on 0 and 3
// `chosen` holds the picked disc.
int startup_run_launcher_window(StartupSession& s, std::string* chosen);
// The soft exit (its signal) the launcher's frames took, which closed the window; 0 when none.
int startup_launcher_signal(void);

// The preparation actions the install can carry out: the disc-dump conversion when the product
// ships its script, the BIOS-module build when this build can make BIOS modules and the setup
// back end put no action of its own.
void startup_launcher_offer_preparation(VantorLauncherCGameInfo* game, const std::filesystem::path& exe_dir);

// The session as the launcher shows it: the values settings.toml shares with the host, and the
// ones it does not keep.
struct LauncherSessionView {
    SessionPlayerValues values;
    int renderer = 1;
    int volume = 100;
    bool record_replay = false;
    bool multitap_analog = false;  // DualShock sticks on multitap taps
    std::string card_paths[2];  // the memory-card files the session would open
    bool bios_offered = false;  // the launcher shows and picks a BIOS image
    std::string bios;           // the BIOS it shows first: the session's choice, else bios.cfg
    std::string disc;           // the disc it shows first: an existing --disc, else the default
    std::vector<AmbertideV4::RuntimeConfig::LanguageOption> languages;  // the game's, in its order
    std::string language;  // the code of the configured language: settings.toml's, else the game's
};

// The game's languages as the launcher lists them (a language without a label shows its code);
// `labels` keeps the texts' pointers for as long as `game` is used.
void startup_launcher_offer_languages(const LauncherSessionView& view, std::vector<const char*>* labels,
                                      VantorLauncherCGameInfo* game);

// The settings-record values the launcher's Settings page shows, from the player's settings
// and the session.
void startup_launcher_settings_fill(const AmbertideV4::UserSettings& u, const LauncherSessionView& view,
                                    VantorLauncherCSettings* out);
// The region the launcher shows under the title: game.toml's, else the one the game's serial names.
std::string startup_launcher_region(const StartupSession& s);
// Before the first BIOS choice (no BIOS named and no bios.cfg yet), a retail image found near the
// executable becomes the launcher's BIOS and is remembered in bios.cfg.
void startup_launcher_adopt_bios(const StartupSession& s);
// The view of `s` the launcher starts from (`renderer_count`: the renderers it offers).
LauncherSessionView startup_launcher_view(const StartupSession& s, int renderer_count);
// Handles the record the launcher gave back with `result`: for play (0) and quit (1) the volume
// and the record-replay choice are taken, and what changed is saved to settings.toml (never
// over an unreadable one); play also hands it to the session, and a language the player changed
// to the text translation. A changed multitap-analog choice
// applies at once and is written to the game's game.toml, unless pads are forced to digital.
// Other results take nothing. For play, `chosen_disc` (the disc picked, empty for none) and the
// BIOS the record names become the session's, are remembered in disc.cfg and bios.cfg beside
// the executable and in settings.toml, so the next start shows them first.
void startup_launcher_settings_back(StartupSession& s, int result, const VantorLauncherCSettings& before,
                                    const VantorLauncherCSettings& after, LauncherSessionView view,
                                    const std::string& chosen_disc = std::string());
// What a play result remembered: the disc (normalised) and the BIOS (canonical), empty for none.
struct LauncherPicks {
    std::string disc, bios;
};
// Writes disc.cfg (when a disc was picked) and bios.cfg (when the launcher offers a BIOS) and
// puts a pick that differs from settings.toml's into `u`, setting `changed`.
LauncherPicks startup_launcher_remember_picks(const VantorLauncherCSettings& after, const LauncherSessionView& view,
                                              const std::string& chosen_disc, AmbertideV4::UserSettings* u,
                                              bool* changed);
// Copies every value the player changed (`after` against `before`) into `u` and `view`; true
// when any settings.toml value did (the volume and the record-replay choice are not kept there).
bool startup_launcher_settings_take(const VantorLauncherCSettings& before, const VantorLauncherCSettings& after,
                                    AmbertideV4::UserSettings* u, LauncherSessionView* view);

const struct PsxStateRecord* startup_launcher_window_state_records(size_t* count);
