// Interrupt controller: raising lines, the IP2 rule on the registered Cause word, and the
// next-event horizon.
#include <gtest/gtest.h>

#include "core/memory_hooks.h"
#include "core/dma.h"
#include "core/interrupt_state.h"
#include "core/interrupt_state_internal.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/dma_internal.h"
#include "core/psx_video_timing.h"
#include "tests/support/mem_fakes.h"

namespace {

class MemIrq : public ::testing::Test {
protected:
    void SetUp() override {
        mem_test::reset_neighbours();
        g_interrupts.i_stat = 0;
        g_interrupts.i_mask = 0;
        interrupts_set_cycles_since_vblank(0);
    }
    void TearDown() override { mem_test::reset_neighbours(); }
};

TEST_F(MemIrq, RaiseSetsStatusAndMaskWriteAloneRaisesIp2) {
    uint32_t cause = 0x80000024u;  // BD and an ExcCode stay as they are
    psx_irq_set_cause_ptr(&cause);
    psx_irq_raise(PSX_IRQ_SIO, 1);
    EXPECT_EQ(g_interrupts.i_stat, 0x80u);
    EXPECT_EQ(cause, 0x80000024u);
    interrupt_write_mask_masked(0x80, 0xFFFFFFFFu, 32);
    EXPECT_EQ(cause, 0x80000424u);
    // Status holds one bit per line, not a count: raising a line that is already pending leaves
    // 0x80.
    psx_irq_raise(PSX_IRQ_SIO, 1);
    EXPECT_EQ(g_interrupts.i_stat, 0x80u);
    // Masking the line takes IP2 down although its status bit is still set.
    interrupt_write_mask_masked(0, 0xFFFFFFFFu, 32);
    EXPECT_EQ(cause, 0x80000024u);
}

TEST_F(MemIrq, BitsAboveTenNeverSetIp2AndRegistrationAppliesTheRule) {
    uint32_t cause = 0;
    g_interrupts.i_stat = 0xFFFFF800u;
    g_interrupts.i_mask = 0xFFFFF800u;
    psx_irq_set_cause_ptr(&cause);
    EXPECT_EQ(cause, 0u);
    psx_irq_set_cause_ptr(nullptr);
    g_interrupts.i_mask = 0x4;
    psx_irq_raise(PSX_IRQ_CDROM, 0);  // no Cause registered: status only
    EXPECT_EQ(g_interrupts.i_stat & 0x4u, 0x4u);
    psx_irq_set_cause_ptr(&cause);
    EXPECT_EQ(cause, 0x400u);
}

TEST_F(MemIrq, NextEventHorizonFollowsVblankOnlyWhenEnabled) {
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
    g_interrupts.i_mask = 1;
    // 100 cycles short of the period gives 100. The second case, 5 cycles past it, must give 0 and
    // not wrap round to 0xFFFFFFFB.
    interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles - 100);
    EXPECT_EQ(cycles_to_next_event(), 100u);
    interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles + 5);
    EXPECT_EQ(cycles_to_next_event(), 0u);
    EXPECT_EQ(timer_irq[2], 6u);
}

}  // namespace

namespace {

TEST_F(MemIrq, InitPutsBackEveryControllerAndDmaRegister) {
    g_interrupts.i_stat = 0x7u;
    g_interrupts.i_mask = 0x5u;
    g_interrupts_scratch.in_exception = 1;
    g_irq_timing.switch_pending = 1;
    g_irq_check.last_check_cycle = 42;
    interrupts_init();
    EXPECT_EQ(g_interrupts.i_stat, 0u);
    EXPECT_EQ(g_interrupts.i_mask, 0u);
    EXPECT_EQ(g_interrupts_scratch.in_exception, 0u);
    EXPECT_EQ(g_irq_timing.switch_pending, 0u);
    // Zero could be a real cycle count, so the start value is all ones.
    EXPECT_EQ(g_irq_check.last_check_cycle, ~0ull);

    g_dma_scratch.g_dma_cur_ch = 2;
    g_dma_scratch.g_dma_cur_madr = g_dma_scratch.g_dma_cur_bcr = g_dma_scratch.g_dma_initiator_pc = 0x1234u;
    g_dma_scratch.g_dma_exec_depth = 1;
    memory_store_modes_refresh();
    dma_init();
    // Channel 0 is a real channel, so the idle value has to be -1 and not 0.
    EXPECT_EQ(g_dma_scratch.g_dma_cur_ch, -1);
    EXPECT_EQ(g_dma_scratch.g_dma_cur_madr | g_dma_scratch.g_dma_cur_bcr | g_dma_scratch.g_dma_initiator_pc, 0u);
    EXPECT_EQ(g_dma_scratch.g_dma_exec_depth, 0);
}

}  // namespace
