// The start-from list in the real product: a save state of the demo disc in the save-state root,
// the launcher opened with --launcher lists it, the player picks it and presses PLAY, and the
// session that follows is asked to load that slot by the player's slot number.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Where the scripted run's PLAY button sits in the launcher window at its default size.
constexpr const char* kPlay = "click:965,838";

void write_state(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::string header(36, '\0');
    std::memcpy(header.data(), "BXSP", 4);  // the magic as the little-endian word 0x50535842
    psx_test::write_file(p, header);
}

TEST(LauncherStartFrom, PickedStateReachesTheSessionAsItsSlotNumber) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    psx_test::ProductRun run;
    // Slot index 2 in the file name is the player's "Slot 3".
    write_state(run.dir() / "states" / "openbios" / "state_80010000_slot02.pst");
    const std::vector<std::string> args = {"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()};
    ASSERT_TRUE(run.start(args, {std::string("VIZ_SCRIPT=wait:3;start:0;wait:1;") + kPlay + ";wait:60",
                                  "PSX_EXIT_AFTER_MS=1"},
                          &x));
    EXPECT_TRUE(run.wait_log("PSX_LOAD_SLOT=3", psx_test::kStartLimit)) << run.log();
    run.wait_exit(psx_test::kReactLimit);
    EXPECT_EQ(run.log().find("PSX_LOAD_SLOT=1 "), std::string::npos) << run.log();
}

TEST(LauncherStartFrom, PowerOnLeavesTheSessionWithoutASlot) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    psx_test::ProductRun run;
    write_state(run.dir() / "states" / "openbios" / "state_80010000_slot02.pst");
    const std::vector<std::string> args = {"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()};
    ASSERT_TRUE(run.start(args, {std::string("VIZ_SCRIPT=wait:3;") + kPlay + ";wait:60", "PSX_EXIT_AFTER_MS=1"}, &x));
    EXPECT_TRUE(run.wait_log("PSX_EXIT_AFTER_MS reached", psx_test::kStartLimit)) << run.log();
    run.wait_exit(psx_test::kReactLimit);
    EXPECT_EQ(run.log().find("PSX_LOAD_SLOT"), std::string::npos) << run.log();
}

// A player without a BIOS image saves a state in the game (F7, Shift+Enter on the first slot);
// the next launcher lists it and PLAY hands that slot to the session.
TEST(LauncherStartFrom, StateSavedWithoutABiosIsOfferedNextTime) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    psx_test::ProductRun run;
    const std::string disc = psx_test::ProductRun::demo_disc().string();
    ASSERT_TRUE(run.start({"--no-launcher", "--disc", disc}, {}, &x));
    ASSERT_NE(run.wait_window(psx_test::kStartLimit), 0u) << run.log();
    ASSERT_TRUE(run.wait_log("the built-in minimal kernel serves", psx_test::kStartLimit)) << run.log();
    ASSERT_TRUE(run.press("F7"));
    ASSERT_TRUE(run.press("Shift+Return"));
    ASSERT_TRUE(run.wait_log("savestate: SAVED", psx_test::kReactLimit)) << run.log();
    ASSERT_TRUE(run.close_window());
    run.wait_exit(psx_test::kReactLimit);
    bool in_openbios = false;
    std::error_code ec;
    for (fs::directory_iterator it(run.dir() / "states" / "openbios", ec), end; !ec && it != end; it.increment(ec))
        in_openbios |= it->path().filename().string().rfind("state_", 0) == 0;
    ASSERT_TRUE(in_openbios) << run.log();

    // The same folder: the states sit beside the executable's memory cards.
    ASSERT_TRUE(run.start({"--launcher", "--disc", disc},
                          {std::string("VIZ_SCRIPT=wait:3;start:0;wait:1;") + kPlay + ";wait:60", "PSX_EXIT_AFTER_MS=1"},
                          &x));
    EXPECT_TRUE(run.wait_log("PSX_LOAD_SLOT=1", psx_test::kStartLimit)) << run.log();
    run.wait_exit(psx_test::kReactLimit);
}

