// Invariant asserts: a breach reaches the fatal stop with its message, condition and place; the
// cheap asserts run in every build and the expensive ones only where they are switched on; the
// interrupt controller refuses a line it does not have. Each test works in its own folder, since a
// fatal stop writes the crash file there.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/psx_assert.h"
#include "tests/support/mem_fakes.h"
#include "tests/support/test_paths.h"

namespace {

struct Halt : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class InvariantAssert : public ::testing::Test {
protected:
    psx_test::TempDir work_;
    std::filesystem::path home_;
    void SetUp() override {
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(work_.path());
        mem_test::reset_neighbours();
        g_interrupts.i_stat = 0;
        psx_fatal_set_halt_hook([](const char* r) { throw Halt(r); });
    }
    void TearDown() override {
        psx_fatal_set_halt_hook(nullptr);
        std::filesystem::current_path(home_);
        mem_test::reset_neighbours();
    }
};

TEST_F(InvariantAssert, BreachStopsWithMessageConditionAndPlaceInTheCrashFile) {
    const int v = 7;
    int line = 0;
    try {
        line = __LINE__ + 1;
        PSX_ASSERT(v < 5, "value %d past the limit %d", v, 5);
        FAIL() << "a false check went on";
    } catch (const Halt& h) {
        const std::string want =
            "value 7 past the limit 5 (assertion `v < 5' at test_invariant_asserts.cpp:" + std::to_string(line) + ")";
        EXPECT_EQ(h.what(), want);
        EXPECT_EQ(psx_test::read_file(work_ / "psx_crash.txt"), want + "\n");
    }
    PSX_ASSERT(v > 5, "a true check says nothing");
}

// The tested build is the shipped one: its asserts must run there.
TEST_F(InvariantAssert, AssertsRunInEveryBuildAndExpensiveOnesWhereSwitchedOn) {
    int evaluated = 0;
    PSX_ASSERT(++evaluated == 1, "first evaluation");
    EXPECT_EQ(evaluated, 1);
    PSX_EXPENSIVE_ASSERT(++evaluated == 2, "second evaluation");
    EXPECT_EQ(evaluated, 1 + PSX_EXPENSIVE_CHECKS) << "without the switch an expensive condition is never evaluated";
    struct Case {
        bool expensive;
        bool halts;
    } const cases[] = {{false, true}, {true, PSX_EXPENSIVE_CHECKS == 1}};
    for (const Case& c : cases) {
        bool halted = false;
        try {
            if (c.expensive) PSX_EXPENSIVE_ASSERT(evaluated < 0, "count %d is never negative", evaluated);
            else PSX_ASSERT(evaluated < 0, "count %d is never negative", evaluated);
        } catch (const Halt& h) {
            halted = true;
            EXPECT_NE(std::string(h.what()).find("is never negative (assertion `evaluated < 0'"), std::string::npos)
                << h.what();
        }
        EXPECT_EQ(halted, c.halts) << (c.expensive ? "expensive" : "cheap");
    }
}

TEST_F(InvariantAssert, InterruptLinesOutsideTheControllerAreABreach) {
    struct Case {
        int line;
        bool exists;
    } const cases[] = {{PSX_IRQ_VBLANK, true}, {PSX_IRQ_SIO, true}, {10, true}, {11, false}, {-1, false}, {31, false}};
    for (const Case& c : cases) {
        g_interrupts.i_stat = 0;
        bool halted = false;
        try {
            psx_irq_raise(c.line, 0);
        } catch (const Halt& h) {
            halted = true;
            EXPECT_NE(std::string(h.what()).find("interrupt line " + std::to_string(c.line)), std::string::npos) << h.what();
        }
        if (c.exists) {
            EXPECT_FALSE(halted) << c.line;
            EXPECT_EQ(g_interrupts.i_stat, 1u << c.line) << c.line;
        } else {
            EXPECT_TRUE(halted) << c.line;
        }
    }
}

// A load that reports a raster section must have kept a record that passed the validity rules.
TEST_F(InvariantAssert, StateLoadWithARasterSectionNeedsAValidKeptRecord) {
    uint8_t good[80] = {};
    auto put = [&good](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) good[at + i] = (uint8_t)(v >> (8 * i));
    };
    put(0, 1000, 8);
    put(16, (1000ull * 103896ull) & 0xFFFFu, 4);
    put(20, 3212, 4);
    put(36, 263, 4);
    struct Case {
        const char* what;
        bool read_good;
        int raster_present;
        bool breach;
    } const cases[] = {
        {"no raster section, nothing kept", false, 0, false},
        {"raster section after an accepted record", true, 1, false},
        {"raster section with nothing kept", false, 1, true},
    };
    for (const Case& c : cases) {
        interrupts_init();
        if (c.read_good) { ASSERT_EQ(interrupts_raster_wire_read(good, sizeof good), 1) << c.what; }
        bool halted = false;
        try {
            interrupts_note_state_load(c.raster_present);
        } catch (const Halt& h) {
            halted = true;
            EXPECT_NE(std::string(h.what()).find("kept raster record"), std::string::npos) << h.what();
        }
        EXPECT_EQ(halted, c.breach) << c.what;
    }
    interrupts_init();
}

}  // namespace
