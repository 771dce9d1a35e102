// The timing_bus guest program run end to end: every interval it measures with root counter 2,
// every transfer time and every value left by a narrow I/O store is compared with what the
// system's timing model gives for that sequence.
//
// The model's rules the figures follow: an instruction costs 1 cycle unless it overlaps the
// latency of the load before it (the following independent instructions run free for the load's
// cost); a word load of a device register such as the counter charges 1 for its step and its 2
// bus cycles after the read (2 more before it when the instruction before issued no load), so an
// interval between two counter reads holds the first read's 2, everything between, and the second
// read's step and pre-read cycles; the BIOS and expansion areas take what their memory-control
// delay/size words give; a RAM load charges 4 up front (6 after a non-load) and retires the load
// before it; an
// instruction fetched outside the cache costs 4 and ends any overlap; a multiply, divide or GTE
// command keeps its unit busy for its latency and a read of the result stalls until then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/psx_icache.h"
#include "core/psx_video_timing.h"
#include "tests/core/guest_program.h"
#include "tests/support/spine_machine.h"

namespace {

class TimingBusProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Start-up reads the cache switch (on) before the first fetch.
        run = new psx_test::SpineRun(core_test::run_guest_program(PSX_GUEST_BIN_DIR, "timing_bus", psx_icache_reset));
        values = new std::map<std::string, std::string>(core_test::printed_lines(run->tty));
    }
    static void TearDownTestSuite() {
        delete run;
        delete values;
        run = nullptr;
        values = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(run->exited) << run->stop << "\n" << run->tty;
        ASSERT_NE(run->tty.find("done\n"), std::string::npos) << run->tty;
    }
    static long number(const char* label) {
        auto it = values->find(label);
        EXPECT_NE(it, values->end()) << label << " not printed:\n" << run->tty;
        return it == values->end() ? -1 : std::strtol(it->second.c_str(), nullptr, 0);
    }
    struct Row {
        const char* label;
        long cycles;
    };
    static void expect_rows(const Row* rows, size_t n) {
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(number(rows[i].label), rows[i].cycles) << rows[i].label;
    }
    static psx_test::SpineRun* run;
    static std::map<std::string, std::string>* values;
};
psx_test::SpineRun* TimingBusProgram::run = nullptr;
std::map<std::string, std::string>* TimingBusProgram::values = nullptr;

TEST_F(TimingBusProgram, IntervalsBetweenTwoCounterReads) {
    const Row rows[] = {
        {"nop0", 2 + 1 + 0},               // back to back: the second read follows a load
        {"nop1", 2 + 1 + (0 + 2)},         // the read's step overlaps; the NOP issued no load: 2 before it
        {"nop9", 2 + (1 + 6) + (1 + 2)},   // NOPs 2 and 3 overlap the first read's 2 cycles
        {"nop20", 2 + (1 + 17) + (1 + 2)},
        {"nop9 uncached", 2 + 9 * (4 + 1) + (4 + 1 + 2)},  // every fetch misses and ends the overlap
    };
    expect_rows(rows, std::size(rows));
}

TEST_F(TimingBusProgram, RamAccesses) {
    const Row rows[] = {
        // Stores cost their step only: the model has no write queue.
        {"sw4 ram", 2 + (1 + 1) + (1 + 2)},  // stores 2 and 3 overlap the first read
        {"sw8 ram", 2 + (1 + 5) + (1 + 2)},
        // The second RAM load retires the first (no overlap left), the NOP overlaps the second.
        {"lw lw ram", 2 + (1 + 4) + (1 + 4) + 1 + 2},
        // The use ends the load's overlap without a stall; the NOP before it is not free.
        {"lw ram use", 2 + (1 + 4) + 1 + 0 + (1 + 2)},
        {"lh lb ram", 2 + (1 + 4) + (1 + 4) + 1 + 2},    // every width costs the same
        {"lwl lwr ram", 2 + (1 + 4) + (1 + 4) + 1 + 2},  // same target: retired through slot 0
        {"lw scratch", 2 + 1 + (1 + 0)},                 // the scratchpad costs only the step
        {"lwc2 ram", 2 + 1 + 3 + 1 + (1 + 2)},           // 3 to a GTE register, no retire step
    };
    expect_rows(rows, std::size(rows));
}

