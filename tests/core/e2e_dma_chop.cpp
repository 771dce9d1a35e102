// The dma_chop guest program run end to end: a 8192-byte GPU upload in block mode, timed from
// its start to the end the CPU sees, for blocks of 1 to 32 words, and in sync mode 0 whole and
// chopped into DMA and CPU windows, held to the console's own log of the same uploads (every
// timing line it holds), and how long the CPU waits for its next instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "core/psx_icache.h"
#include "tests/core/guest_program.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

using core_test::block_line_within;
using core_test::sync0_cycles;
using core_test::upload_cycles;

// The program run once; its output and the console's log read by the readers of console_timing.h.
class DmaChopProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run = new psx_test::SpineRun(core_test::run_guest_program(PSX_GUEST_BIN_DIR, "dma_chop", psx_icache_reset));
        std::ifstream in(psx_test::testdata_file("ps1-tests/dma/chopping/psx.log"));
        std::stringstream ss;
        ss << in.rdbuf();
        log = new std::string(ss.str());
    }
    static void TearDownTestSuite() {
        delete run;
        delete log;
        run = nullptr;
        log = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(run->exited) << run->stop << "\n" << run->tty; }
    template <class Reader>
    static auto ours(Reader read) {
        std::stringstream ss(run->tty);
        return read(ss);
    }
    template <class Reader>
    static auto console(Reader read) {
        std::stringstream ss(*log);
        return read(ss);
    }
    static psx_test::SpineRun* run;
    static std::string* log;
};
psx_test::SpineRun* DmaChopProgram::run = nullptr;
std::string* DmaChopProgram::log = nullptr;

// Block sizes the program measured before it printed every line of the console's log: each holds
// the line's tolerance on its own.
constexpr int kBlocksEachHeld[] = {1, 2, 4, 8, 16, 32};

TEST_F(DmaChopProgram, BlockModeUploadsTakeTheConsolesTime) {
    const auto ours = DmaChopProgram::ours(upload_cycles);
    const auto console = DmaChopProgram::console(upload_cycles);
    ASSERT_EQ(console.size(), 65u);
    ASSERT_EQ(ours.size(), 65u) << run->tty;
    int within = 0;
    std::string misses;
    for (const auto& [block, cycles] : ours) {
        ASSERT_TRUE(console.count(block)) << block;
        if (block_line_within(block, cycles, console.at(block))) ++within;
        else misses += " " + std::to_string(block) + ": " + std::to_string(cycles) + "/" + std::to_string(console.at(block));
    }
    for (int block : kBlocksEachHeld)
        EXPECT_TRUE(block_line_within(block, ours.at(block), console.at(block)))
            << block << " words: ours " << ours.at(block) << ", the console's " << console.at(block);
    // Every size is within: at a word a cycle 13 past 32 words were not (11-13% short of the
    // console's, 52 of 65 within); at 17 cycles in 16 the farthest is 49 words, 8.9% short.
    EXPECT_EQ(within, 65) << "ours/console:" << misses;
    // Without the gaps every size took the same 2,190 cycles: the words alone.
    EXPECT_GT(ours.at(1), 5 * ours.at(32));
}

TEST_F(DmaChopProgram, ChoppedUploadsGiveTheCpuItsWindowsAsTheConsoleDoes) {
    const auto ours = DmaChopProgram::ours(sync0_cycles);
    const auto console = DmaChopProgram::console(sync0_cycles);
    ASSERT_EQ(console.size(), 65u);
    ASSERT_EQ(ours.size(), 65u) << run->tty;
    ASSERT_TRUE(ours.count({0, 0}));
    // Not chopped, the upload is its words, 17 cycles in 16: 2,176 and the program's own start
    // and polling, 2,190 against the console's 2,196 (2,062 at a word a cycle).
    EXPECT_GE(ours.at({0, 0}), 2176);
    EXPECT_LE(ours.at({0, 0}), console.at({0, 0}));
    // What chopping adds to the unchopped upload (core_test::chop_line_within).
    auto within = [&](const std::pair<int, int>& windows) {
        return core_test::chop_line_within(ours.at(windows), ours.at({0, 0}), console.at(windows), console.at({0, 0}));
    };
    int lines_within = 0;
    std::string misses;
    for (const auto& [windows, cycles] : ours) {
        if (windows.first == 0) continue;
        ASSERT_TRUE(console.count(windows)) << windows.first << " words, " << windows.second << " clocks";
        if (within(windows)) ++lines_within;
        else
            misses += " " + std::to_string(windows.first) + "w" + std::to_string(windows.second) + "c: " +
                      std::to_string(cycles) + "/" + std::to_string(console.at(windows));
    }
    // The pairs the program measured before it printed every line of the log, each on its own.
    static const std::pair<int, int> kEachHeld[] = {{1, 1}, {1, 8}, {1, 32}, {1, 64}, {1, 128}, {2, 16}, {2, 128},
                                                    {4, 4}, {4, 128}, {8, 1}, {8, 64}, {16, 8}, {32, 32}, {64, 128}};
    for (const auto& windows : kEachHeld)
        EXPECT_TRUE(within(windows)) << windows.first << " words, " << windows.second << " clocks: ours "
                                     << ours.at(windows) << ", the console's " << console.at(windows);
    // Of the 64 pairs, 1 word with 2 clocks and 2 words with 1 (11-14% off: the gap rule fits
    // neither) and two 32-word pairs where the console's GPU falls behind are the misses.
    EXPECT_GE(lines_within, 60) << "ours/console:" << misses;
    // A CPU window longer than 32 clocks a DMA word adds nothing: 1 word with 32, 64 and 128
    // clocks all take the console's ~80,000 cycles. The CPU polls only in its windows, so where
    // the last word falls in a poll of about 20 cycles moves the end by a few (the console's own
    // three differ by up to 1,900).
    EXPECT_NEAR(ours.at({1, 64}), ours.at({1, 32}), 20);
    EXPECT_NEAR(ours.at({1, 128}), ours.at({1, 32}), 20);
}

// The cycles of the lines "... CPU held N cycles." by what precedes ", CPU held".
std::map<std::string, long> held_cycles(std::istream& in) {
    std::map<std::string, long> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t h = line.find(", CPU held "), b = line.find("8192 bytes, ");
        if (h == std::string::npos || b == std::string::npos || h < b + 12) continue;
        out[line.substr(b + 12, h - b - 12)] = std::atol(line.c_str() + h + 11);
    }
    return out;
}

TEST_F(DmaChopProgram, UploadsHoldTheCpuForTheirWordsAndGiveItTheGaps) {
    const auto held = ours(held_cycles);
    const auto took = ours(sync0_cycles);
    ASSERT_EQ(held.size(), 4u) << run->tty;
    // Not chopped, the upload owns the bus: the instruction after the store that starts it runs
    // once the 2,048 words are out (2,176 cycles), no later than the poll sees the end.
    EXPECT_GE(held.at("no chopping"), 2176);
    EXPECT_LE(held.at("no chopping"), took.at({0, 0}));
    // Chopped, the CPU runs in its windows from the first one on.
    EXPECT_LT(held.at("dmaWindow: 1 words, cpuWindow: 8 clks"), 64);
    // In block mode the upload owns the bus for each block: the CPU's next instruction runs once
    // the first block is out, in the 10-cycle gap before the next (before, the CPU ran beside the
    // words and read the counter a few cycles after the start).
    for (int block : {16, 128}) {
        SCOPED_TRACE(block);
        const long h = held.at("blockSize: " + std::to_string(block));
        EXPECT_GE(h, block);
        EXPECT_LT(h, block + 10 + 20);
    }
}

}  // namespace
