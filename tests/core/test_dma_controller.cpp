// DMA controller: DPCR/DICR rules and line 3 edges, CHCR start and stop, every native transfer
// kind with its timing, the linked-list walk (and its bound in render passes), the fatal stop of
// an oversized transfer, the snapshot and the CD DMA log.
#include "core/bus_timing.h"
#include "core/dma.h"
#include "core/dma_internal.h"
#include "core/fatal_stop.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_clock_due.h"
#include "core/psx_cycles.h"
#include "tests/support/invariant_halt.h"
#include "tests/support/test_paths.h"
#include "tests/support/timers_dma_fakes.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;
constexpr uint32_t kAllEnabled = 0x0FEDCBA9u; // reset priorities with every enable bit set
constexpr uint32_t madr(int ch) { return 0x1F801080u + 16u * (uint32_t)ch; }
constexpr uint32_t bcr(int ch) { return madr(ch) + 4; }
constexpr uint32_t chcr(int ch) { return madr(ch) + 8; }

uint32_t ram(uint32_t a) {
    uint32_t v;
    memcpy(&v, memory_get_ram_ptr() + a, 4);
    return v;
}
void set_ram(uint32_t a, uint32_t v) { memcpy(memory_get_ram_ptr() + a, &v, 4); }

class Dma : public ::testing::Test {
protected:
    void SetUp() override {
        timers_test::reset_machine();
        fake = &dma_fake::install();
        g_interrupts.i_mask = 0x8;
        dma_write(kDpcr, kAllEnabled);
    }
    void TearDown() override {
        dma_fake::uninstall();
        g_cycles_scratch.g_psx_render_pass_active = 0;
        memory_store_modes_refresh();
        timers_test::reset_machine();
    }
    int line3_raises() {
        int n = (g_interrupts.i_stat & 8u) ? 1 : 0;
        g_interrupts.i_stat &= ~8u;
        return n;
    }
    dma_fake::State* fake = nullptr;
};

TEST_F(Dma, ResetValues) {
    dma_init();
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma_read(kDicr), 0u);
    EXPECT_EQ(dma_read(madr(2) + 0xC), 0u) << "offset 0xC reads 0 in native mode";
}

TEST_F(Dma, DicrForceBitRaisesLine3OncePerRisingEdge) {
    dma_write(kDicr, 0x8000);
    EXPECT_EQ(line3_raises(), 1);
    EXPECT_EQ(dma_read(kDicr), 0x80008000u);
    dma_write(kDicr, 0x8000);
    EXPECT_EQ(line3_raises(), 0) << "still high: no new edge";
    dma_write(kDicr, 0);
    EXPECT_EQ(line3_raises(), 0);
    dma_write(kDicr, 0x8000);
    EXPECT_EQ(line3_raises(), 1);
}

TEST_F(Dma, DicrWriteRulesAndFlagAcknowledge) {
    dma_write(kDicr, 0x00FF7FFFu); // bits 6..14 are never stored (the console keeps 0x38 of 0x78)
    EXPECT_EQ(dma_read(kDicr), 0x00FF003Fu);
    // Two completions: the second flag rides on an already-high line.
    dma_write(bcr(6), 4);
    dma_write(madr(6), 0x100);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(line3_raises(), 1);
    dma_write(madr(6), 0x200);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(line3_raises(), 0);
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0x40000000u);
    dma_write(kDicr, 0x00FF0000u); // writing 0 to a flag leaves it
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0x40000000u);
    dma_write(kDicr, 0x40FF0000u); // writing 1 clears it
    EXPECT_EQ(dma_read(kDicr), 0x00FF0000u);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(line3_raises(), 1);
}

TEST_F(Dma, MasterEnableClearSetsNoFlag) {
    dma_write(kDicr, 0x00400000u);
    dma_write(bcr(6), 1);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(dma_read(kDicr), 0x00400000u);
    EXPECT_EQ(line3_raises(), 0);
}

TEST_F(Dma, DisabledChannelStaysBusyAndStartsWhenEnabled) {
    dma_write(kDpcr, kAllEnabled & ~0x08000000u); // channel 6 disabled
    dma_write(bcr(6), 4);
    dma_write(madr(6), 0x100);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(dma_read(chcr(6)) & 0x01000000u, 0x01000000u);
    EXPECT_EQ(ram(0x100), 0u);
    EXPECT_EQ(dma_channels_busy_mask(), 0x40);

    dma_write(kDpcr, kAllEnabled & ~0x08000000u); // no enable edge: still waiting
    EXPECT_EQ(ram(0x100), 0u);
    dma_write_masked(kDpcr, 0x08000000u, 0xFF000000u); // the enable's byte alone
    EXPECT_EQ(ram(0x100), 0xFCu) << "the waiting channel runs once enabled";
    EXPECT_EQ(ram(0xF4), 0x00FFFFFFu);
    EXPECT_EQ(dma_channels_busy_mask(), 0);

    set_ram(0x100, 0);
    dma_write(chcr(6), 0);
    dma_write_masked(chcr(6), 0x01000002u, 0xFFu);
    EXPECT_EQ(dma_read(chcr(6)), 0x2u) << "the byte write stores bits 0..7 only";
    EXPECT_EQ(ram(0x100), 0u);
}

// Starts written before the enable, for the paced and the at-once kinds: each runs exactly once
// the enable rises, and a transfer already under way is not started a second time.
TEST_F(Dma, StartBeforeEnableRunsOnceForEveryKind) {
    for (uint32_t i = 0; i < 16; ++i) set_ram(0x1000 + 4 * i, 0x100 + i);
    dma_write(kDpcr, 0);
    dma_write(madr(4), 0x1000);
    dma_write(bcr(4), 16);
    dma_write(chcr(4), 0x01000001);
    for (int i = 0; i < 4; ++i) fake->cd_words.push_back(0xCD00u + i);
    dma_write(madr(3), 0x4000);
    dma_write(bcr(3), 4);
    dma_write(chcr(3), 0x11000000);
    for (int i = 0; i < 4; ++i) fake->mdec_out.push_back(0xD000u + i);
    dma_write(madr(1), 0x3000);
    dma_write(bcr(1), 4);
    dma_write(chcr(1), 0x01000000);
    timers_test::run_cycles(100);
    EXPECT_TRUE(fake->spu_written.empty());
    EXPECT_EQ(ram(0x4000), 0u);
    EXPECT_EQ(fake->mdec_out.size(), 4u);

    dma_write(kDpcr, 0x00088080u);
    EXPECT_EQ(fake->spu_written.size(), 16u);
    timers_test::run_cycles(10);
    EXPECT_EQ(ram(0x400C), 0xCD03u);
    EXPECT_EQ(dma_read(chcr(3)) & 0x01000000u, 0u);
    timers_test::run_cycles(4 * 14);
    EXPECT_EQ(ram(0x300C), 0xD003u);
    EXPECT_EQ(dma_read(chcr(1)) & 0x01000000u, 0u);
    dma_write(kDpcr, 0); // the SPU's completion is still pending
    dma_write(kDpcr, 0x00080000u);
    EXPECT_EQ(fake->spu_written.size(), 16u) << "no second start while it completes";
    timers_test::run_cycles(768);
    EXPECT_EQ(dma_read(chcr(4)) & 0x01000000u, 0u);
}

