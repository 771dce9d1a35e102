// Guest clock: catch-up chunking around device events, the horizon and its cap, the sample hook,
// charge routing (batch overflow, conservative stepping, lockstep replay) and the MMIO sync.
#include "core/psx_cycles.h"
#include "tests/support/clock_fake_devices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the guest clock against fake devices that log each step they are given and each event
// they serve. Some tests write the cycle count directly and call the catch-up, others go through
// psx_advance_cycles, which runs it once the count reaches the service deadline. All share the
// global clock state, so a test installs its fakes before it charges or syncs anything. Installing
// also rewinds the clock to 0 and leaves the deadline at 0, which makes the first charge run a
// service and set a real deadline.
class ClockCatchUp : public ::testing::Test {
protected:
    void TearDown() override {
        // Replay mode drops ordinary charges, so left on it would freeze the count for the tests
        // that follow.
        psx_cycles_set_replay_active(0);
        clock_fake::uninstall();
    }
    // Puts the count at `target` with devices synced at 0 and runs the catch-up.
    static void catch_up_to(uint64_t target) {
        // Writing the count directly skips the deadline check that a charge makes, so the service
        // has to be called by hand.
        g_cycles.psx_cycle_count = target;
        psx_devices_service_to_now();
    }
};

TEST_F(ClockCatchUp, StepsToEachEventAloneThenCoversTheRest) {
    struct Case {
        const char* name;
        std::vector<uint64_t> events;
        uint64_t target;
        std::vector<uint32_t> steps;
        std::vector<uint64_t> served;
    };
    // The catch-up stops one cycle short of an event, takes the event's cycle as a step of its
    // own, then goes on. With events at 10 and 11 and a target of 20 that gives 9, 1, 1, 9; an
    // event at cycle 1 has no approach step.
    const Case cases[] = {
        {"event before target", {100}, 500, {99, 1, 400}, {100}},
        {"event exactly at target", {100}, 100, {99, 1}, {100}},
        {"no event", {}, 500, {500}, {}},
        {"two events", {10, 11}, 20, {9, 1, 1, 9}, {10, 11}},
        {"event at the first cycle", {1}, 3, {1, 2}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh clock: the second target, 100, lies below the 500 the first case
        // has already synced to.
        clock_fake::install(c.events);
        catch_up_to(c.target);
        EXPECT_EQ(clock_fake::log().steps, c.steps);
        EXPECT_EQ(clock_fake::log().served, c.served);
        EXPECT_EQ(g_cycles.psx_cycle_count, c.target);
        EXPECT_EQ(psx_cycles_synced_cycle(), c.target);
    }
}

TEST_F(ClockCatchUp, DevicesSeeTheEndOfEachStep) {
    clock_fake::install({100});
    catch_up_to(300);
    // While catching up to 300, devices are told 99 and 100 first, not the final target, so an
    // event handler sees its own time.
    EXPECT_EQ(clock_fake::log().step_ends, (std::vector<uint64_t>{99, 100, 300}));
}

TEST_F(ClockCatchUp, HorizonOfZeroStillAdvancesOneCyclePerPass) {
    clock_fake::install();
    // A horizon of 0 would give steps of no length and a loop without end; the floor of one cycle
    // keeps it moving.
    clock_fake::force_horizon(0);
    catch_up_to(3);
    EXPECT_EQ(clock_fake::log().steps, (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 4u); // an event due now is re-examined next cycle
}

TEST_F(ClockCatchUp, DeadlineIsTheNearestEventButNeverBeyondTheCap) {
    clock_fake::install({1000 + 50});
    catch_up_to(1000);
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 1050u);
    clock_fake::install();
    catch_up_to(1000);
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 1000u + 16384u);
    // The event at 1001000 is further off than the cap of 16384, so the deadline is 17384 and a
    // later service looks for the event again.
    clock_fake::install({1000 + 1000000});
    catch_up_to(1000);
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 1000u + 16384u);
}

TEST_F(ClockCatchUp, ChargesRunTheCatchUpOnlyAtTheDeadline) {
    clock_fake::install({5000});
    psx_advance_cycles(1); // deadline 0 forces the first service
    ASSERT_EQ(g_cycles_scratch.psx_next_service_cycle, 5000u);
    size_t steps = clock_fake::log().steps.size();
    // Brings the count to 4999, one short of the deadline, so the devices are not stepped; the
    // next single cycle reaches 5000 and serves the event.
    psx_advance_cycles(4998);
    EXPECT_EQ(clock_fake::log().steps.size(), steps);
    psx_advance_cycles(1);
    EXPECT_EQ(clock_fake::log().served, (std::vector<uint64_t>{5000}));
    EXPECT_EQ(psx_cycles_synced_cycle(), 5000u);
}

