// Player settings: the list, typed access, the merge of values saved during the run, and the
// provider that shows them as two features after the mod system's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/player_setting_check.h"
#include "menu/player_settings.h"
#include "tests/support/test_paths.h"

namespace {

using namespace AmbertideV4;

// Checks player settings from the table of specs up to the provider that a launcher reads.
// player_settings_configure loads a file and start values into state shared by the whole process,
// so a test that saves points it at a file of its own first. player_settings_provider then wraps a
// mod system's table or stands alone, and its set and enable calls write through to that file. The
// tests read the result back through the provider, through load_user_settings or as raw text. The
// fake mod systems answer with odd numbers such as 7 and 9, which tell a forwarded call from one
// the provider answered itself.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call reads the file. An existing file is replaced, not appended to.
void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// A mod system with four features that records what reached it.
struct FakeMods {
    static int count(void*) { return 4; }
    // Answers 1 for any index and leaves package_id alone. A 0 from the wrapping provider past the
    // last feature is therefore its own answer and not one passed on from here.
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
    // feature_choice_get stays null here and the provider still wraps the table, while a null
    // feature_enable makes it hand the table back untouched.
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
    // 11 + 25 = 36, so a setting in a third group, or with a misspelt group name, would break the
    // total.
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
    // The limits are tested on both sides: 8640 passes and 8641 fails, 30 passes and 29 fails.
    // Zero is allowed for match_display_max_lines although 239 is too low. Letter case is ignored
    // for "1080P" but matters for "TRUE", so the rule depends on the setting.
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
        // The row is dereferenced next, so a missing id has to end the test here.
        ASSERT_NE(row, nullptr) << c.id;
        // The message is cut to 20 characters because one case holds 300.
        EXPECT_EQ(player_setting_valid(*row, c.text), c.valid) << c.id << " = " << c.text.substr(0, 20);
    }
}

TEST(PlayerSettings, TypedAccessAndTextForm) {
    struct Case {
        const char* id;
        const char* in;
        const char* out;
    };
    // Numbers come back with up to 17 significant digits, enough to restore the same double. 0.7
    // has no exact binary form and so returns as 0.69999999999999996, while 2.5 is exact and
    // returns as written.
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
        // A fresh record reports the setting as not set; the get succeeds only after the set
        // below.
        EXPECT_FALSE(player_setting_typed_get(s, c.id, &got)) << c.id;
        player_setting_typed_set(s, c.id, c.in);
        ASSERT_TRUE(player_setting_typed_get(s, c.id, &got)) << c.id;
        EXPECT_EQ(got, c.out) << c.id;
    }
    // The float is widened to double before printing, which exposes its smaller precision: 0.7f
    // prints other digits than the 0.7 in the table above.
    EXPECT_EQ(player_setting_text(0.7f), "0.69999998807907104");
    EXPECT_EQ(player_setting_text(1e20), "1e+20");
    EXPECT_EQ(player_setting_text(42), "42");
}

