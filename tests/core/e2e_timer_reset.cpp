// The timer_reset guest program run end to end: 10,000 reads of root counter 2 on the system clock
// resetting at target 10, each value counted, held to the console's own counts of the same reads
// and to its checks of the mode register.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/psx_icache.h"
#include "tests/core/console_timing.h"
#include "tests/core/guest_program.h"
#include "tests/support/test_paths.h"

namespace {

TEST(TimerResetProgram, EveryValueIsReadAsOftenAsOnTheConsole) {
    const psx_test::SpineRun run = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "timer_reset", psx_icache_reset);
    ASSERT_TRUE(run.exited) << run.stop << "\n" << run.tty;
    std::stringstream ours_in(run.tty);
    std::ifstream console_in(psx_test::testdata_file("ps1-tests/timers/psx.log"));
    const auto ours = core_test::reset_reads(ours_in), console = core_test::reset_reads(console_in);
    ASSERT_EQ(console.size(), 12u);
    ASSERT_EQ(ours.size(), 12u) << run.tty;
    // 0 twice as often as each of 1 to 10, and 11 never: the counter shows its target for a cycle,
    // then 0 for two (before, the target was never read and 0 to 9 were read 1,000 times each).
    for (const auto& [value, reads] : console)
        EXPECT_TRUE(core_test::reset_reads_within(ours.at(value), reads))
            << value << ": ours " << ours.at(value) << ", the console's " << reads << "\n" << run.tty;
    for (const char* line : {"Reached target:                      1 (ok)", "Reached 0xFFFF:                      0 (ok)",
                             "Counter reset AFTER reaching target: 1 (ok)", "Target + 1 not reached:              1 (ok)"})
        EXPECT_NE(run.tty.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << run.tty;
}

}  // namespace