TEST_F(Dma, OrderingTableClear) {
    dma_write(madr(6), 0x80000100u);
    dma_write(bcr(6), 4);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(ram(0x100), 0xFCu);
    EXPECT_EQ(ram(0xFC), 0xF8u);
    EXPECT_EQ(ram(0xF8), 0xF4u);
    EXPECT_EQ(ram(0xF4), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(chcr(6)) & 0x11000000u, 0u) << "completes at once";
}

// The clear's control register keeps start, trigger and bit 30; bit 1 reads 1 and the rest 0.
// Without the trigger the start bit waits, and the trigger written later starts the clear.
TEST_F(Dma, OrderingTableClearControlBitsAndTrigger) {
    struct Case { uint32_t written, read; } cases[] = {
        {0x00000000u, 0x00000002u}, {0x00770701u, 0x00000002u}, {0xAE08F8FCu, 0x00000002u}, {0x40000000u, 0x40000002u},
    };
    for (const Case& c : cases) {
        dma_write(chcr(6), c.written);
        EXPECT_EQ(dma_read(chcr(6)), c.read) << std::hex << c.written;
    }
    dma_write(chcr(6), 0);
    dma_write_masked(chcr(6) + 1, 0x00000700u, 0x0000FF00u);
    EXPECT_EQ(dma_read(chcr(6)), 0x2u) << "a byte write is cut alike";

    dma_write(madr(6), 0x100);
    dma_write(bcr(6), 4);
    dma_write(chcr(6), 0x01000000u);
    EXPECT_EQ(ram(0x100), 0u) << "no trigger, no clear";
    EXPECT_EQ(dma_read(chcr(6)), 0x01000002u);
    dma_write(chcr(6), 0x11000000u);
    EXPECT_EQ(ram(0x100), 0xFCu);
    EXPECT_EQ(dma_read(chcr(6)), 0x2u);
}

// The console moves 0x100 words to or from the sound unit in 0x420 cycles with the CPU waiting
// (not 48 cycles a word beside a running CPU): 16 words hold the store for 66.
TEST_F(Dma, SpuWriteHoldsTheCpuFor33CyclesInEightWords) {
    for (uint32_t i = 0; i < 16; ++i) set_ram(0x1000 + 4 * i, 0x100 + i);
    dma_write(madr(4), 0x1000);
    dma_write(bcr(4), 16);
    const uint64_t start = psx_get_cycle_count();
    dma_write(chcr(4), 0x01000001);
    EXPECT_EQ(psx_get_cycle_count() - start, 66u);
    EXPECT_EQ(fake->spu_written.size(), 16u);
    EXPECT_EQ(fake->spu_written[15], 0x10Fu);
    EXPECT_EQ(dma_read(madr(4)), 0x1040u);
    EXPECT_EQ(dma_read(chcr(4)) & 0x01000000u, 0u);

    g_cycles_scratch.g_psx_render_pass_active = 1;
    memory_store_modes_refresh();
    dma_write(chcr(4), 0x01000001);
    EXPECT_EQ(dma_read(chcr(4)) & 0x01000000u, 0u) << "at once during a render pass";
}

// A device above the core whose next event follows from DMA state (as the drive's follows the
// CD-ROM channel): its event is due 32 cycles after the SPU channel ends, and the clock learns of it
// only by taking the device's deadline again at the DMA event. Stepped over it, the device fails.
struct DmaWatcher {
    uint64_t time = 0, event_at = 0;
    std::vector<uint64_t> served_at;
};
DmaWatcher s_watcher;
void watcher_advance(uint32_t k) {
    DmaWatcher& w = s_watcher;
    if (w.event_at && w.time < w.event_at && w.time + k > w.event_at) ADD_FAILURE() << "stepped past its event";
    w.time += k;
    if (w.event_at && w.time == w.event_at) w.served_at.push_back(g_cycles.psx_cycle_count);
}
uint32_t watcher_event(uint32_t) {
    DmaWatcher& w = s_watcher;
    // Waits for the transfer below to have moved its words and ended.
    if (dma_read(madr(4)) != 0x6040u || (dma_read(chcr(4)) & 0x01000000u)) return 0xFFFFFFFFu;
    if (!w.event_at) w.event_at = w.time + 32;
    return w.event_at > w.time ? uint32_t(w.event_at - w.time) : 0xFFFFFFFFu;
}

// Whether it says any DMA event may move its event or names the channel it waits on, the clock
// asks the device again once that channel's transfer ends.
TEST_F(Dma, ADeviceWaitingOnAChannelGetsItsEventOnTimeAfterTheChannelEnds) {
    for (uint32_t reach : {0u, PSX_CLOCK_DMA_REACH | PSX_CLOCK_DMA_CHANNEL(4),
                           PSX_CLOCK_DMA_REACH | PSX_CLOCK_DMA_CHANNEL(2) | PSX_CLOCK_DMA_CHANNEL(4)}) {
        SCOPED_TRACE(reach);
        s_watcher = DmaWatcher{};
        dma_write(madr(4), 0x6000);
        dma_write(bcr(4), 16);
        psx_clock_clear_devices();
        const PsxClockDevice watcher = {watcher_advance, watcher_event, 1, reach, nullptr};
        ASSERT_EQ(psx_clock_register_device(&watcher), 1);
        psx_devices_mmio_sync();
        const uint64_t start = psx_get_cycle_count();
        dma_write(chcr(4), 0x01000001);  // holds the CPU the 66 cycles the console's 16 words take
        timers_test::run_cycles(900);
        psx_clock_clear_devices();
        EXPECT_EQ(dma_read(chcr(4)) & 0x01000000u, 0u);
        ASSERT_EQ(s_watcher.served_at.size(), 1u);
        EXPECT_EQ(s_watcher.served_at[0], start + 66 + 32);
    }
}