TEST(PlayerSettings, MergeTakesSavedValuesAndKeepsAllOnABrokenFile) {
    psx_test::TempDir dir;
    const auto path = dir / "settings.toml";
    write_file(path, "[video]\nadaptive_view = true\nbloom = 1.25\n");
    // The file holds bloom but not dithering, so the two start values cover both outcomes: one is
    // overridden by the file and the other survives.
    player_settings_configure(path, {{"video.bloom", "0"}, {"video.dithering", "on"}});
    EXPECT_EQ(player_setting_values().at("video.bloom"), "1.25");  // saved wins over the start value
    EXPECT_EQ(player_setting_values().at("video.dithering"), "on");

    // This record stands for a running session with values of its own. Extra settings merge key by
    // key, so dithering survives, but a typed field is copied together with its has_ flag, so
    // quivet_mode loses its "set" state.
    UserSettings held;
    held.extra_player_settings["video.dithering"] = "fine";
    held.quivet_mode = "fast";
    held.has_quivet_mode = true;
    player_settings_merge(held);
    EXPECT_EQ(held.extra_player_settings.at("video.bloom"), "1.25");
    EXPECT_EQ(held.extra_player_settings.at("video.dithering"), "fine");  // not in the file: kept
    EXPECT_TRUE(held.has_adaptive_view && held.adaptive_view);
    EXPECT_FALSE(held.has_quivet_mode);  // the file's "not set" is copied too

    // The flag is set again because the merge above cleared it. Without that, the last check could
    // not tell an untouched record from one overwritten by an empty file.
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
    // Four mod features, then general and display at indices 4 and 5, then the two built-in
    // packages at 6 and 7. Index 8 is the first one past the end.
    EXPECT_EQ(p->feature_count(p->user), 8);  // with the two built-in packages after them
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
    EXPECT_EQ(p->feature_get(p->user, 8, &f), 0);

    struct Case {
        const char* feature;
        int index;
        const char* id;  // null: nothing found
    };
    // The last valid index of each group is its option count less one: 10 for general and 24 for
    // display. One step further finds nothing, as does an unknown or null feature name.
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
    // The help text is added to the end of the setting's own description. It is 59 characters
    // long, counting its leading space, so changing the wording means changing this number too.
    EXPECT_EQ(desc.substr(desc.size() - 59), " Use native,720p,1080p,4k,display,1x-32x or a fixed height.");

    VantorLauncherCModChoice ch{};
    // Dithering has three choices, so index 2 is the last and index 3 yields 0.
    EXPECT_EQ(p->feature_choice_get(p->user, kPlayerSettingsPackage, "display", "video.dithering", 2, &ch), 1);
    EXPECT_STREQ(ch.value, "fine");
    EXPECT_EQ(p->feature_choice_get(p->user, kPlayerSettingsPackage, "display", "video.dithering", 3, &ch), 0);
    // The settings features cannot be switched off: a request for 0 is refused and a request for 1
    // succeeds. The same call on a foreign package goes to the mod system.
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
    // Each row fails for a different reason: wrong group, out of range, unknown id and null value.
    // All of them must give the same message and leave the file as it was.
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
    // The package name recorded by the fake shows that the call arrived there with its argument
    // unchanged. The error text below comes from the mod system, as the provider no longer has one
    // of its own to report.
    EXPECT_EQ(FakeMods::last_package, "some.mod");
    EXPECT_STREQ(p->error(p->user), "mod error");

    // The value "1" is acceptable for bloom, so this refusal comes from the file alone. Saving
    // over a file that does not parse would lose whatever the player had in it.
    write_file(path, "[video\n");
    EXPECT_EQ(p->feature_set_option(p->user, pkg, "display", "video.bloom", "1"), 0);
    EXPECT_STREQ(p->error(p->user), "Settings file changed and is invalid. Fix it before saving.");
    EXPECT_EQ(read_file(path), "[video\n");
}

TEST(PlayerSettingsProvider, StandsAloneWithoutAModSystemAndPassesAnIncompleteOneOn) {
    player_settings_configure({}, {});
    const VantorLauncherCModProvider* alone = player_settings_provider(nullptr);
    ASSERT_NE(alone, nullptr);
    // General, display and the two built-in packages. With no mod features in front, general moves
    // from index 4 to index 0, so callers should find a feature by id and not by a fixed index.
    EXPECT_EQ(alone->feature_count(alone->user), 4);
    VantorLauncherCModFeature f{};
    EXPECT_EQ(alone->feature_get(alone->user, 0, &f), 1);
    EXPECT_STREQ(f.id, "general");
    // The error is an empty string and not null, so a caller can print it without a check.
    EXPECT_STREQ(alone->error(alone->user), "");
    VantorLauncherCModProvider partial = FakeMods::table();
    partial.feature_enable = nullptr;
    EXPECT_EQ(player_settings_provider(&partial), &partial);
}

// A mod system holding one feature of the given package.
struct OnePackage {
    static inline std::string package;
    static int count(void*) { return 1; }
    static int feature(void*, int i, VantorLauncherCModFeature* out) {
        if (i != 0) return 0;
        std::snprintf(out->package_id, sizeof out->package_id, "%s", package.c_str());
        std::snprintf(out->id, sizeof out->id, "installed");
        return 1;
    }
    static int option(void*, const char*, const char*, int, VantorLauncherCModOption*) { return 7; }
    static int enable(void*, const char*, const char*, int) { return 9; }
    static int set(void*, const char*, const char*, const char*, const char*) { return 5; }
    static VantorLauncherCModProvider table() {
        VantorLauncherCModProvider t{};
        t.feature_count = count;
        t.feature_get = feature;
        t.feature_option_get = option;
        t.feature_enable = enable;
        t.feature_set_option = set;
        return t;
    }
};

