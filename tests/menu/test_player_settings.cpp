// Player settings: the list, typed access, the merge of values saved during the run, and the
// provider that shows them as two features after the mod system's own.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "config/player_setting_check.h"
#include "menu/player_settings.h"
#include "tests/support/test_paths.h"

namespace {

using namespace AmbertideV4;

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// A mod system with four features that records what reached it.
struct FakeMods {
    static int count(void*) { return 4; }
    static int feature(void*, int i, VantorLauncherCModFeature* out) {
        std::snprintf(out->id, sizeof out->id, "mod%d", i);
        return 1;
    }
    static int option(void*, const char*, const char*, int, VantorLauncherCModOption*) { return 7; }
    static int enable(void*, const char*, const char*, int) { return 9; }
    static int set(void*, const char* package, const char*, const char*, const char*) {
        last_package = package;
        return 5;
    }
    static const char* error(void*) { return "mod error"; }
    static inline std::string last_package;
    static VantorLauncherCModProvider table() {
        VantorLauncherCModProvider t{};
        t.error = error;
        t.feature_count = count;
        t.feature_get = feature;
        t.feature_option_get = option;
        t.feature_enable = enable;
        t.feature_set_option = set;
        return t;
    }
};

TEST(PlayerSettings, ListHoldsElevenGeneralAndTwentyFiveDisplay) {
    int general = 0, display = 0, n = 0;
    each_player_setting([&](const PlayerSettingSpec& s) {
        ++n;
        general += std::strcmp(s.group, "General") == 0;
        display += std::strcmp(s.group, "Display") == 0;
    });
    EXPECT_EQ(n, 36);
    EXPECT_EQ(general, 11);
    EXPECT_EQ(display, 25);
    ASSERT_NE(player_setting_named("video.fov_scale"), nullptr);
    EXPECT_STREQ(player_setting_named("audio.buffer_ms")->label, "Audio buffer (milliseconds)");
    EXPECT_EQ(player_setting_named("video.nothing"), nullptr);
}

TEST(PlayerSettings, ValidationTable) {
    struct Case {
        const char* id;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"video.fast_boot", "true", true},         {"video.fast_boot", "TRUE", false},
        {"video.antialiasing_mode", "", false},    {"video.antialiasing_mode", "fxaa", true},
        {"video.antialiasing_mode", "fxa", false}, {"video.dynamic_resolution_min", "auto", false},
        {"video.dynamic_resolution_min", "AUTO", false}, {"video.dynamic_resolution_min", "1080P", true},
        {"video.dynamic_resolution_min", "1", false},    {"video.dynamic_resolution_min", "8640", true},
        {"video.dynamic_resolution_min", "8641", false}, {"video.dynamic_resolution_min", "720x", false},
        {"video.match_display_max_lines", "239", false}, {"video.match_display_max_lines", "240", true},
        {"video.match_display_max_lines", "0", true},    {"video.match_display_max_lines", "240.5", false},
        {"audio.buffer_ms", "29", false},          {"audio.buffer_ms", "30", true},
        {"audio.buffer_ms", "501", false},         {"video.fov_scale", "9", false},
        {"memcard.dir", std::string(300, 'a'), false}, {"memcard.dir", "a\nb", false},
        {"memcard.dir", "cards", true},
    };
    for (const Case& c : cases) {
        const PlayerSettingSpec* row = player_setting_named(c.id);
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(player_setting_valid(*row, c.text), c.valid) << c.id << " = " << c.text.substr(0, 20);
    }
}

TEST(PlayerSettings, TypedAccessAndTextForm) {
    struct Case {
        const char* id;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"video.fast_boot", "true", "true"},
        {"video.bios_hle", "yes", "false"},  // any text but "true" stores false
        {"controller.mouse_sensitivity", "2.5", "2.5"},
        {"video.fov_scale", "0.7", "0.69999999999999996"},
        {"memcard.dir", "cards/é", "cards/é"},
        {"video.bloom", "1.5", "1.5"},
    };
    for (const Case& c : cases) {
        UserSettings s;
        std::string got;
        EXPECT_FALSE(player_setting_typed_get(s, c.id, &got)) << c.id;
        player_setting_typed_set(s, c.id, c.in);
        ASSERT_TRUE(player_setting_typed_get(s, c.id, &got)) << c.id;
        EXPECT_EQ(got, c.out) << c.id;
    }
    EXPECT_EQ(player_setting_text(0.7f), "0.69999998807907104");
    EXPECT_EQ(player_setting_text(1e20), "1e+20");
    EXPECT_EQ(player_setting_text(42), "42");
}

