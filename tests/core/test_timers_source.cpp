// The comparison models of root counters 1 and 2: their selection and its refusals, counter 1's
// gate across raster events and sync modes, counter 2's deadlines, interrupts and the fatal
// crossing of a deadline, the mode read's flag clearing, the 60-byte wire record and its
// refusals, and the models' invariants.
#include "core/timers_source.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "core/psx_cycles.h"
#include "core/timers.h"
#include "core/timers_internal.h"
#include "tests/core/timers_breach.h"
#include "tests/support/timers_reset.h"

namespace {

// Register base addresses of counters 1 and 2. The offsets below are added to them, so T2 + TARGET
// is 0x1F801128.
constexpr uint32_t T1 = 0x1F801110u, T2 = 0x1F801120u;
constexpr uint32_t COUNT = 0, MODE = 4, TARGET = 8;
const char* kModel = "quartzline-2.2.2";
const char* kRaster = "quartzline-2.2.2-ntsc-raster";

// SetUp resets the whole machine and then both models, passing 1 for each, so a test starts with
// zeroed counters and no mode stored. TearDown resets the machine again, so that fields poked
// straight into the global records do not reach the next test.
class TimersSource : public ::testing::Test {
protected:
    void SetUp() override {
        timers_test::reset_machine();
        timers_source_reset(1, 1);
    }
    void TearDown() override { timers_test::reset_machine(); }
    uint64_t fired() const { return g_timers_counts.irq_fired[2]; }
    // The catch-up in deadline-sized steps, as the clock plans them.
    void run2(uint32_t cycles) {
        // An advance longer than the deadline ends the process, so the deadline is asked for again
        // before every step. With mode 0 it is 1,024, and run2(0x10005) becomes 64 steps of 1,024
        // and one of 5. The loop relies on a deadline above 0; a deadline of 0 would keep it here
        // forever.
        while (cycles) {
            const uint32_t d = timers_source_cycles_to_deadline();
            const uint32_t k = cycles < d ? cycles : d;
            timers_advance(k);
            cycles -= k;
        }
    }
};

// Counter 1 needs the exact model name, a non-empty route and the NTSC raster field model. Counter
// 2 needs its own model name and counter 1 switched on. Null and "" both mean that a model is not
// asked for, which is no error.
TEST(TimersSourceSelection, SwitchValuesAndTheirRefusals) {
    const std::string need1 = "[timer1-source-clock] requires named model, file route and NTSC raster clock\n";
    const std::string need2 = "[timer2-source-clock] requires named model and source timer1 profile\n";
    struct Case {
        const char *t1, *t2, *route, *field;
        const char* error;  // null: accepted
        int on1, on2;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"", "", nullptr, nullptr, nullptr, 0, 0},
        {kModel, nullptr, "r.route", kRaster, nullptr, 1, 0},
        {kModel, kModel, "r.route", kRaster, nullptr, 1, 1},
        {"quartzline-2.2.3", nullptr, "r.route", kRaster, need1.c_str(), 0, 0},
        {kModel, nullptr, nullptr, kRaster, need1.c_str(), 0, 0},
        {kModel, nullptr, "", kRaster, need1.c_str(), 0, 0},
        {kModel, nullptr, "r.route", "quartzline-2.2.2-ntsc-fields", need1.c_str(), 0, 0},
        {nullptr, kModel, "r.route", kRaster, need2.c_str(), 0, 0},
        {kModel, "nimbusline-1.29.0", "r.route", kRaster, need2.c_str(), 0, 0},
    };
    for (const Case& c : cases) {
        // Starting both flags at -1 shows that the check writes them on every path. A refusal must
        // leave 0 in both, even when counter 1's own values were good, as in the row with the
        // wrong counter 2 name.
        int on1 = -1, on2 = -1;
        const char* got = timers_source_check(c.t1, c.t2, c.route, c.field, &on1, &on2);
        const std::string what = std::string(c.t1 ? c.t1 : "-") + "/" + (c.t2 ? c.t2 : "-") + "/" +
                                 (c.route ? c.route : "-") + "/" + (c.field ? c.field : "-");
        // A null result is turned into "" on both sides, because building a std::string from a
        // null pointer is undefined.
        EXPECT_EQ(got ? std::string(got) : "", c.error ? std::string(c.error) : "") << what;
        EXPECT_EQ(on1, c.on1) << what;
        EXPECT_EQ(on2, c.on2) << what;
    }
    // timers_init applies it: a refused value ends the run with code 4.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the three variables set here do not leak into the
    // environment of later tests.
    EXPECT_EXIT(
        {
            setenv("PSX_TIMER1_MODEL", "quartzline-2.2.3", 1);
            setenv("PSX_INPUT_ROUTE_FILE", "r.route", 1);
            setenv("PSX_INPUT_ROUTE_FIELD_MODEL", kRaster, 1);
            timers_init();
        },
        ::testing::ExitedWithCode(4), "^\\[timer1-source-clock\\] requires named model, file route and NTSC raster clock\n$");
}

