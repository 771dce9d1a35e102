// Frame-generation schedule, breaker, cost tracker, ceiling, pacing note and hash.
#include <gtest/gtest.h>

#include <cstring>

#include "enhance/fg_schedule.h"

// Exercises the functions that decide how many extra frames to generate between two game frames,
// when they are due and when to stop. Times go in as plain arguments, so the tests wait on no real
// clock, and each test builds its own state. Breaker, cost tracker, ceiling and pacing note keep
// their state in a struct that successive calls update, so the order of calls inside those tests
// matters. Slot count, plan, step, phase, due time, hash and idle reason are checked by return
// value alone.
TEST(FgSchedule, SlotsSnapToWholeDisplaySlots) {
    // An interval times the display rate gives the raw slot count, which may round down only
    // within the 0.985 tolerance. At 121 Hz, 4 / 4.033 is 0.992, so 4 slots stand; at 123 Hz the
    // count goes up to 5 and the planned rate becomes 150 Hz. One second at 200 Hz stops at the
    // cap of 64.
    struct Case {
        double interval, hz;
        int slots;
    } cases[] = {
        {1.0 / 30, 120, 4}, {1.0 / 30, 121, 4}, {1.0 / 30, 123, 5},  // 4/4.1 < 0.985
        {1.0, 200, 64},    {0.0, 60, 0},         {1.0 / 30, 0, 0},    {1.0 / 30, 60, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fg_slots(c.interval, c.hz), c.slots) << c.interval << " @ " << c.hz;
        // Rows with 0 slots are left out because a zero interval would make the expected value 0 /
        // 0.
        if (c.slots) {
            EXPECT_DOUBLE_EQ(fg_plan_hz(c.interval, c.hz), c.slots / c.interval);
        }
    }
    EXPECT_DOUBLE_EQ(fg_plan_hz(0.0, 75.0), 75.0);
}

TEST(FgSchedule, PlanStaysWithinSlotsCeilingAndBudget) {
    const double T = 1.0 / 30;
    // The budget is T times share, less the time used. In the last row, taking -1.0 s literally
    // would leave 1.028 s, room for two frames at 0.5 s each; counted as 0 it leaves 0.028 s and
    // gives none.
    struct Case {
        double hz, used, cost, share;
        int ceiling, want;
        const char* why;
    } cases[] = {
        {30, 0, 0.001, 0.85, 15, 0, "one slot: a display no faster than the game"},
        {120, 0, 0.001, 0.85, 15, 3, "cheap frames fill slots - 1"},
        {120, 0, 0.001, 0.85, 2, 2, "the ceiling caps"},
        {120, 0.01, 0.008, 0.85, 15, 2, "budget: (0.02833 - 0.01) / 0.008"},
        {120, 0.03, 0.001, 0.85, 15, 0, "no room left"},
        {120, 0, 0.001, 0.85, 0, 0, "ceiling 0"},
        {120, T * 0.85 * 2 / 3 - 1e-9, 0, 0.85, 15, 1, "no estimate, a third free: one probe"},
        {120, T * 0.85 * 2 / 3 + 1e-6, 0, 0.85, 15, 0, "no estimate, less than a third free"},
        {120, -1.0, 0.5, 0.85, 15, 0, "negative use counts as 0; a huge cost gives 0, never negative"},
    };
    for (const Case& c : cases) EXPECT_EQ(fg_plan(T, c.hz, c.used, c.cost, c.share, c.ceiling), c.want) << c.why;
    EXPECT_EQ(fg_plan(0, 120, 0, 0.001, 0.85, 15), 0);
}

