// The player settings against the running host: their start values taken from the host's
// option variables, and the settings.toml values of the text-only settings applied to them.
// Start-up only, main thread.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "config/user_settings.h"

struct StartupSession;

// The two values the settings give start-up itself rather than a host variable, and whether the
// game allows the fallback Select shortcuts (game.toml): the player setting cannot turn them on
// otherwise.
struct PlayerStartupSettings {
    bool keep_intro = false;
    int audio_buffer_ms = 180;
    int title_select_allowed = 1;
};
const PlayerStartupSettings& startup_player_startup_settings();
// Start-up's steps set them (tests too): the audio buffer the sink is sized for, the allowance.
void startup_player_startup_settings_set_audio_buffer_ms(int ms);
void startup_player_startup_settings_set_title_select_allowed(int allowed);
const struct PsxStateRecord* player_settings_host_state_records(size_t* count);

std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int buffer_ms, const std::filesystem::path& memcard_dir,
                                                            double fov_scale);
// Applies the 29 text-only settings of `s`; an absent or invalid value leaves the host's value.
void apply_extra_player_settings(const AmbertideV4::UserSettings& s, bool* keep_intro_out, int* buffer_ms_out);

// Start-up's two steps: before the launcher (apply, then baseline and configure), and after it
// (merge what the launcher saved, apply again).
void startup_player_settings(StartupSession& s);
void startup_player_settings_after_launcher(StartupSession& s);