// A device reached through the GPU's channel that rests while its live flag is 0 (the reference
// GPU's clock outside its model): a held walk over a list and the CPU's GP0 words neither step
// nor ask it then, beyond the catch-ups that step every source; live, both reach it every word.
struct GatedDevice {
    int live = 0;
    uint64_t steps = 0, asks = 0;
};
GatedDevice s_gated;
TEST_F(Dma, ADormantDeviceOnTheGpuChannelIsNeitherSteppedNorAskedByWalksAndWords) {
    PsxIoDeviceTable table = *io_dispatch_devices();
    table.gpu_write_gp0 = [](uint32_t w) { g_dma_ops.gpu_write_gp0(w); };
    struct Run {
        uint64_t steps, asks, catch_ups;
        std::vector<uint64_t> at;
    };
    const auto run = [&](int live, bool walk) {
        timers_test::reset_machine();
        fake = &dma_fake::install();
        io_dispatch_set_devices(&table);
        dma_write(kDpcr, kAllEnabled);
        s_gated = GatedDevice{};
        s_gated.live = live;
        psx_clock_clear_devices();
        const PsxClockDevice gated = {[](uint32_t) { ++s_gated.steps; },
                                      [](uint32_t) {
                                          ++s_gated.asks;
                                          return 0xFFFFFFFFu;
                                      },
                                      0, PSX_CLOCK_DMA_REACH | PSX_CLOCK_DMA_CHANNEL(2), &s_gated.live};
        EXPECT_EQ(psx_clock_register_device(&gated), 1);
        for (uint32_t n = 0; n < 4; ++n) {
            const uint32_t a = 0x1000 + 0x100 * n;
            set_ram(a, 6u << 24 | (n == 3 ? 0x00FFFFFFu : a + 0x100));
            for (uint32_t w = 0; w < 6; ++w) set_ram(a + 4 + 4 * w, 0xE1000000u | n << 8 | w);
        }
        psx_devices_mmio_sync();
        s_gated.steps = s_gated.asks = 0;
        g_cycles_counts.g_plp_cycle_diag = 1;  // counts the catch-ups
        g_cycles_counts.g_plp_svc_calls = 0;
        const uint64_t start = psx_get_cycle_count();
        if (walk) {
            dma_write(madr(2), 0x1000);
            dma_write(chcr(2), 0x01000401);
        } else {
            for (uint32_t i = 0; i < 24; ++i) {
                psx_advance_cycles(3);
                mmio_write32(0x1F801810u, 0xE1000000u | i);
            }
        }
        Run r{s_gated.steps, s_gated.asks, g_cycles_counts.g_plp_svc_calls, {}};
        g_cycles_counts.g_plp_cycle_diag = 0;
        for (uint64_t t : fake->gp0_cycle) r.at.push_back(t - start);
        EXPECT_EQ(fake->gp0.size(), 24u);
        io_dispatch_set_devices(nullptr);
        psx_clock_clear_devices();
        return r;
    };
    for (bool walk : {true, false}) {
        SCOPED_TRACE(walk ? "a held walk" : "the CPU's GP0 words");
        const Run dormant = run(0, walk), live = run(1, walk);
        EXPECT_EQ(dormant.at, live.at) << "every word at its cycle either way";
        if (g_memory_poll_modes.bits & PSX_POLL_MODE_CLOCK_BLOCKED) continue;  // every step a catch-up
        EXPECT_GE(live.steps, 20u);
        EXPECT_GE(live.asks, 20u);
        // Each catch-up steps and asks every source; the walk's first step steps and asks every
        // registered device, and the take after its end asks them again.
        EXPECT_LE(dormant.steps, dormant.catch_ups + 1) << dormant.catch_ups << " catch-ups";
        EXPECT_LE(dormant.asks, dormant.catch_ups + 2) << dormant.catch_ups << " catch-ups";
    }
}

TEST_F(Dma, GpuBlockWaitsForFifoSpaceThenMovesAWordPerCycle) {
    for (uint32_t i = 0; i < 10; ++i) set_ram(0x2000 + 4 * i, 0xC0DE0000u + i);
    fake->gpu_space = false;
    fake->gpu_next_event = 50;
    dma_write(madr(2), 0x2000);
    dma_write(bcr(2), 10);
    dma_write(chcr(2), 0x01000201);
    timers_test::run_cycles(40);
    EXPECT_TRUE(fake->gp0.empty());
    fake->gpu_space = true;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_DMA);  // a FIFO that frees room says so
    uint64_t start = psx_get_cycle_count();
    timers_test::run_cycles(20);
    ASSERT_EQ(fake->gp0.size(), 10u);
    EXPECT_EQ(fake->gp0[9], 0xC0DE0009u);
    EXPECT_EQ(fake->gp0_cycle[9] - fake->gp0_cycle[0], 9u);
    EXPECT_LE(fake->gp0_cycle[0] - start, 1u);
    EXPECT_EQ(dma_read(chcr(2)) & 0x01000000u, 0u);
}

// Beside the CPU (the GPU's queue was full at the start) an upload's words come a cycle apart but
// for every 16th of the transfer, which takes two: a catch-up of one cycle pays half of it.
TEST_F(Dma, GpuUploadWordsTakeSeventeenCyclesInSixteen) {
    fake->gpu_space = false;
    fake->gpu_next_event = 50;
    dma_write(madr(2), 0x2000);
    dma_write(bcr(2), 0x00020010u);
    dma_write(chcr(2), 0x01000201);
    fake->gpu_space = true;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_DMA);
    for (int i = 0; i < 60 && fake->gp0.size() < 32; ++i) psx_advance_cycles(1);
    ASSERT_EQ(fake->gp0.size(), 32u);
    for (size_t i = 1; i < 32; ++i) {
        const uint64_t want = i == 16 ? 10u + 1u : i % 16 == 15 ? 2u : 1u;
        EXPECT_EQ(fake->gp0_cycle[i] - fake->gp0_cycle[i - 1], want) << "word " << i;
    }
    EXPECT_EQ(fake->gp0_cycle[31] - fake->gp0_cycle[0], 31u + 2u + 10u);
}