// The raster clock runs to 1,000 with no mode stored and the count stays 0. The store takes effect
// at cycle 1,000, so finishing at 1,500 gives 500 and not 1,500.
TEST_F(TimersSource, Counter1CountsNothingBeforeItsFirstModeStore) {
    timers_source_raster_finish(1000);
    EXPECT_EQ(timers_source_read(T1 + COUNT), 0u);
    timers_source_write(T1 + MODE, 0);  // no sync: counts at once
    timers_source_raster_finish(1500);
    EXPECT_EQ(timers_source_read(T1 + COUNT), 500u);
}

// Sync mode 3 waits for a VBlank to begin after the store, then counts from its end.
TEST_F(TimersSource, Counter1SyncModeThreeStartsAtTheEndOfTheFirstVblank) {
    // Bit 0 switches synchronisation on and bits 1 and 2 hold the sync mode, so 0x7 is mode 3 on
    // the system clock.
    timers_source_write(T1 + MODE, 0x7);
    struct Step {
        uint64_t cycle;
        // Kind 2 is a VBlank edge, with level 1 where it begins and 0 where it ends. Kind 0 sends
        // no event and just moves the clock up to the cycle.
        int kind;
        uint32_t level;
        uint32_t count;  // after the step
    } steps[] = {
        {100, 2, 0, 0},  // the VBlank under way at the store ends: still waiting
        {300, 2, 1, 0},  // the next VBlank begins: paused
        {450, 2, 0, 0},  // ...and ends: counting from here
        {700, 0, 0, 250},
        {900, 2, 1, 450},  // stays counting through later VBlanks
        {1000, 0, 0, 550},
    };
    // Counting opens at cycle 450, so 700 reads 250, 900 reads 450 and 1,000 reads 550. The steps
    // share one run of the model, so their cycles must not go backwards.
    for (const Step& s : steps) {
        if (s.kind) timers_source_raster_event(s.cycle, s.kind, s.level);
        else timers_source_raster_finish(s.cycle);
        EXPECT_EQ(timers_source_read(T1 + COUNT), s.count) << "at " << s.cycle;
    }
}

