// The settings text a replay carries ("key=value" lines). It comes from a file, so every value is
// checked against the range the host can actually apply before anything is switched.
#pragma once
#include <string>

namespace psx {

// Hands each "key=value" line to `each(key, value)` in order until it returns false; a line
// without '=' is passed over, so the checker and the applier read the same lines.
template <class Each>
void replay_settings_each(const std::string& text, Each&& each) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (!each(line.substr(0, eq), line.substr(eq + 1))) return;
    }
}

// Empty when every line is acceptable, else a reason such as "cd_speed=0 is outside 1..64".
// Keys this build does not know are not faults here: applying them reports a settings mismatch.
std::string replay_settings_check(const std::string& text);

}  // namespace psx
