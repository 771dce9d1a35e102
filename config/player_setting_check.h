// The value check of the generic player settings (kExtraPlayerSettings): the settings.toml
// reader and writer use it, and the settings pages of the in-game menu and the launcher ask it
// before they store what the player typed.
#pragma once
#include "config/user_settings.h"

#include <string>

namespace AmbertideV4 {

// Whether `text` is an acceptable value for `spec`.
bool player_setting_valid(const PlayerSettingSpec& spec, const std::string& text);

}  // namespace AmbertideV4
