// The reference DMA machine's MDEC rows (engaged while the MDEC's source-faithful model is on) and
// its ordering-table row: credit per word on the 128-cycle grid, device holds, chopping costs and
// credit carry-over, the CPU halt of a burst, output words placed at the model's offsets, the
// reference mode's register rules, and the run-ending refusals.
#include "core/dma.h"
#include "core/dma_internal.h"
#include "core/dma_source_machine.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/memory_hooks.h"
#include "tests/core/dma_fixture.h"
#include "tests/support/timers_dma_fakes.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

using dma_test::bcr, dma_test::chcr, dma_test::kDicr, dma_test::kDpcr, dma_test::madr, dma_test::ram,
    dma_test::set_ram;
constexpr uint32_t kStart = 0x01000000u;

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

// With the reference GPU service model owning GPU timing the start returns with the burst still
// halting the CPU, and the catch-up serves no edge: that model serves the machine at its own
// boundaries.
TEST_F(DmaSource, UnderTheReferenceGpuModelTheStartLeavesTheHaltToIt) {
    reference_gpu_set_active(1);
    dma_write(madr(0), 0x1000);
    dma_write(bcr(0), 300u);
    dma_write(chcr(0), kStart | 0x001u);
    psx_cycles_settle();
    EXPECT_EQ(fake->mdec_in.size(), 64u);
    EXPECT_EQ(g_cycles.psx_cycle_count, 0u);
    EXPECT_EQ(dma_cpu_source_halted(), 1);
    run_to(256);
    EXPECT_EQ(fake->mdec_in.size(), 64u) << "the catch-up leaves the edges to that model";
    dma_source_gpu_service_at(256);
    EXPECT_EQ(fake->mdec_in.size(), 300u);
    reference_gpu_set_active(0);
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

// A state taken mid-transfer carries the machine in the DMA section's tails: the load brings the
// rows back as they were, and the run goes on from there exactly as it would have.
TEST_F(DmaSource, LoadBringsTheMachineBackMidTransfer) {
    dma_write(madr(0), 0x1000);
    dma_write(bcr(0), (16u << 16) | 32u);  // 512 words: 64 at the start, 128 per edge
    dma_write(chcr(0), kStart | 0x201u);
    run_to(128 + 50);
    ASSERT_EQ(dma_snapshot_bytes(), 271 + 56);
    std::vector<uint8_t> image(static_cast<size_t>(dma_snapshot_bytes()));
    ASSERT_NE(dma_snapshot_write(image.data(), image.size()), 0);
    const DsmState saved = g_dsm;
    run_to(512);
    const size_t words_after = fake->mdec_in.size();
    EXPECT_FALSE(busy(0));

    g_cycles.psx_cycle_count = 128 + 50;
    ASSERT_EQ(dma_snapshot_validate(image.data(), image.size()), 1);
    ASSERT_EQ(dma_snapshot_read(image.data(), image.size()), 1);
    // The MDEC tail keeps the row's own fields; the block and link follow from the registers.
    const DsmRow& a = g_dsm.dsm[DSM_MDEC_IN];
    const DsmRow& b = saved.dsm[DSM_MDEC_IN];
    EXPECT_EQ(a.running, b.running);
    EXPECT_EQ(a.stage, b.stage);
    EXPECT_EQ(a.cursor, b.cursor);
    EXPECT_EQ(a.words_left, b.words_left);
    EXPECT_EQ(a.credit, b.credit);
    EXPECT_EQ(a.served_until, b.served_until);
    EXPECT_EQ(g_dsm.dsm_mdec_clock, saved.dsm_mdec_clock);
    EXPECT_TRUE(busy(0));
    EXPECT_EQ(dma_source_transfer_active(), 1);
    EXPECT_NE(dsm_cycles_to_event(g_cycles.psx_cycle_count), 0xFFFFFFFFu) << "the clock is asked for the next edge";
    const size_t before = fake->mdec_in.size();
    run_to(512);
    EXPECT_EQ(fake->mdec_in.size() - before, words_after - 192) << "the words after the save, once more";
    EXPECT_FALSE(busy(0));

    // Refused tails change nothing: a wrong magic, a row served after the tail's clock, a credit
    // below the floor, and the native size in reference mode.
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    } const refused[] = {{"magic", 271, 'X'}, {"served after the clock", 271 + 12 + 14 + 7, 0x7F},
                         {"credit far below the floor", 271 + 12 + 13, 0x80}};
    for (const Case& c : refused) {
        std::vector<uint8_t> bad = image;
        bad[c.offset] = c.value;
        EXPECT_EQ(dma_snapshot_validate(bad.data(), bad.size()), 0) << c.what;
        EXPECT_EQ(dma_snapshot_read(bad.data(), bad.size()), 0) << c.what;
    }
    EXPECT_EQ(dma_snapshot_validate(image.data(), 271), 0);
}