// The feature of `package` in the table, or none.
bool feature_of(const VantorLauncherCModProvider* p, const char* package, VantorLauncherCModFeature* out) {
    for (int i = 0; i < p->feature_count(p->user); ++i)
        if (p->feature_get(p->user, i, out) && std::strcmp(out->package_id, package) == 0) return true;
    return false;
}

// A fresh install has no mod package for the internal resolution or rewind: the settings table
// offers both, saves them to settings.toml and reads them back on the next start.
TEST(PlayerSettingsBuiltins, ResolutionAndRewindAreOfferedAndSaved) {
    psx_test::TempDir dir;
    const auto path = dir / "settings.toml";
    write_file(path, "[video]\nbloom = 0.5\n");
    player_settings_configure(path, {});
    const VantorLauncherCModProvider* p = player_settings_provider(nullptr);

    VantorLauncherCModFeature res{}, rewind{};
    ASSERT_TRUE(feature_of(p, kResolutionSettingsPackage, &res));
    ASSERT_TRUE(feature_of(p, kRewindSettingsPackage, &rewind));
    EXPECT_STREQ(res.id, "internal-resolution");
    EXPECT_TRUE(res.enabled) << "the resolution has no switch of its own";
    EXPECT_STREQ(rewind.id, "rewind");
    EXPECT_FALSE(rewind.enabled) << "rewind is off until the player turns it on";

    VantorLauncherCModOption o{};
    ASSERT_EQ(p->feature_option_get(p->user, res.package_id, res.id, 0, &o), 1);
    EXPECT_STREQ(o.id, "resolution");
    EXPECT_STREQ(o.value, "default");
    EXPECT_EQ(o.type, 1);
    EXPECT_NE(std::string(o.description).find("Applies at next start."), std::string::npos) << o.description;
    // The launcher's picture presets pick 1x and 4x: both must be among the choices.
    std::vector<std::string> values, labels;
    // The list is walked through the provider, as a launcher would do it. Value and label are kept
    // apart because they differ: "default" is shown as "Game default".
    for (int i = 0; i < o.choice_count; ++i) {
        VantorLauncherCModChoice c{};
        ASSERT_EQ(p->feature_choice_get(p->user, res.package_id, res.id, "resolution", i, &c), 1);
        values.push_back(c.value);
        labels.push_back(c.label);
    }
    EXPECT_EQ(values.front(), "default");
    EXPECT_EQ(labels.front(), "Game default");
    EXPECT_NE(std::find(values.begin(), values.end(), "1x"), values.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "1x (Native)"), labels.end());
    EXPECT_NE(std::find(values.begin(), values.end(), "4x"), values.end());

    // These four calls each write the file, so the load below sees all of them without a separate
    // save step.
    EXPECT_EQ(p->feature_set_option(p->user, res.package_id, res.id, "resolution", "4x"), 1);
    EXPECT_EQ(p->feature_enable(p->user, rewind.package_id, rewind.id, 1), 1);
    EXPECT_EQ(p->feature_set_option(p->user, rewind.package_id, rewind.id, "buffer", "150"), 1);
    EXPECT_EQ(p->feature_set_option(p->user, rewind.package_id, rewind.id, "interval", "4"), 1);
    UserSettings saved = load_user_settings(path);
    EXPECT_TRUE(saved.has_internal_resolution);
    // A multiple is stored as a negative code, -(100 + n): 4x becomes -104, and 2x becomes -102 in
    // the live test further down.
    EXPECT_EQ(saved.internal_resolution, -104);
    EXPECT_TRUE(saved.has_rewind_enabled && saved.rewind_enabled);
    EXPECT_EQ(saved.rewind_buffer, 150);
    EXPECT_EQ(saved.rewind_interval, 4);
    EXPECT_NE(read_file(path).find("bloom = 0.5"), std::string::npos) << "the rest of the file stays";

    // Values off the lists, and a resolution switched off, are refused and change nothing.
    const std::string before = read_file(path);
    // 75 and 3.5x look plausible, but a value must match one of the listed choices. A number that
    // merely lies between two of them is refused.
    EXPECT_EQ(p->feature_set_option(p->user, rewind.package_id, rewind.id, "buffer", "75"), 0);
    EXPECT_STREQ(p->error(p->user), "That setting value is not valid.");
    EXPECT_EQ(p->feature_set_option(p->user, res.package_id, res.id, "resolution", "3.5x"), 0);
    EXPECT_EQ(p->feature_enable(p->user, res.package_id, res.id, 0), 0);
    EXPECT_EQ(read_file(path), before);

    // The next start shows what was saved; "default" hands the choice back to the game.
    player_settings_configure(path, {});
    p = player_settings_provider(nullptr);
    ASSERT_TRUE(feature_of(p, kRewindSettingsPackage, &rewind));
    EXPECT_TRUE(rewind.enabled);
    ASSERT_EQ(p->feature_option_get(p->user, rewind.package_id, rewind.id, 0, &o), 1);
    EXPECT_STREQ(o.value, "150");
    ASSERT_EQ(p->feature_option_get(p->user, res.package_id, res.id, 0, &o), 1);
    EXPECT_STREQ(o.value, "4x");
    // Choosing "default" removes the key instead of storing a code for it, so the has_ flag is
    // false after a load.
    EXPECT_EQ(p->feature_set_option(p->user, res.package_id, res.id, "resolution", "default"), 1);
    EXPECT_FALSE(load_user_settings(path).has_internal_resolution);

    // A merge takes the saved values into the running session's record.
    UserSettings session;
    player_settings_merge(session);
    EXPECT_TRUE(session.has_rewind_enabled && session.rewind_enabled);
    EXPECT_EQ(session.rewind_interval, 4);
    EXPECT_FALSE(session.has_internal_resolution);
}

