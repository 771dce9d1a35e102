// What a killed writer leaves in the product's folder: a mod install's staging folder and a save
// state's temporary file. The next start removes those of processes that are gone and keeps those
// of one that runs, for a player without root as for root (who may signal any process, where a
// player is told "not permitted" for another user's).
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

// A process id that no process holds now: a child that has ended and been reaped.
pid_t gone_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST(ProductLeftovers, AStartRemovesWhatKilledWritersLeftAndKeepsALiveOnes) {
    struct Player {
        const char* who;
        bool nobody;
    };
    std::vector<Player> players{{"the test's user", false}};
    if (geteuid() == 0) players.push_back({"a player without root", true});
    for (const Player& p : players) {
        SCOPED_TRACE(p.who);
        ProductRun run;
        const fs::path game = run.dir() / "game";
        ASSERT_TRUE(run.install_as("game/Gale_Harbor"));
        const std::string dead = std::to_string(gone_pid()), live = std::to_string(getpid());
        // The states folder of the built-in kernel, where the demo's states go.
        const fs::path staging = game / "mods" / ".staging", states = game / "states" / "openbios";
        const fs::path dead_install = staging / ("install-1234." + dead), live_install = staging / ("install-1234." + live);
        const fs::path dead_save = states / ("state_DEMO_slot01.thumb." + dead + ".k3x9.tmp");
        const fs::path live_save = states / ("state_DEMO_slot02.thumb." + live + ".k3x9.tmp");
        for (const fs::path& d : {dead_install, live_install, states}) fs::create_directories(d);
        write_file(dead_install / "manifest.toml", "id = \"half\"\n");
        write_file(live_install / "manifest.toml", "id = \"busy\"\n");
        write_file(dead_save, "half a thumbnail");
        write_file(live_save, "a thumbnail being written");
        ASSERT_TRUE(fs::exists(dead_install / "manifest.toml") && fs::exists(dead_save));
        if (p.nobody) {
            // The player's own folder; the scratch folder above it only to pass through.
            for (const auto& e : fs::recursive_directory_iterator(game)) chown(e.path().c_str(), 65534, 65534);
            chown(game.c_str(), 65534, 65534);
            fs::permissions(run.dir(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
            fs::permissions(run.exe(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
            run.run_as(65534, 65534);
        }
        const ProductRunResult r =
            run.run({"--headless", "--no-launcher", "--disc", run.demo_disc_for_any_user().string()},
                    {"PSX_EXIT_AFTER_MS=2000"});
        ASSERT_EQ(r.code, 0) << r.out;
        ASSERT_NE(r.out.find("ambertide: booting DEMO.EXE from the disc"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dead_install)) << r.out;
        EXPECT_FALSE(fs::exists(dead_save)) << r.out;
        EXPECT_TRUE(fs::exists(live_install / "manifest.toml"));
        EXPECT_EQ(read_file(live_save), "a thumbnail being written");
    }
}

}  // namespace