TEST(FgSchedule, StepPhaseAndDue) {
    EXPECT_DOUBLE_EQ(fg_step_s(1.0 / 30, 120, 3), 1.0 / 120);
    EXPECT_DOUBLE_EQ(fg_step_s(0.1, 0, 0), 0.1);
    EXPECT_DOUBLE_EQ(fg_step_s(0.1, 0, 3), 0.025);
    EXPECT_DOUBLE_EQ(fg_step_s(-1, 0, 3), 0.0);

    // The phase is the first tick minus the second, wrapped into the period: 484 - 500 is -16,
    // which wraps to 984 / 1000. From 0.985 up it snaps to 0, the start of the next period.
    EXPECT_DOUBLE_EQ(fg_clock_phase(0, 500, 1000), 0.5);
    EXPECT_DOUBLE_EQ(fg_clock_phase(485, 500, 1000), 0.0);  // exactly 0.985
    EXPECT_DOUBLE_EQ(fg_clock_phase(484, 500, 1000), 0.984);
    EXPECT_DOUBLE_EQ(fg_clock_phase(10, 10, 0), 0.0);

    const uint64_t step = 1000;
    EXPECT_EQ(fg_next_due(0, 5000, step), 6000u);     // no previous due time
    EXPECT_EQ(fg_next_due(6000, 5000, step), 6000u);  // one in the future restarts from now
    EXPECT_EQ(fg_next_due(4600, 5000, step), 5600u);  // 0.4 step late: keeps the cadence
    EXPECT_EQ(fg_next_due(4500, 5000, step), 6000u);  // 0.5 step late: restarts
}

TEST(FgSchedule, BreakerBackOffDoublesOnRepeatedTrips) {
    struct Method {
        double base, max, window;
        double want[6];
    } methods[] = {{0.5, 8, 2, {0.5, 1, 2, 4, 8, 8}}, {0.1, 1, 1, {0.1, 0.2, 0.4, 0.8, 1, 1}}};
    for (const Method& m : methods) {
        FgBreaker b;
        fg_breaker_init(&b, m.base, m.max, m.window);
        // Open here means that work may go on, so a fresh breaker is open and a trip closes it for
        // the back-off time.
        EXPECT_TRUE(fg_breaker_open(&b, 0.0));
        double now = 10.0;
        for (double want : m.want) {
            fg_breaker_trip(&b, now, "guest late");
            EXPECT_DOUBLE_EQ(b.backoff_s, want);
            EXPECT_FALSE(fg_breaker_open(&b, now + want * 0.5));
            EXPECT_TRUE(fg_breaker_open(&b, now + want));
            // The repeat window runs from the end of the suspension, not from the trip. With an 8
            // s back-off and a 2 s window, the next trip comes 9 s after the previous one and
            // still counts as a repeat.
            now = b.last_end_s + 0.5 * m.window;  // within the repeat window
        }
        EXPECT_EQ(b.trips, 6);
        // Long after the last suspension ended, the back-off starts over.
        fg_breaker_trip(&b, b.last_end_s + m.window + 0.01, "queue backed up");
        EXPECT_DOUBLE_EQ(b.backoff_s, m.base);
        EXPECT_STREQ(b.reason, "queue backed up");
    }
}

TEST(FgSchedule, BreakerTripWhileSuspendedCountsButDoesNotExtend) {
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8, 2);
    // Suspends until 1.5, so the trip at 1.2 falls inside and leaves both the end and the back-off
    // as they were.
    fg_breaker_trip(&b, 1.0, "guest late");
    fg_breaker_trip(&b, 1.2, "guest late");
    EXPECT_EQ(b.trips, 2);
    EXPECT_DOUBLE_EQ(b.open_at_s, 1.5);
    EXPECT_DOUBLE_EQ(b.backoff_s, 0.5);
}

TEST(FgSchedule, CostTrackerColdSamplesAndSpikeClamp) {
    FgCost t;
    fg_cost_init(&t, 2, 16);
    t.cold = 2;
    // A request for cold samples can only raise the number still to be skipped: 3 replaces 2, but
    // 1 does not replace 3.
    fg_cost_cold(&t, 3);
    EXPECT_EQ(t.cold, 3);
    fg_cost_cold(&t, 1);
    EXPECT_EQ(t.cold, 3);
    for (int i = 0; i < 3; i++) fg_cost_add(&t, 0.005, 0.01);
    EXPECT_EQ(t.skipped, 3);
    EXPECT_EQ(t.samples, 0);
    fg_cost_add(&t, 0.0, 0.01);  // ignored
    EXPECT_EQ(t.samples, 0);

    for (int clamp = 0; clamp < 2; clamp++) {
        FgCost c;
        fg_cost_init(&c, 2, 16);
        c.spike_clamp = clamp;
        fg_cost_add(&c, 0.001, 0.0);
        fg_cost_add(&c, 0.010, 0.0);
        // The second sample moves the estimate by a fifth of the difference: 0.001 + 0.2 * 0.009 =
        // 0.0028. With the clamp on, 0.010 counts as 0.004, four times the estimate, which gives
        // 0.0016.
        EXPECT_NEAR(c.estimate, clamp ? 0.0016 : 0.0028, 1e-12) << "clamp " << clamp;
    }
}

