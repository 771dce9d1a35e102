// The product's launcher as a player uses it, on an X server of the test's own: the settings
// chosen on the console's General, Display and Hotkeys tabs are saved when the launcher closes
// (settings.toml for the runtime's options and the display, config.ini for the hotkeys) and the
// next start shows them again; and artwork put beside the executable for the disc's serial shows
// on the game panel.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"
#include "tests/support/gpu_png.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Places in the 1100 x 880 launcher window with a disc chosen.
constexpr const char* kDisplayTab = "148,104";
constexpr const char* kHotkeysTab = "233,104";
constexpr const char* kSkipBios = "click:244,276";
constexpr const char* kDisplayMode = "click:295,280";
constexpr const char* kBorderless = "click:280,341";
constexpr const char* kVsync = "click:342,406";
constexpr const char* kVsyncOff = "click:280,439";
constexpr const char* kDisplayAdvanced = "click:118,448";
constexpr const char* kRenderer = "click:336,490";
constexpr const char* kSoftware = "click:280,523";
constexpr const char* kRewindKey = "click:716,336";
constexpr const char* kAway = "click:800,700";

// A run of the product with its images beside it, started on `disc` with the launcher.
struct LauncherRun {
    psx_test::ProductRun run;
    LauncherRun() {
        fs::copy(psx_test::binary_dir() / "host/app/assets", run.dir() / "assets", fs::copy_options::recursive);
    }
    psx_test::ProductRunResult play(const psx_test::XServer& x, const std::string& script, const std::string& disc) {
        return run.run({"--launcher", "--disc", disc}, {"VIZ_SCRIPT=" + script}, &x);
    }
};

// With the key trace on, every key a script pushes is traced as pushed and again as the launcher
// window receives it, in its own window.
TEST(LauncherKeyTrace, PushedKeysAreTracedAsTheWindowReceivesThem) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    LauncherRun l;
    const psx_test::ProductRunResult r =
        l.run.run({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
                  {"VIZ_SCRIPT=wait:3;key:Down;wait:3;quit", "VO1D482_SETTINGS_ACTIONS_TRACE=1"}, &x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[vo1d482-trace] push key=1073741905 scancode=81 down=1 "), std::string::npos) << r.out;
    for (const char* type : {"768", "769"}) {  // down, then up
        const std::regex line(std::string(R"(\[vo1d482-trace\] receive type=)") + type +
                              R"( key=1073741905 scancode=81 window=(\d+) owned_window=\1 window_match=1 )"
                              R"(backend_called=1\n)");
        EXPECT_TRUE(std::regex_search(r.out, line)) << type << "\n" << r.out;
    }
}

TEST(LauncherSettingsViews, WhatThePlayerSetsIsSavedAndTheNextStartShowsIt) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    LauncherRun l;
    // A memory-card folder of a name that reads the same on every run (the page shows it).
    l.run.write_settings("[memcard]\ndir = \"cards\"\n");
    const std::string disc = psx_test::ProductRun::demo_disc().string();
    const std::string change = std::string("wait:4;") + kSettings + ";wait:4;" + kSkipBios + ";wait:2;" +
                               tab(kDisplayTab) + kDisplayMode + ";wait:3;" + kBorderless + ";wait:3;" + kVsync +
                               ";wait:3;" + kVsyncOff + ";wait:3;" + tab(kHotkeysTab) + kRewindKey +
                               ";wait:3;key:F2;wait:3;quit";
    psx_test::ProductRunResult r = l.play(x, change, disc);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string saved = l.run.text("settings.toml");
    for (const char* line : {R"(fast_boot\s*=\s*true)", R"(fullscreen\s*=\s*1)", R"(vsync\s*=\s*"immediate")"})
        EXPECT_TRUE(std::regex_search(saved, std::regex(line))) << line << " in\n" << saved;
    EXPECT_NE(l.run.text("config.ini").find("Rewind = F2"), std::string::npos) << l.run.text("config.ini");

    const fs::path shots = l.run.dir();
    const std::string look = std::string("wait:4;") + kSettings + ";wait:4;" + kAway + ";wait:4;shot:" +
                             (shots / "general.png").string() + ";" + tab(kDisplayTab) + kAway + ";wait:4;shot:" +
                             (shots / "display.png").string() + ";" + tab(kHotkeysTab) + kAway + ";wait:4;shot:" +
                             (shots / "hotkeys.png").string() + ";quit";
    r = l.play(x, look, disc);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_settings_general", shots / "general.png"));
    EXPECT_TRUE(looks_like("product_settings_display", shots / "display.png"));
    EXPECT_TRUE(looks_like("product_settings_hotkeys", shots / "hotkeys.png"));
}

