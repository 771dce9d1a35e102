// The timer_sync guest program run end to end: each root counter in each of its four sync modes,
// read ten times a fixed step apart, printed in the layout of the console's timers log and held
// to that log's rows; counter 0's mode writes fall where in the scanline the console's did.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/psx_icache.h"
#include "tests/core/console_timing.h"
#include "tests/core/guest_program.h"
#include "tests/support/test_paths.h"

namespace {

class TimerSyncProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run = new psx_test::SpineRun(core_test::run_guest_program(PSX_GUEST_BIN_DIR, "timer_sync", psx_icache_reset));
        std::stringstream ours_in(run->tty);
        ours = new std::vector<core_test::SyncRow>(core_test::sync_rows(ours_in));
        std::ifstream console_in(psx_test::testdata_file("ps1-tests/timers/psx.log"));
        console = new std::vector<core_test::SyncRow>(core_test::sync_rows(console_in));
    }
    static void TearDownTestSuite() {
        delete run;
        delete ours;
        delete console;
    }
    void SetUp() override {
        ASSERT_TRUE(run->exited) << run->stop << "\n" << run->tty;
        ASSERT_NE(run->tty.find("done\n"), std::string::npos) << run->tty;
        ASSERT_EQ(console->size(), 56u);
        ASSERT_EQ(ours->size(), console->size()) << run->tty;
    }
    // The rows of table `table` (0-13, the log's order) in mode `mode`: ours, then the console's.
    static std::pair<const core_test::SyncRow&, const core_test::SyncRow&> rows(size_t table, int mode) {
        const size_t k = 4 * table + size_t(mode);
        return {(*ours)[k], (*console)[k]};
    }
    static psx_test::SpineRun* run;
    static std::vector<core_test::SyncRow>* ours;
    static std::vector<core_test::SyncRow>* console;
};
psx_test::SpineRun* TimerSyncProgram::run = nullptr;
std::vector<core_test::SyncRow>* TimerSyncProgram::ours = nullptr;
std::vector<core_test::SyncRow>* TimerSyncProgram::console = nullptr;

TEST_F(TimerSyncProgram, PrintsEveryTableOfTheConsolesLog) {
    for (size_t k = 0; k < console->size(); ++k) {
        EXPECT_EQ((*ours)[k].table, (*console)[k].table) << k;
        EXPECT_EQ((*ours)[k].mode, (*console)[k].mode) << k;
        EXPECT_EQ((*ours)[k].readings.size(), 10u) << k;
    }
}

TEST_F(TimerSyncProgram, CounterTwoStopsOrRunsByItsSyncMode) {
    // Tables 12 and 13: counter 2 on the system clock, both clock-source values. A VBlank or
    // HBlank changes nothing here, so every reading is the console's.
    for (size_t table : {12u, 13u})
        for (int mode = 0; mode < 4; ++mode) {
            const auto [o, c] = rows(table, mode);
            EXPECT_TRUE(core_test::sync_row_within(o.readings, c.readings)) << c.table << " mode " << mode << ":\n" << run->tty;
        }
}

TEST_F(TimerSyncProgram, CounterOneOnTheSystemClockWaitsForAVBlank) {
    // Table 10: ten readings span about 1,400 cycles, far less than a field, so no VBlank begins
    // in them: modes 0 and 1 run free, mode 2 (counting only in VBlank) and 3 (waiting for one)
    // hold 0, as on the console.
    for (int mode = 0; mode < 4; ++mode) {
        const auto [o, c] = rows(10, mode);
        EXPECT_TRUE(core_test::sync_row_within(o.readings, c.readings)) << c.table << " mode " << mode << ":\n" << run->tty;
    }
}

TEST_F(TimerSyncProgram, CounterZeroFollowsHBlankOnTheSystemClock) {
    // Tables 0-4: counter 0 on the system clock at each display width. What is held is what any
    // placement of the HBlank in the run gives. The console's counter-0 rows read 242 + 123 k
    // when free (6 fewer than its counter-1 and -2 rows) and pause at most 543 to 545 cycles in
    // an HBlank (fewer at 368 pixels).
    constexpr int kStep = 123, kFirst = 242, kHblank = 544;
    for (size_t table = 0; table < 5; ++table) {
        const auto& pause = rows(table, 0).first.readings;
        const auto& only_in = rows(table, 2).first.readings;
        SCOPED_TRACE(rows(table, 0).second.table);
        // Mode 0 pauses in HBlank only: it loses time, never more than one HBlank in 1,355 cycles.
        int lost_before = 0;
        for (size_t k = 0; k < pause.size(); ++k) {
            const int lost = kFirst + kStep * int(k) - pause[k];
            EXPECT_GE(lost, lost_before) << k;
            EXPECT_LE(lost, kHblank) << k;
            lost_before = lost;
        }
        // Mode 2 counts in HBlank only and reads 0 outside it: its readings that are not 0 follow
        // each other by the step and span no more than one HBlank (before, it ran free: ten
        // readings from 248 on).
        int run = 0;
        for (size_t k = 0; k < only_in.size(); ++k) {
            if (only_in[k] == 0) {
                run = 0;
                continue;
            }
            if (run > 0) {
                EXPECT_NEAR(only_in[k] - only_in[k - 1], kStep, 1) << k;
            }
            EXPECT_LE(only_in[k], kHblank) << k;
            ++run;
        }
    }
}

TEST_F(TimerSyncProgram, CounterZeroFromWhereTheConsolesWritesFellReadsAsTheConsole) {
    // Tables 0-9: counter 0 on the system and dot clocks at each width, each mode written where
    // the console's row places its write. The rows then show how long the HBlank pauses the
    // counter (shorter at 368 pixels), where it restarts it, that mode 2 reads 0 after it and that
    // mode 3 starts at its beginning, on both clocks.
    for (size_t table = 0; table < 10; ++table)
        for (int mode = 0; mode < 4; ++mode) {
            const auto [o, c] = rows(table, mode);
            if (table == 0 && mode == 0) {
                // The console's first run of all started with its loop not yet in the instruction
                // cache: each reading 18 cycles later than in every other run (260, not 242), the
                // counter held in the HBlank at 593 as ours. Ours warms its code first.
                for (size_t k = 0; k < c.readings.size(); ++k)
                    EXPECT_EQ(o.readings[k] + (c.readings[k] == 593 ? 0 : 18), c.readings[k]) << k << ":\n" << run->tty;
                continue;
            }
            EXPECT_TRUE(core_test::sync_row_within(o.readings, c.readings)) << c.table << " mode " << mode << ":\n" << run->tty;
        }
}

}  // namespace