TEST(FgSchedule, CostOverBudgetHoldsThenProbes) {
    FgCost t;
    fg_cost_init(&t, 2, 16);
    const double budget = 0.005;
    fg_cost_add(&t, 0.008, budget);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&t, 10.0, budget), 0.008);  // over since 10
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&t, 11.9, budget), 0.008);
    // An estimate of 0 is what fg_plan takes as no estimate, where it allows a single probe if a
    // third of the budget is free.
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&t, 12.0, budget), 0.0);  // 2 s over: hold, one probe
    EXPECT_EQ(t.holds, 1);
    EXPECT_EQ(t.held, 1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&t, 13.0, budget), 0.008);  // still holding
    // A failed probe doubles the hold; a good one resets it.
    fg_cost_add(&t, 0.009, budget);
    // The probe's sample replaces the estimate outright; averaging it in would have given 0.0082.
    EXPECT_DOUBLE_EQ(t.estimate, 0.009);
    EXPECT_DOUBLE_EQ(t.hold, 4.0);
    // Set by hand so that the next sample counts as a probe's result without waiting out another
    // hold.
    t.held = 1;
    fg_cost_add(&t, 0.002, budget);
    EXPECT_DOUBLE_EQ(t.hold, 2.0);
    EXPECT_DOUBLE_EQ(t.over_since, -1.0);
    // Hold maximum.
    for (int i = 0; i < 6; i++) {
        t.held = 1;
        fg_cost_add(&t, 0.009, budget);
    }
    // Starting from 2, three failed probes reach 16 and the other three stay there.
    EXPECT_DOUBLE_EQ(t.hold, 16.0);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&t, 0, 0.01), 0.009);  // within budget
    EXPECT_DOUBLE_EQ(t.over_since, -1.0);
}

TEST(FgSchedule, CeilingDropsAndClimbsBack) {
    FgCeiling c;
    fg_ceiling_init(&c, 15, 2.0);
    EXPECT_EQ(fg_ceiling_get(&c, 0), 15);
    // A trip at n frames lowers the ceiling to n - 1. Raises then fall on whole 2 s steps from the
    // trip, however rarely the value is read, so the read at 107 catches up on two at once.
    fg_ceiling_trip(&c, 6, 100.0);
    EXPECT_EQ(c.value, 5);
    EXPECT_EQ(fg_ceiling_get(&c, 101.9), 5);
    EXPECT_EQ(fg_ceiling_get(&c, 102.0), 6);
    EXPECT_EQ(fg_ceiling_get(&c, 107.0), 8);  // raises at 104 and 106
    EXPECT_EQ(fg_ceiling_get(&c, 1000.0), 15);

    // The ceiling stops at 1 however small the trip, and a trip at 0 frames changes nothing,
    // leaving even the raise clock at its initial -1e30.
    struct Case {
        int n, want;
        double last;
    } cases[] = {{1, 1, 5.0}, {2, 1, 5.0}, {0, 15, -1e30}};
    for (const Case& k : cases) {
        fg_ceiling_init(&c, 15, 2.0);
        fg_ceiling_trip(&c, k.n, 5.0);
        EXPECT_EQ(c.value, k.want) << k.n;
        EXPECT_DOUBLE_EQ(c.last_s, k.last) << k.n;
    }
    // A trip that does not lower the value still restarts the raise clock.
    fg_ceiling_init(&c, 15, 2.0);
    fg_ceiling_trip(&c, 4, 0.0);
    fg_ceiling_trip(&c, 10, 1.5);
    // Only 1.5 s have passed since the second trip. Counted from the first one, a raise would have
    // come at 2.0 and the value would be 4.
    EXPECT_EQ(fg_ceiling_get(&c, 3.0), 3);
}

