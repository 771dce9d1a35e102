// Least form of the user-settings module's pad-mode name reader, which the game.toml
// [controller] table shares with settings.toml.
#pragma once
#include <string>

namespace AmbertideV4 {

// "analog" 1, "digital" 2 (any case); "hybrid" throws; anything else gives `fallback`.
int pad_mode_from_string(const std::string& text, int fallback);

}  // namespace AmbertideV4
