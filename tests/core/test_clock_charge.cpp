// Per-instruction and memory charges: interlock overlap, the batch and its limit at the service
// deadline, the local accumulator, and charges under the guest cycle scale.
#include "core/load_accel.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "tests/support/clock_fake_devices.h"

#include <gtest/gtest.h>

namespace {

// Checks what one instruction step or a plain charge does to the clock and to the load interlock
// held in the CPU state. A charge is first gathered in the global batch, or in a local accumulator
// when one is attached, and is folded into the count when a limit or the service deadline is
// reached. The tests open the clock with a chosen deadline, charge, and then compare batch, count
// and the number of device services.
class Charge : public ::testing::Test {
protected:
    void SetUp() override {
        clock_fake::install();
        psx_guest_cycle_scale_reset();
        cpu_state_reset(&cpu);
    }
    void TearDown() override {
        // The accumulator is a local of the test body, already gone by now, so it is detached
        // before any other call could touch the clock.
        g_cycles_scratch.g_psx_cyc_local_acc = nullptr;
        psx_guest_cycle_scale_reset();
        clock_fake::uninstall();
    }
    // Opens the clock with the service deadline `d` cycles ahead.
    void deadline_in(uint32_t d) {
        // The first charge finds the deadline at 0 and services at count 1, where the forced
        // horizon puts the next deadline at 1 + d.
        clock_fake::force_horizon(d);
        psx_advance_cycles(1);
        ASSERT_EQ(g_cycles_scratch.psx_next_service_cycle, g_cycles.psx_cycle_count + d);
    }
    size_t services() const { return clock_fake::log().serve_calls; }
    CPUState cpu{};
};

TEST_F(Charge, StepOverlapsALoadInFlight) {
    deadline_in(1000);
    cpu.load_wait_reg = 8;
    // One cycle of the load is left, so the first step is absorbed by it and costs nothing; the
    // second has nothing to overlap and costs 1.
    cpu.load_ready[8] = 1;
    uint64_t t = psx_get_cycle_count();
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_get_cycle_count(), t);
    EXPECT_EQ(cpu.load_ready[8], 0u);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_get_cycle_count(), t + 1);
}

TEST_F(Charge, ReadingTheLoadedRegisterEndsTheOverlap) {
    deadline_in(1000);
    cpu.load_wait_reg = 8;
    cpu.load_ready[8] = 4;
    // Bit 8 of the mask says the instruction reads register 8, so the 4 cycles left are used up at
    // once instead of one per step.
    psx_cyc_step(&cpu, 1u << 8);
    EXPECT_EQ(cpu.load_ready[8], 0u);
    EXPECT_EQ(cpu.load_wait_reg, 8u);
}

TEST_F(Charge, StepMovesTheIssuedLoadIntoItsCountdown) {
    deadline_in(1000);
    cpu.load_issue_reg = 5;
    cpu.load_issue_cycles = 5;
    psx_cyc_step(&cpu, 0);
    // Still 5, not 4: the step that moves a load into its countdown does not also count it down.
    EXPECT_EQ(cpu.load_ready[5], 5u);
    EXPECT_EQ(cpu.load_wait_reg, 5u);
    EXPECT_EQ(cpu.load_last_reg, 5u);
    EXPECT_EQ(cpu.load_issue_reg, PSX_LOAD_REG_NONE);
}

TEST_F(Charge, BatchFoldsExactlyAtTheDeadline) {
    deadline_in(10);
    size_t before = services();
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 1u);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch_limit, 10u);
    // The count is 1 and the deadline 11, so nine steps stay in the batch; the tenth fills it to
    // 10, folds it and services at 11.
    for (int i = 0; i < 8; ++i) psx_cyc_step(&cpu, 0);
    EXPECT_EQ(services(), before);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 9u);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 0u);
    EXPECT_GT(services(), before);
    EXPECT_EQ(psx_cycles_synced_cycle(), 11u);
}

TEST_F(Charge, DeadlineOneCycleAwayChargesAtOnce) {
    deadline_in(1);
    size_t before = services();
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 0u);
    EXPECT_GT(services(), before);
}

TEST_F(Charge, BatchNeverExceedsSixtyFour) {
    deadline_in(10000);
    psx_cyc_charge(3);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch_limit, 64u);
    // 3 + 70 passes the limit of 64, so all 73 cycles are folded, though the deadline is still far
    // off.
    psx_cyc_charge(70);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_cycles.psx_cycle_count, 1u + 73u);
}

TEST_F(Charge, LocalAccumulatorTakesChargesAndFoldsBeforeOverflow) {
    deadline_in(10000);
    uint32_t acc = 0;
    g_cycles_scratch.g_psx_cyc_local_acc = &acc;
    psx_cyc_step(&cpu, 0);
    psx_cyc_charge(6);
    EXPECT_EQ(acc, 7u);
    EXPECT_EQ(psx_get_cycle_count(), 8u);
    // Overwrites the 7 gathered so far. The next step folds this value into the count and starts
    // again with its own cycle, hence acc 1.
    acc = 0x0FFFFFFF;
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(acc, 1u);
    EXPECT_EQ(g_cycles.psx_cycle_count, 1u + 0x0FFFFFFFu);
}

TEST_F(Charge, ScaledStepsChargeEverySecondInstructionAtScaleTwo) {
    deadline_in(10000);
    psx_guest_cycle_scale_set(2);
    uint64_t t = psx_get_cycle_count();
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_get_cycle_count(), t);
    // The fraction is in units of 1/0x10000, so half a cycle is kept here and the second step
    // carries it into a whole one. The charge of 10 then adds 5.
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_get_cycle_count(), t + 1);
    psx_cyc_charge(10);
    EXPECT_EQ(psx_get_cycle_count(), t + 6);
}

TEST_F(Charge, ChargesDuringADeviceServiceAreOnlyAdded) {
    deadline_in(100);
    // Set by hand to stand for a running service. The charge passes the deadline of 101, yet
    // synced stays at 1: no second catch-up starts inside the first.
    g_cycles_scratch.psx_in_device_service = 1;
    psx_cyc_charge(500);
    g_cycles_scratch.psx_in_device_service = 0;
    EXPECT_EQ(g_cycles.psx_cycle_count, 501u);
    EXPECT_EQ(psx_cycles_synced_cycle(), 1u);
}

} // namespace
