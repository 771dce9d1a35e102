// Load cost model: RAM, scratchpad and device-register costs, the extra cost after a non-load,
// the split around device reads, the switches and the reference model's device waits.
#include "core/load_accel.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "platform/env_switch.h"
#include "tests/support/clock_fake_devices.h"
#include "tests/support/load_observers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>

namespace {

class LoadTiming : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_LOAD_DELAY");
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_POLL_PROOF");
        reset_switches();
        clock_fake::install();
        // The costs below are the boot memory-control words' (another suite may leave its own).
        io_dispatch_reset_for_boot();
        psx_guest_cycle_scale_reset();
        cpu_state_reset(&cpu);
        cpu.load_issue_reg = PSX_LOAD_REG_NONE;
        cpu.load_last_reg = PSX_LOAD_REG_NONE;
        psx_advance_cycles(1);
    }
    void TearDown() override {
        unsetenv("PSX_LOAD_DELAY");
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_POLL_PROOF");
        reset_switches();
        clock_fake::uninstall();
    }
    static void reset_switches() {
        psx_env_reset_cache();
        psx_load_accel_reset_switches();
    }
    uint64_t cost(void (*load)(CPUState*)) {
        uint64_t t = psx_get_cycle_count();
        load(&cpu);
        return psx_get_cycle_count() - t;
    }
    CPUState cpu{};
};

TEST_F(LoadTiming, RamWordAfterANonLoadAndAfterALoad) {
    // Main RAM: 4 bus cycles, so loads back to back take the console's 5 each.
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_load_word_slow(c, 0x80010000, 8, 1u << 29); }), 1u + 6u);
    EXPECT_EQ(cpu.load_issue_cycles, 4u);
    EXPECT_EQ(cpu.load_issue_reg, 8u);
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_load_word_slow(c, 0x80010004, 9, 1u << 29); }), 1u + 4u);
    // A load right after a load waits for it: the first one's overlap is dropped.
    EXPECT_EQ(cpu.load_ready[8], 0u);
    EXPECT_EQ(cpu.load_last_reg, 8u);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(cpu.load_ready[9], 4u);
}

TEST_F(LoadTiming, BaseCostsByRegion) {
    struct Case {
        uint32_t addr, width, before_and_after;
    };
    // After a non-load: step 1 + base + 2. The areas with a delay/size word as the console's
    // start-up leaves it.
    const Case cases[] = {
        {0xBFC00000, 4, 1 + 24 + 2}, // ROM word: four bytes over its 8-bit bus
        {0xBFC00000, 1, 1 + 6 + 2},  // ROM byte
        {0x1F801C00, 4, 1 + 38 + 2}, // SPU word: two transfers over its 16-bit bus
        {0x1F801C00, 2, 1 + 17 + 2}, // SPU half
        {0x1F801800, 1, 1 + 7 + 2},  // CD-ROM byte
        {0x1F801814, 4, 1 + 2 + 2},  // GPU status
        {0x1F801110, 4, 1 + 2 + 2},  // root counter 1
        {0x1F802000, 1, 1 + 10 + 2}, // expansion 2
        {0xFFFE0130, 4, 1 + 1 + 2},  // cache control
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::hex);
        SCOPED_TRACE(c.addr);
        cpu_state_reset(&cpu);
        cpu.load_issue_reg = PSX_LOAD_REG_NONE;
        cpu.load_last_reg = PSX_LOAD_REG_NONE;
        uint64_t t = psx_get_cycle_count();
        uint32_t after = psx_cyc_load_timing(&cpu, c.addr, c.width, 8, 0, 1);
        psx_cyc_charge(after);
        EXPECT_EQ(psx_get_cycle_count() - t, c.before_and_after);
    }
}

