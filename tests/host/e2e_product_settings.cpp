// Product-level runs of settings.toml and the launcher: the real executable, copied into a scratch
// folder with a settings.toml beside it, draws the demo disc at the internal resolution the file
// names (unless the environment switch overrides it for the run) and names every key it does not
// take; the launcher, driven by its scripted-run mode, plays the disc given with --disc and shows
// it first again at the next start.
#include "tests/support/demo_disc_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(ProductSettings, InternalResolutionAndUnknownKeysReachTheRun) {
    const fs::path built = psx_test::binary_dir() / "host" / "app" / "Gale_Harbor";
    const std::string disc = psx_test::demo_disc_path();
    ASSERT_TRUE(fs::exists(built)) << built;
    ASSERT_TRUE(fs::exists(disc)) << disc;
    psx_test::TempDir dir;
    const fs::path exe = dir / "Gale_Harbor";
    fs::copy_file(built, exe);
    fs::permissions(exe, fs::perms::owner_all);
    const std::string settings = (dir / "settings.toml").string();
    psx_test::write_file(dir / "settings.toml",
                         "settings_format = 2\n[video]\ninternal_resolution = \"4x\"\nsharpness = 3\n"
                         "[hotkeys]\nfullscreen = 1\n");
    struct Case {
        const char* what;
        const char* env;
        const char* requested;  // the start-up summary of the scale the renderer was given
    } cases[] = {
        {"settings.toml alone", "", "ambertide: internal resolution 4x (reference 240 lines): 4x requested\n"},
        {"the environment switch wins", "PSX_INTERNAL_RESOLUTION=2x",
         "ambertide: internal resolution 2x (reference 240 lines): 2x requested\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int code = -1;
        // The run ends itself after three seconds of drawing; nothing here depends on its speed.
        const std::string out = psx_test::run_capture(
            "cd '" + dir.path().string() + "' && env -u PSX_NO_LAUNCHER -u PSX_INTERNAL_RESOLUTION " +
                "PSX_EXIT_AFTER_MS=3000 PSX_VERBOSE=1 " + c.env + " '" + exe.string() + "' --headless --no-launcher --disc '" +
                disc + "' 2>&1",
            &code);
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find(c.requested), std::string::npos) << out;
        EXPECT_NE(out.find(settings + ": unknown key \"sharpness\" in [video] ignored\n"), std::string::npos) << out;
        EXPECT_NE(out.find(settings + ": key \"fullscreen\" in [hotkeys] ignored: it belongs in [video]\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("ambertide runtime: executing from PC="), std::string::npos) << out;
    }
}

// The launcher window at a fixed size, PLAY clicked (its place in the footer at that size), and
// the game left to end itself after a few seconds.
TEST(ProductSettings, LauncherPlaysTheDiscGivenAndRemembersIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path built = psx_test::binary_dir() / "host" / "app" / "Gale_Harbor";
    ASSERT_TRUE(fs::exists(built)) << built;
    psx_test::TempDir dir;
    const fs::path exe = dir / "Gale_Harbor";
    fs::copy_file(built, exe);
    fs::permissions(exe, fs::perms::owner_all);
    fs::copy_file(psx_test::demo_disc_path(), dir / "picked.iso");
    auto play = [&](const std::string& args) {
        int code = -1;
        const std::string out = psx_test::run_capture(
            "cd '" + dir.path().string() + "' && env -u PSX_NO_LAUNCHER VIZ_TEST_HIDDEN=1 "
            "VIZ_SCRIPT='size:1100x880;wait:5;click:966,838;wait:600' PSX_EXIT_AFTER_MS=3000 '" + exe.string() +
                "' " + args + " 2>&1",
            &code);
        EXPECT_EQ(code, 0) << out;
        return out;
    };
    // No game.toml: the only disc the launcher knows is the one given, then the remembered one.
    for (const char* args : {"--disc picked.iso", ""}) {
        SCOPED_TRACE(args);
        const std::string out = play(args);
        EXPECT_NE(out.find("ambertide: booting DEMO.EXE from the disc"), std::string::npos) << out;
        EXPECT_EQ(out.find("launcher closed"), std::string::npos) << out;
        EXPECT_EQ(psx_test::read_file(dir / "disc.cfg"), "picked.iso\n");
        EXPECT_NE(psx_test::read_file(dir / "settings.toml").find("[disc]\npath = \"picked.iso\"\n"),
                  std::string::npos)
            << psx_test::read_file(dir / "settings.toml");
    }
}

}  // namespace