// The slot the launcher handed to a session is the launcher's own choice, not the player's: after
// "Return to launcher", or a restart-only setting changed in the in-game menu (each a new process
// with this one's environment, the launcher shown again), a start from power-on loads no slot. The
// state is gone by then, so the next launcher's pick of the first entry finds none and PLAY starts
// from power-on.
TEST(LauncherStartFrom, AfterANewProcessShowsTheLauncherAgainPowerOnLoadsNoSlot) {
    const struct {
        const char* how;
        std::vector<const char*> keys;  // after F10, each seen drawn before the next
        const char* relaunch;
    } cases[] = {
        // System, then its sixth row below Resume: Return to launcher, asked and confirmed.
        {"return to launcher",
         {"Down", "Return", "Down", "Down", "Down", "Down", "Down", "Down", "Return", "Return"},
         "ambertide: in-game menu -> launcher"},
        // Graphics' first row, the render thread, switched on; the menu closed.
        {"restart-only setting", {"Down", "Down", "Return", "Right", "Escape", "Escape"},
         "ambertide: in-game menu -> relaunch for restart-only settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        psx_test::XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        psx_test::ProductRun run;
        const fs::path state = run.dir() / "states" / "openbios" / "state_80010000_slot02.pst";
        write_state(state);
        const std::vector<std::string> args = {"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()};
        ASSERT_TRUE(run.start(args, {std::string("VIZ_SCRIPT=wait:3;start:0;wait:1;") + kPlay + ";wait:600"}, &x));
        ASSERT_TRUE(run.wait_log("PSX_LOAD_SLOT=3", psx_test::kStartLimit)) << run.log();
        ASSERT_TRUE(run.wait_log("booting DEMO.EXE", psx_test::kStartLimit)) << run.log();
        ASSERT_NE(run.wait_window(psx_test::kStartLimit), 0u) << run.log();
        fs::remove(state);
        const psx_test::Picture before = run.grab();
        ASSERT_TRUE(run.press("F10"));
        const psx_test::Picture open = run.wait_picture(
            [&](const psx_test::Picture& p) { return p.digest(p.whole()) != before.digest(before.whole()); },
            psx_test::kReactLimit);
        // The menu holds the game, so its picture settles once what a key did is drawn; two quick
        // presses of one key would read as its auto-repeat.
        const auto settled = [&] {
            uint64_t prev = 0, last = 1;
            run.wait_picture(
                [&](const psx_test::Picture& p) {
                    prev = last;
                    last = p.digest(open.whole());
                    return prev == last;
                },
                             psx_test::kReactLimit);
            return last;
        };
        for (const char* k : c.keys) {
            const uint64_t was = settled();
            ASSERT_TRUE(run.press(k)) << k;
            run.wait_picture([&](const psx_test::Picture& p) { return p.digest(open.whole()) != was; },
                             psx_test::kReactLimit);
        }
        ASSERT_TRUE(run.wait_log(c.relaunch, psx_test::kReactLimit)) << run.log();
        // The game's own first line comes after start-up has staged (or not) a slot.
        const auto second_session = [&] {
            const std::string l = run.log();
            return l.substr(std::min(l.find(c.relaunch), l.size()));
        };
        psx_test::poll_until(
            [&] { return second_session().find("tty: demo: cube running") != std::string::npos || !run.running(); },
            psx_test::kStartLimit);
        const std::string second = second_session();
        ASSERT_NE(second.find("tty: demo: cube running"), std::string::npos)
            << "the launcher did not start the game again: " << run.log();
        EXPECT_EQ(second.find("PSX_LOAD_SLOT"), std::string::npos) << second;
        run.signal(SIGTERM);
        run.wait_exit(psx_test::kReactLimit);
    }
}

}  // namespace