// A game that rewrites a delay/size word sees its reads take the new time, and a state that
// brings the words back brings their times back.
TEST_F(LoadTiming, DelaySizeWordsTimeTheirAreas) {
    // Each read after a non-load: step 1 + bus cycles + 2.
    auto after_non_load = [this](void (*load)(CPUState*)) {
        cpu.load_issue_reg = PSX_LOAD_REG_NONE;
        cpu.load_last_reg = PSX_LOAD_REG_NONE;
        return cost(load);
    };
    auto spu_half = [](CPUState* c) { psx_cyc_charge(psx_cyc_load_timing(c, 0x1F801C00, 2, 8, 0, 1)); };
    auto exp1_word = [](CPUState* c) { psx_cyc_load_word_slow(c, 0x1F000000, 8, 0); };
    uint8_t boot[72];
    memory_control_snapshot_write(boot);
    EXPECT_EQ(after_non_load(spu_half), 1u + 17u + 2u);
    EXPECT_EQ(after_non_load(exp1_word), 1u + 24u + 2u);
    psx_write_half(0x1F801014u, 0x3101u);      // read delay 14 -> 0
    psx_write_word(0x1F801008u, 0x0013343Fu);  // expansion 1 on a 16-bit bus: a word in two transfers
    EXPECT_EQ(after_non_load(spu_half), 1u + 3u + 2u);
    EXPECT_EQ(after_non_load(exp1_word), 1u + 12u + 2u);
    ASSERT_EQ(memory_control_snapshot_read(boot, sizeof boot), 1);
    EXPECT_EQ(after_non_load(spu_half), 1u + 17u + 2u);
    EXPECT_EQ(after_non_load(exp1_word), 1u + 24u + 2u);
}

TEST_F(LoadTiming, DeviceReadIsSplitAroundTheAccess) {
    uint64_t t = psx_get_cycle_count();
    EXPECT_EQ(psx_cyc_load_timing(&cpu, 0x1F801070, 4, 8, 0, 1), 2u);
    EXPECT_EQ(psx_get_cycle_count() - t, 1u + 2u); // I_STAT after a non-load: 1 + 2 before, 2 after
    EXPECT_EQ(cpu.load_issue_cycles, 2u);
    cpu.load_issue_reg = PSX_LOAD_REG_NONE;
    cpu.load_last_reg = PSX_LOAD_REG_NONE;
    EXPECT_EQ(psx_cyc_load_timing(&cpu, 0x1F801070, 4, 8, 0, 0), 0u); // timing only: nothing held back
}

TEST_F(LoadTiming, ScratchpadCostsOnlyTheStep) {
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_load_byte(c, 0x1F800010, 8, 0); }), 1u);
    EXPECT_EQ(cpu.load_issue_cycles, 0u);
}

TEST_F(LoadTiming, LoadDelayOffLeavesLoadsUntimedExceptLwc2) {
    setenv("PSX_LOAD_DELAY", "0", 1);
    reset_switches();
    EXPECT_EQ(psx_load_delay_enabled(), 0);
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_load_word_slow(c, 0x80010000, 8, 0); }), 0u);
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_load_half_slow(c, 0x80010000, 8, 0); }), 0u);
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_load_byte(c, 0x80010000, 8, 0); }), 0u);
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_load_word_timing_only(c, 0x80010000, 8, 0); }), 0u);
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_lwc2_read(c, 0x80010000); }), 3u + 2u);
}

TEST_F(LoadTiming, Lwc2CostsAndHoldsBackOneCycleForDevices) {
    cpu.load_wait_reg = 3;
    cpu.load_ready[3] = 2;
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_lwc2_read(c, 0x1F801C00); }), 37u - 1u + 2u + 1u);
    EXPECT_EQ(cpu.load_ready[3], 0u);
    EXPECT_EQ(cpu.load_issue_reg, PSX_LOAD_REG_NONE);
}

TEST_F(LoadTiming, PollProofAddsToRamLoadsOnly) {
    setenv("PSX_POLL_PROOF", "10", 1);
    reset_switches();
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_load_word_slow(c, 0x80010000, 8, 0); }), 1u + 6u + 10u);
    cpu.load_issue_reg = PSX_LOAD_REG_NONE;
    cpu.load_last_reg = PSX_LOAD_REG_NONE;
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_load_word_slow(c, 0xBFC00000, 8, 0); }), 1u + 24u + 2u);
}

