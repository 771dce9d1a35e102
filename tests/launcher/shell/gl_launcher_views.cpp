// The launcher's views in scripted window runs under the X server of the test run: artwork found
// for the disc's serial on the game panel (with its gallery arrows), the start-from list with a
// save state's thumbnail handed over as the slot to load, the console's settings tabs over a mod
// provider with the picture presets, and the settings of another console saved to its
// configuration file and shown again by the next run. Captures are compared with references.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/entry/launcher_window.h"
#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"
#include "tests/support/fake_mod_provider.h"
#include "tests/support/gpu_png.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {


// The gallery's next arrow, at half the art's height on the card's right edge.
constexpr const char* kNextCover = "click:393,256";
// The first save state's row in the start-from list.
constexpr const char* kStateRow = "click:737,515";
// The Display tab's "Best" picture preset.
constexpr const char* kBest = "click:306,146";
// An empty spot of the settings page, to take the pointer off a control before a capture.
constexpr const char* kAway = "click:800,700";
// The general layout's window-scale combo and its "3x".
constexpr const char* kScaleCombo = "click:450,178";
constexpr const char* kScale3 = "click:420,267";

const char* const kRenderers[] = {"Software", "OpenGL"};

// A scratch folder as the working folder, a disc file in it, and a PlayStation game description
// whose disc check accepts that disc under the serial SLUS_123.45.
struct ViewRun : ::testing::Test {
    psx_test::TempDir dir;
    fs::path cwd_before = fs::current_path();
    VantorLauncherCGameInfo game{};
    VantorLauncherCSettings settings{};
    const std::string artwork = (dir / "regional").string();

    void SetUp() override {
        fs::current_path(dir.path());
        psx_test::write_file(dir / "game.cue", "FILE \"game.bin\" BINARY\n");
        game.title = "Gale Harbor";
        game.system_id = "psx";
        game.system_name = "PLAYSTATION";
        game.media_noun = "Disc";
        game.offers_renderer = 1;
        game.renderer_labels = kRenderers;
        game.renderer_count = 2;
        game.vsync_offered = 1;
        game.aspect_choices = 7;
        game.offers_frame_interp = 1;
        game.regional_artwork_dir = artwork.c_str();
        game.disc_verify = [](const char*, VantorLauncherCDiscVerify* v) {
            std::snprintf(v->serial, sizeof v->serial, "SLUS_123.45");
            std::snprintf(v->region, sizeof v->region, "NTSC-U");
            v->identified = 1;
            v->verdict = 1;
            v->serial_judgement = 1;
            return 1;
        };
        settings.renderer_index = 1;
        settings.vsync = 1;
        settings.memcard_enable[0] = settings.memcard_enable[1] = 1;
    }
    void TearDown() override {
        fs::current_path(cwd_before);
        ::unsetenv("VIZ_SCRIPT");
    }
    int run(const std::string& script, const char* disc = "game.cue") {
        ScopedEnv env("VIZ_SCRIPT", script);
        char out[1024] = "";
        return vantor_launcher_run_window("Gale Harbor", &settings, &game, nullptr, disc, out, sizeof out);
    }
};

// A solid picture w x h of one colour.
void write_png(const fs::path& p, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    fs::create_directories(p.parent_path());
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {r, g, b});
    ASSERT_TRUE(psx_test::gpu_png_write(p, rgb, w, h));
}

// Pixels of exactly this colour inside the box.
int count_colour(const fs::path& shot, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!psx_test::gpu_png_read(shot, &px, &w, &h)) return -1;
    int n = 0;
    for (int y = y0; y < y1 && y < h; ++y)
        for (int x = x0; x < x1 && x < w; ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            n += p[0] == r && p[1] == g && p[2] == b;
        }
    return n;
}

// The game card's column: the left 424 pixels below the header.
constexpr int kCardX0 = 24, kCardY0 = 88, kCardX1 = 424, kCardY1 = 790;

TEST_F(ViewRun, ArtworkFoundForTheDiscShowsOnTheGamePanel) {
    // The front cover first whatever the names' order, the back cover after it; the other serial's
    // picture is not this disc's.
    write_png(fs::path(artwork) / "artwork/SLUS_123.45/b_back.png", 200, 280, 0, 200, 255);
    write_png(fs::path(artwork) / "artwork/SLUS_123.45/z_front.png", 200, 280, 255, 0, 255);
    write_png(fs::path(artwork) / "artwork/SLES_999.99/front.png", 200, 280, 0, 255, 0);
    ASSERT_EQ(run(std::string("wait:4;shot:front.png;") + kNextCover + ";wait:4;shot:back.png;quit"), 1);
    EXPECT_GT(count_colour("front.png", kCardX0, kCardY0, kCardX1, kCardY1, 255, 0, 255), 40000);
    EXPECT_EQ(count_colour("front.png", kCardX0, kCardY0, kCardX1, kCardY1, 0, 200, 255), 0);
    EXPECT_EQ(count_colour("front.png", 0, 0, 1100, 880, 0, 255, 0), 0);
    EXPECT_GT(count_colour("back.png", kCardX0, kCardY0, kCardX1, kCardY1, 0, 200, 255), 40000);
    EXPECT_TRUE(looks_like("game_panel_artwork", "front.png"));
}

// A save state of slot index 2 in the save-state root, with a 56 x 42 thumbnail of one colour.
void write_state_with_thumb(const fs::path& saves) {
    const fs::path folder = saves / "openbios";
    fs::create_directories(folder);
    std::string header(36, '\0');
    std::memcpy(header.data(), "BXSP", 4);
    psx_test::write_file(folder / "state_80010000_slot02.pst", header);
    // 2024-05-01 10:00 UTC: the row shows the state's time.
    fs::last_write_time(folder / "state_80010000_slot02.pst",
                        fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1714557600}}));
    std::string thumb = "PSTH";
    for (uint32_t v : {56u, 42u})
        for (int k = 0; k < 4; ++k) thumb.push_back(static_cast<char>(v >> (8 * k)));
    for (int i = 0; i < 56 * 42; ++i) thumb += std::string("\x00\x40\xFF\x00", 4);  // B, G, R, X
    psx_test::write_file(folder / "state_80010000_slot02.thumb", thumb);
}