TEST(LauncherGamePanelArtwork, ArtworkForTheDiscsSerialShowsOnTheGamePanel) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    LauncherRun l;
    const fs::path dir = l.run.dir();
    // A disc of ours whose boot program is SLUS_123.45: the disc check reports the serial SLUS-12345,
    // which names the artwork folder.
    fs::create_directories(dir / "iso");
    fs::copy_file(psx_test::binary_dir() / "guest/demo/demo.exe", dir / "iso/SLUS_123.45");
    psx_test::write_file(dir / "iso/SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    ASSERT_TRUE(l.run.make_iso("iso", "serial.iso")) << "genisoimage is needed";
    std::vector<uint8_t> magenta;
    for (int i = 0; i < 200 * 280; ++i) magenta.insert(magenta.end(), {255, 0, 255});
    fs::create_directories(dir / "artwork/SLUS-12345");
    ASSERT_TRUE(psx_test::gpu_png_write(dir / "artwork/SLUS-12345/front.png", magenta, 200, 280));
    const fs::path shot = dir / "panel.png";
    const psx_test::ProductRunResult r =
        l.play(x, "wait:4;shot:" + shot.string() + ";quit", (dir / "serial.iso").string());
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(shot, &px, &w, &h));
    int cover = 0;
    for (int y = 88; y < 790 && y < h; ++y)
        for (int x0 = 24; x0 < 424 && x0 < w; ++x0) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x0) * 3];
            cover += p[0] == 255 && p[1] == 0 && p[2] == 255;
        }
    EXPECT_GT(cover, 40000) << "no cover on the game panel in " << shot;
}

}  // namespace

