// Least form of the user-settings module: only the pad-mode name reader exists yet.
#include "config/leastform_config_user_settings.h"

#include "config/config_read.h"

#include <stdexcept>

namespace AmbertideV4 {

int pad_mode_from_string(const std::string& text, int fallback) {
    const std::string t = cfg::lower(text);
    if (t == "analog") return 1;
    if (t == "digital") return 2;
    if (t == "hybrid") {
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
            "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
    }
    return fallback;
}

}  // namespace AmbertideV4