TEST(PlayerSettings, MergeTakesSavedValuesAndKeepsAllOnABrokenFile) {
    psx_test::TempDir dir;
    const auto path = dir / "settings.toml";
    write_file(path, "[video]\nadaptive_view = true\nbloom = 1.25\n");
    player_settings_configure(path, {{"video.bloom", "0"}, {"video.dithering", "on"}});
    EXPECT_EQ(player_setting_values().at("video.bloom"), "1.25");  // saved wins over the start value
    EXPECT_EQ(player_setting_values().at("video.dithering"), "on");

    UserSettings held;
    held.extra_player_settings["video.dithering"] = "fine";
    held.quivet_mode = "fast";
    held.has_quivet_mode = true;
    player_settings_merge(held);
    EXPECT_EQ(held.extra_player_settings.at("video.bloom"), "1.25");
    EXPECT_EQ(held.extra_player_settings.at("video.dithering"), "fine");  // not in the file: kept
    EXPECT_TRUE(held.has_adaptive_view && held.adaptive_view);
    EXPECT_FALSE(held.has_quivet_mode);  // the file's "not set" is copied too

    held.has_quivet_mode = true;
    write_file(path, "[video\nbloom = ");
    const UserSettings before = held;
    player_settings_merge(held);
    EXPECT_EQ(held.extra_player_settings, before.extra_player_settings);
    EXPECT_TRUE(held.has_adaptive_view);
    EXPECT_TRUE(held.has_quivet_mode);
}