namespace {

// Places on a fresh install's General and Display tabs.
constexpr const char* kRewindSwitch = "click:516,473";
constexpr const char* kSnapshotsKept = "click:342,515";
constexpr const char* kSnapshots150 = "click:300,604";
constexpr const char* kInternalResolution = "click:305,364";
constexpr const char* kResolution4x = "click:247,509";

// With no mod installed, the REWIND card and the internal-resolution row are there: what the
// player picks on them is saved to settings.toml and the game PLAY starts runs with it.
TEST(LauncherBuiltinSettings, RewindAndResolutionPickedOnAFreshInstallApplyAtPlay) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    LauncherRun l;
    l.run.write_settings("[memcard]\ndir = \"cards\"\n");
    const fs::path general = l.run.dir() / "general.png", display = l.run.dir() / "display.png";
    const std::string script = std::string("wait:4;") + kSettings + ";wait:4;" + kRewindSwitch + ";wait:3;" +
                               kSnapshotsKept + ";wait:3;" + kSnapshots150 + ";wait:3;" + kAway + ";wait:3;shot:" +
                               general.string() + ";" + tab(kDisplayTab) + kInternalResolution + ";wait:3;" +
                               kResolution4x + ";wait:3;" + kAway + ";wait:3;shot:" + display.string() + ";" + kPlay +
                               ";wait:600";
    ASSERT_TRUE(l.run.start({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
                            {"VIZ_SCRIPT=" + script, "PSX_VERBOSE=1", "PSX_LAUNCHER_BOOT_TIMING=1"}, &x));
    // SDL is started before the launcher and kept for the game that follows in this process.
    EXPECT_TRUE(l.run.wait_log("host:after_sdl_init", psx_test::kStartLimit)) << l.run.log();
    // The launcher window's stretch is marked on both sides, after the start-up checks.
    EXPECT_TRUE(l.run.wait_log("host:after_run_window", psx_test::kStartLimit)) << l.run.log();
    {
        const std::string log = l.run.log();
        const size_t checks = log.find("host:setup_checks_done"), before = log.find("host:before_run_window"),
                     after = log.find("host:after_run_window");
        EXPECT_TRUE(checks < before && before < after && after != std::string::npos) << log;
        // Inside that stretch the launcher marks its own steps, in the order it takes them.
        const char* const steps[] = {"vui:run_window:enter",  "vui:platform_open:begin",
                                     "vui:platform_open:window+gl_ready", "vui:model+binds_ready",
                                     "vui:backend_run:begin", "vui:imgui_gl_ready",
                                     "vui:textures_loaded",   "vui:fonts_built",
                                     "vui:first_swap",        "vui:action_requested",
                                     "vui:input_closed",      "vui:backend_closed",
                                     "vui:platform_closed"};
        size_t at = before;
        for (const char* step : steps) {
            const size_t next = log.find(std::string("  ") + step + "\n", at);
            EXPECT_TRUE(next != std::string::npos && next < after) << step << " after " << at << "\n" << log;
            if (next != std::string::npos) at = next;
        }
        EXPECT_NE(log.find("[launcher] SDL runtime "), std::string::npos) << log;
    }
    // The game configures rewind as it starts and the renderer names its scale when it is ready.
    EXPECT_TRUE(l.run.wait_log("ambertide: rewind on (interval=15 fmv=4 depth=150", psx_test::kStartLimit))
        << l.run.log();
    EXPECT_TRUE(l.run.wait_log("GL GPU pipeline ready (internal scale 4x", psx_test::kStartLimit)) << l.run.log();
    l.run.signal(SIGTERM);
    l.run.wait_exit(psx_test::kReactLimit);
    const std::string saved = l.run.text("settings.toml");
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"(\[rewind\]\nenabled = true\nbuffer = 150\n)"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"(internal_resolution = "4x")"))) << saved;
    EXPECT_TRUE(looks_like("product_settings_builtin_rewind", general));
    EXPECT_TRUE(looks_like("product_settings_builtin_resolution", display));
}

}  // namespace