// Restore Defaults takes the internal resolution and rewind out of settings.toml, so the rows show
// their defaults again, and leaves every other key (the card folder among them) as it was.
TEST(PlayerSettingsBuiltins, RestoreDefaultsResetsResolutionAndRewindOnly) {
    psx_test::TempDir dir;
    const auto path = dir / "settings.toml";
    write_file(path, "[video]\nbloom = 0.5\n");
    player_settings_configure(path, {});
    const VantorLauncherCModProvider* p = player_settings_provider(nullptr);
    ASSERT_EQ(p->feature_set_option(p->user, kResolutionSettingsPackage, "internal-resolution", "resolution", "4x"), 1);
    ASSERT_EQ(p->feature_enable(p->user, kRewindSettingsPackage, "rewind", 1), 1);
    ASSERT_EQ(p->feature_set_option(p->user, kRewindSettingsPackage, "rewind", "buffer", "150"), 1);
    ASSERT_EQ(p->feature_set_option(p->user, kRewindSettingsPackage, "rewind", "interval", "4"), 1);
    // The record is loaded before the card folder is added. Saving a fresh one instead would drop
    // the resolution and rewind values that the restore is meant to remove, and the test would
    // prove nothing.
    UserSettings kept = load_user_settings(path);
    kept.memcard_dir = dir / "cards";
    // The flag has to be set with the value: it is what tells a chosen folder from an unset one.
    kept.has_memcard_dir = true;
    ASSERT_TRUE(save_user_settings(path, kept));

    player_settings_restore_defaults();
    const UserSettings after = load_user_settings(path);
    EXPECT_FALSE(after.has_internal_resolution);
    EXPECT_FALSE(after.has_rewind_enabled || after.has_rewind_buffer || after.has_rewind_interval);
    EXPECT_TRUE(after.has_memcard_dir);
    EXPECT_EQ(after.memcard_dir.filename(), "cards");  // kept as it was written
    EXPECT_NE(read_file(path).find("bloom = 0.5"), std::string::npos) << read_file(path);
    VantorLauncherCModFeature rewind{};
    // The provider is neither configured nor fetched again after the restore, so these checks show
    // that the values in memory were reset along with the file.
    ASSERT_TRUE(feature_of(p, kRewindSettingsPackage, &rewind));
    EXPECT_FALSE(rewind.enabled);
    const struct {
        const char *package, *feature;
        int index;
        const char* value;
    } rows[] = {{kResolutionSettingsPackage, "internal-resolution", 0, "default"},
                {kRewindSettingsPackage, "rewind", 0, "50"},
                {kRewindSettingsPackage, "rewind", 1, "15"}};
    for (const auto& r : rows) {
        VantorLauncherCModOption o{};
        ASSERT_EQ(p->feature_option_get(p->user, r.package, r.feature, r.index, &o), 1);
        EXPECT_STREQ(o.value, r.value) << o.id;
    }

    write_file(path, "[video\n");  // a file that no longer reads is left alone
    player_settings_restore_defaults();
    EXPECT_EQ(read_file(path), "[video\n");
}

