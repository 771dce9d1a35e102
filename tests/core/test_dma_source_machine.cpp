// The reference DMA machine's MDEC rows (engaged while the MDEC's source-faithful model is on):
// credit per word on the 128-cycle grid, device holds, chopping costs and credit carry-over, the
// CPU halt of a burst, output words placed at the model's offsets, and the run-ending refusals.
#include "core/dma.h"
#include "core/dma_source_machine.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "tests/support/timers_dma_fakes.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;
constexpr uint32_t madr(int ch) { return 0x1F801080u + 16u * (uint32_t)ch; }
constexpr uint32_t bcr(int ch) { return madr(ch) + 4; }
constexpr uint32_t chcr(int ch) { return madr(ch) + 8; }
constexpr uint32_t kStart = 0x01000000u;

uint32_t ram(uint32_t a) {
    uint32_t v;
    memcpy(&v, memory_get_ram_ptr() + a, 4);
    return v;
}
void set_ram(uint32_t a, uint32_t v) { memcpy(memory_get_ram_ptr() + a, &v, 4); }

class DmaSource : public ::testing::Test {
protected:
    void SetUp() override {
        timers_test::reset_machine();
        fake = &dma_fake::install();
        fake->mdec_source = true;
        g_interrupts.i_mask = 0x8;
        dma_write(kDpcr, 0x0FEDCBA9u);
        for (uint32_t i = 0; i < 512; ++i) set_ram(0x1000 + 4 * i, 0xA0000000u + i);
    }
    void TearDown() override {
        dma_fake::uninstall();
        timers_test::reset_machine();
    }
    // The catch-up as the clock makes it: the count at the end of the step, then the step.
    void run_to(uint64_t cycle) {
        const uint64_t k = cycle - g_cycles.psx_cycle_count;
        g_cycles.psx_cycle_count = cycle;
        dma_advance(uint32_t(k));
    }
    bool busy(int ch) { return (dma_read(chcr(ch)) & kStart) != 0; }
    dma_fake::State* fake = nullptr;
};

TEST_F(DmaSource, InputRowSpendsOneCreditPerWordAtEachEdge) {
    dma_write(madr(0), 0x1000);
    dma_write(bcr(0), (4u << 16) | 32u);
    dma_write(chcr(0), kStart | 0x201u);  // sync mode 1, from RAM
    EXPECT_EQ(fake->mdec_in.size(), 64u) << "the start's 64 cycles of credit";
    EXPECT_EQ(dma_source_transfer_active_mask(), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 128u);
    run_to(127);
    EXPECT_EQ(fake->mdec_in.size(), 64u) << "nothing between edges";
    run_to(128);
    ASSERT_EQ(fake->mdec_in.size(), 128u);
    for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(fake->mdec_in[i], 0xA0000000u + i) << i;
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(dma_source_transfer_active(), 0);
    EXPECT_EQ(dma_read(madr(0)), 0x1000u + 128 * 4);
    // The model's clock moved with the grid, 128 cycles per edge.
    ASSERT_EQ(fake->mdec_steps.size(), 1u);
    EXPECT_EQ(fake->mdec_steps[0], 128u);
}

TEST_F(DmaSource, BlockWaitsForTheDeviceAtItsStart) {
    fake->mdec_in_ready = false;
    dma_write(madr(0), 0x1000);
    dma_write(bcr(0), (2u << 16) | 16u);
    dma_write(chcr(0), kStart | 0x201u);
    EXPECT_TRUE(g_dsm.dsm[DSM_MDEC_IN].held);
    run_to(512);
    EXPECT_TRUE(fake->mdec_in.empty());
    fake->mdec_in_ready = true;
    run_to(640);
    EXPECT_EQ(fake->mdec_in.size(), 32u);
    EXPECT_FALSE(busy(0));
}

// Chopped words cost 8: the start's 64 buy 8 words, the first edge (28 cycles after a start at
// 100) buys 4 and leaves -4, so the next edge's 128 buys 16 (the last word starting at 4).
TEST_F(DmaSource, ChoppedWordsCostEightAndDebtCarriesOver) {
    g_cycles.psx_cycle_count = 100;
    dsm_reset(100);
    dma_write(madr(0), 0x1000);
    dma_write(bcr(0), 40u);
    dma_write(chcr(0), kStart | 0x101u);  // sync mode 0, chopping, from RAM
    EXPECT_EQ(fake->mdec_in.size(), 8u);
    EXPECT_EQ(dma_cpu_source_halted(), 0) << "a chopped transfer leaves the CPU running";
    run_to(128);
    EXPECT_EQ(fake->mdec_in.size(), 12u);
    EXPECT_EQ(g_dsm.dsm[DSM_MDEC_IN].credit, -4);
    run_to(256);
    EXPECT_EQ(fake->mdec_in.size(), 28u);
    EXPECT_EQ(g_dsm.dsm[DSM_MDEC_IN].credit, -4);
    EXPECT_EQ(dma_read(madr(0)), 0x1000u + 28 * 4) << "chopping writes the address back per word";
    EXPECT_EQ(dma_read(bcr(0)) & 0xFFFF, 40u - 28u);
}