// A transfer that owns the bus keeps the CPU from its next instruction until it lets go: the
// store that starts it returns with the clock at the transfer's end and the channel idle.
TEST_F(Dma, TransfersThatOwnTheBusHoldTheCpuToTheirEnd) {
    struct Case {
        const char* what;
        int ch;
        uint32_t bcr, chcr;
        uint64_t held;
    };
    const Case cases[] = {
        {"upload in sync mode 0, not chopped: 64 words, 17 cycles in 16", 2, 64, 0x01000001u, 68},
        // 2.15 cycles a word: the console's bandwidth log reads 65,536 words in some 141,000.
        {"VRAM read in one block of 16 words", 2, 0x00010010u, 0x01000200u, 35},
        {"ordering-table clear of 256 entries, a word a cycle", 6, 256, 0x11000002u, 256},
        // The console's sound-unit transfers: 0x100 words in 0x420 cycles, either way.
        {"sound-unit write of 256 words in one piece", 4, 256, 0x01000001u, 0x420},
        {"sound-unit read of 7 words, 33 cycles in 8", 4, 7, 0x01000000u, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_devices_service_to_now();
        dma_write(madr(c.ch), c.ch == 6 ? 0x80001400u : c.ch == 4 ? 0x3000u : 0x1000u);
        dma_write(bcr(c.ch), c.bcr);
        const uint64_t start = psx_get_cycle_count();
        dma_write(chcr(c.ch), c.chcr);
        EXPECT_EQ(psx_get_cycle_count() - start, c.held);
        EXPECT_EQ(dma_read(chcr(c.ch)) & 0x01000000u, 0u);
    }
    EXPECT_EQ(fake->gp0.size(), 64u);
    EXPECT_EQ(ram(0x1000), 0xAB40u) << "the VRAM read's first word";
}

// In blocks or chopped, the upload owns the bus for each block or DMA window only: the CPU runs
// in the gaps between (10 cycles between blocks; a chopped transfer's CPU window of 8 clocks and 6
// more), and the clock jumps over each block the CPU meets. The 64 words take 68 cycles (every
// 16th two), the first block's share at the store. A sound-unit transfer in blocks leaves the same
// gaps (its words, 33 cycles in 8, moved at the store: only their time is paced).
TEST_F(Dma, UploadsInBlocksOrChoppedLetTheCpuRunOnlyBetweenThem) {
    struct Case {
        const char* what;
        int ch;
        uint32_t bcr, chcr, block, first_cycles, gap, words_cycles;
    };
    const Case cases[] = {
        {"4 blocks of 16 words", 2, 0x00040010u, 0x01000201u, 16, 17, 10, 68},
        {"DMA windows of 8 words, CPU windows of 8 clocks", 2, 64, 0x01330101u, 8, 8, 14, 68},
        {"sound unit, 4 blocks of 16 words", 4, 0x00040010u, 0x01000201u, 16, 66, 10, 264},
        {"sound unit, 8 blocks of 8 words", 4, 0x00080008u, 0x01000201u, 8, 33, 10, 264},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake->gp0.clear();
        psx_devices_service_to_now();
        dma_write(madr(c.ch), 0x1000);
        dma_write(bcr(c.ch), c.bcr);
        const uint64_t start = psx_get_cycle_count();
        dma_write(chcr(c.ch), c.chcr);
        EXPECT_EQ(psx_get_cycle_count() - start, c.first_cycles) << "the first block";
        if (c.ch == 2) {
            EXPECT_EQ(fake->gp0.size(), c.block);
        }
        EXPECT_NE(dma_read(chcr(c.ch)) & 0x01000000u, 0u) << "busy in the first gap";
        uint64_t charged = 0;
        while ((dma_read(chcr(c.ch)) & 0x01000000u) && charged < 1000) {
            psx_advance_cycles(1);
            ++charged;
        }
        if (c.ch == 2) {
            EXPECT_EQ(fake->gp0.size(), 64u);
        }
        // The CPU's cycles are the gaps; the 64 words' cycles pass with the CPU waiting.
        const uint64_t gaps = 64 / c.block - 1;
        EXPECT_EQ(charged, gaps * c.gap);
        EXPECT_EQ(psx_get_cycle_count() - start, c.words_cycles + gaps * c.gap);
    }
}

// Where the CPU cannot wait (frozen guest time here; a device's own service, a render pass and a
// replay alike) a clear still ends before the next instruction, and the clock stays.
TEST_F(Dma, NoHoldWhereTheCpuCannotWait) {
    psx_cycles_set_time_frozen(1);
    dma_write(madr(6), 0x80001400u);
    dma_write(bcr(6), 256);
    const uint64_t start = psx_get_cycle_count();
    dma_write(chcr(6), 0x11000002u);
    psx_cycles_set_time_frozen(0);
    EXPECT_EQ(psx_get_cycle_count(), start);
    EXPECT_EQ(dma_read(chcr(6)) & 0x01000000u, 0u);
}

TEST_F(Dma, MdecOutputWaitsUntilItsCreditCoversARun) {
    for (int i = 0; i < 40; ++i) fake->mdec_out.push_back(0xD000u + i);
    dma_write(madr(1), 0x3000);
    dma_write(bcr(1), 40);
    dma_write(chcr(1), 0x01000000);
    EXPECT_EQ(dma_cycles_to_internal_event(), 448u);
    dma_advance(447);
    EXPECT_EQ(fake->mdec_out.size(), 40u);
    dma_advance(1);
    EXPECT_EQ(fake->mdec_out.size(), 8u);
    EXPECT_EQ(ram(0x3000), 0xD000u);
    dma_advance(8 * 14);
    EXPECT_TRUE(fake->mdec_out.empty());
    EXPECT_EQ(dma_read(chcr(1)) & 0x01000000u, 0u);
}

TEST_F(Dma, CdromFromRamEndsWithoutTransferOrFlag) {
    dma_write(kDicr, 0x00FF0000u);
    dma_write(bcr(3), 0x10);
    dma_write(chcr(3), 0x11000001);
    EXPECT_EQ(dma_read(chcr(3)) & 0x11000000u, 0u);
    EXPECT_EQ(dma_read(kDicr), 0x00FF0000u);
    EXPECT_EQ(line3_raises(), 0);
}

// A word from the drive holds the bus as long as a CPU word read of the drive's register: four
// byte reads over its 8-bit bus, timed by its delay/size and COM_DELAY words (the console's loads
// there take 25.93 cycles with the start-up values, 25 beyond the load's own step). The CPU waits
// while the drive has data; where it runs dry the CPU goes on, and the words follow as they come.
TEST_F(Dma, CdromWordsHoldTheCpuForTheDrivesBusTime) {
    struct Case {
        const char* what;
        uint32_t cd_delay_size;
        uint64_t word_cycles;
    };
    const Case cases[] = {
        {"start-up values: delay 4, 8-bit bus", kMemCtrlBoot[6], 25},
        {"delay 2, 8-bit bus", 0x00020823u, 17},
        {"delay 4, 16-bit bus", 0x00021843u, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t mc[16];
        memcpy(mc, kMemCtrlBoot, sizeof mc);
        mc[6] = c.cd_delay_size;
        bus_timing_rebuild(mc);
        for (int i = 0; i < 8; ++i) fake->cd_words.push_back(0xCD00u + i);
        dma_write(madr(3), 0x4000);
        dma_write(bcr(3), 8);
        uint64_t start = psx_get_cycle_count();
        dma_write(chcr(3), 0x11000000);
        EXPECT_EQ(psx_get_cycle_count() - start, 8 * c.word_cycles);
        EXPECT_EQ(ram(0x401C), 0xCD07u);
        EXPECT_EQ(dma_read(chcr(3)) & 0x01000000u, 0u);

        // Two words, then the drive runs dry: the CPU goes on, and the rest follows the data.
        for (int i = 0; i < 2; ++i) fake->cd_words.push_back(0xCE00u + i);
        dma_write(bcr(3), 4);
        start = psx_get_cycle_count();
        dma_write(chcr(3), 0x11000000);
        EXPECT_EQ(psx_get_cycle_count() - start, 2 * c.word_cycles);
        EXPECT_NE(dma_read(chcr(3)) & 0x01000000u, 0u);
        timers_test::run_cycles(100);
        for (int i = 2; i < 4; ++i) fake->cd_words.push_back(0xCE00u + i);
        timers_test::run_cycles(2 * c.word_cycles);
        EXPECT_EQ(ram(0x402C), 0xCE03u);
        EXPECT_EQ(dma_read(chcr(3)) & 0x01000000u, 0u);
    }
    bus_timing_rebuild(kMemCtrlBoot);
}

TEST_F(Dma, CdromToRamLogsOnlyOutsideTheHighRegion) {
    struct Case {
        uint32_t dest;
        uint32_t expect_log;
    };
    const Case cases[] = {{0x4000, 1}, {0x1C0000, 0}};
    uint32_t before = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) fake->cd_words.push_back(0xCD00u + i);
        fake->cd_lba = 150;
        dma_write(madr(3), c.dest);
        dma_write(bcr(3), 4);
        dma_write(chcr(3), 0x11000000);
        EXPECT_FALSE(dma_cdrom_transfer_active()) << "the CPU waits out the words";
        EXPECT_EQ(ram(c.dest + 12), 0xCD03u);
        EXPECT_EQ(cd_dma_log_get_total() - before, c.expect_log) << std::hex << c.dest;
        before = cd_dma_log_get_total();
    }
    int32_t lba;
    uint32_t addr, len;
    cd_dma_log_get_entry(0, &lba, &addr, &len);
    EXPECT_EQ(lba, 150);
    EXPECT_EQ(addr, 0x4000u);
    EXPECT_EQ(len, 16u);
    cd_dma_log_get_entry(1, &lba, &addr, &len);
    EXPECT_EQ(lba, -1) << "index equal to the total";
    const DmaCdromHistoryEntry* h;
    EXPECT_EQ(dma_debug_get_cdrom_history(&h), 2u);
    EXPECT_EQ(h[0].moved_words, 4u);
    EXPECT_EQ(h[0].first_words[3], 0xCD03u);
    EXPECT_EQ(h[0].finished, 1);
}

