// The access_time guest program run end to end: CPU cycles per 8-, 16- and 32-bit load in each
// region of the memory map, held to the console's own table of the same loads, and the regions
// whose memory-control delay/size word the program changes held to what that word gives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/psx_icache.h"
#include "tests/core/guest_program.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

using Figures = core_test::AccessFigures;  // 8-, 16- and 32-bit loads
using core_test::access_rows;

class AccessTimeProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run = new psx_test::SpineRun(core_test::run_guest_program(PSX_GUEST_BIN_DIR, "access_time", psx_icache_reset));
        std::stringstream ss(run->tty);
        ours = new std::map<std::string, Figures>(access_rows(ss));
    }
    static void TearDownTestSuite() {
        delete run;
        delete ours;
        run = nullptr;
        ours = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(run->exited) << run->stop << "\n" << run->tty;
        ASSERT_NE(run->tty.find("Done.\n"), std::string::npos) << run->tty;
    }
    static Figures row(const std::string& name) {
        auto it = ours->find(name);
        EXPECT_NE(it, ours->end()) << name << " not printed:\n" << run->tty;
        return it == ours->end() ? Figures{-1, -1, -1} : it->second;
    }
    static psx_test::SpineRun* run;
    static std::map<std::string, Figures>* ours;
};
psx_test::SpineRun* AccessTimeProgram::run = nullptr;
std::map<std::string, Figures>* AccessTimeProgram::ours = nullptr;

TEST_F(AccessTimeProgram, EveryRegionTakesTheConsolesCycles) {
    std::ifstream in(psx_test::testdata_file("ps1-tests/cpu/access-time/psx.log"));
    const auto console = access_rows(in);
    ASSERT_EQ(console.size(), 17u);
    for (const auto& [name, want] : console) {
        const Figures got = row(name);
        for (int w = 0; w < 3; ++w)
            EXPECT_TRUE(core_test::access_within(got[w], want[w]))
                << name << " " << (8 << w) << "-bit: ours " << got[w] << ", the console's " << want[w];
    }
}

TEST_F(AccessTimeProgram, MainRamLoadsTakeTheConsolesWholeCycles) {
    // The console's RAM row (5.21, 5.3, 5.14) sits a fraction above 5 at every width, well inside
    // the 0.8 its one-read rows spread by, and a whole-cycle load cannot be 5.2: the nearest rule
    // is 5, and 6 (one cycle more) is what the old charge gave. Held exactly, so that the spread
    // allowance above cannot hide a cycle.
    std::ifstream in(psx_test::testdata_file("ps1-tests/cpu/access-time/psx.log"));
    const Figures console = access_rows(in).at("RAM");
    const Figures got = row("RAM");
    for (int w = 0; w < 3; ++w) {
        EXPECT_EQ(got[w], std::round(console[w])) << (8 << w) << "-bit: the console's " << console[w];
        EXPECT_EQ(got[w], 5.0) << (8 << w) << "-bit";
    }
}

TEST_F(AccessTimeProgram, TheDelaySizeWordsTimeTheirRegions) {
    const struct {
        const char* name;
        Figures want;
    } rows[] = {
        // Read delay 15 with the recovery and floating periods (5 and 1) over an 8-bit bus: the
        // first byte 18 cycles, each further byte 23, plus the load's step.
        {"EXPANSION1_SLOW", {19, 42, 88}},
        // Expansion 3 cut to an 8-bit bus: a word takes four transfers of 4 cycles after the first.
        {"EXPANSION3_8BIT", {6, 10, 18}},
        // The sound unit with read delay 0: a half 3 cycles, a word one more transfer of 2 + 5.
        {"SPUCNT_FAST", {4, 4, 11}},
        // The word put back: the region as before.
        {"EXPANSION1_AGAIN", row("EXPANSION1")},
    };
    for (const auto& r : rows) {
        const Figures got = row(r.name);
        for (int w = 0; w < 3; ++w) EXPECT_EQ(got[w], r.want[w]) << r.name << " " << (8 << w) << "-bit";
    }
}

}  // namespace