TEST_F(DmaSource, BurstHaltsTheCpuEdgeByEdgeUntilItEnds) {
    dma_write(madr(0), 0x1000);
    dma_write(bcr(0), 300u);
    dma_write(chcr(0), kStart | 0x001u);  // sync mode 0, no chopping
    psx_cycles_settle();
    EXPECT_EQ(fake->mdec_in.size(), 300u);
    EXPECT_EQ(g_cycles.psx_cycle_count, 256u) << "64 + 128 + 108 words: two edges";
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(dma_cpu_source_halted(), 0);
}

TEST_F(DmaSource, OutputWordsLandAtTheModelsOffsets) {
    for (uint32_t i = 0; i < 8; ++i) fake->mdec_out.push_back(0xB0 + i);
    fake->mdec_out_offsets = {0, 0, 2, 2, -2, -2, 0, 0};
    dma_write(madr(1), 0x2000);
    dma_write(bcr(1), (1u << 16) | 8u);
    dma_write(chcr(1), kStart | 0x200u);  // sync mode 1, to RAM
    EXPECT_FALSE(busy(1));
    // Word k lands at word k + offset of the destination.
    const uint32_t at[8] = {0xB0, 0xB1, 0xB4, 0xB5, 0xB2, 0xB3, 0xB6, 0xB7};
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(ram(0x2000 + 4 * k), at[k]) << k;
    EXPECT_EQ(dma_read(madr(1)), 0x2000u + 8 * 4) << "the address itself steps one word per word";
}

TEST_F(DmaSource, StopBusErrorAndTheNativePathWhenTheModelIsOff) {
    // A stop written to CHCR ends the row where it stands.
    fake->mdec_in_ready = false;
    dma_write(madr(0), 0x1000);
    dma_write(bcr(0), (2u << 16) | 16u);
    dma_write(chcr(0), kStart | 0x201u);
    dma_write(chcr(0), 0x201u);
    EXPECT_EQ(dma_source_transfer_active(), 0);
    // An address with bit 23 set is a bus error: start and trigger bits drop, DICR bit 15 and
    // line 3 rise.
    fake->mdec_in_ready = true;
    g_interrupts.i_stat = 0;
    dma_write(madr(0), 0x00800000u);
    dma_write(chcr(0), kStart | 0x10000201u);
    EXPECT_EQ(dma_read(chcr(0)) & 0x11000000u, 0u);
    EXPECT_TRUE(dma_read(kDicr) & 0x8000u);
    EXPECT_TRUE(g_interrupts.i_stat & 8u);
    EXPECT_EQ(dma_source_transfer_active(), 0);
    // Without the model the machine takes nothing.
    fake->mdec_source = false;
    EXPECT_EQ(dsm_kick_machine(0), -1);
    dma_write(madr(0), 0x1000);
    dma_write(bcr(0), 4u);
    dma_write(chcr(0), kStart | 0x001u);
    EXPECT_EQ(dma_source_transfer_active(), 0);
}

// A load far ahead in time (no fatal catch-up over the gap) brings a started channel back onto
// the grid from its saved registers.
TEST_F(DmaSource, LoadRestartsAStartedChannelOnTheGrid) {
    dma_write(madr(0), 0x1000);
    dma_write(bcr(0), (4u << 16) | 32u);
    fake->mdec_in_ready = false;
    dma_write(chcr(0), kStart | 0x201u);
    std::vector<uint8_t> image(static_cast<size_t>(dma_snapshot_bytes()));
    ASSERT_NE(dma_snapshot_write(image.data(), image.size()), 0);
    g_cycles.psx_cycle_count = 50000000;
    ASSERT_EQ(dma_snapshot_read(image.data(), image.size()), 1);
    EXPECT_EQ(g_dsm.dsm[DSM_MDEC_IN].served_until, 50000000u);
    EXPECT_EQ(dma_source_transfer_active_mask(), 1);
    fake->mdec_in_ready = true;
    fake->mdec_steps.clear();
    run_to(50000000 + 128);
    EXPECT_EQ(fake->mdec_in.size(), 128u);
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(fake->mdec_steps.size(), 1u) << "the model's clock too started again at the load";
}

TEST(DmaSourceDeath, SyncModesTwoAndThreeOutsideTheGpuChannelStopTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (uint32_t sync : {2u, 3u}) {
        EXPECT_EXIT(
            {
                timers_test::reset_machine();
                dma_fake::install().mdec_source = true;
                dma_write(kDpcr, 0x0FEDCBA9u);
                dma_write(chcr(1), kStart | (sync << 9));
            },
            ::testing::ExitedWithCode(2), "^\\[dma-model\\] source DMA: SyncMode 2/3 outside channel 2\n$")
            << sync;
    }
}

}  // namespace
