// Least form of the in-game menu and launcher host-callback service's value check for generic
// player settings; the settings.toml reader and writer share it with the settings pages.
#pragma once
#include "config/user_settings.h"

#include <string>

namespace AmbertideV4 {

// Whether `text` is an acceptable value for `spec`.
bool player_setting_valid(const PlayerSettingSpec& spec, const std::string& text);

}  // namespace AmbertideV4