// The ordering-table row (the OTC model): no MDEC model, so the machine serves channel 6 alone.
class DmaSourceOtc : public DmaSource {
protected:
    void SetUp() override {
        DmaSource::SetUp();
        fake->mdec_source = false;
        g_dma_reference_models.otc = 1;
        dsm_reset(0);
        for (uint32_t a = 0x3F00; a < 0x4800; a += 4) set_ram(a, 0xDEADBEEFu);
    }
    void TearDown() override {
        g_dma_reference_models.otc = 0;
        DmaSource::TearDown();
    }
    // The table of `words` entries below `top`: each links to the one below, the last ends it.
    void expect_table(uint32_t top, uint32_t words) {
        for (uint32_t i = 0; i < words; ++i) {
            const uint32_t a = top - 4 * i;
            EXPECT_EQ(ram(a), i + 1 == words ? 0x00FFFFFFu : a - 4) << i;
        }
        EXPECT_EQ(ram(top - 4 * words), 0xDEADBEEFu) << "nothing below the table";
    }
};

TEST_F(DmaSourceOtc, BurstPaysOneCreditPerWordWithTheCpuHalted) {
    dma_write(madr(6), 0x4000 + 4 * 299);
    dma_write(bcr(6), 300u);
    dma_write(chcr(6), 0x11000000u);  // start and trigger; the step bit is forced on
    psx_cycles_settle();
    EXPECT_EQ(g_cycles.psx_cycle_count, 256u) << "64 + 128 + 108 words: two edges";
    expect_table(0x4000 + 4 * 299, 300);
    EXPECT_EQ(dma_read(chcr(6)), 2u) << "start and trigger drop at the end";
    EXPECT_EQ(dma_source_transfer_active(), 0);
    EXPECT_EQ(dma_cpu_source_halted(), 0);
}

TEST_F(DmaSourceOtc, RowWaitsForTheTriggerThenRunsOnTheGrid) {
    run_to(1000);
    dma_write(madr(6), 0x4000 + 4 * 99);
    dma_write(bcr(6), 100u);
    dma_write(chcr(6), 0x01000002u);  // no trigger: the row holds, the CPU runs
    EXPECT_EQ(g_dsm.dsm[DSM_OTC].held, 1u);
    EXPECT_EQ(dma_cpu_source_halted(), 0);
    EXPECT_EQ(dma_source_transfer_active_mask(), 64);
    EXPECT_EQ(ram(0x4000 + 4 * 99), 0xDEADBEEFu);
    run_to(1100);
    // The trigger while the row runs is stored; the row enters its block at the next edge and
    // spends the 52 cycles since the write brought it to 1,100.
    dma_write(chcr(6), 0x11000002u);
    EXPECT_EQ(ram(0x4000 + 4 * 99), 0xDEADBEEFu);
    run_to(1152);
    EXPECT_EQ(g_dsm.dsm[DSM_OTC].words_left, 48u);
    EXPECT_EQ(ram(0x4000 + 4 * 48), 0x4000u + 4 * 47) << "the 52nd word from the top";
    EXPECT_EQ(ram(0x4000 + 4 * 47), 0xDEADBEEFu);
    run_to(1280);
    expect_table(0x4000 + 4 * 99, 100);
    EXPECT_EQ(dma_read(chcr(6)) & 0x11000000u, 0u);
    EXPECT_EQ(dma_source_transfer_active(), 0);
}

// A channel DPCR leaves off does not run, on the row as on the default path: the start waits,
// the table untouched, until the enable comes.
TEST_F(DmaSourceOtc, RowWaitsForTheChannelsEnableInDpcr) {
    dma_write(kDpcr, 0x0FEDCBA9u & ~0x08000000u);
    dma_write(madr(6), 0x4000 + 4 * 9);
    dma_write(bcr(6), 10u);
    dma_write(chcr(6), 0x11000002u);
    run_to(2048);
    EXPECT_EQ(dma_source_transfer_active_mask(), 0);
    EXPECT_EQ(ram(0x4000 + 4 * 9), 0xDEADBEEFu);
    EXPECT_TRUE(busy(6));
    dma_write(kDpcr, 0x0FEDCBA9u);
    run_to(2048 + 256);
    expect_table(0x4000 + 4 * 9, 10);
    EXPECT_FALSE(busy(6));
}

