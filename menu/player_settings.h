// The 36 player settings of settings.toml that the launcher's pages and the in-game menu show as
// options of the pseudo mod package "psx.runtime.settings": the list, the text form of values,
// typed access to a UserSettings record, the values the player sees, the merge of values saved
// during this run, and the wrapper that appends the two features to the mod system's table, with
// the internal resolution and rewind as built-in packages beside them.
// Main thread (the launcher's or the frame loop's); no lock of its own.
#pragma once
#include <functional>
#include <map>
#include <string>

#include "config/user_settings.h"
#include "launcher/model/launcher_mod_provider.h"

namespace AmbertideV4 {

constexpr const char* kPlayerSettingsPackage = "psx.runtime.settings";
// Built-in packages of their own, saved to settings.toml too: [video] internal_resolution and [rewind].
constexpr const char* kResolutionSettingsPackage = "psx.enhancement.internal-resolution";
constexpr const char* kRewindSettingsPackage = "psx.feature.rewind";
constexpr size_t kExistingPlayerSettingCount = 7;
// Settings with typed members of UserSettings; kExtraPlayerSettings holds the 29 text-only ones.
extern const PlayerSettingSpec kExistingPlayerSettings[kExistingPlayerSettingCount];
constexpr size_t kPlayerSettingCount = kExistingPlayerSettingCount + kExtraPlayerSettingCount;

// Every row, existing ones first, in table order.
void each_player_setting(const std::function<void(const PlayerSettingSpec&)>& visit);
const PlayerSettingSpec* player_setting_named(const std::string& id);

// 17 significant digits, general notation; ints in decimal.
std::string player_setting_text(double v);
std::string player_setting_text(float v);
std::string player_setting_text(int v);

// One value of `s` in text form; get is false when the record holds none.
bool player_setting_typed_get(const UserSettings& s, const std::string& id, std::string* text);
void player_setting_typed_set(UserSettings& s, const std::string& id, const std::string& text);

// Start-up: the settings file and the start values; the saved values overlay them.
void player_settings_configure(const std::filesystem::path& path, const std::map<std::string, std::string>& baseline);
// Re-reads the file into `settings` so values saved during this run win. A file that no longer
// reads leaves `settings` as it was: a broken file must not wipe what start-up already holds.
void player_settings_merge(UserSettings& settings);
// Whether the package is one of the settings packages above (the menu lists them as preferences).
bool player_settings_builtin_package(const char* package);
// Tries a chosen internal resolution on the running game; 1 when it took effect at once. Without
// one (the launcher) a choice applies at the next start.
void player_settings_set_live_resolution(int (*apply)(int32_t code));
// Whether the last change the table accepted took effect at once (else at the next start).
bool player_settings_applied_now();
// "Restore Defaults": the internal resolution and the rewind settings leave settings.toml, so
// the game's and the product's own values serve again; every other key stays.
void player_settings_restore_defaults();
// What the player sees per identifier.
const std::map<std::string, std::string>& player_setting_values();

// The table to hand the launcher or the menu. With a complete mod table: a copy of it with the
// two features appended, then the built-in packages it does not hold itself. With none: a table
// of those alone. A table missing a slot
// the wrapper forwards to is handed back unchanged (the player settings then do not show).
const VantorLauncherCModProvider* player_settings_provider(const VantorLauncherCModProvider* mods);

}  // namespace AmbertideV4
