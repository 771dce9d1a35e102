// DMA transfer kinds and their timing: the sound unit's hold, a device waiting on a channel, the
// GPU's block and upload pacing, transfers owning the bus and the CPU's gaps between blocks, the
// MDEC's output credit, the CD-ROM's words, bus time and log.
#include "core/bus_timing.h"
#include "core/dma.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "tests/core/dma_fixture.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

using namespace dma_test;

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

}  // namespace