TEST_F(Dma, LinkedListOfOneEmptyNodeCompletesAfterOneCycle) {
    set_ram(0x500, 0x00FFFFFFu);
    psx_cycles_set_time_frozen(1); // no CPU hold: step it by hand
    dma_write(madr(2), 0x500);
    dma_write(chcr(2), 0x01000401);
    psx_cycles_set_time_frozen(0);
    EXPECT_TRUE(dma_gpu_linked_list_active());
    dma_advance(1);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_read(madr(2)), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(chcr(2)) & 0x01000000u, 0u);
}

TEST_F(Dma, LinkedListHoldsTheCpuUntilTheListEnds) {
    set_ram(0x600, 0x03000700u);
    set_ram(0x604, 0x11);
    set_ram(0x608, 0x22);
    set_ram(0x60C, 0x33);
    set_ram(0x700, 0x01FFFFFFu);
    set_ram(0x704, 0x44);
    uint64_t start = psx_get_cycle_count();
    dma_write(madr(2), 0x600);
    dma_write(chcr(2), 0x01000401);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(fake->gp0, (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(fake->gp0_cycle[0] - start, 2u);
    EXPECT_EQ(fake->gp0_cycle[2] - start, 4u);
    EXPECT_EQ(psx_get_cycle_count() - start, 6u) << "4 + 2 cycles for the two nodes";
    DmaHoldStats hs;
    dma_debug_get_gpu_hold(&hs, nullptr);
    EXPECT_EQ(hs.holds, 1u);
}

// A held walk whose steps need no catch-up of their own (nothing else due) still sends every word
// at the walker's cycle, and another device's interrupt inside the walk is seen at its own cycle:
// the root counters step after the DMA in a cycle, the drive before it. Each run is compared with
// the same walk under the clock's sampler, which keeps every step a catch-up, and with the
// walker's timing rule (a node of n words n + 1 cycles, the first header one cycle after the
// start).
TEST_F(Dma, HeldWalkStepsAloneKeepEveryWordsCycleAndOtherEvents) {
    // kCounterMoved: the counter's target is written while the walk's third word arrives, so
    // its event moves into the walk after the run began.
    enum Device { kNone, kCounter, kDrive, kCounterMoved };
    struct Case {
        const char* name;
        Device device;
        uint32_t at;          // the interrupt's cycle after the walk's start
        uint32_t catch_ups;   // at most, where the walker steps alone (the drive's pending answer
                              // keeps an event due every cycle, so each step there is one)
    };
    const Case cases[] = {{"nothing else due", kNone, 0, 3},
                          {"a counter interrupt at the first node", kCounter, 3, 6},
                          {"a counter interrupt inside the last node", kCounter, 12, 6},
                          {"a counter interrupt after the walk", kCounter, 40, 3},
                          {"a drive interrupt at the first node", kDrive, 4, 16},
                          {"a drive interrupt inside the last node", kDrive, 11, 8},
                          {"a counter interrupt moved into the walk by a word", kCounterMoved, 7, 6}};
    const uint32_t words[] = {5, 0, 7};  // the chain's nodes at 0x1000, 0x1100, 0x1200
    struct Run {
        std::vector<uint32_t> gp0, istat;
        std::vector<uint64_t> at;  // cycles after the start
        uint64_t held, iterations, catch_ups, counter;
        uint32_t istat_after;
    };
    const auto prepare = [&] {
        timers_test::reset_machine();
        fake = &dma_fake::install();
        g_interrupts.i_mask = 0x8;
        dma_write(kDpcr, kAllEnabled);
    };
    // The drive answers a status command (every one of its interrupts enabled) this many cycles
    // after it.
    const auto drive_command = [] {
        mmio_write8(0x1F801800u, 1);
        mmio_write8(0x1F801802u, 0x1F);
        mmio_write8(0x1F801800u, 0);
        mmio_write8(0x1F801801u, 0x01);
    };
    prepare();
    drive_command();
    uint64_t drive_delay = 0;
    while (!(g_interrupts.i_stat & 4u) && drive_delay < 10000000u) {
        timers_test::run_cycles(1);
        ++drive_delay;
    }
    ASSERT_TRUE(g_interrupts.i_stat & 4u);
    const auto walk = [&](const Case& c, bool sampled) {
        prepare();
        for (uint32_t n = 0; n < 3; ++n) {
            const uint32_t a = 0x1000 + 0x100 * n;
            set_ram(a, words[n] << 24 | (n == 2 ? 0x00FFFFFFu : a + 0x100));
            for (uint32_t w = 0; w < words[n]; ++w) set_ram(a + 4 + 4 * w, 0xC0000000u | n << 8 | w);
        }
        if (sampled) psx_cycles_set_sample([](uint64_t, uint32_t, uint64_t) {}, 0x40000000u);
        static uint32_t s_moved_to;
        s_moved_to = c.at - 3;  // the third word arrives 3 cycles after the start
        if (c.device == kCounter) {
            mmio_write32(0x1F801108u, c.at);
            mmio_write32(0x1F801104u, 0x0058u);  // its interrupt at the target, repeated
        } else if (c.device == kCounterMoved) {
            fake->on_gp0 = [](size_t i) {
                if (i != 2) return;
                mmio_write32(0x1F801108u, s_moved_to);
                mmio_write32(0x1F801104u, 0x0058u);
            };
        } else if (c.device == kDrive) {
            drive_command();
            timers_test::run_cycles(drive_delay - c.at);
        }
        g_cycles_counts.g_plp_cycle_diag = 1;  // counts the catch-ups
        g_cycles_counts.g_plp_svc_calls = 0;
        const uint64_t start = psx_get_cycle_count();
        dma_write(madr(2), 0x1000);
        dma_write(chcr(2), 0x01000401);
        Run r;
        r.catch_ups = g_cycles_counts.g_plp_svc_calls;
        g_cycles_counts.g_plp_cycle_diag = 0;
        EXPECT_FALSE(dma_gpu_linked_list_active());
        r.gp0 = fake->gp0;
        r.istat = fake->gp0_istat;
        for (uint64_t t : fake->gp0_cycle) r.at.push_back(t - start);
        DmaHoldStats hs;
        dma_debug_get_gpu_hold(&hs, nullptr);
        r.held = hs.cycles;
        r.iterations = hs.iterations;
        psx_devices_mmio_sync();  // the lagging devices brought up
        r.counter = mmio_read32(0x1F801100u);
        r.istat_after = g_interrupts.i_stat;
        psx_cycles_set_sample(nullptr, 0);
        return r;
    };
    std::vector<uint64_t> rule;
    uint64_t t = 0;
    for (uint32_t n : words) {
        ++t;  // the header (a node with words begins in the same cycle)
        for (uint32_t w = 0; w < n; ++w) rule.push_back(++t);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run alone = walk(c, false), stepped = walk(c, true);
        EXPECT_EQ(alone.at, rule);
        EXPECT_EQ(alone.at, stepped.at);
        EXPECT_EQ(alone.gp0, stepped.gp0);
        EXPECT_EQ(alone.istat, stepped.istat) << "the interrupts as each word arrived";
        EXPECT_EQ(alone.held, stepped.held);
        EXPECT_EQ(alone.iterations, stepped.iterations);
        EXPECT_EQ(alone.counter, stepped.counter);
        EXPECT_EQ(alone.istat_after, stepped.istat_after);
        EXPECT_EQ(alone.held, t);
        // Every step its own catch-up under the sampler; alone, the few around the other event.
        // The clock queue's check (on in builds with the expensive checks, or by its switch)
        // keeps the walker from stepping alone: then every step is a catch-up too.
        EXPECT_GE(stepped.catch_ups, t);
        if (!(g_memory_poll_modes.bits & PSX_POLL_MODE_CLOCK_BLOCKED)) {
            EXPECT_LE(alone.catch_ups, c.catch_ups);
        }
        // An interrupt inside the walk is seen by the words after it only.
        if (c.device != kNone && c.at < t) {
            const uint32_t bit = c.device == kDrive ? 0x4u : 0x10u;
            EXPECT_FALSE(alone.istat.front() & bit);
            EXPECT_TRUE(alone.istat.back() & bit);
        }
    }
}

// A GP0 word the CPU writes, and the wait-loop run's sync, bring up only the DMA and the devices
// it reaches while nothing else is due: the root counters lag past them as past a read. Each word
// must still arrive at its cycle with the interrupts as they stand then, and a counter interrupt
// among them must land on its own cycle. Each run is compared with the same run under the clock's
// sampler, which makes every one of those syncs a whole catch-up.
TEST_F(Dma, CpuGp0WordsAndWaitLoopSyncsLetTheCountersLagExactly) {
    // The counter's interrupt, cycles after the start (0: none): before, on and beside the words
    // and syncs, and after them all.
    const uint32_t targets[] = {0, 4, 10, 29, 30, 31, 37, 52, 64, 65, 106, 400};
    struct Op {
        uint32_t charge;  // cycles charged first
        bool word;        // a GP0 word, else the wait-loop run's sync
    };
    const Op ops[] = {{10, true}, {20, true}, {7, false}, {15, true}, {13, false}, {40, true}, {9, true}, {2, false}};
    struct Run {
        std::vector<uint32_t> gp0, istat;
        std::vector<uint64_t> at;  // cycles after the start, of each word and each sync
        uint64_t catch_ups, counter, count;
        uint32_t istat_after;
    };
    PsxIoDeviceTable table = *io_dispatch_devices();
    table.gpu_write_gp0 = [](uint32_t w) { g_dma_ops.gpu_write_gp0(w); };
    // Beside them: nothing, a drive transfer with its end's interrupt enabled, or an upload
    // waiting for room in the GPU's queue, which the first word gives it (the next word then
    // waits for the upload, which owns the bus).
    enum Beside { kNothing, kDriveTransfer, kUploadWaiting };
    const auto run = [&](uint32_t target, Beside beside, bool sampled) {
        timers_test::reset_machine();
        fake = &dma_fake::install();
        io_dispatch_set_devices(&table);
        dma_write(kDpcr, kAllEnabled);
        if (sampled) psx_cycles_set_sample([](uint64_t, uint32_t, uint64_t) {}, 0x40000000u);
        const uint64_t start = psx_get_cycle_count();
        if (beside == kDriveTransfer) {
            for (uint32_t i = 0; i < 24; ++i) fake->cd_words.push_back(0xCD00u + i);
            dma_write(kDicr, 0x00880000u);
            dma_write(madr(3), 0x4000);
            dma_write(bcr(3), 24);
            dma_write(chcr(3), 0x11000000);
        } else if (beside == kUploadWaiting) {
            for (uint32_t i = 0; i < 6; ++i) set_ram(0x2000 + 4 * i, 0xC0DE0000u + i);
            fake->gpu_space = false;
            dma_write(madr(2), 0x2000);
            dma_write(bcr(2), 6);
            dma_write(chcr(2), 0x01000201);
            static dma_fake::State* s_fake;
            s_fake = fake;
            fake->on_gp0 = [](size_t i) {
                if (i != 0) return;
                s_fake->gpu_space = true;
                psx_clock_note_changed(PSX_CLOCK_SOURCE_DMA);
            };
        }
        if (target) {
            mmio_write32(0x1F801108u, target);
            mmio_write32(0x1F801104u, 0x0058u);  // its interrupt at the target, repeated
        }
        g_cycles_counts.g_plp_cycle_diag = 1;  // counts the catch-ups
        g_cycles_counts.g_plp_svc_calls = 0;
        Run r;
        uint32_t word = 0xE1000000u;
        for (const Op& op : ops) {
            psx_advance_cycles(op.charge);
            if (op.word) {
                mmio_write32(0x1F801810u, word++);
                continue;
            }
            psx_devices_mmio_sync_due();
            r.at.push_back(psx_get_cycle_count() - start);
            r.istat.push_back(g_interrupts.i_stat);
        }
        r.catch_ups = g_cycles_counts.g_plp_svc_calls;
        g_cycles_counts.g_plp_cycle_diag = 0;
        r.gp0 = fake->gp0;
        r.istat.insert(r.istat.end(), fake->gp0_istat.begin(), fake->gp0_istat.end());
        for (uint64_t t : fake->gp0_cycle) r.at.push_back(t - start);
        psx_devices_mmio_sync();  // the lagging devices brought up
        r.counter = mmio_read32(0x1F801100u);
        r.count = psx_get_cycle_count() - start;
        r.istat_after = g_interrupts.i_stat;
        psx_cycles_set_sample(nullptr, 0);
        io_dispatch_set_devices(nullptr);
        return r;
    };
    for (Beside beside : {kNothing, kDriveTransfer, kUploadWaiting})
    for (uint32_t target : targets) {
        SCOPED_TRACE(testing::Message() << "counter interrupt at " << target << ", beside " << beside);
        const Run lagging = run(target, beside, false), whole = run(target, beside, true);
        if (beside == kDriveTransfer) {
            EXPECT_TRUE(lagging.istat_after & 0x8u) << "the drive transfer ended";
        }
        ASSERT_EQ(lagging.gp0.size(), beside == kUploadWaiting ? 11u : 5u);
        if (beside == kUploadWaiting) {
            EXPECT_EQ(lagging.gp0[7], 0xE1000001u) << "the second word waited for the upload";
        }
        EXPECT_EQ(lagging.gp0, whole.gp0);
        EXPECT_EQ(lagging.at, whole.at);
        EXPECT_EQ(lagging.istat, whole.istat) << "the interrupts at each sync and as each word arrived";
        EXPECT_EQ(lagging.counter, whole.counter);
        EXPECT_EQ(lagging.count, whole.count);
        EXPECT_EQ(lagging.istat_after, whole.istat_after);
        if (target && target < 116) {
            EXPECT_TRUE(lagging.istat_after & 0x10u) << "the counter's interrupt came";
        }
        // Under the sampler each word and sync is a catch-up; lagging, only the first charge's
        // (the reset leaves the deadline at the count) and those the counter's interrupts bring.
        // The clock queue's check keeps them whole too.
        EXPECT_GE(whole.catch_ups, 8u);
        if (!(g_memory_poll_modes.bits & PSX_POLL_MODE_CLOCK_BLOCKED)) {
            EXPECT_LT(lagging.catch_ups, whole.catch_ups);
            if (beside == kNothing && (target == 0 || target > 116)) {
                EXPECT_LE(lagging.catch_ups, 1u);
            }
        }
    }
}

TEST_F(Dma, CyclicLinkedListInARenderPassEndsFaulted) {
    set_ram(0x800, 0x00000804u);
    set_ram(0x804, 0x00000800u);
    g_cycles_scratch.g_psx_render_pass_active = 1;
    memory_store_modes_refresh();
    dma_write(madr(2), 0x800);
    dma_write(chcr(2), 0x01000401);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_read(chcr(2)) & 0x01000000u, 0u);
    EXPECT_NE(dma_read(madr(2)), 0x00FFFFFFu) << "a faulted walk leaves MADR at its node";
    DmaGpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.last_nodes, 0x40000u);
}

