// The reference boundary's interrupt hand-off on the test machine, with a scripted delivery: a
// plain boundary delivers at its own PC; inside a branch delay slot the branch is evaluated with
// the registers as they stand (a compiled BLTZ's latched outcome first), the interrupt resumes at
// the branch, and the branch's re-run leaves the registers it reads ready and the load in flight
// retired; slots it cannot take are only counted.
#include <gtest/gtest.h>

#include <cstring>

#include "core/interrupt_state.h"
#include "core/memory.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery.h"
#include "exec/precise_slice.h"
#include "gpu/source_gpu_runtime.h"
#include "state/source_capture_probes.h"
#include "state/source_cpu_boundary.h"
#include "state/source_cpu_boundary_internal.h"
#include "tests/support/spine_machine.h"

namespace {

constexpr uint32_t kBranch = 0x80010000u, kSlot = kBranch + 4;

struct Delivery {
    int count = 0;
    uint32_t pc = 0, safe_pc = 0, next_pc = 0, cause = 0;
};
Delivery s_delivery;

void scripted_delivery(CPUState* cpu) {
    s_delivery.count++;
    s_delivery.pc = cpu->pc;
    s_delivery.safe_pc = interp_state().g_dirty_safe_resume_pc;
    s_delivery.next_pc = interrupt_state_delivery_fields()->slot_cop0_6;
    s_delivery.cause = interrupt_state_delivery_fields()->slot_cause;
    irq_delivery_count_scripted();
}

class CpuBoundaryHandoff : public ::testing::Test {
protected:
    void SetUp() override {
        psx_test::spine_machine_reset(cpu);
        source_capture_probes_reset();
        g_source_handoff = SourceHandoffCounts{};
        s_delivery = Delivery();
        irq_delivery_set_check_hook(scripted_delivery);
        psx_slice_set_slot_take(1);
    }
    void TearDown() override {
        irq_delivery_set_check_hook(nullptr);
        psx_slice_set_slot_take(0);
        source_gpu_bltz_drop();
    }
    void code(uint32_t branch, uint32_t slot = 0) {
        uint8_t* ram = memory_get_ram_ptr();
        std::memcpy(ram + (kBranch & 0x1FFFFF), &branch, 4);
        std::memcpy(ram + (kSlot & 0x1FFFFF), &slot, 4);
    }
    psx_test::TestCpu cpu{};
};

TEST_F(CpuBoundaryHandoff, PlainBoundaryDeliversAtItsOwnPc) {
    code(0x24840001u);  // ADDIU r4, r4, 1: the boundary after it is no delay slot
    interp_set_safe_resume_pc(0x1234u);
    compiled_irq_handoff(&cpu, kSlot);
    EXPECT_EQ(s_delivery.count, 1);
    EXPECT_EQ(s_delivery.pc, kSlot);
    EXPECT_EQ(s_delivery.safe_pc, kSlot) << "the delivery resumes at the boundary";
    EXPECT_EQ(interp_state().g_dirty_safe_resume_pc, 0x1234u);
    EXPECT_EQ(g_source_handoff.taken, 1u);
    EXPECT_EQ(g_source_handoff.first_pc, kSlot);
    compiled_irq_handoff(&cpu, kSlot + 8);
    EXPECT_EQ(g_source_handoff.first_pc, kSlot) << "the first delivery's PC stays";
    interp_set_safe_resume_pc(0);

    // The counts report one run: a machine reset starts the next from none.
    psx_test::spine_machine_reset(cpu);
    EXPECT_EQ(g_source_handoff.taken, 0u);
    EXPECT_EQ(g_source_handoff.first_pc, 0u);
}

TEST_F(CpuBoundaryHandoff, DelaySlotBranchesEvaluatedWithTheRegisters) {
    const struct {
        const char* name;
        uint32_t word;
        uint32_t r4, r5;
        bool latch, latch_taken;
        int taken;  // -1: the slot is only counted
        uint32_t target;
        uint32_t cleared;  // registers whose countdown the branch's re-run clears
    } cases[] = {
        {"BNE taken", 0x14850003u, 1, 2, false, false, 1, kSlot + 12, (1u << 4) | (1u << 5)},
        {"BEQ not taken", 0x10850003u, 1, 2, false, false, 0, kSlot + 12, (1u << 4) | (1u << 5)},
        {"BLEZ negative", 0x1880FFFEu, 0xFFFFFFFFu, 0, false, false, 1, kSlot - 8, 1u << 4},
        {"BGTZ zero", 0x1C800002u, 0, 0, false, false, 0, kSlot + 8, 1u << 4},
        {"BGEZAL", 0x04910004u, 7, 0, false, false, 1, kSlot + 16, (1u << 4) | (1u << 31)},
        {"BLTZ by registers", 0x04800002u, 5, 0, false, false, 0, kSlot + 8, 1u << 4},
        {"BLTZ latched by compiled code", 0x04800002u, 5, 0, true, true, 1, kSlot + 8, 1u << 4},
        {"J", 0x0800C000u, 0, 0, false, false, 1, 0x80030000u, 0},
        {"JAL", 0x0C00C000u, 0, 0, false, false, 1, 0x80030000u, 1u << 31},
        {"JR", 0x00800008u, 0x80020000u, 0, false, false, 1, 0x80020000u, 1u << 4},
        {"JALR rd = rs", 0x00802009u, 0x80020000u, 0, false, false, -1, 0, 0},
        {"coprocessor branch", 0x45000001u, 0, 0, false, false, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        code(c.word);
        cpu.gpr[4] = c.r4, cpu.gpr[5] = c.r5;
        for (uint32_t r = 0; r < 33; r++) cpu.load_ready[r] = 3;
        cpu.load_wait_reg = 0;
        cpu.load_issue_reg = 7, cpu.load_issue_cycles = 5;  // a load in flight into r7
        psx_icache_set_tag(kBranch >> 2, kBranch);  // the branch's fetch hits (a miss's refill ends the wait)
        if (c.latch) source_gpu_runtime_latch_bltz(kBranch, c.latch_taken);
        compiled_irq_handoff(&cpu, kSlot);
        if (c.taken < 0) {
            EXPECT_EQ(s_delivery.count, 0);
            EXPECT_EQ(g_source_handoff.slot_skipped, 1u);
            continue;
        }
        ASSERT_EQ(s_delivery.count, 1);
        EXPECT_EQ(s_delivery.pc, kBranch) << "the interrupt resumes at the branch";
        EXPECT_EQ(s_delivery.next_pc, c.target);
        EXPECT_EQ((s_delivery.cause & 0x40000000u) != 0, c.taken == 1);
        EXPECT_EQ(g_source_handoff.slot_taken, 1u);
        if (c.latch) {
            EXPECT_EQ(source_gpu_bltz_latched(), 0) << "a latch serves one hand-off";
        }
        for (uint32_t r = 1; r < 32; r++) {
            if (r == 7) continue;
            EXPECT_EQ(cpu.load_ready[r], (c.cleared >> r) & 1 ? 0 : 3) << "r" << r;
        }
        EXPECT_EQ(cpu.load_ready[0], 2) << "the branch's step absorbed by the countdown it waits on";
        EXPECT_EQ(cpu.load_ready[7], 5) << "the load in flight retired";
        EXPECT_EQ(cpu.load_last_reg, 7u);
        EXPECT_EQ(cpu.load_wait_reg, 7u);
        EXPECT_EQ(cpu.load_issue_reg, 32u);
        EXPECT_EQ(cpu.pc, 0u);
    }
}

TEST_F(CpuBoundaryHandoff, SlotsLeftAloneWithoutSlotTake) {
    code(0x14850003u);
    cpu.gpr[4] = 1;
    psx_slice_set_slot_take(0);
    compiled_irq_handoff(&cpu, kSlot);
    EXPECT_EQ(s_delivery.count, 0);
    EXPECT_EQ(g_source_handoff.slot_skipped, 1u);
    EXPECT_EQ(g_source_handoff.slot_taken, 0u);
}

}  // namespace
