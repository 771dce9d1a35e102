// The timer_rates guest program run end to end on the machine (interpreter backend, scheduler,
// real clock and devices): each rate it prints is checked against the console's readings in the
// root-counter test log, with the tolerances of the host-side rate test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/psx_video_timing.h"
#include "gpu/gpu.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

// The median of one row of the console log.
int console_median(const std::string& prefix) {
    std::ifstream in(psx_test::testdata_file("ps1-tests/timers/psx.log"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::vector<int> v;
        std::stringstream ss(line.substr(line.find("delay:") + 6));
        std::string cell;
        while (std::getline(ss, cell, ','))
            if (cell.find_first_of("0123456789") != std::string::npos) v.push_back(std::stoi(cell));
        if (v.empty()) return -1;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    return -1;
}

// "label: value" lines of the guest's output.
std::map<std::string, int> printed_values(const std::string& tty) {
    std::map<std::string, int> out;
    std::stringstream ss(tty);
    std::string line;
    while (std::getline(ss, line)) {
        size_t colon = line.find(": ");
        if (colon != std::string::npos) out[line.substr(0, colon)] = std::atoi(line.c_str() + colon + 2);
    }
    return out;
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
        run = new psx_test::SpineRun();
        const std::string exe =
            psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/timer_rates/timer_rates.exe");
        if (exe.empty()) {
            run->stop = "guest timer_rates not built";
            return;
        }
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        // The console's program ran with a 320-pixel display; ours leaves the mode alone, so
        // the machine starts in it (GP1(08h) mode 1).
        gpu_write_gp1(0x08000001u);
        // The program needs about three video fields; twenty is a generous bound.
        *run = psx_test::spine_run(cpu, exe, 20ull * PSX_NTSC_VBLANK_CYCLES);
        values = new std::map<std::string, int>(printed_values(run->tty));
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