TEST_F(Dma, StopOfAWalkCancelsIt) {
    set_ram(0x900, 0x00000904u);
    set_ram(0x904, 0x00000900u);
    psx_cycles_set_time_frozen(1);
    dma_write(madr(2), 0x900);
    dma_write(chcr(2), 0x01000401);
    psx_cycles_set_time_frozen(0);
    dma_advance(10);
    EXPECT_TRUE(dma_gpu_linked_list_active());
    dma_write(chcr(2), 0x00000401);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    DmaGpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.walks_cancelled, 1u);
}

TEST_F(Dma, StopWhileSendingANodeLetsTheNodeFinishFirst) {
    set_ram(0xA00, 0x05000B00u);
    for (uint32_t i = 1; i <= 5; ++i) set_ram(0xA00 + 4 * i, 0x50 + i);
    set_ram(0xB00, 0x00FFFFFFu);
    psx_cycles_set_time_frozen(1);
    dma_write(madr(2), 0xA00);
    dma_write(chcr(2), 0x01000401);
    psx_cycles_set_time_frozen(0);
    timers_test::run_cycles(3); // header and two words
    ASSERT_EQ(fake->gp0.size(), 2u);
    dma_write(chcr(2), 0x00000401);
    EXPECT_EQ(fake->gp0.size(), 5u) << "no half packet reaches the GPU";
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_read(madr(2)), 0xB00u) << "MADR names the next node";
}

