// Value check of the generic player settings (see the header): the form of each type, its
// range, the choice list and the resolution presets.
#include "config/player_setting_check.h"

#include "config/runtime_config.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace AmbertideV4 {

// The spec's type number picks the rule: 0 a boolean word, 1 a whole number, 2 any finite number,
// 3 free text, 4 one entry of a comma-separated list, 5 a resolution preset. Unknown types are
// refused.
bool player_setting_valid(const PlayerSettingSpec& spec, const std::string& text) {
    // This applies to every type, so even free text stays on one line and below 256 bytes.
    if (text.size() >= 256 || text.find_first_of("\r\n") != std::string::npos) return false;
    switch (spec.type) {
    case 0:
        return text == "true" || text == "false";
    case 1:
    case 2: {
        if (text.empty()) return false;
        // strtod sets errno on a range error but never clears it, so an old value would reject
        // good input.
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The end check refuses "12abc"; isfinite refuses "inf" and "nan", which strtod accepts.
        if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
        if (v < spec.min || v > spec.max) return false;
        // "3.0" passes as a whole number, "3.5" does not.
        if (spec.type == 1 && v != std::floor(v)) return false;
        const std::string key = spec.key;
        // For these two keys, 0 or at least 240.
        if ((key == "match_display_max_lines" || key == "supersample_disable_at_lines") && v != 0 && v < 240)
            return false;
        return true;
    }
    case 3:
        return true;
    case 4: {
        const std::string choices = spec.choices ? spec.choices : "";
        size_t start = 0;
        while (start <= choices.size()) {
            const size_t comma = choices.find(',', start);
            const size_t end = comma == std::string::npos ? choices.size() : comma;
            if (choices.compare(start, end - start, text) == 0 && end - start == text.size()) return true;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        return false;
    }
    case 5: {
        // What game.toml's reader takes, but the automatic preset (-2).
        int32_t v = 0;
        // c_str() would hide whatever follows an embedded zero byte.
        return text.find('\0') == std::string::npos && psx_ir_parse(text.c_str(), &v) && v != -2;
    }
    default:
        return false;
    }
}

}  // namespace AmbertideV4