TEST_F(ClockCatchUp, SampleHookIsScheduledThenCalledWithThePeriodsPassed) {
    struct Call {
        uint64_t target;
        uint32_t periods;
        uint64_t due;
    };
    // Static because a lambda passed as a plain function pointer cannot capture; the clear below
    // drops calls kept from an earlier run in the same process.
    static std::vector<Call> calls;
    calls.clear();
    clock_fake::install();
    psx_cycles_set_sample([](uint64_t t, uint32_t k, uint64_t due) { calls.push_back({t, k, due}); }, 1000);
    catch_up_to(5000);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 6000u); // the horizon stops at the pending sample
    // Samples fell due at 6000, 7000 and 8000. They arrive as one call with periods 3 and the
    // earliest due time, and the next is set for 9000.
    catch_up_to(8500);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, 8500u);
    EXPECT_EQ(calls[0].periods, 3u);
    EXPECT_EQ(calls[0].due, 6000u);
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 9000u);
}

TEST_F(ClockCatchUp, BatchFoldThatOverflowsThirtyTwoBitsLosesNoCycle) {
    clock_fake::install();
    psx_advance_cycles(1);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so the sum has to be made in 64 bits or 2^32
    // cycles would vanish.
    g_cycles_scratch.g_psx_cyc_batch = 0xFFFFFFF0u;
    g_cycles_scratch.g_psx_cyc_batch_limit = 0xFFFFFFFFu;
    psx_advance_cycles(0x20);
    EXPECT_EQ(g_cycles.psx_cycle_count, 1u + 0xFFFFFFF0ull + 0x20u);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_get_cycle_count(), g_cycles.psx_cycle_count);
}

TEST_F(ClockCatchUp, ConservativeSteppingStepsEveryCycle) {
    clock_fake::install({3});
    psx_cycles_set_step_conservative(1);
    psx_advance_cycles(5);
    EXPECT_EQ(clock_fake::log().steps, (std::vector<uint32_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(clock_fake::log().served, (std::vector<uint64_t>{3}));
    // A deadline of 0 is always reached, so the next charge services again instead of gathering in
    // a batch.
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_cycles_synced_cycle(), 5u);
}

TEST_F(ClockCatchUp, LockstepReplayDropsChargesOutsideAReplayWindow) {
    clock_fake::install();
    psx_cycles_set_replay_active(1);
    psx_advance_cycles(100);
    EXPECT_EQ(g_cycles.psx_cycle_count, 0u);
    ASSERT_EQ(psx_cycle_replay_begin(5000), 1);
    EXPECT_EQ(psx_cycle_replay_begin(6000), 0); // nested
    psx_advance_cycles(10);
    // The window runs on a clock of its own: 5000 + 10. The refused nested begin did not move it
    // to 6000, and the real count and the devices stay untouched.
    EXPECT_EQ(psx_cycle_replay_end(), 5010u);
    EXPECT_EQ(g_cycles.psx_cycle_count, 0u);
    EXPECT_TRUE(clock_fake::log().steps.empty());
    psx_cycles_set_replay_active(0);
    EXPECT_EQ(psx_cycle_replay_begin(1), 0); // only during a lockstep replay
}

TEST_F(ClockCatchUp, ResyncAfterRestoreTreatsTheLoadedCountAsExact) {
    clock_fake::install();
    g_cycles.psx_cycle_count = 123456;
    // Without the resync the devices would count as synced at 0 and be stepped through 123456
    // cycles that the loaded state already contains.
    psx_cycles_resync_after_restore();
    EXPECT_EQ(psx_cycles_synced_cycle(), 123456u);
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 0u);
    psx_advance_cycles(5);
    EXPECT_EQ(clock_fake::log().steps, (std::vector<uint32_t>{5}));
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 123461u + 16384u);
}

TEST_F(ClockCatchUp, MmioSyncFoldsPendingChargesAndMakesDevicesExact) {
    clock_fake::install({40});
    psx_advance_cycles(1);
    uint32_t acc = 7;
    g_cycles_scratch.g_psx_cyc_local_acc = &acc;
    g_cycles_scratch.g_psx_cyc_batch = 3;
    g_cycles_scratch.g_psx_cyc_batch_limit = 30;
    // Time is the sum of three parts: 1 settled, 3 in the batch and 7 in the accumulator.
    EXPECT_EQ(psx_get_cycle_count(), 11u);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_cycles.psx_cycle_count, 11u);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_local_acc, &acc); // re-attached
    EXPECT_EQ(psx_cycles_synced_cycle(), 11u);
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 40u);
    // acc lives on this test's stack, so the global pointer must be cleared before it goes out of
    // scope.
    g_cycles_scratch.g_psx_cyc_local_acc = nullptr;
}

TEST_F(ClockCatchUp, ResetForBootClearsTimeAndDetachesTheAccumulator) {
    clock_fake::install();
    uint32_t acc = 9;
    psx_advance_cycles(77);
    g_cycles_scratch.g_psx_cyc_local_acc = &acc;
    psx_cycles_reset_for_boot();
    EXPECT_EQ(psx_get_cycle_count(), 0u);
    // The 9 pending cycles are discarded, not folded, so nothing from before the boot reaches the
    // new count.
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_local_acc, nullptr);
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 0u);
}

} // namespace
