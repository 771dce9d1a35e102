// The dma_chop guest program run end to end: a 8192-byte GPU upload in block mode, timed from
// its start to the end the CPU sees, for blocks of 1 to 32 words, held to the console's own log
// of the same uploads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/psx_icache.h"
#include "tests/core/guest_program.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

// Cycles by block size from lines "DMA2, SyncMode: 1, 8192 bytes, blockSize: N ... took T CPU cycles".
std::map<int, long> upload_cycles(std::istream& in) {
    std::map<int, long> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t b = line.find("blockSize:"), t = line.find("took ");
        if (b == std::string::npos || t == std::string::npos) continue;
        out[std::atoi(line.c_str() + b + 10)] = std::atol(line.c_str() + t + 5);
    }
    return out;
}

TEST(DmaChopProgram, BlockModeUploadsTakeTheConsolesTime) {
    const psx_test::SpineRun run = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "dma_chop", psx_icache_reset);
    ASSERT_TRUE(run.exited) << run.stop << "\n" << run.tty;
    std::stringstream ss(run.tty);
    const auto ours = upload_cycles(ss);
    std::ifstream in(psx_test::testdata_file("ps1-tests/dma/chopping/psx.log"));
    const auto console = upload_cycles(in);
    ASSERT_EQ(ours.size(), 6u) << run.tty;
    for (const auto& [block, cycles] : ours) {
        SCOPED_TRACE(block);
        ASSERT_TRUE(console.count(block));
        const double want = double(console.at(block));
        // Up to 8-word blocks the time is the words and the gaps between blocks; the console's
        // figure also holds its own program's start and polling, a few hundred cycles ours need
        // not share (4%). From 16 words on the console's GPU falls behind the upload (its log
        // says "GPU busy" for most such sizes), which our GPU queue does not model: ours may be
        // up to 11% shorter there, never longer.
        const double tol = block <= 8 ? 0.04 : 0.11;
        EXPECT_LE(std::fabs(double(cycles) - want), tol * want) << "ours " << cycles << ", the console's " << want;
        EXPECT_LE(double(cycles), want);
    }
    // Without the gaps every size took the same 2,061 cycles: the words alone.
    EXPECT_GT(ours.at(1), 5 * ours.at(32));
}

}  // namespace