TEST_F(LoadTiming, MmioWaitLetterKeepsNormalWaitsButTurnsReferenceWaitsOff) {
    setenv("PSX_MMIO_WAIT", "x", 1);
    reset_switches();
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_charge(psx_cyc_load_timing(c, 0x1F801C00, 4, 8, 0, 1)); }),
              1u + 38u + 2u);
    cpu.load_issue_reg = PSX_LOAD_REG_NONE;
    cpu.load_last_reg = PSX_LOAD_REG_NONE;
    // Reference model with its waits off: every non-RAM address costs 4 (+1 step, held back 2).
    EXPECT_EQ(cost([](CPUState* c) { psx_advance_cycles(t172_memory_before(c, 0x1F801C00, 4, 8, 0, 0, 1)); }),
              1u + 4u);
    setenv("PSX_MMIO_WAIT", "0", 1);
    reset_switches();
    cpu.load_issue_reg = PSX_LOAD_REG_NONE;
    cpu.load_last_reg = PSX_LOAD_REG_NONE;
    EXPECT_EQ(cost([](CPUState* c) { psx_cyc_charge(psx_cyc_load_timing(c, 0x1F801C00, 4, 8, 0, 1)); }),
              1u + 2u + 2u);
}

TEST_F(LoadTiming, ReferenceModelServicesDevicesAtSampledReads) {
    clock_fake::install({20});
    psx_advance_cycles(1);
    cpu.load_issue_reg = PSX_LOAD_REG_NONE;
    cpu.load_last_reg = PSX_LOAD_REG_NONE;
    psx_advance_cycles(10);
    // I_STAT read: v = 5, total 5, before 5, held back 3; devices are exact at the read.
    uint32_t h = t172_memory_before(&cpu, 0x1F801070, 4, 8, 0, 0, 1);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(psx_cycles_synced_cycle(), g_cycles.psx_cycle_count);
    EXPECT_EQ(psx_get_cycle_count(), 11u + 1u + 2u);
}

// Byte and LWC2 loads read main RAM themselves unless something must see the read: then the
// accessor runs (its replay answer, memoisation note or read watch shows it did).
TEST_F(LoadTiming, ByteAndLwc2ReadRamDirectlyUnlessTheReadIsObserved) {
    load_observers::install();
    const uint32_t word = 0x8BADF00Du;
    std::memcpy(memory_get_ram_ptr() + 0x12340, &word, 4);
    struct Case {
        const char* what;
        void (*set)(int);  // the switch's setter, turned on with 2 (replay) or 1
        uint32_t addr;
        uint32_t byte, lwc2;  // the values read
        load_observers::Counts after;  // hook calls of the byte load and the LWC2 load together
    };
    const uint32_t mirror = 0x00012340u + memory_get_ram_bytes();
    const Case cases[] = {
        {"nothing watching", nullptr, 0x80012341u, 0xF0u, word, {0, 0, 0}},
        {"kseg1 and a RAM mirror", nullptr, 0xA0000000u | mirror, 0x0Du, word, {0, 0, 0}},
        {"replay answers", memory_set_ls_mode, 0x80012340u, load_observers::kReplayAnswer,
         load_observers::kReplayAnswer, {2, 0, 0}},
        {"memoisation records", memory_set_ds_recording, 0x80012340u, 0x0Du, word, {0, 2, 0}},
        {"RAM read watch", memory_set_ram_read_watch, 0x80012340u, 0x0Du, word, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        if (c.set) c.set(c.set == memory_set_ls_mode ? 2 : 1);
        load_observers::g_counts = {};
        EXPECT_EQ(psx_cyc_load_byte(&cpu, c.addr, 8, 0), c.byte) << c.what;
        EXPECT_EQ(psx_cyc_lwc2_read(&cpu, c.addr & ~3u), c.lwc2) << c.what;
        if (c.set) c.set(0);
        EXPECT_EQ(load_observers::g_counts, c.after) << c.what;
    }
    memory_set_hooks(nullptr);
    std::memset(memory_get_ram_ptr() + 0x12340, 0, 4);
}

} // namespace
