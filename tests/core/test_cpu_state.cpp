// CPUState: start values and the shared load-delay and SR stack operations.
#include "core/cpu_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test puts a CPUState into a known or deliberately dirty condition, applies one shared
// operation and checks the fields it must change as well as those it must leave. The status
// register helpers work on plain values and need no CPU object.
TEST(CpuState, StartValues) {
    CPUState cpu;
    // The 0xCC fill exposes any byte that the reset fails to write. The final memcmp covers
    // padding too, which is why expect is cleared with memset before its three non-zero fields are
    // set.
    std::memset(&cpu, 0xCC, sizeof cpu);
    cpu_state_reset(&cpu);
    cpu_state_set_boot_vector(&cpu);
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400000u);
    EXPECT_EQ(cpu.load_issue_reg, 32u);
    CPUState expect;
    std::memset(&expect, 0, sizeof expect);
    expect.pc = cpu.pc;
    expect.cop0[PSX_COP0_SR] = cpu.cop0[PSX_COP0_SR];
    expect.load_issue_reg = 32;
    EXPECT_EQ(std::memcmp(&cpu, &expect, sizeof cpu), 0) << "every other field must be zero";
}

TEST(CpuState, LoadDelayCommit) {
    CPUState cpu;
    cpu_state_reset(&cpu);
    cpu.gpr[0] = 7;  // a stray write to r0 is undone by every commit
    cpu.delay_reg = 0;
    cpu.delay_value = 99;
    cpu_commit_load_delay(&cpu);
    EXPECT_EQ(cpu.gpr[0], 0u);
    // The 99 aimed at r0 must not land in another register either.
    for (int r = 1; r < 32; r++) ASSERT_EQ(cpu.gpr[r], 0u);

    cpu.delay_reg = 5;
    cpu.delay_value = 0x1234;
    cpu.delay_aged = 1;
    cpu_commit_load_delay(&cpu);
    EXPECT_EQ(cpu.gpr[5], 0x1234u);
    EXPECT_EQ(cpu.delay_reg, 0u);
    EXPECT_EQ(cpu.delay_aged, 0u);
    EXPECT_EQ(cpu.delay_value, 0x1234u) << "the value is kept";
}

TEST(CpuState, StatusStackPushPop) {
    // 64 values cover every combination of the six stack bits. For sr 0x0B the push gives 0x2C in
    // those bits; the pop gives 0x2B, with the low four bits restored and bits 4-5 left as pushed.
    for (uint32_t sr = 0; sr < 64; sr++) {
        uint32_t full = 0x40000400u | sr;
        uint32_t pushed = cpu_sr_push(full);
        EXPECT_EQ(pushed & 3u, 0u) << "entry clears KUc/IEc";
        EXPECT_EQ(pushed & ~0x3Fu, full & ~0x3Fu);
        uint32_t popped = cpu_sr_pop(pushed);
        EXPECT_EQ(popped & 0xFu, full & 0xFu) << "pop restores bits 0-3 for sr " << sr;
        EXPECT_EQ(popped & 0x30u, pushed & 0x30u) << "bits 4-5 keep the pushed values";
    }
    // Unlike a pop, which would leave 0x3F as it is, this also clears bits 4-5.
    EXPECT_EQ(cpu_sr_thread_restore(0x0000003Fu), 0x0000000Fu);
}

}  // namespace