TEST_F(Dma, SnapshotRoundTripAndRefusals) {
    EXPECT_EQ(dma_snapshot_bytes(), 271);
    dma_write(madr(4), 0x1234);
    dma_write(kDicr, 0x00840000u);
    std::vector<uint8_t> blob(271, 0xEE);
    EXPECT_EQ(dma_snapshot_write(blob.data(), 270), 0) << "a short buffer is refused";
    EXPECT_EQ(blob[0], 0xEE) << "and nothing written";
    EXPECT_EQ(dma_snapshot_write(blob.data(), blob.size()), 1);
    EXPECT_EQ(dma_snapshot_validate(blob.data(), 327), 0);
    dma_init();
    EXPECT_EQ(dma_snapshot_read(blob.data(), blob.size()), 1);
    EXPECT_EQ(dma_read(madr(4)), 0x1234u);
    EXPECT_EQ(dma_read(kDicr), 0x00840000u);

    // An impossible walker state is refused before anything is replaced.
    std::vector<uint8_t> bad = blob;
    bad[164] = 1;
    bad[165] = 7;
    dma_write(madr(4), 0x5678);
    EXPECT_EQ(dma_snapshot_validate(bad.data(), bad.size()), 0);
    EXPECT_EQ(dma_snapshot_read(bad.data(), bad.size()), 0);
    EXPECT_EQ(dma_read(madr(4)), 0x5678u);
}

