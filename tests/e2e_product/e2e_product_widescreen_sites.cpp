// Code sites a modder lists in game.toml, played through the product: the widescreen backdrop X
// sites. The guest program stores the display's left-edge X with the same halfword store at two
// RAM addresses each field; at 16:9 the value stored at the listed address reaches memory widened
// onto the wide picture, the other one as the game wrote it, and with no site listed both stay.
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

TEST(ProductWidescreenSites, ABackdropXSiteWidensWhatTheGameStoresThere) {
    const fs::path exe = binary_dir() / "guest" / "backdrop_x" / "backdrop_x.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "backdrop_x not built (needs the mipsel cross compiler)";
    struct Case {
        const char* sites;
        const char* line;
    } const cases[] = {
        {"[widescreen.backdrop]\nx_sites = [\"80100000\"]\n", "tty: backdrop x listed -53 other 0\n"},
        {"", "tty: backdrop x listed 0 other 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sites);
        ProductRun run;
        const std::string disc = run.make_exe_disc(exe, "BDX.EXE");
        if (disc.empty()) GTEST_SKIP() << "genisoimage is needed";
        write_file(run.dir() / "game.toml",
                   guest_game_toml("Ours", "BDX", "BDX.EXE") + "\n[video]\naspect_ratio = \"16:9\"\n\n[widescreen]\nfull_2d = true\n\n" + c.sites);
        ASSERT_TRUE(run.start({"--no-launcher", "--headless", "--disc", disc}));
        ASSERT_TRUE(run.wait_log("tty: backdrop x listed ", kStartLimit)) << run.log();
        EXPECT_TRUE(run.wait_log(c.line, kReactLimit)) << run.log();
        EXPECT_TRUE(run.running()) << run.log();
    }
}

}  // namespace
