// The drive's answers in the product, from a disc booted as a player's: the guest programs that
// repeat the console's drive logs print the console's lines (positions within the head's hold
// window), as they do on the machine (tests/cdrom); the disc change through the player's own
// reinsert key, at the program's prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cdrom/cd_console_log.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

std::string console_log(const std::string& rel) {
    std::ifstream in(testdata_file("ps1-tests/" + rel));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The guest's text from the product's log ("tty: " dropped).
std::string tty_text(const std::string& log) {
    std::string out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("tty: ");
        if (at != std::string::npos) out += line.substr(at + 5) + "\n";
    }
    return out;
}

TEST(ProductCdGetloc, EveryAnswerIsTheConsolesButTheLeadOutsOwnTime) {
    ProductRun run;
    const fs::path exe = binary_dir() / "guest" / "cd_getloc" / "cd_getloc.exe";
    ASSERT_TRUE(fs::exists(exe)) << exe << " (the MIPS cross compiler builds it)";
    const std::string disc = run.make_exe_disc(exe, "MAIN.EXE");
    if (disc.empty()) GTEST_SKIP() << "genisoimage not available";
    fs::resize_file(disc, uint64_t(cdrom_test::kGetlocDiscSectors) * 2048);
    const ProductRunResult r = run.run({"--no-launcher", "--hidden-window", "--disc", disc}, {"SDL_VIDEODRIVER=dummy"});
    ASSERT_EQ(r.code, 0) << r.out;
    const auto want = cdrom_test::log_lines_from(console_log("cdrom/getloc/psx.log"), "cdrom/");
    ASSERT_EQ(want.size(), 45u);
    EXPECT_EQ(cdrom_test::cd_log_differences(cdrom_test::log_lines_from(tty_text(r.out), "cdrom/"), want, cdrom_test::getloc_exceptions()),
              "")
        << r.out;
}

// The player opens the lid with the reinsert key when the program asks; the product's disc
// change closes it two seconds later. Every line is the console's.
TEST(ProductCdDiscSwap, TheLidOpensAndClosesAsOnTheConsole) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const fs::path exe = binary_dir() / "guest" / "cd_disc_swap" / "cd_disc_swap.exe";
    ASSERT_TRUE(fs::exists(exe)) << exe << " (the MIPS cross compiler builds it)";
    const std::string disc = run.make_exe_disc(exe, "MAIN.EXE");
    if (disc.empty()) GTEST_SKIP() << "genisoimage not available";
    ASSERT_TRUE(run.start({"--no-launcher", "--disc", disc}, {}, &x));
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
    ASSERT_TRUE(run.wait_log("tty: *** Open the shell now ***", kStartLimit)) << run.log();
    ASSERT_TRUE(run.press("Ctrl+c"));
    ASSERT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    const auto want = cdrom_test::log_lines_from(console_log("cdrom/disc-swap/psx.log"), "cdrom/");
    ASSERT_EQ(want.size(), 11u);
    EXPECT_EQ(cdrom_test::cd_log_differences(cdrom_test::log_lines_from(tty_text(run.log()), "cdrom/"), want), "")
        << run.log();
}

}  // namespace
