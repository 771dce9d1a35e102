// The timer_rates guest program run end to end on the machine (interpreter backend, scheduler,
// real clock and devices): each rate it prints is checked against the console's readings in the
// root-counter test log, with the tolerances of the host-side rate test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/psx_video_timing.h"
#include "gpu/gpu.h"
#include "tests/core/guest_program.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

// The median of one row of the console log; -1 when it is absent.
int console_median(const std::string& prefix) {
    const std::vector<int> v = core_test::console_log_row(prefix);
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Row {
    const char* printed;
    const char* row;
    double rel_tol;
    int abs_tol;
};

// One run of the program shared by the cases below.
class TimerRatesProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The console's program ran with a 320-pixel display; ours leaves the mode alone, so
        // the machine starts in it (GP1(08h) mode 1).
        run = new psx_test::SpineRun(
            core_test::run_guest_program(PSX_GUEST_BIN_DIR, "timer_rates", [] { gpu_write_gp1(0x08000001u); }));
        values = new std::map<std::string, int>();
        for (const auto& [label, value] : core_test::printed_lines(run->tty)) (*values)[label] = std::atoi(value.c_str());
    }
    static void TearDownTestSuite() {
        delete run;
        delete values;
        run = nullptr;
        values = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(run->exited) << run->stop << "\n" << run->tty;
        ASSERT_EQ(run->exit_code, 0u);
    }
    // The printed value of `r`, its console median and the tolerance; false when either is absent.
    static ::testing::AssertionResult lookup(const Row& r, int* ours, int* median, double* tol) {
        *median = console_median(r.row);
        if (*median < 0) return ::testing::AssertionFailure() << "no console row " << r.row;
        auto it = values->find(r.printed);
        if (it == values->end()) return ::testing::AssertionFailure() << r.printed << " not printed:\n" << run->tty;
        *ours = it->second;
        *tol = std::max<double>(r.abs_tol, r.rel_tol * *median);
        return ::testing::AssertionSuccess();
    }
    static psx_test::SpineRun* run;
    static std::map<std::string, int>* values;
};
psx_test::SpineRun* TimerRatesProgram::run = nullptr;
std::map<std::string, int>* TimerRatesProgram::values = nullptr;

TEST_F(TimerRatesProgram, RanToItsEnd) {
    EXPECT_EQ(run->tty.rfind("timer rates\n", 0), 0u) << run->tty;
    EXPECT_NE(run->tty.find("done\n"), std::string::npos) << run->tty;
}

TEST_F(TimerRatesProgram, SystemClockHblankAndSysClock8RatesMatchConsole) {
    // The console figures include the measuring loop's own few cycles, as the program's do.
    const Row rows[] = {
        {"timer0 system 1000", "Timer0, clock:   System clock, 1000 cycles delay", 0.02, 0},
        {"timer1 hblank 5000", "Timer1, clock:         Hblank, 5000 cycles delay", 0.0, 1},
        {"timer1 hblank frame", "Timer1, clock:         Hblank,       frame delay", 0.0, 1},
        {"timer2 sys8 1000", "Timer2, clock: System clock/8, 1000 cycles delay", 0.02, 0},
        {"timer2 sys8 5000", "Timer2, clock: System clock/8, 5000 cycles delay", 0.02, 0},
    };
    for (const Row& r : rows) {
        int ours = 0, median = 0;
        double tol = 0;
        ASSERT_TRUE(lookup(r, &ours, &median, &tol));
        EXPECT_LE(std::abs(ours - median), tol) << r.printed << ": ours " << ours << ", console " << median;
    }
}

// Timer 0's dot clock at the console run's 320 pixels: CPU cycles x 11 / 56.
TEST_F(TimerRatesProgram, DotClockRateMatchesConsole) {
    const Row rows[] = {
        {"timer0 dot 1000", "Timer0, clock:      Dot clock, 1000 cycles delay", 0.02, 0},
        {"timer0 dot 5000", "Timer0, clock:      Dot clock, 5000 cycles delay", 0.02, 0},
    };
    for (const Row& r : rows) {
        int ours = 0, median = 0;
        double tol = 0;
        ASSERT_TRUE(lookup(r, &ours, &median, &tol));
        EXPECT_LE(std::abs(ours - median), tol) << r.printed << ": ours " << ours << ", console " << median;
    }
}

// The harness's guard against a program that never returns: a bound short of the program's
// three fields ends the run through the scheduler instead of letting it finish.
TEST(TimerRatesProgramBound, RunPastItsCycleBoundIsCutOff) {
    const std::string exe =
        psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/timer_rates/timer_rates.exe");
    ASSERT_FALSE(exe.empty()) << "guest timer_rates not built";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe, PSX_NTSC_VBLANK_CYCLES / 2);
    EXPECT_TRUE(r.cycle_bound_hit);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.stop, "guest-cycle bound reached");
    EXPECT_EQ(r.tty.find("done"), std::string::npos) << r.tty;
}

}  // namespace
