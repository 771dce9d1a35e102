// Value check of the generic player settings: one row per rule of each setting type, over
// small hand-made specs so each row names the bound or form it is about.
#include "config/player_setting_check.h"

#include <gtest/gtest.h>

#include <string>

using AmbertideV4::PlayerSettingSpec;
using AmbertideV4::player_setting_valid;

namespace {

PlayerSettingSpec spec(uint32_t type, double min = 0, double max = 0, const char* choices = nullptr,
                       const char* key = "value") {
    return PlayerSettingSpec{"video", key, "Value", "Display", type, min, max, choices};
}

TEST(PlayerSettingCheck, EachTypeAcceptsItsFormOnly) {
    struct Case {
        PlayerSettingSpec spec;
        std::string text;
        bool valid;
    } cases[] = {
        {spec(0), "true", true},
        {spec(0), "false", true},
        {spec(0), "True", false},
        {spec(0), "1", false},
        {spec(1, 0, 10), "10", true},
        {spec(1, 0, 10), "11", false},         // above the range
        {spec(1, 0, 10), "-1", false},         // below it
        {spec(1, 0, 10), "2.5", false},        // integers only
        {spec(1, 0, 10), "", false},
        {spec(1, 0, 10), "3x", false},         // trailing text
        {spec(2, 0, 1), "0.25", true},
        {spec(2, 0, 1), "nan", false},
        {spec(2, 0, 1e308), "inf", false},
        {spec(1, 0, 2000, nullptr, "match_display_max_lines"), "0", true},  // 0: off
        {spec(1, 0, 2000, nullptr, "match_display_max_lines"), "239", false},
        {spec(1, 0, 2000, nullptr, "supersample_disable_at_lines"), "240", true},
        {spec(3), "/any/path at all", true},
        {spec(3), "line\nbreak", false},       // no line breaks in any value
        {spec(3), std::string(256, 'a'), false},  // too long for the file's line
        {spec(4, 0, 0, "off,fast,best"), "fast", true},
        {spec(4, 0, 0, "off,fast,best"), "best", true},
        {spec(4, 0, 0, "off,fast,best"), "fas", false},  // a prefix of a choice is no choice
        {spec(4, 0, 0, "off,fast,best"), "", false},
        {spec(5), "4x", true},
        {spec(5), "4X", true},                 // presets in any case
        {spec(5), "1080p", true},
        {spec(5), "auto", false},              // the automatic preset is not a player value
        {spec(5), "480", true},                // a line count
        {spec(5), "1", false},
        {spec(5), "8641", false},
        {spec(5), "12a", false},
        {spec(9), "x", false},                 // unknown type
    };
    for (const Case& c : cases)
        EXPECT_EQ(player_setting_valid(c.spec, c.text), c.valid) << c.spec.type << " '" << c.text << "'";
}

}  // namespace
