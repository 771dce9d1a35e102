// The settings text a replay carries ("key=value" lines). It comes from a file, so every value is
// checked against the range the host can actually apply before anything is switched.
#pragma once
#include <string>

namespace psx {

// Empty when every line is acceptable, else a reason such as "cd_speed=0 is outside 1..64".
// Keys this build does not know are not faults here: applying them reports a settings mismatch.
std::string replay_settings_check(const std::string& text);

}  // namespace psx
