// The launcher's files: the configuration-file table of INI-keeping hosts (which hosts, what a
// load accepts, what a save writes), asset paths, and image decoding with the colour key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_assets.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_texture.h"
#include "tests/support/test_paths.h"

namespace {

// Drives the launcher's settings file, asset path and image functions with small tables and checks
// their results. The config tests share a fixture holding a temporary directory, a game record
// pointing at config.ini there and a settings record with known starting values; each writes a
// file, loads or saves, then looks at the fields or the resulting text. The path tests compare
// strings alone. The image tests read real and damaged files, then run the colour key over pixels
// built in memory.
TEST(LauncherConfigFile, OnlyTheIniHostIsSupported) {
    const struct {
        const char* name;
        bool supported;
    } cases[] = {{"SUPER NINTENDO", true}, {"super nintendo", true}, {"Super Nintendo", true},
                 {"SUPER NINTENDO ", false}, {"PlayStation", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        // The rest of the record is zero, so the name alone decides. Case is ignored but the whole
        // string must match, which is why the trailing space fails.
        VantorLauncherCGameInfo g{};
        g.system_name = c.name;
        EXPECT_EQ(launcher_settings_supported(&g), c.supported) << (c.name ? c.name : "(null)");
    }
    EXPECT_FALSE(launcher_settings_supported(nullptr));
}

// Members initialise in declaration order, so dir must stand before path. The game record borrows
// path's buffer, so path must not change after SetUp.
struct ConfigFile : ::testing::Test {
    psx_test::TempDir dir;
    std::string path = (dir / "config.ini").string();
    VantorLauncherCGameInfo game{};
    VantorLauncherCSettings s{};
    void SetUp() override {
        game.system_name = "SUPER NINTENDO";
        game.config_ini_path = path.c_str();
        // Non-zero starting values let a refused entry show: WindowScale=9 must leave this 3 in
        // place.
        s.scale = 3;
        s.audio_freq = 32000;
        s.vsync = 1;
        s.run_ahead = 1;
    }
};

TEST_F(ConfigFile, LoadTakesWhatTheRowsAcceptAndLeavesTheRest) {
    game.offers_shader = 1;
    game.vsync_offered = 1;  // offers_run_ahead stays 0: RunAhead is neither read nor written
    // Lower-case names and spaces around '=' must still match. A reader taking 2047 characters at
    // a time would see the tail of the x line as Fullscreen=1 and overwrite the 2.
    psx_test::write_file(dir / "config.ini",
                         "WindowScale=2\n"  // before any section: matches nothing
                         "[graphics]\n fullscreen = 2 \nWindowScale=9\nShader=crt;scan#1.glsl\nVSync=adaptive\n"
                         "OutputMethod=opengl\n" +
                             std::string(2047, 'x') + "Fullscreen=1\nLinearFiltering=true\n[Sound]\nAudioFreq=48000 ; comment\n"
                         "Volume=abc\n[General]\nRunAhead=3\n[Controller]\nSourceP2=2\n");
    launcher_settings_load(&s, &game);
    EXPECT_EQ(s.fullscreen, 2);  // the overlong line's tail is no line of its own
    EXPECT_EQ(s.scale, 3);  // 9 is out of 1..8
    // ';' and '#' inside a value belong to it, while the spaced "; comment" after AudioFreq still
    // leaves 48000.
    EXPECT_STREQ(s.shader_path, "crt;scan#1.glsl");
    EXPECT_EQ(s.vsync, 3);
    EXPECT_EQ(s.output_method, 2);
    EXPECT_EQ(s.linear_filter, 1);  // the line after the overlong one is read
    EXPECT_EQ(s.audio_freq, 48000);
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.run_ahead, 1);
    // Keys count players from 1, the array from 0, so SourceP2 lands in element 1.
    EXPECT_EQ(s.player_source[1], 2);

    // VSync 2 is no word of the table; the PlayStation host reads nothing at all.
    psx_test::write_file(dir / "config.ini", "[Graphics]\nVSync=2\nFullscreen=1\n");
    // The same record is loaded again: vsync keeps the 3 of the first load, while fullscreen going
    // from 2 to 1 shows that the file was read.
    launcher_settings_load(&s, &game);
    EXPECT_EQ(s.vsync, 3);
    EXPECT_EQ(s.fullscreen, 1);
    game.system_name = "PlayStation";
    psx_test::write_file(dir / "config.ini", "[Graphics]\nFullscreen=0\n");
    launcher_settings_load(&s, &game);
    EXPECT_EQ(s.fullscreen, 1);
}

TEST_F(ConfigFile, SaveWritesOnlyChangedValuesAndThePadSwitch) {
    game.vsync_offered = 1;
    psx_test::write_file(dir / "config.ini", "; mine\n[Graphics]\nWindowScale=3\n");
    // The snapshot must be taken before the edits, because the save writes what differs from it.
    // The scale is 3 in both, so its line stays as it was.
    const VantorLauncherCSettings start = s;
    s.player_source[0] = 2;
    s.vsync = 3;
    s.run_ahead = 2;  // gate closed
    s.volume = 150;   // out of range: never written
    launcher_settings_save(&s, &start, &game);
    const std::string text = psx_test::read_file(dir / "config.ini");
    EXPECT_NE(text.find("; mine"), std::string::npos) << text;
    EXPECT_NE(text.find("WindowScale=3"), std::string::npos) << text;
    // A changed source for player 1 brings its EnableGamepad1 switch along; player 2's source is
    // unchanged, so no EnableGamepad2 appears.
    EXPECT_NE(text.find("SourceP1"), std::string::npos) << text;
    EXPECT_NE(text.find("EnableGamepad1"), std::string::npos) << text;
    EXPECT_NE(text.find("true"), std::string::npos) << text;
    EXPECT_NE(text.find("adaptive"), std::string::npos) << text;
    EXPECT_EQ(text.find("RunAhead"), std::string::npos) << text;
    EXPECT_EQ(text.find("Volume"), std::string::npos) << text;
    EXPECT_EQ(text.find("EnableGamepad2"), std::string::npos) << text;
    // What was saved loads back.
    VantorLauncherCSettings back = start;
    // The record starts from the snapshot, with vsync 1 and source 0, so the 3 and the 2 can only
    // come from the file.
    launcher_settings_load(&back, &game);
    EXPECT_EQ(back.vsync, 3);
    EXPECT_EQ(back.player_source[0], 2);
}

TEST(LauncherAssets, PathsResolveBesideTheExecutable) {
    const struct {
        const char* base;
        const char* path;
        const char* want;
    } cases[] = {
        {"/opt/game/", "C:\\games\\x.tga", "C:/games/x.tga"},
        {"/opt/game/", "/abs/x.tga", "/abs/x.tga"},
        {"/opt/game", "assets\\img\\pad.tga", "/opt/game/assets/img/pad.tga"},
        {"/opt/game/", "C:", "/opt/game/C:"},
        {"/opt/game/", "1:/x", "/opt/game/1:/x"},
        {"", "assets/img/pad.tga", "assets/img/pad.tga"},
        {"/opt/game/", "", "/opt/game/"},
        {"/opt/game/", nullptr, "/opt/game/"},
    };
    // A drive path needs a letter, a colon and a slash, so "C:" and "1:/x" count as relative. A
    // missing slash after the base is added, except after an empty base.
    for (const auto& c : cases)
        EXPECT_EQ(launcher_asset_in(c.base, c.path), c.want) << (c.path ? c.path : "(null)");
}

TEST(LauncherImages, DecodesPngAndRefusesWhatItCannotRead) {
    psx_test::TempDir dir;
    const std::string icon = (psx_test::source_dir() / "host/assets/ambertide.png").string();
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(icon.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    launcher_image_free(px);
    const std::string whole = psx_test::read_file(icon);
    // The cut file still begins like the real PNG, unlike the text file, so it must be refused for
    // its missing data.
    psx_test::write_file(dir / "cut.png", whole.substr(0, whole.size() / 3));
    psx_test::write_file(dir / "text.png", "not an image");
    for (const std::string bad : {(dir / "cut.png").string(), (dir / "text.png").string(),
                                  (dir / "missing.png").string(), std::string()}) {
        // No image has a width of -7, so finding it afterwards shows that a refused load left the
        // width alone.
        w = h = -7;
        EXPECT_EQ(launcher_image_load_rgba(bad.c_str(), &w, &h), nullptr) << bad;
        EXPECT_EQ(w, -7);
    }
}

TEST(LauncherImages, ColourKeyUsesTheLargestChannelDifference) {
    // Key (100, 100, 100); each pixel's colour and whether it turns transparent at tolerance 24.
    const struct {
        uint8_t r, g, b;
        bool clear_at_24, clear_at_0;
    } px[] = {{100, 100, 100, true, true}, {124, 90, 110, true, false}, {125, 100, 100, false, false},
              {100, 76, 100, true, false}, {100, 100, 75, false, false}};
    constexpr int n = sizeof px / sizeof px[0];
    for (const int tolerance : {24, 0, -5}) {
        // Rebuilt for each tolerance, since the key edits the pixels in place.
        uint8_t rgba[n * 4];
        for (int i = 0; i < n; ++i) {
            rgba[i * 4] = px[i].r;
            rgba[i * 4 + 1] = px[i].g;
            rgba[i * 4 + 2] = px[i].b;
            // An alpha of 200 instead of 255 shows that a kept pixel retains its own alpha and is
            // not made opaque.
            rgba[i * 4 + 3] = 200;
        }
        // At tolerance 24, (124, 90, 110) differs by 24, 10 and 10: the largest equals the limit,
        // so it clears, though the sum is 44. (125, 100, 100) differs by 25 and stays.
        launcher_image_colorkey(rgba, n, 1, tolerance);
        for (int i = 0; i < n; ++i) {
            // Tolerance -5 shares the column of 0: a negative value must act as an exact match.
            const bool clear = tolerance == 24 ? px[i].clear_at_24 : px[i].clear_at_0;
            EXPECT_EQ(rgba[i * 4 + 3], clear ? 0 : 200) << "pixel " << i << " tolerance " << tolerance;
        }
    }
}

}  // namespace
