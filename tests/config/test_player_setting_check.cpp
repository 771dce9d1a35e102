// Value check of the generic player settings: one row per rule of each setting type, over
// small hand-made specs so each row names the bound or form it is about.
#include "config/player_setting_check.h"

#include <gtest/gtest.h>

#include <string>

using AmbertideV4::PlayerSettingSpec;
using AmbertideV4::player_setting_valid;

namespace {

PlayerSettingSpec rule(uint32_t type, double min = 0, double max = 0, const char* choices = nullptr,
                       const char* key = "value") {
    return PlayerSettingSpec{"video", key, "Value", "Display", type, min, max, choices};
}

TEST(PlayerSettingCheck, EachTypeAcceptsItsFormOnly) {
    struct Case {
        PlayerSettingSpec rule;
        std::string text;
        bool valid;
    } cases[] = {
        {rule(0), "true", true},
        {rule(0), "false", true},
        {rule(0), "True", false},
        {rule(0), "1", false},
        {rule(1, 0, 10), "10", true},
        {rule(1, 0, 10), "11", false},         // above the range
        {rule(1, 0, 10), "-1", false},         // below it
        {rule(1, 0, 10), "2.5", false},        // integers only
        {rule(1, 0, 10), "", false},
        {rule(1, 0, 10), "3x", false},         // trailing text
        {rule(2, 0, 1), "0.25", true},
        {rule(2, 0, 1), "nan", false},
        {rule(2, 0, 1e308), "inf", false},
        {rule(1, 0, 2000, nullptr, "match_display_max_lines"), "0", true},  // 0: off
        {rule(1, 0, 2000, nullptr, "match_display_max_lines"), "239", false},
        {rule(1, 0, 2000, nullptr, "supersample_disable_at_lines"), "240", true},
        {rule(3), "/any/path at all", true},
        {rule(3), "line\nbreak", false},       // no line breaks in any value
        {rule(3), std::string(256, 'a'), false},  // too long for the file's line
        {rule(4, 0, 0, "off,fast,best"), "fast", true},
        {rule(4, 0, 0, "off,fast,best"), "best", true},
        {rule(4, 0, 0, "off,fast,best"), "fas", false},  // a prefix of a choice is no choice
        {rule(4, 0, 0, "off,fast,best"), "", false},
        {rule(5), "4x", true},
        {rule(5), "4X", true},                 // presets in any case
        {rule(5), "1080p", true},
        {rule(5), "auto", false},              // the automatic preset is not a player value
        {rule(5), "480", true},                // a line count
        {rule(5), "1", false},
        {rule(5), "8641", false},
        {rule(5), "12a", false},
        {rule(5), std::string("480\0", 4), false},  // the whole text counts, not its C string
        {rule(9), "x", false},                 // unknown type
    };
    for (const Case& c : cases)
        EXPECT_EQ(player_setting_valid(c.rule, c.text), c.valid) << c.rule.type << " '" << c.text << "'";
}

}  // namespace