TEST(PlayerSettingsProvider, FeaturesFollowTheModSystemsOwn) {
    const VantorLauncherCModProvider mods = FakeMods::table();
    const VantorLauncherCModProvider* p = player_settings_provider(&mods);
    ASSERT_NE(p, &mods);
    EXPECT_EQ(p->feature_count(p->user), 6);
    VantorLauncherCModFeature f{};
    EXPECT_EQ(p->feature_get(p->user, 3, &f), 1);
    EXPECT_STREQ(f.id, "mod3");
    ASSERT_EQ(p->feature_get(p->user, 4, &f), 1);
    EXPECT_STREQ(f.id, "general");
    EXPECT_EQ(f.option_count, 11);
    ASSERT_EQ(p->feature_get(p->user, 5, &f), 1);
    EXPECT_STREQ(f.id, "display");
    EXPECT_STREQ(f.package_id, kPlayerSettingsPackage);
    EXPECT_EQ(f.option_count, 25);
    EXPECT_EQ(p->feature_get(p->user, 6, &f), 0);

    struct Case {
        const char* feature;
        int index;
        const char* id;  // null: nothing found
    };
    const Case cases[] = {
        {"general", 0, "video.fast_boot"},  {"general", 5, "controller.mouse_capture"},
        {"general", 6, "runtime.bios_hle_keep_intro"}, {"general", 10, "controller.select_shortcuts"},
        {"general", 11, nullptr},           {"display", 0, "video.fov_scale"},
        {"display", 24, "video.perspective_texturing"}, {"display", 25, nullptr},
        {"other", 0, nullptr},              {nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        VantorLauncherCModOption o{};
        const int r = p->feature_option_get(p->user, kPlayerSettingsPackage, c.feature, c.index, &o);
        EXPECT_EQ(r, c.id ? 1 : 0) << (c.feature ? c.feature : "null") << " " << c.index;
        if (c.id) { EXPECT_STREQ(o.id, c.id); }
    }
    VantorLauncherCModOption o{};
    EXPECT_EQ(p->feature_option_get(p->user, "some.mod", "x", 0, &o), 7);  // forwarded
    ASSERT_EQ(p->feature_option_get(p->user, kPlayerSettingsPackage, "display", 20, &o), 1);
    EXPECT_STREQ(o.id, "video.dynamic_resolution_min");
    EXPECT_EQ(o.type, 3);
    const std::string desc = o.description;
    EXPECT_EQ(desc.substr(desc.size() - 59), " Use native,720p,1080p,4k,display,1x-32x or a fixed height.");

    VantorLauncherCModChoice ch{};
    EXPECT_EQ(p->feature_choice_get(p->user, kPlayerSettingsPackage, "display", "video.dithering", 2, &ch), 1);
    EXPECT_STREQ(ch.value, "fine");
    EXPECT_EQ(p->feature_choice_get(p->user, kPlayerSettingsPackage, "display", "video.dithering", 3, &ch), 0);
    EXPECT_EQ(p->feature_enable(p->user, kPlayerSettingsPackage, "display", 0), 0);
    EXPECT_EQ(p->feature_enable(p->user, kPlayerSettingsPackage, "display", 1), 1);
    EXPECT_EQ(p->feature_enable(p->user, "some.mod", "x", 1), 9);
}

TEST(PlayerSettingsProvider, SavesValidValuesAndRefusesTheRest) {
    psx_test::TempDir dir;
    const auto path = dir / "settings.toml";
    write_file(path, "[video]\nbloom = 0.5\n");
    player_settings_configure(path, {});
    const VantorLauncherCModProvider mods = FakeMods::table();
    const VantorLauncherCModProvider* p = player_settings_provider(&mods);
    const char* pkg = kPlayerSettingsPackage;

    EXPECT_EQ(p->feature_set_option(p->user, pkg, "general", "video.fast_boot", "true"), 1);
    EXPECT_NE(read_file(path).find("fast_boot"), std::string::npos);
    EXPECT_NE(read_file(path).find("bloom = 0.5"), std::string::npos);  // the rest of the file stays
    EXPECT_EQ(player_setting_values().at("video.fast_boot"), "true");

    struct Refusal {
        const char* feature;
        const char* option;
        const char* value;
    };
    const Refusal refused[] = {
        {"general", "video.fov_scale", "2"},  // the setting belongs to the Display group
        {"display", "video.fov_scale", "9"},  // out of range
        {"display", "video.nothing", "1"},
        {"display", "video.bloom", nullptr},
    };
    for (const Refusal& r : refused) {
        const std::string file = read_file(path);
        EXPECT_EQ(p->feature_set_option(p->user, pkg, r.feature, r.option, r.value), 0) << r.option;
        EXPECT_STREQ(p->error(p->user), "That setting value is not valid.");
        EXPECT_EQ(read_file(path), file);
    }
    EXPECT_EQ(p->feature_set_option(p->user, "some.mod", "f", "o", "v"), 5);  // clears our error
    EXPECT_EQ(FakeMods::last_package, "some.mod");
    EXPECT_STREQ(p->error(p->user), "mod error");

    write_file(path, "[video\n");
    EXPECT_EQ(p->feature_set_option(p->user, pkg, "display", "video.bloom", "1"), 0);
    EXPECT_STREQ(p->error(p->user), "Settings file changed and is invalid. Fix it before saving.");
    EXPECT_EQ(read_file(path), "[video\n");
}

TEST(PlayerSettingsProvider, StandsAloneWithoutAModSystemAndPassesAnIncompleteOneOn) {
    player_settings_configure({}, {});
    const VantorLauncherCModProvider* alone = player_settings_provider(nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->feature_count(alone->user), 2);
    VantorLauncherCModFeature f{};
    EXPECT_EQ(alone->feature_get(alone->user, 0, &f), 1);
    EXPECT_STREQ(f.id, "general");
    EXPECT_STREQ(alone->error(alone->user), "");
    VantorLauncherCModProvider partial = FakeMods::table();
    partial.feature_enable = nullptr;
    EXPECT_EQ(player_settings_provider(&partial), &partial);
}

}  // namespace
