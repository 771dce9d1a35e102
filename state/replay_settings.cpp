// Range checks for a replay's settings text (see the header).
#include "state/replay_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace psx {
namespace {

struct Range {
    const char* key;
    long lo, hi;
};
// A disc-speed divisor of 0 would divide by zero in the drive; a wall multiplier is a frame-pacing
// divisor, so it is bounded to what still paces at all.
constexpr Range kNumeric[] = {
    {"cd_speed", 1, 64},        {"cd_game_speed", 1, 64},     {"cd_instant_rate", 0, 4096},
    {"turbo_loads", 0, 1},      {"turbo_load_wall", 0, 16},   {"p1_connected", 0, 1},
    {"p1_config_capable", 0, 1}, {"p1_analog", 0, 1},         {"p2_connected", 0, 1},
    {"p2_config_capable", 0, 1}, {"p2_analog", 0, 1},         {"auto_skip_fmv", 0, 1},
    {"idle_skip", 0, 1},
};

}  // namespace

std::string replay_settings_check(const std::string& text) {
    if (text.size() > 4096) return "the settings text is longer than 4096 bytes";
    std::string why;
    replay_settings_each(text, [&](const std::string& key, const std::string& value) {
        for (const Range& r : kNumeric) {
            if (key != r.key) continue;
            char* stop = nullptr;
            errno = 0;
            const long v = std::strtol(value.c_str(), &stop, 10);
            if (value.empty() || *stop != '\0' || errno == ERANGE || v < r.lo || v > r.hi) {
                why = key + "=" + value.substr(0, 24) + " is outside " + std::to_string(r.lo) + ".." +
                      std::to_string(r.hi);
                return false;
            }
        }
        if ((key == "mods" && value.size() > 200) ||
            ((key == "game_entry_low_ram" || key == "low_ram_stores") && value.size() > 16)) {
            why = key + " is too long";
            return false;
        }
        return true;
    });
    return why;
}

}  // namespace psx