TEST_F(TimingBusProgram, MultiplyDivideAndGteResultReads) {
    const Row rows[] = {
        {"mult mflo", 2 + 1 + 14 + (1 + 2)},  // LUI, then MULT and MFLO overlap the read
        {"div mflo", 2 + 1 + 37 + (1 + 2)},
        // A latency of 7 (MULT and one NOP overlap the first read): read after five NOPs it
        // stalls 2; after seven one cycle is left, and a single cycle is absorbed.
        {"mult nop5 mfhi", 2 + 1 + 4 + 1 + 2 + (1 + 2)},
        {"mult nop7 mfhi", 2 + 1 + 6 + 1 + 0 + (1 + 2)},
        {"rtps mfc2", 2 + 1 + 14 + 2},        // the MFC2 and its NOP overlap; the read's step too
        // The GTE read acts as a load of the stall's length: nine NOPs after it run free.
        {"rtps mfc2 nop9", 2 + 1 + 14 + 2},
        {"nclip mfc2", 2 + 1 + 7 + 2},
        {"rtpt mfc2", 2 + 1 + 22 + 2},
        // A register write waits for the command; the NOP after it pays its step.
        {"rtps mtc2", 2 + 1 + 14 + 1 + 2},
        {"nclip nclip mfc2", 2 + 1 + 7 + 7 + 1 + 2},  // so does the next command
    };
    expect_rows(rows, std::size(rows));
}

TEST_F(TimingBusProgram, DeviceAndExpansionAccesses) {
    const Row rows[] = {
        {"sw t0_target", 2 + 1 + 2},               // the store's step; the second read's step overlaps
        {"lw t0_target", 2 + (1 + 0) + 2 + (1 + 0)},  // 2 for the register, both after its read
        {"lw gpustat", 2 + (1 + 0) + 2 + (1 + 0)},
        {"lb t0_target", 2 + (1 + 0) + 2 + (1 + 0)},
        {"lh t0_target", 2 + (1 + 0) + 2 + (1 + 0)},
        {"lwc2 t0_target", 2 + 1 + 0 + 1 + 1 + (1 + 2)},  // 1, after the read
        {"lw spucnt", 2 + (1 + 36) + 2 + (1 + 0)},   // 38 for an SPU word: two transfers over 16 bits
        {"lw exp1", 2 + (1 + 24) + (1 + 0)},         // 6 a byte over an 8-bit bus, not split
        {"lw bios", 2 + (1 + 24) + (1 + 0)},
        // Read delay 15 with the recovery and floating periods: 18 for the first byte, 23 for
        // each further one.
        {"lw exp1 slow", 2 + (1 + 18 + 3 * 23) + (1 + 0)},
    };
    expect_rows(rows, std::size(rows));
}

TEST_F(TimingBusProgram, DmaTimeFollowsEachChannelsRule) {
    // The ordering-table clear owns the bus for a cycle a word, and the CPU waits it out, so its
    // first poll sees the end (it completed at once, costing the CPU nothing, before); a block
    // to the GPU moves one word per cycle. The end is seen through a polling loop of about ten
    // cycles a pass.
    EXPECT_EQ(number("otc 128") - number("otc 16"), 128 - 16);
    EXPECT_NEAR(number("gpu block 128") - number("gpu block 16"), 128 - 16, 12);
}

TEST_F(TimingBusProgram, ScanlineLength) {
    // Twenty lines of root counter 1's scanline clock, read through a polling loop of about
    // ten cycles a pass.
    const long want = 20 * long(g_video_timing.g_psx_hblank_cycles);
    EXPECT_EQ(g_video_timing.g_psx_hblank_cycles, 2146u);
    EXPECT_NEAR(number("scanlines 20"), want, 16);
}

TEST_F(TimingBusProgram, NarrowStoresToDeviceRegisters) {
    const struct {
        const char* label;
        const char* value;
    } rows[] = {
        {"sb t0_target", "00005678"},    // the register's low half, as the console leaves it
        {"sh t0_target", "00005678"},    // the half-word written as it is
        {"sb i_mask+1", "00000000"},     // the register shifted to lane 1, then cut to the 11 live bits
        {"sh i_mask", "00000678"},
        {"sb exp1_delay+2", "0078243F"}, // memory control words merge the byte
    };
    for (const auto& r : rows) {
        auto it = values->find(r.label);
        ASSERT_NE(it, values->end()) << r.label;
        EXPECT_EQ(it->second, r.value) << r.label;
    }
}

}  // namespace
