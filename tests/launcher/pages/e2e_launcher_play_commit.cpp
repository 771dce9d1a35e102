// PLAY's mod commit on the real product's worker thread: a package whose derived disc takes the
// outside decoder makes the commit long, the launcher shows its progress window in place of the
// views, and the game starts once the decoder is done; Cancel in that window keeps the launcher
// open, the game unstarted and the reason said. The decoder stand-in holds until the launcher has
// drawn what the test looks at (it waits for the script's picture), so nothing depends on speed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/launcher/launcher_script.h"
#include "tests/support/discsel_fixtures.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The launcher's background colour near the window's bottom (the theme's bg, which the backdrop's
// gradient comes back to there, within a few steps: hence the tolerance) and the Cancel button of the progress
// window centred in the 1100 x 880 window (clicked twice: the first may only bring the pointer;
// the second lands on the "Canceling preparation..." line, which takes no click).
constexpr uint32_t kBackground = 0x0a0c14;
constexpr int kBackdropSteps = 3;
constexpr const char* kCancel = "click:384,518";

struct Fixture {
    psx_test::ProductRun run;
    psx_test::XServer x;
    std::string decoder;

    // A legacy package with a derived disc (the stock image itself, so the game boots as usual),
    // selected, and a decoder that gives it once `gate` exists.
    void set_up(const fs::path& gate) {
        psx_test::write_file(run.dir() / "game.toml", psx_test::demo_game_toml(false));
        const fs::path pkg = run.dir() / "mods/installed/demo-disc/1.0.0";
        fs::create_directories(pkg);
        psx_test::write_file(pkg / "disc.vcdiff", "not read by the stand-in");
        const std::string disc = psx_test::ProductRun::demo_disc().string();
        psx_test::write_file(pkg / "manifest.toml",
                             "format_version = 4\nid = \"demo-disc\"\nversion = \"1.0.0\"\nname = \"Demo derived disc\"\n\n"
                             "[[target]]\ngame_id = \"DEMO\"\n\n[[derived_disc]]\nkind = \"vcdiff\"\npatch = \"disc.vcdiff\"\n"
                             "patch_sha256 = \"" + psx_test::sha256sum_of(pkg / "disc.vcdiff") + "\"\noutput_size = " +
                                 std::to_string(fs::file_size(disc)) + "\noutput_sha256 = \"" +
                                 psx_test::sha256sum_of(disc) + "\"\n");
        psx_test::write_file(run.dir() / "mods/state.toml",
                             "format_version = 2\n\n[[package]]\nid = \"demo-disc\"\nenabled = true\n");
        // Arguments: -f -d -s <source> <patch> <output>. It polls for the gate (a wait for an
        // event, bounded by the generous limit), then writes the output.
        decoder = (run.dir() / "decoder.sh").string();
        psx_test::write_file(decoder, "#!/bin/sh\ni=0\nwhile [ ! -s '" + gate.string() +
                                          "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\ncp \"$4\" \"$6\"\n");
        fs::permissions(decoder, fs::perms::owner_all);
    }
    bool start(const std::string& script) {
        return run.start({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
                         {"VIZ_SCRIPT=" + script, "PSX_EXIT_AFTER_MS=1", "AMBERTIDE_XDELTA3=" + decoder}, &x);
    }
};

TEST(LauncherPlayCommit, ALongCommitShowsItsProgressWindowThenTheGameStarts) {
    Fixture f;
    ASSERT_TRUE(f.x.ok()) << f.x.error();
    const fs::path shot = f.run.dir() / "preparing.png";
    f.set_up(shot);
    ASSERT_TRUE(f.start(std::string("wait:4;") + kPlay + ";wait:10;shot:" + shot.string() + ";wait:400"));
    EXPECT_TRUE(f.run.wait_log("PSX_EXIT_AFTER_MS reached", psx_test::kStartLimit)) << f.run.log();
    EXPECT_NE(f.run.log().find("building derived disc for demo-disc"), std::string::npos) << f.run.log();
    const psx_test::Picture p = psx_test::Picture::from_png(shot);
    ASSERT_FALSE(p.empty());
    // The views are gone (where PLAY was is background) and the window's title bar is in the middle.
    EXPECT_GT(p.share_near(kBackground, kBackdropSteps, {860, 810, 200, 50}), 0.99);
    EXPECT_LT(p.share_near(kBackground, kBackdropSteps, {345, 342, 410, 24}), 0.1);
}

TEST(LauncherPlayCommit, CancelKeepsTheLauncherOpenWithTheReasonAndTheGameUnstarted) {
    Fixture f;
    ASSERT_TRUE(f.x.ok()) << f.x.error();
    const fs::path asked = f.run.dir() / "asked.png", after = f.run.dir() / "after.png";
    f.set_up(asked);
    // "view:mods" is a model command: it waits until the job has ended, whenever that is.
    ASSERT_TRUE(f.start(std::string("wait:4;") + kPlay + ";wait:10;" + kCancel + ";wait:1;" + kCancel + ";wait:4;shot:" + asked.string() +
                        ";view:mods;wait:4;shot:" + after.string() + ";quit"));
    EXPECT_EQ(f.run.wait_exit(psx_test::ProductRun::kRunBound), 0) << f.run.log();
    EXPECT_NE(f.run.log().find("the mod commit did not finish: Preparation canceled."), std::string::npos)
        << f.run.log();
    EXPECT_EQ(f.run.log().find("PSX_EXIT_AFTER_MS reached"), std::string::npos) << "the game started";
    const psx_test::Picture p = psx_test::Picture::from_png(after);
    ASSERT_FALSE(p.empty());
    EXPECT_LT(p.share_near(kBackground, kBackdropSteps, {860, 810, 200, 50}), 0.99) << "the launcher's views are back";
}

}  // namespace