// Records a running controller never holds, whatever the guest programs: refused whole, while a
// sound record of the same kind loads.
TEST_F(Dma, SnapshotRefusesRecordsNoRunningControllerHolds) {
    std::vector<uint8_t> blob(271);
    ASSERT_EQ(dma_snapshot_write(blob.data(), blob.size()), 1);
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
    // Offsets in the blob: DICR 88; MDEC input 92, CD-ROM 128 (active, started, total, left,
    // credit, destination), the GPU upload 146 (the same, cycles paid on a slow word last); the walk 164 (active, state, emit, faulted, then words from 168).
    auto cdrom = [&](uint32_t dest) {
        auto b = blob;
        b[128] = 1;
        put32(b, 130, 4), put32(b, 134, 4), put32(b, 142, dest);
        return b;
    };
    auto walk = [&](uint8_t active, uint8_t state, uint32_t words, uint32_t limit) {
        auto b = blob;
        b[164] = active, b[165] = state;
        put32(b, 168, 0x100), put32(b, 172, 0x100), put32(b, 180, words), put32(b, 188, state == 2 ? 0 : 1);
        put32(b, 196, limit);
        return b;
    };
    auto gpu_upload = [&](uint32_t paid) {
        auto b = blob;
        b[146] = 1, b[147] = 1;
        put32(b, 148, 32), put32(b, 152, 17), put32(b, 160, paid);
        return b;
    };
    auto mdec = blob;
    mdec[92] = 1;
    put32(mdec, 94, 2), put32(mdec, 98, 5);
    auto dicr = blob;
    put32(dicr, 88, 0x00000100u);
    struct Case {
        const char* what;
        std::vector<uint8_t> b;
        int loads;
    } const cases[] = {
        {"a CD-ROM transfer into RAM", cdrom(0x1000), 1},
        {"a CD-ROM transfer with its destination past RAM", cdrom(0x00FFFFF0u), 0},
        {"an MDEC transfer with more words left than it started with", mdec, 0},
        {"a GPU upload one cycle into its 16th word", gpu_upload(1), 1},
        {"a GPU upload two cycles into a word of two", gpu_upload(2), 0},
        {"DICR with bit 8 stored", dicr, 0},
        {"a walk reading a header", walk(1, 1, 0, 0x40000), 1},
        {"a walk active without a step to take", walk(1, 0, 0, 0x40000), 0},
        {"a walk idle in the middle of a node", walk(0, 3, 0, 0), 0},
        {"a node of 300 words", walk(1, 3, 300, 0x40000), 0},
        {"a walk without the node limit that ends a run to the end", walk(1, 1, 0, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dma_snapshot_validate(c.b.data(), c.b.size()), c.loads) << c.what;
        EXPECT_EQ(dma_snapshot_read(c.b.data(), c.b.size()), c.loads) << c.what;
        dma_init();
    }
}

// A breach of the transfer machine's rules, planted in its record, ends the run at the next step
// with what broke.
TEST_F(Dma, BrokenTransferRecordsHaltTheRun) {
    psx_test::InvariantHalt halt;
    struct Case {
        std::function<void()> breach;
        const char* message;
        const char* condition;
    } const cases[] = {
        {[] {
             g_dma.channels[2].chcr = 0x01000201u;
             g_dma.gpu_block = {1, 1, 2, 5, 0, 0};
             dma_advance(1);
         },
         "GPU block transfer has 4 of 2 words left", "dma_transfer_sound(&g_dma.gpu_block)"},
        {[] {
             g_dma.channels[2].chcr = 0x01000401u;
             g_dma.gpu_linked_list = {1, 3, 0, 0, 0x100, 0x100, 0x00FFFFFFu, 300, 299, 1, 1, 0x40000u, 300, -1};
             dma_advance(1);
         },
         "linked-list walk with active 0, state 0, words 300 of 300", "dma_walk_sound(&ll)"},
        {[] {
             g_dma.dicr = 0x100;
             dma_write(kDicr, 0);
         },
         "DICR stored as 0x00000100", "(g_dma.dicr & DMA_DICR_NEVER_STORED) == 0"},
        {[this] {
             fake->cd_words = {1, 2, 3, 4};
             g_dma.channels[3].chcr = 0x01000000u;
             g_dma.cdrom_async = {1, 0, 4, 4, 0, 0x00FFFFF0u};
             dma_advance(1);
         },
         "CD-ROM transfer to 0xFFFFF0 has 4 of 4 words left", "dma_transfer_sound(&g_dma.cdrom_async) &&"},
    };
    for (const Case& c : cases) PSX_EXPECT_INVARIANT_HALT(halt, c.breach(), c.message, c.condition);
}

TEST_F(Dma, TraceRingRecordsStartsCompletionsAndDicrWrites) {
    dma_debug_clear_trace();
    dma_write(kDicr, 0x00C00000u);
    dma_write(bcr(6), 1);
    dma_write(chcr(6), 0x11000002);
    const DmaTraceEntry* t;
    ASSERT_EQ(dma_debug_get_trace(&t), 3u);
    EXPECT_EQ(t[0].kind, (uint32_t)'W');
    EXPECT_EQ(t[1].kind, (uint32_t)'S');
    EXPECT_EQ(t[2].kind, (uint32_t)'C');
    EXPECT_EQ(t[2].dicr_after, 0xC0C00000u);
}

// The guest programmed a transfer no console could make: the run ends as a guest crash, and the
// crash file replaces a link planted at its name instead of writing through it.
TEST(DmaDeath, OversizedBlockTransferIsAGuestCrash) {
    psx_test::TempDir dir;
    std::string crash = (dir / "psx_crash.txt").string();
    psx_test::write_file(dir / "victim.txt", "precious");
    std::filesystem::create_symlink(dir / "victim.txt", crash);
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) _exit(9);
            timers_test::reset_machine();
            dma_write(kDpcr, kAllEnabled);
            dma_write(bcr(4), (0x8001u << 16) | 16u);            // 16 x 0x8001 = 0x80010 words
            dma_write(chcr(4), 0x01000201u);
        },
        ::testing::ExitedWithCode(PSX_EXIT_GUEST_CRASH), "DMA ch4 insane transfer length 0x80010 words");
    EXPECT_EQ(psx_test::read_file(dir / "victim.txt"), "precious");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(crash)));
    std::ifstream in(crash);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("DMA ch4 insane transfer length 0x80010 words", 0), 0u);
}

} // namespace

TEST(DmaReferenceModels, SwitchValuesAndTheirStop) {
    struct Case {
        const char *gpu, *cd, *otc, *route;
        DmaReferenceModels m;
        const char* error;  // null: accepted
    };
    const char* kGpu = "invalid source GPU model or missing route";
    const char* kCd = "invalid source CD model or missing route";
    const char* kOtc = "invalid source OTC model or missing route";
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0, 0, 0}, nullptr},
        {"", "", "", nullptr, {0, 0, 0, 0, 0, 0}, nullptr},  // empty is off
        {"quartzline-2.2.2-vram-upload", nullptr, nullptr, "r", {1, 0, 0, 0, 1, 1}, nullptr},
        {"quartzline-2.2.2-bounded-linked-list", nullptr, nullptr, "r", {1, 1, 0, 0, 1, 2}, nullptr},
        {"quartzline-2.2.2-bounded-quad", "quartzline-2.2.2", "quartzline-2.2.2-otc", "", {1, 1, 1, 1, 1, 3}, nullptr},
        {"quartzline-2.2.2-vram-upload", nullptr, nullptr, nullptr, {1, 0, 0, 0, 1, 1}, kGpu},  // no route
        {"quartzline-9", nullptr, nullptr, "r", {1, 0, 0, 0, 1, 0}, kGpu},
        {nullptr, "quartzline-2.2.2-otc", nullptr, "r", {0, 0, 1, 0, 0, 0}, kCd},
        {nullptr, nullptr, "quartzline-2.2.2", "r", {0, 0, 0, 1, 0, 0}, kOtc},
        {"bad", "bad", "bad", "r", {1, 0, 1, 1, 1, 0}, kGpu},  // GPU is checked first
        {nullptr, "bad", "bad", "r", {0, 0, 1, 1, 0, 0}, kCd},
    };
    for (const Case& c : cases) {
        DmaReferenceModels m = {9, 9, 9, 9, 9, 9};
        const char* error = dma_reference_models_check(c.gpu, c.cd, c.otc, c.route, &m);
        SCOPED_TRACE(std::string(c.gpu ? c.gpu : "-") + " " + (c.cd ? c.cd : "-") + " " + (c.otc ? c.otc : "-"));
        if (c.error) EXPECT_STREQ(error, c.error);
        else EXPECT_EQ(error, nullptr);
        EXPECT_EQ(m.gpu_upload, c.m.gpu_upload);
        EXPECT_EQ(m.gpu_ll, c.m.gpu_ll);
        EXPECT_EQ(m.cd, c.m.cd);
        EXPECT_EQ(m.otc, c.m.otc);
        EXPECT_EQ(m.spu, c.m.spu);
        EXPECT_EQ(m.gpu_value, c.m.gpu_value);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("PSX_INPUT_ROUTE_FILE");
            setenv("PSX_CD_DMA_MODEL", "quartzline-2.2.2", 1);
            dma_init();
        },
        ::testing::ExitedWithCode(2), "^\\[dma-model\\] invalid source CD model or missing route\n$");
}
