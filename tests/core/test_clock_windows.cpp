// Guest clock windows: frozen time for render passes, uncharged host-initiated calls with their
// limit and thaw, refusal of nested or record-less begins.
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "tests/support/clock_fake_devices.h"

#include <gtest/gtest.h>

namespace {

// Opens freeze and uncharged windows over a clock standing at 1000 and checks what is left when
// they close. Begin saves the clock state in a caller-owned record, guest code then advances the
// count without stepping the devices, and end takes the same record to rewind. An uncharged window
// that outruns its limit thaws instead, and its time is kept.
class ClockWindows : public ::testing::Test {
protected:
    void SetUp() override {
        clock_fake::install();
        psx_advance_cycles(1000); // one service: devices exact at 1000
    }
    void TearDown() override {
        psx_guest_cycle_scale_reset();
        clock_fake::uninstall();
    }
    // Charges in steps of 100, so service deadlines are met along the way as in running code; a
    // remainder below 100 is dropped.
    static void run_guest(uint32_t cycles) {
        for (uint32_t i = 0; i < cycles / 100; ++i) psx_advance_cycles(100);
    }
};

// Global because the overrun callback is a lambda without captures and has nowhere else to count.
int g_overruns = 0;

TEST_F(ClockWindows, FreezeRunsWithoutDevicesAndDropsItsCycles) {
    PsxCycleFreezeState st{};
    size_t steps = clock_fake::log().steps.size();
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 0, nullptr), 1);
    EXPECT_EQ(g_cycles_scratch.g_psx_render_pass_active, 1);
    run_guest(50000);
    // The count itself still runs, 1000 + 50000, so guest code sees time pass; the rewind comes at
    // the end of the window.
    EXPECT_EQ(g_cycles.psx_cycle_count, 51000u);
    EXPECT_EQ(clock_fake::log().steps.size(), steps);
    // Even with devices stopped, the next service stays at most 16,384 cycles ahead, which gives
    // the window regular points to check its limit.
    EXPECT_LE(g_cycles_scratch.psx_next_service_cycle, g_cycles.psx_cycle_count + 16384u);
    psx_cycle_freeze_end(&st);
    EXPECT_EQ(g_cycles.psx_cycle_count, 1000u);
    EXPECT_EQ(g_cycles_scratch.g_psx_render_pass_active, 0);
    EXPECT_EQ(g_cycles_scratch.g_psx_guest_time_frozen, 0);
}

TEST_F(ClockWindows, NestedOrRecordlessBeginsAreRefused) {
    PsxCycleFreezeState a{}, b{};
    EXPECT_EQ(psx_cycle_freeze_begin(nullptr, 0, nullptr), 0);
    EXPECT_EQ(psx_cycle_uncharged_begin(nullptr, 0), 0);
    ASSERT_EQ(psx_cycle_freeze_begin(&a, 0, nullptr), 1);
    psx_advance_cycles(10);
    EXPECT_EQ(psx_cycle_freeze_begin(&b, 0, nullptr), 0);
    EXPECT_EQ(psx_cycle_uncharged_begin(&b, 0), 0);
    EXPECT_EQ(g_cycles.psx_cycle_count, 1010u); // the refusal changed nothing
    psx_cycle_freeze_end(&a);
    EXPECT_EQ(g_cycles.psx_cycle_count, 1000u);
}

TEST_F(ClockWindows, FreezeOverrunCallbackFiresOnceAndTimeStaysFrozen) {
    g_overruns = 0;
    PsxCycleFreezeState st{};
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 10000, [] { ++g_overruns; }), 1);
    run_guest(100000);
    // The run crosses several service deadlines beyond the limit, yet the callback is not
    // repeated.
    EXPECT_EQ(g_overruns, 1);
    EXPECT_EQ(g_cycles_scratch.g_psx_guest_time_frozen, 1);
    psx_cycle_freeze_end(&st);
    EXPECT_EQ(g_cycles.psx_cycle_count, 1000u);
}

TEST_F(ClockWindows, UnchargedWindowWithinItsLimitDiscardsItsCycles) {
    PsxCycleFreezeState st{};
    ASSERT_EQ(psx_cycle_uncharged_begin(&st, 100000), 1);
    EXPECT_EQ(g_cycles_scratch.g_psx_render_pass_active, 0);
    run_guest(5000);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 5000u);
    // 1 reports that the cycles were discarded, 0 that the window had thawed and the time stands.
    EXPECT_EQ(psx_cycle_uncharged_end(&st), 1);
    EXPECT_EQ(g_cycles.psx_cycle_count, 1000u);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 0u);
}

TEST_F(ClockWindows, UnchargedWindowPastItsLimitThawsAndKeepsTheTime) {
    PsxCycleFreezeState st{};
    size_t steps = clock_fake::log().steps.size();
    ASSERT_EQ(psx_cycle_uncharged_begin(&st, 10000), 1);
    run_guest(16000);
    EXPECT_EQ(g_cycles_scratch.g_psx_guest_time_frozen, 1); // first deadline (16,384 in) not reached yet
    // Now 50,000 cycles in, the deadline has passed and found the 10,000 limit exceeded. The
    // cycles counted while frozen are kept as well, hence 51,000 at the end.
    run_guest(34000);
    EXPECT_EQ(g_cycles_scratch.g_psx_guest_time_frozen, 0);
    EXPECT_GT(clock_fake::log().steps.size(), steps); // thawed time reached the devices
    EXPECT_EQ(psx_cycle_uncharged_end(&st), 0);
    EXPECT_EQ(g_cycles.psx_cycle_count, 51000u);
}

TEST_F(ClockWindows, FreezeEndRestoresPendingChargesAndTheCycleScaleFraction) {
    psx_guest_cycle_scale_set(2);
    (void)psx_gcs_scale(1); // fraction 0x8000
    g_cycles_scratch.g_psx_cyc_batch = 5;
    g_cycles_scratch.g_psx_cyc_batch_limit = 20;
    PsxCycleFreezeState st{};
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 0, nullptr), 1);
    // Charges pending from before the window are set aside, so they neither count inside it nor
    // get lost.
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 0u);
    (void)psx_gcs_scale(1);
    psx_cycle_freeze_end(&st);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 5u);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch_limit, 20u);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    // The pending charge was planted by hand in global state, so it is cleared before teardown.
    g_cycles_scratch.g_psx_cyc_batch = 0;
    g_cycles_scratch.g_psx_cyc_batch_limit = 0;
}

} // namespace
