// The GPU's linked-list walk through the DMA controller: its CPU hold, held walks stepping alone
// beside other devices' events, the CPU's GP0 words beside lagging counters, a dormant device on
// the channel, the bound in render passes and stops of a walk.
#include "core/bus_timing.h"
#include "core/dma.h"
#include "core/dma_internal.h"
#include "core/io_dispatch.h"
#include "core/memory_hooks.h"
#include "core/psx_clock_due.h"
#include "core/psx_cycles.h"
#include "tests/core/dma_fixture.h"
#include "tests/support/timers_dma_fakes.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace dma_test;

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

}  // namespace
