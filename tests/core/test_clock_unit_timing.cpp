// Multiply/divide and GTE timing: latency tables, stalls and their one-cycle absorption, the GTE
// read reported to the load interlock, and latencies under the guest cycle scale.
#include "core/cpu_unit_timing.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "tests/support/clock_fake_devices.h"

#include <gtest/gtest.h>

namespace {

// Exercises the ready-cycle bookkeeping of the multiply/divide unit and the GTE. A set call stores
// the cycle at which a result is due, and a later stall or read moves the clock up to it. The
// fixture puts fake devices behind the clock and restores scale 1, so the differences measured are
// unit latency alone.
class UnitTiming : public ::testing::Test {
protected:
    void SetUp() override {
        clock_fake::install();
        psx_guest_cycle_scale_reset();
        cpu_state_reset(&cpu);
        psx_advance_cycles(100);
    }
    void TearDown() override {
        psx_guest_cycle_scale_reset();
        clock_fake::uninstall();
    }
    CPUState cpu{};
};

TEST(UnitLatency, MultiplyByOperandSize) {
    struct Case {
        uint32_t x, u;
    };
    const Case cases[] = {{0, 7}, {0x7FF, 7}, {0x800, 10}, {0xFFFFF, 10}, {0x100000, 14}, {0xFFFFFFFF, 14}};
    for (const Case& c : cases) EXPECT_EQ(psx_mult_latency_u(c.x), c.u) << std::hex << c.x;
    // Negative operands are sized by their complement, not their magnitude: ~(-0x800) is 0x7FF and
    // costs 7, while ~(-0x801) is 0x800 and costs 10.
    EXPECT_EQ(psx_mult_latency_s(-1), 7u);
    EXPECT_EQ(psx_mult_latency_s(-0x800), 7u);
    EXPECT_EQ(psx_mult_latency_s(-0x801), 10u);
    EXPECT_EQ(psx_mult_latency_s(INT32_MIN), 14u);
}

TEST(UnitLatency, GteCommands) {
    EXPECT_EQ(psx_gte_cmd_latency(0x4A280030), 22u); // RTPT
    EXPECT_EQ(psx_gte_cmd_latency(0x4A180001), 14u); // RTPS
    EXPECT_EQ(psx_gte_cmd_latency(0x4AF8003F), 38u); // NCCT
    // The low six bits select the latency, so a bare function code works like a full instruction
    // word. Codes without a command cost 0.
    EXPECT_EQ(psx_gte_cmd_latency(0x16), 43u);
    EXPECT_EQ(psx_gte_cmd_latency(0x02), 0u);
    EXPECT_EQ(psx_gte_cmd_latency(0x3B), 0u);
}

TEST_F(UnitTiming, HiLoStallAbsorbsASingleCycleAndChargesTheRest) {
    psx_muldiv_set(&cpu, 1);
    uint64_t now = psx_get_cycle_count();
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count(), now);
    EXPECT_EQ(cpu.muldiv_ready_cycle, now);

    // The clock has not moved, so now is still current. A wait of 2 is charged in full, not
    // reduced by the absorbed cycle, and takes load_ready[5] from 3 to 1.
    psx_muldiv_set(&cpu, 2);
    cpu.load_wait_reg = 5;
    cpu.load_ready[5] = 3;
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count(), now + 2);
    EXPECT_EQ(cpu.load_ready[5], 1u); // the stall also ran down the load in flight

    psx_muldiv_set(&cpu, PSX_DIV_LATENCY);
    psx_advance_cycles(40);
    now = psx_get_cycle_count();
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count(), now);
}

TEST_F(UnitTiming, GteReadActsAsAnIssuedLoad) {
    psx_gte_read(&cpu, 9);
    EXPECT_EQ(cpu.load_issue_cycles, 0u);
    EXPECT_EQ(cpu.load_issue_reg, 9u);
    psx_gte_set(&cpu, 22);
    uint64_t now = psx_get_cycle_count();
    psx_gte_read(&cpu, 10);
    // The wait is both charged to the clock and recorded as the load's issue cycles.
    EXPECT_EQ(cpu.load_issue_cycles, 22u);
    EXPECT_EQ(psx_get_cycle_count(), now + 22);
}

TEST_F(UnitTiming, GteStallAndBackToBackCommands) {
    psx_gte_set(&cpu, 10);
    uint64_t now = psx_get_cycle_count();
    psx_gte_set(&cpu, 5); // waits for the first command, then starts
    EXPECT_EQ(psx_get_cycle_count(), now + 10);
    EXPECT_EQ(cpu.gte_ready_cycle, now + 15);
    psx_gte_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count(), now + 15);
}

TEST_F(UnitTiming, ScaledLatencyCarriesItsFraction) {
    psx_guest_cycle_scale_set(4);
    uint64_t now = psx_get_cycle_count();
    // 22 * 0x4000 = 0x58000, so 5 cycles are due and half a cycle stays in the fraction shared
    // with ordinary charges.
    psx_gte_set(&cpu, 22);
    EXPECT_EQ(cpu.gte_ready_cycle, now + 5);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    EXPECT_EQ(psx_gcs_scale(2), 1u); // 0.5 + 0.5 carried
}

TEST_F(UnitTiming, PendingChargesAreSettledBeforeNowIsRead) {
    g_cycles_scratch.g_psx_cyc_batch = 4;
    g_cycles_scratch.g_psx_cyc_batch_limit = 60;
    // This count already includes the 4 pending cycles. If the set call did not settle them first,
    // the ready cycle would come out 4 too low.
    uint64_t expect = psx_get_cycle_count();
    psx_muldiv_set(&cpu, 10);
    EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 0u);
    EXPECT_EQ(cpu.muldiv_ready_cycle, expect + 10);
}

} // namespace