TEST_F(ViewRun, TheStartFromListShowsAStateWithItsThumbnailAndHandsThePickOver) {
    const std::string saves = (dir / "saves").string(), base = dir.path().string();
    write_state_with_thumb(saves);
    game.start_saves_dir = saves.c_str();
    game.start_base_dir = base.c_str();
    ::unsetenv("PSX_LOAD_SLOT");
    // Times are shown in local time; this run's is UTC.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    EXPECT_EQ(run(std::string("wait:4;") + kStateRow + ";wait:4;shot:start.png;" + kPlay + ";wait:5"), 0);
    // The thumbnail inside the row, and the slot the session is asked to load (the player's 3).
    EXPECT_GT(count_colour("start.png", 440, 420, 1050, 580, 255, 64, 0), 56 * 42 / 2);
    EXPECT_TRUE(looks_like("start_from_state", "start.png"));
    const char* slot = std::getenv("PSX_LOAD_SLOT");
    EXPECT_STREQ(slot ? slot : "", "3");
    ::unsetenv("PSX_LOAD_SLOT");
    ::unsetenv("TZ");
    tzset();
}


// The console's enhancement packages and runtime options, the rewind card and two of the
// runtime's general options (one of them advanced).
void console_mods(psx_test::FakeModProvider* mods) {
    mods->add_preset_packages();
    psx_test::FakeModOption fast_boot{"video.fast_boot", "Skip BIOS boot animation", "false"};
    psx_test::FakeModOption hle{"video.bios_hle", "Use BIOS kernel HLE", "false"};
    mods->features.push_back({"psx.runtime.settings", "general", "Startup", "", true, false, {fast_boot, hle}});
    psx_test::FakeModOption depth{"depth", "Snapshots", "100", 2};
    mods->features.push_back(
        {"psx.feature.rewind", "rewind", "Rewind", "Keeps recent moments to step back to.", false, false, {depth}});
}

TEST_F(ViewRun, TheConsoleSettingsTabsShowTheirCardsAndDrawingThemSwitchesNothing) {
    psx_test::FakeModProvider mods;
    console_mods(&mods);
    mods.feature("psx.enhancement.image-filtering", "image-filtering")->enabled = false;
    game.mod_provider = mods.table();
    const std::string script = std::string(kSettingsAlone) + ";wait:4;shot:general.png;" + tab("148,104") +
                               "shot:display.png;" + tab("136,198") + "shot:pgxp.png;" + tab("231,198") +
                               "shot:presentation.png;" + tab("233,104") + "shot:hotkeys.png;quit";
    EXPECT_EQ(run("wait:2;" + script), 1);
    EXPECT_EQ(mods.enables + mods.sets, 0);
    EXPECT_FALSE(mods.feature("psx.enhancement.image-filtering", "image-filtering")->enabled);
    for (const char* name : {"general", "display", "pgxp", "presentation", "hotkeys"})
        EXPECT_TRUE(looks_like(std::string("settings_psx_") + name, std::string(name) + ".png")) << name;
}

TEST_F(ViewRun, TheBestPicturePresetSetsItsOptionsAndSwitches) {
    psx_test::FakeModProvider mods;
    console_mods(&mods);
    game.mod_provider = mods.table();
    settings.display_aspect = 1;
    EXPECT_EQ(run(std::string("wait:2;") + kSettingsAlone + ";wait:4;" + tab("148,104") + kBest + ";wait:4;" + kAway + ";wait:4;shot:best.png;quit"),
              1);
    EXPECT_EQ(mods.value("psx.enhancement.internal-resolution", "internal-resolution", "resolution"), "4x");
    EXPECT_EQ(mods.value("psx.runtime.settings", "display", "video.dithering"), "fine");
    EXPECT_TRUE(mods.feature("psx.enhancement.image-filtering", "image-filtering")->enabled);
    EXPECT_EQ(settings.display_aspect, 0);
    EXPECT_EQ(settings.renderer_index, 1);
    EXPECT_TRUE(looks_like("settings_psx_best", "best.png"));
}

// Another console keeps its settings in config.ini: the window scale chosen on the general
// settings layout is written there when the launcher closes and shown by the next run.
TEST_F(ViewRun, AnotherConsolesSettingsAreSavedToItsFileAndShownAgain) {
    const std::string config = (dir / "config.ini").string();
    VantorLauncherCGameInfo snes{};
    snes.title = "Gale Harbor";
    snes.system_name = "SUPER NINTENDO";
    snes.config_ini_path = config.c_str();
    game = snes;
    settings = VantorLauncherCSettings{};
    EXPECT_EQ(run(std::string("wait:2;") + kSettingsAlone + ";wait:4;" + kScaleCombo + ";wait:4;" + kScale3 +
                      ";wait:4;quit",
                  nullptr),
              1);
    EXPECT_NE(psx_test::read_file(config).find("WindowScale = 3"), std::string::npos) << psx_test::read_file(config);
    settings = VantorLauncherCSettings{};
    EXPECT_EQ(run(std::string("wait:2;") + kSettingsAlone + ";wait:4;" + kAway + ";wait:4;shot:again.png;quit", nullptr), 1);
    EXPECT_EQ(settings.scale, 3);
    EXPECT_TRUE(looks_like("settings_general_layout", "again.png"));
}

}  // namespace