// In a running game the chosen resolution is tried at once; the text says whether it took.
TEST(PlayerSettingsBuiltins, ResolutionSaysWhetherItAppliedNow) {
    psx_test::TempDir dir;
    player_settings_configure(dir / "settings.toml", {});
    const VantorLauncherCModProvider* p = player_settings_provider(nullptr);
    // The hook is a plain function pointer, so its lambda can capture nothing; static variables
    // carry the code out and the answer in.
    static int32_t tried = 0;
    static int live = 0;
    // The comma stores the code first and then returns live, the answer for this round of the
    // loop.
    player_settings_set_live_resolution([](int32_t code) { return tried = code, live; });
    // The save succeeds for both answers; only the text changes. With 0 the description says
    // "Applies at next start." and with 1 it says "Applied now."
    for (int answer : {0, 1}) {
        live = answer;
        ASSERT_EQ(p->feature_set_option(p->user, kResolutionSettingsPackage, "internal-resolution", "2x", "2x"), 0)
            << "the option is named resolution";
        ASSERT_EQ(p->feature_set_option(p->user, kResolutionSettingsPackage, "internal-resolution", "resolution", "2x"),
                  1);
        EXPECT_EQ(tried, -102);
        VantorLauncherCModOption o{};
        ASSERT_EQ(p->feature_option_get(p->user, kResolutionSettingsPackage, "internal-resolution", 0, &o), 1);
        EXPECT_NE(std::string(o.description).find(answer ? "Applied now." : "Applies at next start."),
                  std::string::npos)
            << o.description;
    }
    // The hook outlives this test because it is shared by the process. Left in place, it would
    // answer for resolution changes made by later tests.
    player_settings_set_live_resolution(nullptr);
}

// An installed package of the same id is the one shown; the built-in entry steps aside.
TEST(PlayerSettingsBuiltins, AnInstalledPackageTakesTheirPlace) {
    for (const char* package : {kResolutionSettingsPackage, kRewindSettingsPackage}) {
        OnePackage::package = package;
        const VantorLauncherCModProvider mods = OnePackage::table();
        const VantorLauncherCModProvider* p = player_settings_provider(&mods);
        // One installed package, the two settings features and the built-in entry that was not
        // replaced make 4. A plain sum without the replacement would give 5.
        EXPECT_EQ(p->feature_count(p->user), 1 + 2 + 1) << package;
        int seen = 0;
        for (int i = 0; i < p->feature_count(p->user); ++i) {
            VantorLauncherCModFeature f{};
            if (p->feature_get(p->user, i, &f) && std::strcmp(f.package_id, package) == 0) {
                ++seen;
                EXPECT_STREQ(f.id, "installed");
            }
        }
        // Exactly one entry may carry the package id. Two would show the player the same setting
        // twice, and none would lose it.
        EXPECT_EQ(seen, 1) << package;
        VantorLauncherCModOption o{};
        EXPECT_EQ(p->feature_option_get(p->user, package, "x", 0, &o), 7) << "forwarded to the mod system";
        EXPECT_EQ(p->feature_enable(p->user, package, "x", 1), 9);
    }
    // The answer depends on the id and not on who currently supplies it: the last mod table above
    // brought its own rewind package, and this is still true.
    EXPECT_TRUE(player_settings_builtin_package(kRewindSettingsPackage));
    EXPECT_TRUE(player_settings_builtin_package(kPlayerSettingsPackage));
    EXPECT_FALSE(player_settings_builtin_package("psx.enhancement.pgxp"));
}

}  // namespace