TEST(FgSchedule, PaceNoteFlagsLateFramesAndResynchronises) {
    FgPace p{};
    const double T = 1.0 / 60, tol = 2.0 / 60;
    EXPECT_FALSE(fg_pace_note(&p, 1.0, 0, tol));
    EXPECT_FALSE(fg_pace_note(&p, 1.0, T, tol));  // starts
    EXPECT_DOUBLE_EQ(p.expected_s, 1.0 + T);
    EXPECT_FALSE(fg_pace_note(&p, 1.0 + T, T, tol));
    EXPECT_DOUBLE_EQ(p.expected_s, 1.0 + 2 * T);
    EXPECT_TRUE(fg_pace_note(&p, 1.0 + 2 * T + tol + 0.001, T, tol));  // late
    // The next expected time counts from the late frame itself, so one delay is not reported again
    // for the frames after it.
    EXPECT_DOUBLE_EQ(p.expected_s, 1.0 + 3 * T + tol + 0.001);
    EXPECT_FALSE(fg_pace_note(&p, 0.5, T, tol));  // far early: resynchronised from now
    EXPECT_DOUBLE_EQ(p.expected_s, 0.5 + T);
}

TEST(FgSchedule, HashIsFnv1aOverLittleEndianBytes) {
    const uint8_t zeros[4] = {};
    uint32_t ref = 2166136261u;
    for (uint8_t b : zeros) ref = (ref ^ b) * 16777619u;
    const uint32_t w0 = 0;
    // The length is in 32-bit words, so a 1 covers four bytes; a length of 0 returns the seed
    // unchanged.
    EXPECT_EQ(fg_hash(kFgHashBasis, &w0, 1), ref);
    const uint32_t w = 0x04030201u;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ref = 2166136261u;
    for (uint8_t b : bytes) ref = (ref ^ b) * 16777619u;
    EXPECT_EQ(fg_hash(kFgHashBasis, &w, 1), ref);
    EXPECT_EQ(fg_hash(1234u, &w, 0), 1234u);
    const uint32_t two[2] = {w, w0};
    // The first argument carries the running hash, so data hashed in pieces matches the same words
    // hashed in one call.
    EXPECT_EQ(fg_hash(fg_hash(kFgHashBasis, &w, 1), &w0, 1), fg_hash(kFgHashBasis, two, 2));
}

TEST(FgSchedule, IdleReasonNamesTheGuardThatStoppedMostPresentSteps) {
    // The first five fields are running counters compared by their growth, while the last is the
    // current slot count, read from the later snapshot. Growth of 7 pictures is below the minimum
    // of 8 and gives no verdict. A slot count of 0 or 1 decides before the guard counters do, even
    // when one of them grew by 30.
    const FgActivity before{100, 50, 10, 10, 10, 4};
    struct Case {
        FgActivity after;
        FgIdleReason want;
        const char* why;
    } cases[] = {
        {{101, 80, 40, 10, 10, 4}, kFgIdleNone, "a frame was generated"},
        {{100, 57, 17, 10, 10, 4}, kFgIdleNone, "too few new pictures to tell"},
        {{100, 80, 10, 10, 10, 1}, kFgIdleNoSlot, "a display no faster than the game"},
        {{100, 80, 40, 10, 10, 0}, kFgIdleNoSlot, "no slot count yet"},
        {{100, 80, 40, 15, 10, 4}, kFgIdleNoTime, "no room"},
        {{100, 80, 15, 40, 10, 4}, kFgIdleHeldBack, "breaker and holds"},
        {{100, 80, 10, 15, 40, 4}, kFgIdleUnmatched, "pictures that cannot be matched"},
        {{100, 80, 10, 10, 10, 4}, kFgIdleNoTime, "nothing counted: the render thread never got to plan"},
    };
    for (const Case& c : cases) EXPECT_EQ(fg_idle_reason(before, c.after, 8), c.want) << c.why;
}
