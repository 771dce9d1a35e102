// Idle skip: a wait loop is skipped at its fourth identical measured iteration up to the next
// VBlank, a countdown register is adjusted, and loops that touch I/O, run long iterations, change
// two registers or run with the switch off are left alone.
#include "core/cpu_state.h"
#include "exec/idle_skip.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/psx_video_timing_internal.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

constexpr uint32_t kPc = 0x80012340u;

class IdleSkip : public ::testing::Test {
protected:
    void SetUp() override {
        timers_test::reset_machine();
        psx_idle_skip_set_switch(1);
        psx_idle_skip_set_store_counters_switch(0);
        psx_idle_skip_clear_counts();
    }
    void TearDown() override { timers_test::reset_machine(); }

    // Places the next VBlank `distance` cycles after `iterations` loop iterations of `q` cycles.
    void vblank_after(uint32_t iterations, uint32_t q, uint32_t distance) {
        timers_test::run_cycles(1);
        interrupts_set_cycles_since_vblank(PSX_NTSC_VBLANK_CYCLES - distance - iterations * q);
    }
    // One loop iteration: `body` changes the CPU as the loop would, then the check point notes.
    void iterate(uint32_t q, const std::function<void()>& body = [] {}) {
        body();
        timers_test::run_cycles(q);
        psx_idle_note_check(&cpu, kPc);
    }
    CPUState cpu{};
};

TEST_F(IdleSkip, WaitLoopSkipsToTheNextVBlankAtTheFourthIdenticalIteration) {
    psx_idle_note_check(&cpu, kPc);
    vblank_after(5, 100, 10000);
    for (int i = 0; i < 4; ++i) iterate(100);
    EXPECT_EQ(psx_idle_skip_counts().g_idle_skip_count, 0u) << "three identical measurements are not enough";
    uint64_t before = psx_get_cycle_count();
    iterate(100);
    EXPECT_EQ(psx_idle_skip_counts().g_idle_skip_count, 1u);
    EXPECT_EQ(psx_idle_skip_counts().g_idle_skip_cycles, 10000u);
    EXPECT_EQ(psx_get_cycle_count() - before, 100u + 10000u);
    psx_devices_service_to_now();
    EXPECT_EQ(g_video_timing_counts.g_vblank_raise_count, 1u);
}

TEST_F(IdleSkip, CountdownRegisterIsLoweredAsIfTheIterationsRan) {
    cpu.gpr[8] = 55;
    psx_idle_note_check(&cpu, kPc);
    vblank_after(5, 20, 5000);
    auto dec = [this] { --cpu.gpr[8]; };
    for (int i = 0; i < 5; ++i) iterate(20, dec);
    ASSERT_EQ(psx_idle_skip_counts().g_idle_skip_count, 1u);
    EXPECT_EQ(psx_idle_skip_counts().g_idle_skip_cycles, 49u * 20u) << "k = min(250, 50 - 1)";
    EXPECT_EQ(cpu.gpr[8], 1u);
}

TEST_F(IdleSkip, LoopsThatAreNeverSkipped) {
    struct Case {
        const char* name;
        uint32_t q;
        std::function<void(CPUState&)> body;
        int enabled;
    };
    const Case cases[] = {
        {"reads an I/O register", 100, [](CPUState&) { ++g_io_scratch.g_mmio_access_count; }, 1},
        {"iterations above 0x8000 cycles", 40000, [](CPUState&) {}, 1},
        {"index and pointer both change", 100,
         [](CPUState& c) {
             --c.gpr[4];
             c.gpr[5] += 4;
         },
         1},
        {"switch off", 100, [](CPUState&) {}, 0},
    };
    for (const Case& c : cases) {
        timers_test::reset_machine();
        psx_idle_skip_set_switch(c.enabled);
        psx_idle_skip_clear_counts();
        cpu = CPUState{};
        cpu.gpr[4] = 1000;
        psx_idle_note_check(&cpu, kPc);
        vblank_after(12, c.q, 500000);
        for (int i = 0; i < 12; ++i) iterate(c.q, [&] { c.body(cpu); });
        EXPECT_EQ(psx_idle_skip_counts().g_idle_skip_count, 0u) << c.name;
    }
}

