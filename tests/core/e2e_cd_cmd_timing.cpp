// The cd_cmd_timing guest program run end to end on a disc of data: every line of the console's
// drive timing log comes out in its layout, and the sector periods of the reads at both speeds lie
// within the spread of the console's own. (The acknowledges and Pause's completion follow the
// drive's own delays, not the console's: see the tally.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/psx_icache.h"
#include "tests/core/console_timing.h"
#include "tests/core/guest_program.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

TEST(CdCmdTimingProgram, EveryLineIsPrintedAndSectorsComeAtTheConsolesPace) {
    psx_test::TempDir dir;
    const std::string iso =
        psx_test::make_iso(dir.path(), "timing.iso", {{"FILL.BIN", std::string(8u << 20, 'x')}}, "TIMING").string();
    if (iso.empty()) GTEST_SKIP() << "genisoimage not available";
    // Ten reads with their sectors and pauses: some 70 million cycles.
    const psx_test::SpineRun run = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "cd_cmd_timing", psx_icache_reset, iso.c_str(), 200);
    ASSERT_TRUE(run.exited) << run.stop << "\n" << run.tty;
    std::ifstream console_file(psx_test::testdata_file("ps1-tests/cdrom/timing/psx.log"));
    std::stringstream console_text;
    console_text << console_file.rdbuf();
    std::stringstream cs(console_text.str()), cr(console_text.str()), os(run.tty), orr(run.tty);
    const auto console = core_test::cd_spreads(cs), ours = core_test::cd_spreads(os);
    const auto console_reads = core_test::cd_reads(cr), our_reads = core_test::cd_reads(orr);
    ASSERT_EQ(console.size(), 7u);
    ASSERT_EQ(console_reads.size(), 10u);
    for (const auto& [name, spread] : console) {
        ASSERT_TRUE(ours.count(name)) << name << "\n" << run.tty;
        EXPECT_GT(ours.at(name).min, 0) << name;
        EXPECT_LE(ours.at(name).min, ours.at(name).avg) << name;
        EXPECT_LE(ours.at(name).avg, ours.at(name).max) << name;
    }
    ASSERT_EQ(our_reads.size(), 10u) << run.tty;
    for (const core_test::CdRead& o : our_reads) {
        long lo = -1, hi = -1;
        for (const core_test::CdRead& c : console_reads)
            if (c.double_speed == o.double_speed) {
                lo = lo < 0 ? c.period_min : std::min(lo, c.period_min);
                hi = std::max(hi, c.period_max);
            }
        for (int k = 0; k < core_test::kCdReadFigures; ++k) EXPECT_GT(o.figure[k], 0) << k << "\n" << run.tty;
        EXPECT_TRUE(core_test::cd_within(o.figure[3], lo, hi))
            << (o.double_speed ? "double" : "single") << " speed period " << o.figure[3] << ", the console's " << lo
            << " to " << hi;
    }
}

}  // namespace