// Reference mode's register rules against the native ones: both keep the console's 24 address
// bits and DICR bits 0-5; only reference mode answers CHCR at offset 0xC.
TEST_F(DmaSourceOtc, RegisterRulesOfTheReferenceMode) {
    struct Case {
        bool reference;
        uint32_t madr_back, offset_c, dicr_bit6;
    } const cases[] = {{true, 0x00123454u, 0x00000002u, 0u}, {false, 0x00123454u, 0u, 0u}};
    for (const Case& c : cases) {
        g_dma_reference_models.otc = c.reference ? 1 : 0;
        dma_write(madr(6), 0x80123454u);
        EXPECT_EQ(dma_read(madr(6)), c.madr_back) << c.reference;
        dma_write(chcr(6), 0x00000000u);
        EXPECT_EQ(dma_read(chcr(6) + 4), c.offset_c) << "offset 0xC reads CHCR in reference mode";
        dma_write(kDicr, 0x7Fu);
        EXPECT_EQ(dma_read(kDicr) & 0x40u, c.dicr_bit6) << c.reference;
        dma_write(kDicr, 0);
    }
    // dma_init leaves every channel disabled in reference mode.
    setenv("PSX_INPUT_ROUTE_DMA_MODEL", "quartzline-2.2.2-otc", 1);
    setenv("PSX_INPUT_ROUTE_FILE", "r.route", 1);
    dma_init();
    EXPECT_EQ(dma_read(kDpcr), 0u);
    EXPECT_EQ(dma_src_active(), 1);
    unsetenv("PSX_INPUT_ROUTE_DMA_MODEL");
    unsetenv("PSX_INPUT_ROUTE_FILE");
    dma_init();
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma_src_active(), 0);
}

// The CD-ROM row (the CD model): nine cycles of credit per word into RAM, the CPU halted through
// a burst, the transfer's history entry as the native path keeps it.
class DmaSourceCd : public DmaSource {
protected:
    void SetUp() override {
        DmaSource::SetUp();
        fake->mdec_source = false;
        g_dma_reference_models.cd = 1;
        dsm_reset(0);
        for (uint32_t i = 0; i < 64; ++i) fake->cd_words.push_back(0xC0000000u + i);
    }
    void TearDown() override {
        g_dma_reference_models.cd = 0;
        DmaSource::TearDown();
    }
    const DmaCdromHistoryEntry& last_history() {
        const DmaCdromHistoryEntry* ring = nullptr;
        const uint64_t seq = dma_debug_get_cdrom_history(&ring);
        EXPECT_GT(seq, 0u);
        return ring[(seq - 1) & (DMA_CDROM_HISTORY_ENTRIES - 1)];
    }
};

