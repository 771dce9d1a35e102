// Product-level runs of settings.toml and the launcher: the real executable, copied into a scratch
// folder with a settings.toml beside it, draws the demo disc at the internal resolution the file
// names (unless the environment switch overrides it for the run) and names every key it does not
// take; the launcher, driven by its scripted-run mode, plays the disc given with --disc and shows
// it first again at the next start.
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

TEST(ProductSettings, InternalResolutionAndUnknownKeysReachTheRun) {
    ProductRun run;
    const fs::path disc = ProductRun::demo_disc();
    ASSERT_TRUE(fs::exists(disc)) << disc;
    const std::string settings = (run.dir() / "settings.toml").string();
    run.write_settings("settings_format = 2\n[video]\ninternal_resolution = \"4x\"\nsharpness = 3\n"
                       "[hotkeys]\nfullscreen = 1\n");
    struct Case {
        const char* what;
        std::vector<std::string> env;
        const char* requested;  // the start-up summary of the scale the renderer was given
    } cases[] = {
        {"settings.toml alone", {}, "ambertide: internal resolution 4x (reference 240 lines): 4x requested\n"},
        {"the environment switch wins", {"PSX_INTERNAL_RESOLUTION=2x"},
         "ambertide: internal resolution 2x (reference 240 lines): 2x requested\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run ends itself after three seconds of drawing; nothing here depends on its speed.
        std::vector<std::string> env{"PSX_EXIT_AFTER_MS=3000", "PSX_VERBOSE=1"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        const ProductRunResult r = run.run({"--headless", "--no-launcher", "--disc", disc.string()}, env);
        const std::string& out = r.out;
        EXPECT_EQ(r.code, 0) << out;
        EXPECT_NE(out.find(c.requested), std::string::npos) << out;
        EXPECT_NE(out.find(settings + ": unknown key \"sharpness\" in [video] ignored\n"), std::string::npos) << out;
        EXPECT_NE(out.find(settings + ": key \"fullscreen\" in [hotkeys] ignored: it belongs in [video]\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("ambertide runtime: executing from PC="), std::string::npos) << out;
    }
}

// The launcher window at a fixed size (hidden, on an X server of the test's own), PLAY clicked
// (its place in the footer at that size), and the game left to end itself after a few seconds.
TEST(ProductSettings, LauncherPlaysTheDiscGivenAndRemembersIt) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const fs::path dir = run.dir();
    fs::copy_file(ProductRun::demo_disc(), dir / "picked.iso");
    // No game.toml: the only disc the launcher knows is the one given, then the remembered one.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--disc", "picked.iso"},
                                                 std::vector<std::string>{}}) {
        SCOPED_TRACE(args.empty() ? "" : args[1]);
        const ProductRunResult r =
            run.run(args,
                    {"VIZ_TEST_HIDDEN=1", "VIZ_SCRIPT=size:1100x880;wait:5;click:966,838;wait:600",
                     "PSX_EXIT_AFTER_MS=3000"},
                    &x);
        const std::string& out = r.out;
        EXPECT_EQ(r.code, 0) << out;
        EXPECT_NE(out.find("ambertide: booting DEMO.EXE from the disc"), std::string::npos) << out;
        EXPECT_EQ(out.find("launcher closed"), std::string::npos) << out;
        EXPECT_EQ(read_file(dir / "disc.cfg"), "picked.iso\n");
        EXPECT_NE(read_file(dir / "settings.toml").find("[disc]\npath = \"picked.iso\"\n"), std::string::npos)
            << read_file(dir / "settings.toml");
    }
}

// The launcher's rewrite of settings.toml after PLAY keeps what the player wrote by hand: the
// comments, a key no reader takes and a table of the player's own stay where they were.
TEST(ProductSettings, LauncherRewriteKeepsThePlayersCommentsAndUnknownKeys) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const fs::path dir = run.dir();
    fs::copy_file(ProductRun::demo_disc(), dir / "picked.iso");
    run.write_settings("# my own notes\nsettings_format = 2\n\n[video]\n# sharp, please\nsharpness = 3\n\n"
                       "[mine]\nnote = \"keep me\"\n");
    const ProductRunResult r =
        run.run({"--disc", "picked.iso"},
                {"VIZ_TEST_HIDDEN=1", "VIZ_SCRIPT=size:1100x880;wait:5;click:966,838;wait:600", "PSX_EXIT_AFTER_MS=3000"},
                &x);
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string text = read_file(dir / "settings.toml");
    EXPECT_NE(text.find("[disc]\npath = \"picked.iso\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("# my own notes\nsettings_format = 2\n\n[video]\n# sharp, please\nsharpness = 3\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\n[mine]\nnote = \"keep me\"\n"), std::string::npos) << text;
}

}  // namespace
