// The gpu_bandwidth guest program run end to end: VRAM transfers, fills, rectangles and quads over
// 4 MiB each, timed in HBlanks, against the console's figures for 60 MiB of the same work. The GPU
// takes its drawing time (a pixel a tick for flat rectangles, one and a half semi-transparent,
// two textured; fills, copies and quads, textured ones 5.4 a pixel, as fitted to the console's
// log) and the transfers their DMA time, as the console does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/psx_icache.h"
#include "tests/core/console_timing.h"
#include "tests/core/guest_program.h"
#include "tests/support/test_paths.h"

namespace {

TEST(GpuBandwidthProgram, DrawingAndUploadsTakeTheConsolesTime) {
    // Some 19 million cycles of drawing and transfers.
    const psx_test::SpineRun run = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "gpu_bandwidth", psx_icache_reset, nullptr, 60);
    ASSERT_TRUE(run.exited) << run.stop << "\n" << run.tty;
    std::ifstream console_file(psx_test::testdata_file("ps1-tests/gpu/bandwidth/psx.log"));
    std::stringstream console_text;
    console_text << console_file.rdbuf();
    std::stringstream console_in(console_text.str()), ours_in(run.tty);
    const auto console = core_test::bandwidth_hblanks(console_in), ours = core_test::bandwidth_hblanks(ours_in);
    ASSERT_EQ(console.size(), 14u);
    for (const auto& [name, hblanks] : console) EXPECT_TRUE(ours.count(name)) << name << "\n" << run.tty;
    const long console_mib = core_test::bandwidth_mib(console_text.str()), ours_mib = core_test::bandwidth_mib(run.tty);
    ASSERT_EQ(ours_mib, 4);
    for (const char* name : core_test::kBandwidthFollowed) {
        ASSERT_TRUE(ours.count(name)) << name;
        EXPECT_TRUE(core_test::bandwidth_within(ours.at(name), ours_mib, console.at(name), console_mib))
            << name << ": ours " << ours.at(name) << " HBlanks for " << ours_mib << " MiB, the console's "
            << console.at(name) << " for " << console_mib << "\n" << run.tty;
    }
}

}  // namespace