TEST_F(DmaSourceCd, BurstIntoRamPaysNinePerWordWithTheCpuHalted) {
    dma_write(madr(3), 0x2000);
    dma_write(bcr(3), 32u);
    dma_write(chcr(3), 0x11000000u);  // sync mode 0, to RAM
    psx_cycles_settle();
    // 64 credits move 8 words (ending at -8), the edge at 128 brings 120 (14 words, -6), the one
    // at 256 the last 10.
    EXPECT_EQ(g_cycles.psx_cycle_count, 256u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(ram(0x2000 + 4 * i), 0xC0000000u + i) << i;
    EXPECT_EQ(fake->cd_words.size(), 32u);
    EXPECT_EQ(dma_read(madr(3)), 0x2000u + 32 * 4);
    EXPECT_EQ(dma_read(chcr(3)) & 0x11000000u, 0u);
    const DmaCdromHistoryEntry& h = last_history();
    EXPECT_EQ(h.planned_words, 32u);
    EXPECT_EQ(h.moved_words, 32u);
    EXPECT_EQ(h.finished, 1u);
    EXPECT_EQ(h.first_words[0], 0xC0000000u);
}

TEST_F(DmaSourceCd, ChoppedReadRunsBesideTheCpuAndABusErrorClosesItsHistory) {
    dma_write(madr(3), 0x2000);
    dma_write(bcr(3), (2u << 16) | 16u);
    dma_write(chcr(3), 0x01000200u);  // sync mode 1, to RAM: the CPU keeps running
    EXPECT_EQ(dma_cpu_source_halted(), 0);
    EXPECT_EQ(g_dsm.dsm[DSM_CD].words_left, 16u - 8u);
    run_to(128);
    run_to(256);
    run_to(384);
    EXPECT_EQ(fake->cd_words.size(), 64u - 32u);
    EXPECT_EQ(dma_read(chcr(3)) & 0x01000000u, 0u);
    EXPECT_EQ(last_history().finished, 1u);
    // A destination with bit 23 set: the row stops, the history entry closes unfinished.
    dma_write(madr(3), 0x00800000u);
    dma_write(bcr(3), 4u);
    dma_write(chcr(3), 0x11000000u);
    EXPECT_EQ(dma_source_transfer_active(), 0);
    EXPECT_TRUE(dma_read(kDicr) & 0x8000u);
    EXPECT_EQ(last_history().finished, 0u);
    EXPECT_EQ(fake->cd_words.size(), 32u);
}

// The SPU row (on with the reference GPU model): 48 cycles of credit per word.
TEST_F(DmaSource, SpuRowPaysFortyEightPerWord) {
    fake->mdec_source = false;
    g_dma_reference_models.spu = 1;
    dsm_reset(0);
    dma_write(madr(4), 0x1000);
    dma_write(bcr(4), (1u << 16) | 8u);
    dma_write(chcr(4), 0x01000201u);  // sync mode 1, from RAM: the CPU keeps running
    EXPECT_EQ(fake->spu_written.size(), 2u) << "64 credits: two words (the second runs 32 into debt)";
    EXPECT_EQ(g_dsm.dsm[DSM_SPU].credit, -32);
    run_to(128);
    EXPECT_EQ(fake->spu_written.size(), 4u) << "96 more: two words, 0 left";
    run_to(256);
    run_to(384);
    EXPECT_EQ(fake->spu_written.size(), 8u);
    EXPECT_FALSE(busy(4));
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(fake->spu_written[i], 0xA0000000u + i) << i;
    g_dma_reference_models.spu = 0;
}

class DmaSourceGpu : public DmaSource {
protected:
    void SetUp() override {
        DmaSource::SetUp();
        fake->mdec_source = false;
        dma_fake::gpu_rows(true);
        g_dma_reference_models.gpu_upload = g_dma_reference_models.gpu_ll = 1;
        dsm_reset(0);
    }
    void TearDown() override {
        g_dma_reference_models.gpu_upload = g_dma_reference_models.gpu_ll = 0;
        DmaSource::TearDown();
    }
};

// Blocks of a VRAM upload: 7 credits to enter each, 1 per word; while the GPU takes them, CPU
// reads wait up to a block (block size - 1).
TEST_F(DmaSourceGpu, UploadRowPaysPerBlockAndWordAndMakesReadsWait) {
    fake->gpu_upload_words = 64;
    dma_write(madr(2), 0x1000);
    dma_write(bcr(2), (4u << 16) | 16u);
    dma_write(chcr(2), 0x01000201u);  // sync mode 1, from RAM
    // 64 credits: 7 + 16, 7 + 16, 7 and 11 words of the third block.
    ASSERT_EQ(fake->gp0.size(), 43u);
    EXPECT_TRUE(busy(2));
    EXPECT_FALSE(dma_cpu_source_halted());
    EXPECT_EQ(dma_cpu_read_penalty(), 15u);
    EXPECT_EQ(dma_source_transfer_active_mask(), 4);
    run_to(128);
    ASSERT_EQ(fake->gp0.size(), 64u);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(dma_cpu_read_penalty(), 0u);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(fake->gp0[i], 0xA0000000u + i) << i;
    EXPECT_EQ(dma_read(madr(2)), 0x1100u);
}

TEST_F(DmaSourceGpu, UploadWaitsForTheGpuAndTheReadWaitFollowsTheBlockSize) {
    fake->gpu_upload_words = 1u << 20;
    fake->gpu_ll_ready = 0;
    dma_write(madr(2), 0x1000);
    dma_write(bcr(2), (2u << 16) | 300u);
    dma_write(chcr(2), 0x01000201u);
    EXPECT_TRUE(g_dsm.dsm[DSM_UPLOAD].held);
    EXPECT_TRUE(fake->gp0.empty());
    EXPECT_EQ(dma_cpu_read_penalty(), 0u) << "the GPU takes nothing yet";
    fake->gpu_ll_ready = 1;
    run_to(128);
    EXPECT_EQ(fake->gp0.size(), 121u);
    EXPECT_EQ(dma_cpu_read_penalty(), 200u);
}

// Nodes of a linked list: 15 credits to enter one with words, 10 for an empty one, 1 per word;
// the GPU hears of each node; the CPU is never halted; the node linking to 0xFFFFFF ends it.
TEST_F(DmaSourceGpu, LinkedListRowWalksTheNodesOnItsCredit) {
    set_ram(0x2000, (2u << 24) | 0x2100u);
    set_ram(0x2004, 0xE1000001u);
    set_ram(0x2008, 0xE2000002u);
    set_ram(0x2100, 0x2200u);  // empty
    set_ram(0x2200, (100u << 24) | 0xFFFFFFu);
    for (uint32_t i = 0; i < 100; ++i) set_ram(0x2204 + 4 * i, 0);
    dma_write(madr(2), 0x2000);
    dma_write(bcr(2), 0);
    dma_write(chcr(2), 0x01000401u);  // sync mode 2, from RAM
    // 64: 15 + 2, 10, 15 and 22 words of the last node.
    EXPECT_EQ(fake->gp0.size(), 24u);
    EXPECT_EQ(fake->ll_nodes, (std::vector<uint32_t>{0x2000u, 0x2100u, 0x2200u}));
    EXPECT_TRUE(busy(2));
    EXPECT_FALSE(dma_cpu_source_halted());
    EXPECT_EQ(dma_cpu_read_penalty(), 0u);
    run_to(128);
    EXPECT_EQ(fake->gp0.size(), 102u);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(fake->gp0[0], 0xE1000001u);
    EXPECT_EQ(fake->gp0[1], 0xE2000002u);
}

// The reference GPU's boundaries: the service call takes the grid edges up to the cycle, the exact
// one serves only the cycle itself.
TEST_F(DmaSourceGpu, ServiceBoundariesOfTheReferenceGpu) {
    fake->gpu_upload_words = 1u << 20;
    dma_write(madr(2), 0x1000);
    dma_write(bcr(2), (8u << 16) | 64u);
    dma_write(chcr(2), 0x01000201u);
    int up = 0, ll = 1, spu = 1;
    dma_source_dma_live(&up, &ll, &spu);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(ll, 0);
    EXPECT_EQ(spu, 0);
    dma_source_dma_live(nullptr, nullptr, nullptr);
    const size_t first = fake->gp0.size();  // 64 credits: 7 and 57 words
    EXPECT_EQ(first, 57u);
    g_cycles.psx_cycle_count = 300;
    dma_source_gpu_service_at_exact(300);
    EXPECT_EQ(g_dsm.dsm[DSM_UPLOAD].served_until, 300u) << "no edge before it";
    // 300 credits at once: the 7 words left, four blocks of 7 + 64, then 7 and 2 words.
    EXPECT_EQ(fake->gp0.size(), first + 7 + 4 * 64 + 2);
    dma_source_gpu_service_at_exact(300);
    EXPECT_EQ(fake->gp0.size(), first + 265) << "served already";
    g_cycles.psx_cycle_count = 520;
    dma_source_gpu_service_at(520);
    EXPECT_EQ(g_dsm.dsm[DSM_UPLOAD].served_until, 520u);
}

TEST_F(DmaSourceGpu, WithoutTheGpusAnswerTheChannelRunsNatively) {
    dma_fake::gpu_rows(false);
    fake->gpu_upload_words = 64;
    dma_write(madr(2), 0x1000);
    dma_write(bcr(2), (1u << 16) | 16u);
    dma_write(chcr(2), 0x01000201u);
    EXPECT_FALSE(g_dsm.dsm[DSM_UPLOAD].running);
}

// What the bounded profile does not model is no reason to stop the guest: the console runs such a
// transfer, so the default path takes it over and carries every word, and the log says so once.
TEST_F(DmaSourceGpu, WhatTheProfileDoesNotModelRunsOnTheDefaultPath) {
    struct Case {
        uint32_t bcr, chcr, upload_words, word;
        int ready;
        const char* message;
        size_t words;  // what the GPU receives
    } const cases[] = {
        {(2u << 16) | 16u, 0x01000201u, 16, 0, 1, "source GPU upload: the GPU is not expecting this many VRAM words", 32},
        {0, 0x01000201u, 0xFFFFFFFFu, 0, 1, "source GPU upload: the GPU is not expecting this many VRAM words", 0x10000},
        {0, 0x01000400u, 0, 0, 1, "source GPU linked list: direction to RAM", 0},
        {0, 0x01000401u, 0, 0x28000000u, 1, "source GPU linked list: command outside the bounded profile", 1},
        {0, 0x01000401u, 0, 0, -1, "source GPU linked list: GPU state outside the profile", 1},
    };
    for (const Case& c : cases) {
        timers_test::reset_machine();
        fake = &dma_fake::install();
        dma_fake::gpu_rows(true);
        fake->gpu_upload_words = c.upload_words;
        fake->gpu_ll_ready = c.ready;
        g_dma_reference_models.gpu_upload = g_dma_reference_models.gpu_ll = 1;
        dsm_reset(0);
        dma_write(kDpcr, 0x0FEDCBA9u);
        set_ram(0x2000, (1u << 24) | 0xFFFFFFu);
        set_ram(0x2004, c.word);
        ::testing::internal::CaptureStderr();
        for (int start = 0; start < 2; ++start) {
            fake->gp0.clear();
            dma_write(madr(2), 0x2000);
            dma_write(bcr(2), c.bcr);
            dma_write(chcr(2), c.chcr);
            EXPECT_FALSE(g_dsm.dsm[DSM_UPLOAD].running || g_dsm.dsm[DSM_LL].running) << c.message;
            for (uint64_t at = g_cycles.psx_cycle_count + 4096; busy(2) && at < (1u << 24); at += 4096) run_to(at);
            EXPECT_FALSE(busy(2)) << c.message << ", start " << start;
            EXPECT_EQ(fake->gp0.size(), c.words) << c.message << ", start " << start;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("[dma-model] ") + c.message + ": the transfer runs on the default path\n")
            << "said once for two starts";
    }
}

// A list the profile models up to a node it does not: the row serves the nodes before it, the
// default walker the rest from that node on, every word once and in order.
TEST_F(DmaSourceGpu, ALinkedListLeavesTheRowAtItsFirstNodeOutsideTheProfile) {
    struct Node {
        uint32_t at;
        std::vector<uint32_t> words;  // header first
    } const nodes[] = {
        {0x2000, {(1u << 24) | 0x2010u, 0xE1000123u}},
        {0x2010, {(4u << 24) | 0x2030u, 0x28000000u, 0, 0x00100000u, 0x00000010u}},  // a polygon's
        {0x2030, {(1u << 24) | 0xFFFFFFu, 0xE3000789u}},
    };
    for (const Node& n : nodes)
        for (size_t i = 0; i < n.words.size(); ++i) set_ram(n.at + 4 * uint32_t(i), n.words[i]);
    ::testing::internal::CaptureStderr();
    dma_write(madr(2), 0x2000);
    dma_write(bcr(2), 0);
    dma_write(chcr(2), 0x01000401u);
    for (uint64_t at = g_cycles.psx_cycle_count + 128; busy(2) && at < (1u << 20); at += 128) run_to(at);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(fake->ll_nodes, (std::vector<uint32_t>{0x2000u, 0x2010u, 0x2030u})) << "each node once";
    EXPECT_EQ(fake->gp0, (std::vector<uint32_t>{0xE1000123u, 0x28000000u, 0, 0x00100000u, 0x00000010u, 0xE3000789u}));
    EXPECT_EQ(said, "[dma-model] source GPU linked list: command outside the bounded profile: the transfer runs on the "
                    "default path\n");
}

TEST(DmaSourceHandOver, SyncModesTwoAndThreeOutsideTheGpuChannelRunOnTheDefaultPath) {
    for (uint32_t sync : {2u, 3u}) {
        timers_test::reset_machine();
        dma_fake::install().mdec_source = true;
        dma_write(kDpcr, 0x0FEDCBA9u);
        ::testing::internal::CaptureStderr();
        dma_write(chcr(1), kStart | (sync << 9));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[dma-model] source DMA: SyncMode 2/3 outside channel 2: the transfer runs on the default path\n")
            << sync;
        EXPECT_FALSE(g_dsm.dsm[DSM_MDEC_OUT].running) << sync;
        EXPECT_TRUE(g_dma.mdec_async[1].active) << sync << ": the default path holds the transfer";
        dma_fake::uninstall();
    }
    timers_test::reset_machine();
}

}  // namespace