TEST_F(IdleSkip, AuditedMemoryCounterIsWrittenBackThroughTheHostWriter) {
    static uint32_t written_addr, written_value;
    uint32_t track = 0, last_addr = 0xFFFFFFFFu, last_val = 0;
    const uint32_t sites[] = {kPc};
    psx_idle_skip_set_store_counters_switch(1);
    psx_idle_skip_set_host_writer([](uint32_t a, uint32_t v) {
        written_addr = a;
        written_value = v;
    });
    psx_idle_skip_set_store_tracker(&track, &last_addr, &last_val);
    psx_idle_skip_set_store_counter_sites(sites, 1);
    uint32_t counter = 1000;
    psx_idle_note_check(&cpu, kPc);
    EXPECT_EQ(track, 1u) << "store tracking switched on for the audited site";
    vblank_after(5, 100, 10000);
    auto store = [&] {
        --counter;
        ++g_memory_scratch.g_guest_store_count;
        last_addr = 0x80001000u;
        last_val = counter;
    };
    for (int i = 0; i < 5; ++i) iterate(100, store);
    ASSERT_EQ(psx_idle_skip_counts().g_idle_skip_count, 1u);
    EXPECT_EQ(psx_idle_skip_counts().g_idle_skip_cycles, 10000u);
    EXPECT_EQ(written_addr, 0x80001000u);
    EXPECT_EQ(written_value, 995u - 100u);
}

TEST_F(IdleSkip, HorizonCountsOnlyEnabledEvents) {
    vblank_after(0, 0, 777);
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 777u);
    interrupts_set_cycles_since_vblank(PSX_NTSC_VBLANK_CYCLES);
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 1u) << "0 counts as 1";
}

// Poll loops: each run's check of the loop is kept for the next run with the same inputs. A kept
// result must give way to a loop whose code or registers changed.
class PollSkip : public IdleSkip {
protected:
    void SetUp() override {
        IdleSkip::SetUp();
        psx_idle_skip_set_switch(0);
        psx_poll_skip_set_switch(1);
    }
    void place(const uint32_t (&code)[5]) { memcpy(memory_get_ram_ptr() + (kPc & 0x1FFFFFu), code, sizeof code); }
    // Measured iterations (one I_STAT read each, a1 counting) until a run skips; the skips it took.
    uint64_t poll_until_skip() {
        const uint64_t before = psx_idle_skip_counts().g_idle_skip_count;
        for (int i = 0; i < 16 && psx_idle_skip_counts().g_idle_skip_count == before; ++i)
            iterate(20, [&] {
                cpu.gpr[4] = interrupts_stat() & 1u;
                ++cpu.gpr[5];
                ++g_io_scratch.g_mmio_access_count;
            });
        return psx_idle_skip_counts().g_idle_skip_count - before;
    }
};

TEST_F(PollSkip, AKeptLoopCheckGivesWayToNewCodeOrRegisters) {
    // lw a0, 0x1070(v1); addiu a1, a1, 1; andi a0, a0, 1; bne a1, a2 (or a3): back; nop. Both
    // take the same path with the same step, so only their code tells them apart.
    const uint32_t count_to_a2[5] = {0x8C641070u, 0x24A50001u, 0x30840001u, 0x14A6FFFCu, 0};
    const uint32_t count_to_a3[5] = {0x8C641070u, 0x24A50001u, 0x30840001u, 0x14A7FFFCu, 0};
    struct Case {
        const char* name;
        const uint32_t (*second)[5];
        uint32_t second_a2;
    };
    const Case cases[] = {
        {"the loop's code was stored over", &count_to_a3, 200},
        {"a register the loop compares changed", &count_to_a2, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timers_test::reset_machine();
        SetUp();
        interrupts_set_cycles_since_vblank(0);
        cpu = CPUState{};
        cpu.gpr[3] = 0x1F800000u;
        cpu.gpr[6] = 200;
        cpu.gpr[7] = 40;
        place(count_to_a2);
        psx_idle_note_check(&cpu, kPc);
        ASSERT_GT(poll_until_skip(), 0u) << "the first loop was skipped";
        // The guest comes back to the loop head and counts again, now to 40.
        place(*c.second);
        cpu.gpr[5] = 0;
        cpu.gpr[6] = c.second_a2;
        ASSERT_GT(poll_until_skip(), 0u) << "the second loop was skipped";
        EXPECT_LE(cpu.gpr[5], 40u) << "a skip ran past the loop's end";
    }
}

} // namespace
