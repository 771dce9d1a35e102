// Product-level runs of settings.toml and the launcher: the real executable, copied into a scratch
// folder with a settings.toml beside it, draws the demo disc at the internal resolution the file
// names (unless the environment switch overrides it for the run) and names every key it does not
// take; the launcher, driven by its scripted-run mode, plays the disc given with --disc and shows
// it first again at the next start.
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <csignal>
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

// What the launcher remembers survives damage to one of its files: with the remembered disc file
// and the window-size file turned to binary bytes, the next start still shows the remembered disc
// (settings.toml names it too), PLAY starts it, and both files are written whole again.
TEST(ProductSettings, ADamagedRememberedFileLosesNothingElse) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const fs::path dir = run.dir();
    fs::copy_file(ProductRun::demo_disc(), dir / "picked.iso");
    const std::vector<std::string> env{"VIZ_TEST_HIDDEN=1", "VIZ_SCRIPT=size:1100x880;wait:5;click:966,838;wait:600",
                                       "PSX_EXIT_AFTER_MS=3000"};
    ProductRunResult r = run.run({"--disc", "picked.iso"}, env, &x);
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(read_file(dir / "disc.cfg"), "picked.iso\n");
    const std::string damage("\0\xff\xfe damaged \x01\n", 14);
    write_file(dir / "disc.cfg", damage);
    write_file(dir / "launcher-window.ini", damage);
    r = run.run({}, env, &x);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ambertide: booting DEMO.EXE from the disc"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "disc.cfg"), "picked.iso\n");
    EXPECT_NE(read_file(dir / "settings.toml").find("[disc]\npath = \"picked.iso\"\n"), std::string::npos)
        << read_file(dir / "settings.toml");
    EXPECT_NE(read_file(dir / "launcher-window.ini").find("logical_width=1100\nlogical_height=880\n"), std::string::npos)
        << read_file(dir / "launcher-window.ini");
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

// game.toml's port-2 device and pad modes are the title's defaults for the second port, and the
// player's settings.toml still wins. Our port_pair game prints what answers in each port: a PS1
// Mouse replies with id 12, a digital pad 41, an analog one 73, an empty port FF. A one-player
// game serves port 2 only beside a mouse or a pad in the other port.
TEST(ProductSettings, TheGamesPortTwoDeviceAndModeReachThePortUnlessThePlayerChoseOther) {
    const fs::path exe = binary_dir() / "guest/port_pair/port_pair.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "the MIPS cross compiler builds port_pair";
    struct Case {
        const char* why;
        const char* players;
        const char* controller;  // the game's [controller] table
        const char* settings;
        const char* port2_id;
    } cases[] = {
        {"the game's mouse", "1", "p2_device = \"mouse\"\n", "", "00000012"},
        {"the player's empty port wins", "1", "p2_device = \"mouse\"\n", "[controller]\np2_device = \"none\"\n",
         "000000FF"},
        {"the game's digital pad", "2", "p2_device = \"keyboard\"\np2_mode = \"digital\"\n", "", "00000041"},
        {"the game's analog pad", "2", "p2_device = \"keyboard\"\np2_mode = \"analog\"\n", "", "00000073"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        ProductRun run;
        const std::string disc = run.make_exe_disc(exe, "PAIR.EXE");
        ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
        write_file(run.dir() / "game.toml", std::string("[game]\nname = \"Gale Harbor\"\nid = \"PAIR\"\nplayers = ") +
                                                c.players + "\nexe = \"PAIR.EXE\"\nload_address = \"0x80010000\"\n"
                                                "text_size = \"0x2000\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n\n"
                                                "[controller]\n" + c.controller);
        run.write_settings(std::string("[memcard]\ndir = \"cards\"\n") + c.settings);
        ASSERT_TRUE(run.start({"--no-launcher", "--disc", disc}, {}, &x));
        ASSERT_TRUE(run.wait_log("tty: port 2 id ", kStartLimit)) << run.log();
        // Cross held on port 1 shows the game has polled many frames since; port 2 kept one device.
        ASSERT_NE(run.wait_window(kReactLimit), 0u) << run.log();
        ASSERT_TRUE(run.key("x", true));
        EXPECT_TRUE(run.wait_log("word 0000BFFF", kReactLimit)) << run.log();
        run.key("x", false);
        const std::string log = run.log();
        size_t lines = 0;
        for (size_t at = log.find("tty: port 2 id "); at != std::string::npos; at = log.find("tty: port 2 id ", at + 1), ++lines)
            EXPECT_EQ(log.compare(at + 15, 8, c.port2_id), 0) << log.substr(at, 40);
        EXPECT_GE(lines, 1u);
        run.signal(SIGTERM);
        run.wait_exit(kReactLimit);
    }
}

}  // namespace