TEST_F(TimersSource, Counter1HblankClockAndSyncModesAtVblankEdges) {
    timers_source_write(T1 + MODE, 0x100);  // HBlank clock, no sync
    // Five HBlank events at cycles 100 to 500 give five counts. The long finish to 10,000 then
    // adds nothing, because this mode takes its ticks from the events and not from elapsed cycles.
    for (int i = 0; i < 5; ++i) timers_source_raster_event(100 * (i + 1), 1, 0);
    timers_source_raster_finish(10000);
    EXPECT_EQ(timers_source_read(T1 + COUNT), 5u) << "system-clock cycles are not counted";
    // The answer follows the clock selected in the mode: 1 for counter 1 while it counts HBlanks,
    // 0 for counter 2.
    EXPECT_EQ(timers_source_hblank_counter_read(T1), 1u);
    EXPECT_EQ(timers_source_hblank_counter_read(T2), 0u);
    // Sync mode 1: reset at each VBlank's end, counting throughout.
    timers_source_write(T1 + MODE, 0x3);
    // The mode store zeroed the count of 5 at cycle 10,000, so 10,400 reads 400 and not 405.
    timers_source_raster_finish(10400);
    EXPECT_EQ(timers_source_read(T1 + COUNT), 400u);
    timers_source_raster_event(10400, 2, 0);  // initial level 1 -> 0: the reset edge
    timers_source_raster_finish(10500);
    EXPECT_EQ(timers_source_read(T1 + COUNT), 100u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Bit 4 asks for an interrupt on target. Counter 1's model has no interrupts, so such a mode
    // ends the run instead of being silently ignored.
    EXPECT_EXIT(timers_source_write(T1 + MODE, 0x10), ::testing::ExitedWithCode(4),
                "^\\[timer1-source-clock\\] IRQ-enabled mode 0x0010 unsupported\n$");
    // The clock already stands at 10,500, so cycle 5 lies in the past. Intervals must be given in
    // order, since the count grows by the difference between two cycles.
    EXPECT_EXIT(timers_source_raster_finish(5), ::testing::ExitedWithCode(4),
                "^\\[timer1-source-clock\\] invalid ordered clock interval\n$");
}

TEST_F(TimersSource, Counter2DeadlineReachesTheNextFlagOrInterrupt) {
    // The target first: a mode store that finds the count on the target raises at once.
    timers_source_write(T2 + TARGET, 20);
    timers_source_write(T2 + MODE, 0x0210);  // interrupt on target, CPU clock / 8
    // The count goes in after the mode store, which sets it back to 0. From 10 to the target of 20
    // leaves 10 ticks.
    timers_source_write(T2 + COUNT, 10);
    EXPECT_EQ(fired(), 0u);
    // Three of the eight cycles of the next tick are already held, which gives 10 * 8 - 3 = 77.
    // The field is written directly, so the touch that follows is needed to have the deadline
    // planned again.
    g_timers_source.source_timer2.prescaler = 3;
    timers_source_touch();
    EXPECT_EQ(timers_source_cycles_to_deadline(), 77u) << "10 ticks of 8 cycles less the 3 held";
    EXPECT_EQ(timers_cycles_to_irq(0), 77u) << "the clock stops there whether the line is wanted or not";
    // Stopping one cycle short and then adding the last one pins the interrupt to cycle 77
    // exactly.
    run2(76);
    EXPECT_EQ(fired(), 0u);
    run2(1);
    EXPECT_EQ(fired(), 1u);
    // Mode 0x0210 leaves bit 3, reset on target, clear, so the count rests on 20 here instead of
    // returning to 0.
    EXPECT_EQ(timers_source_read(T2 + COUNT), 20u);
    // Without interrupt bits the deadline is the longest stretch.
    timers_source_write(T2 + MODE, 0x0000);
    EXPECT_EQ(timers_source_cycles_to_deadline(), 1024u);
}

TEST_F(TimersSource, Counter2OneShotAndRepeatInterrupts) {
    struct Case {
        uint32_t mode;
        uint64_t fired_after_three_targets;
    } cases[] = {{0x0018, 1}, {0x0058, 3}};  // reset on target, interrupt there; one-shot, repeat
    for (const Case& c : cases) {
        // A one-shot interrupt that has been used up would stay used up in the next case, so the
        // models are reset and the interrupt tally is zeroed for each mode.
        timers_source_reset(1, 1);
        g_timers_counts.irq_fired[2] = 0;
        // The target must be stored before the mode. With the target still 0, the mode store would
        // find the count on it and raise an extra interrupt.
        timers_source_write(T2 + TARGET, 100);
        timers_source_write(T2 + MODE, c.mode);
        // At one count a cycle, 300 cycles reach the target of 100 three times, and the count
        // returns to 0 each time. Bit 6 of the mode decides whether the second and third arrivals
        // raise again.
        run2(300);
        EXPECT_EQ(fired(), c.fired_after_three_targets) << std::hex << c.mode;
        EXPECT_EQ(timers_source_read(T2 + COUNT), 0u) << std::hex << c.mode;
    }
}

TEST_F(TimersSource, Counter2RepeatOnTargetZeroStaysAtZeroWithoutInterrupts) {
    timers_source_write(T2 + MODE, 0x0058);  // the store itself sits on the target and raises once
    const uint64_t after_store = fired();
    // With the target at 0 the count never leaves it, so no new arrival takes place and even
    // repeat mode stays quiet. Each round is one longest stretch of 1,024 cycles.
    for (int i = 0; i < 5; ++i) {
        run2(1024);
        EXPECT_EQ(timers_source_read(T2 + COUNT), 0u);
    }
    EXPECT_EQ(fired(), after_store);
}

TEST_F(TimersSource, ModeReadClearsWrapAndTargetFlags) {
    timers_source_write(T2 + MODE, 0x0000);
    timers_source_write(T2 + TARGET, 5);
    // The count passes 0xFFFF, returns to 0 and climbs to 5, which sets both the wrap flag,
    // 0x1000, and the target flag, 0x0800.
    run2(0x10000 + 5);  // wraps and reaches the target again
    const uint32_t first = timers_source_read(T2 + MODE);
    EXPECT_EQ(first & 0x1800u, 0x1800u);
    const uint32_t second = timers_source_read(T2 + MODE);
    EXPECT_EQ(second & 0x1000u, 0u);
    EXPECT_EQ(second & 0x0800u, 0x0800u) << "kept while the counter sits on the target";
    // One more cycle moves the count to 6. The first read after it still may return the old target
    // flag and clears it; the second proves that it stays clear.
    run2(1);
    timers_source_read(T2 + MODE);
    EXPECT_EQ(timers_source_read(T2 + MODE) & 0x800u, 0u);
}

TEST_F(TimersSource, StopsOutsideTheProfile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The longest deadline is 1,024, so a single advance of 1,025 must cross it whatever the mode.
    EXPECT_EXIT(timers_advance(1025), ::testing::ExitedWithCode(4),
                "^\\[timer2-source-clock\\] scheduler crossed timer deadline\n$");
    // This address is counter 0's mode register, and bit 5 asks for an interrupt on wrap.
    EXPECT_EXIT(timers_write(0x1F801104u, 0x20), ::testing::ExitedWithCode(4),
                "^\\[timer2-source-clock\\] timer0 IRQ modes unsupported in combined source profile\n$");
}

TEST_F(TimersSource, WireRecordRoundTripAndPerturbation) {
    timers_source_write(T1 + MODE, 0x7);
    timers_source_raster_event(77, 2, 0);
    timers_source_write(T2 + MODE, 0x0210);
    timers_source_write(T2 + TARGET, 900);
    run2(333);
    ASSERT_EQ(timers_source_wire_bytes(), 60);
    std::vector<uint8_t> a(60), b(60);
    EXPECT_EQ(timers_source_wire_write(a.data()), a.data() + 60);
    // The cycle is stored low byte first, and 77 fits in one byte, so a single byte is enough to
    // check it.
    EXPECT_EQ(a[20], 77u) << "counter 1's cycle at offset 20";
    // The return value tells whether the name is known. A known name changes the live model, which
    // is why the record written next differs from the first.
    EXPECT_EQ(timers_source_perturb("timer2_counter"), 1);
    EXPECT_EQ(timers_source_perturb("timer1_counter"), 0);
    timers_source_wire_write(b.data());
    EXPECT_NE(a, b);
    EXPECT_EQ(b[28] ^ a[28], 1u) << "bit 0 of counter 2's count, at offset 28";
    EXPECT_EQ(timers_source_wire_read(a.data(), 59), 0);
    // Reading the first record back also undoes the perturbation, so the two buffers match again.
    EXPECT_EQ(timers_source_wire_read(a.data(), 60), 1);
    timers_source_wire_write(b.data());
    EXPECT_EQ(a, b);
}

// Values no model holds, each in an otherwise good record: refused, and the models keep what
// they had. The boundary values a model does hold are taken.
TEST_F(TimersSource, WireRecordsWithValuesNoModelHoldsAreRefused) {
    timers_source_write(T1 + MODE, 0x7);
    timers_source_write(T2 + MODE, 0x0210);
    // With the target at 0 the next match is far off, so the record holds the longest deadline,
    // 1,024. The elapsed values 1,024 and 1,023 in the table therefore lie just past and just
    // inside the limit.
    run2(333);
    std::vector<uint8_t> good(60), now(60);
    timers_source_wire_write(good.data());
    // Copies the good record and replaces one 32-bit field, low byte first, so a refusal can come
    // from that field alone.
    auto with = [&good](size_t at, uint32_t v) {
        std::vector<uint8_t> r = good;
        for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
        return r;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        int taken;
    } const cases[] = {
        {"counter 1's count past 16 bits", with(4, 0x10000), 0},
        {"counter 1's target past 16 bits", with(8, 0x10000), 0},
        {"counter 2's count past 16 bits", with(28, 0x10000), 0},
        {"counter 2's target past 16 bits", with(36, 0x10000), 0},
        {"counter 2's prescaler at 8", with(40, 8), 0},
        {"counter 2's deadline past 1,024", with(56, 1025), 0},
        {"counter 2's deadline 0", with(56, 0), 0},
        {"counter 2's elapsed cycles at its deadline", with(52, 1024), 0},
        {"counter 2's prescaler at 7", with(40, 7), 1},
        {"elapsed one short of the deadline", with(52, 1023), 1},
    };
    for (const Case& c : cases) {
        // The good record is loaded again before each case, since an accepted case replaces the
        // models' state and would spoil the comparison for the next.
        ASSERT_EQ(timers_source_wire_read(good.data(), 60), 1);
        EXPECT_EQ(timers_source_wire_read(c.record.data(), 60), c.taken) << c.what;
        timers_source_wire_write(now.data());
        EXPECT_EQ(now, c.taken ? c.record : good) << c.what;
    }
    const std::vector<uint8_t> top = with(28, 0xFFFF);
    EXPECT_EQ(timers_source_wire_read(top.data(), 60), 1) << "count 0xFFFF";
}

// The models' invariants, broken in their records: the next count or deadline stops the run.
TEST_F(TimersSource, ModelStatesPastTheirBoundsHaltTheRun) {
    // Each entry holds the code that breaks a record, the message expected and the condition that
    // fails. The damage comes after the mode store, because the store itself would set the count
    // anew.
    const timers_test::Breach cases[] = {
        {[] {
             timers_source_write(T1 + MODE, 0);
             g_timers_source.source_timer1.counter = 0x12345;
             timers_source_raster_finish(g_timers_source.source_timer1_cycle + 10);
         },
         "comparison counter at 0x12345 with target 0x0 past 16 bits", "c <= 0xFFFFu && t <= 0xFFFFu"},
        {[] {
             // The five cycles are counted against the damaged target and fail the 16-bit check.
             // The two cases after this have no cycles pending, so they reach the deadline check
             // instead.
             timers_source_write(T2 + MODE, 0);
             g_timers_source.source_timer2.target = 0x10000;
             timers_advance(5);
             timers_source_touch();
         },
         "comparison counter at 0x0 with target 0x10000 past 16 bits", "c <= 0xFFFFu && t <= 0xFFFFu"},
        {[] {
             // Bit 5 asks for an interrupt on wrap. The distance to the wrap is 0x10000 less the
             // count, here 0, so no deadline can lie ahead.
             timers_source_write(T2 + MODE, 0x0020);
             g_timers_source.source_timer2.counter = 0x10000;
             timers_source_touch();
         },
         "counter 2's model deadline 0 not ahead of its 0 elapsed cycles \\(count 0x10000, prescaler 0\\)",
         "g_timers_source.source_timer2_elapsed < d"},
        {[] {
             // One tick is left before the wrap, which is 8 cycles at this clock, and the 8 held
             // cycles use it up: 8 - 8 = 0. A valid prescaler stops at 7, which would leave 1.
             timers_source_write(T2 + MODE, 0x0330);
             g_timers_source.source_timer2.counter = 0xFFFF;
             g_timers_source.source_timer2.prescaler = 8;
             timers_source_touch();
         },
         "counter 2's model deadline 0 not ahead of its 0 elapsed cycles \\(count 0xFFFF, prescaler 8\\)",
         "g_timers_source.source_timer2_elapsed < d"},
    };
    timers_test::expect_halts(cases);
}

}  // namespace
