// The chain_loop guest program run end to end: a piece of work timed beside GPU linked-list DMA
// that ends at once, and beside chains that loop for good; whether each finished and raised its
// interrupt held to the console's own log of the same runs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/psx_icache.h"
#include "tests/core/console_timing.h"
#include "tests/core/guest_program.h"
#include "tests/support/test_paths.h"

namespace {

// What a looping chain takes from the CPU (the console's work runs 1.6 times as long beside one)
// is counted by the tally, not held here: our linked-list walk takes no bus time from the CPU
// once its start is past.
TEST(ChainLoopProgram, LoopingChainsNeverFinishNorInterrupt) {
    const psx_test::SpineRun run = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "chain_loop", psx_icache_reset);
    ASSERT_TRUE(run.exited) << run.stop << "\n" << run.tty;
    std::stringstream ours_in(run.tty);
    std::ifstream console_in(psx_test::testdata_file("ps1-tests/dma/chain-looping/psx.log"));
    const auto ours = core_test::chain_runs(ours_in), console = core_test::chain_runs(console_in);
    ASSERT_EQ(console.size(), 4u);
    ASSERT_EQ(ours.size(), 4u) << run.tty;
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(console[k].what);
        EXPECT_EQ(ours[k].what, console[k].what);
        EXPECT_EQ(ours[k].flags, console[k].flags) << run.tty;
    }
}

}  // namespace