namespace {

// A game of ours that hands a Shift-JIS string to a function and prints what the function got,
// with a table translating it into two languages and game.toml listing three.
struct LanguageRun {
    LauncherRun l;
    std::string disc;
    LanguageRun() {
        const fs::path show = psx_test::binary_dir() / "guest/xlate_show/xlate_show.exe";
        disc = fs::exists(show) ? l.run.make_exe_disc(show, "SHOW.EXE") : std::string();
        psx_test::write_file(l.run.dir() / "game.toml",
                             "[game]\nname = \"Gale Harbor\"\nid = \"SHOW\"\nexe = \"SHOW.EXE\"\n"
                             "load_address = \"0x80010000\"\ntext_size = \"0x2000\"\n\n"
                             "[recompiler]\nseeds = \"seeds.txt\"\n\n[localization]\nlanguage = \"en\"\n"
                             "languages = [{code = \"en\", label = \"English\"}, {code = \"fr\", label = \"Fran\xC3\xA7"
                             "ais\"}, {code = \"jp\", label = \"Japanese (original)\"}]\n");
        fs::create_directories(l.run.dir() / "translations");
        psx_test::write_file(l.run.dir() / "translations/ours.toml",
                             "[[entry]]\nsrc_hex = \"836583588367\"\nen = \"Test\"\nfr = \"Essai\"\n");
        l.run.write_settings("[memcard]\ndir = \"cards\"\n");
    }
};

constexpr const char* kLanguage = "click:872,273";
constexpr const char* kRestoreDefaults = "click:257,838";
constexpr const char* kConfirmRestore = "click:553,488";
// "Essai" as the full-width Shift-JIS the game is handed.
constexpr const char* kShownInFrench = "tty: show: 82648293829382818289";

// The game's languages are on the General tab; the one the player steps to is what the game's
// text is translated into once PLAY starts it, and what the next start (without the launcher)
// keeps.
TEST(LauncherLanguage, TheLanguagePickedIsTheGamesTranslationAtPlayAndNextStart) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    LanguageRun g;
    ASSERT_FALSE(g.disc.empty()) << "the MIPS cross compiler and genisoimage are needed";
    const fs::path shot = g.l.run.dir() / "language.png";
    const std::string script = std::string("wait:4;") + kSettings + ";wait:4;" + kLanguage + ";wait:3;" + kAway +
                               ";wait:3;shot:" + shot.string() + ";" + kPlay + ";wait:600";
    ASSERT_TRUE(g.l.run.start({"--launcher", "--disc", g.disc}, {"VIZ_SCRIPT=" + script}, &x));
    ASSERT_TRUE(g.l.run.wait_log("tty: xlate_show done", psx_test::kStartLimit)) << g.l.run.log();
    g.l.run.signal(SIGTERM);
    g.l.run.wait_exit(psx_test::kReactLimit);
    const std::string log = g.l.run.log();
    EXPECT_NE(log.find("(lang=en apply=on)"), std::string::npos) << "the game's language first:\n" << log;
    EXPECT_NE(log.find("(lang=fr apply=on)"), std::string::npos) << log;
    EXPECT_NE(log.find(kShownInFrench), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(g.l.run.text("settings.toml"), std::regex(R"(\[localization\]\nlanguage = "fr")")))
        << g.l.run.text("settings.toml");
    EXPECT_TRUE(looks_like("product_settings_language", shot));

    ASSERT_TRUE(g.l.run.start({"--no-launcher", "--disc", g.disc}, {}, &x));
    ASSERT_TRUE(g.l.run.wait_log("tty: xlate_show done", psx_test::kStartLimit)) << g.l.run.log();
    EXPECT_NE(g.l.run.log().find(kShownInFrench), std::string::npos) << g.l.run.log();
    g.l.run.signal(SIGTERM);
    g.l.run.wait_exit(psx_test::kReactLimit);

    // Restore Defaults goes back to the game's own language.
    const std::string restore = std::string("wait:4;") + kSettings + ";wait:4;" + kRestoreDefaults + ";wait:3;" +
                                kConfirmRestore + ";wait:3;quit";
    const psx_test::ProductRunResult r = g.l.play(x, restore, g.disc);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(std::regex_search(g.l.run.text("settings.toml"), std::regex(R"(\[localization\]\nlanguage = "en")")))
        << g.l.run.text("settings.toml");
}

// The renderer combo sets the chosen renderer (it does not step through them): Software picked
// is saved, and the next start shows it with the rows that need a GPU renderer gone.
TEST(LauncherSettingsViews, TheRendererPickedUnderAdvancedIsSavedAndTheNextStartShowsIt) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    LauncherRun l;
    l.run.write_settings("[memcard]\ndir = \"cards\"\n");
    const std::string disc = psx_test::ProductRun::demo_disc().string();
    const std::string open = std::string("wait:4;") + kSettings + ";wait:4;" + tab(kDisplayTab) + kDisplayAdvanced +
                             ";wait:3;";
    psx_test::ProductRunResult r = l.play(x, open + kRenderer + ";wait:3;" + kSoftware + ";wait:3;quit", disc);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string saved = l.run.text("settings.toml");
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"(\nrenderer\s*=\s*"software")"))) << saved;

    const fs::path shot = l.run.dir() / "software.png";
    r = l.play(x, open + kAway + ";wait:3;shot:" + shot.string() + ";quit", disc);
    ASSERT_EQ(r.code, 0) << r.out;
    // The display card alone, where the renderer's name and the missing interpolation row show.
    EXPECT_TRUE(looks_like("product_settings_renderer_software", shot, {24, 430, 520, 140}));
}

}  // namespace
