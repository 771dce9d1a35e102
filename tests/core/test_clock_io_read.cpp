// A timed word or half read of a device register ends exactly as its definition does: the load's
// cost before the read charged, the register read through the I/O dispatch (which syncs the
// clock), then the held-back cycles charged. The timed read may fold its charges into the count
// before the read's sync, with the cycles the interpreter still owes from before the load; every
// clock field, the load interlock and the device must agree.
#include "core/cpu_state.h"
#include "core/dma_internal.h"
#include "core/dma_source_machine.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/load_accel.h"
#include "core/memory_hooks.h"
#include "core/psx_clock_queue.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "platform/env_switch.h"
#include "gpu/gpu.h"
#include "machine/machine.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "spu/spu.h"
#include "tests/support/mem_fakes.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// What runs inside the read besides the register: a read trace that charges cycles, or the
// frame clock's serial-progress probe (asked by the read's sync) switching the clock to careful
// stepping. Either leaves the clock other than the timed read's short way left it before its
// last two cycles.
enum Inside { kNothingInside, kTraceCharges, kProbeSwitchesToCareful };
bool s_inside_armed = false;
void trace_charges(uint32_t, uint32_t, uint32_t) {
    if (s_inside_armed) psx_cyc_charge(3);
}
uint32_t seq_switching_to_careful() {
    if (s_inside_armed) psx_cycles_set_step_conservative(1);
    return sio_get_seq();
}
// The machine's probes, but the progress word unknown: every sync asks the probe.
const PsxVideoTimingProbes kProbesSwitching = {
    seq_switching_to_careful, sio_card_protocol_active, [] { return uint32_t(spu_ctrl_read()); },
    [] { gpu_vblank_tick(); },  nullptr,                 gpu_display_is_interlaced};

struct ReadCase {
    const char* name;
    uint32_t addr, width;
    uint32_t batch;         // charged before the read
    int32_t room_left;      // > 0: the batch is set so that this many cycles remain to the deadline
    uint8_t wait_reg, wait_left;
    uint8_t issue_reg, issue_cycles;
    uint32_t dest, mask;
    uint32_t owed;          // cycles run before the load and not yet charged
    // Root counter 0's target and mode, written last before the read (mode 0: neither): the
    // writes move its next event, which the read's sync must take again.
    uint32_t counter_target = 0, counter_mode = 0;
    Inside inside = kNothingInside;
    bool counter_settled = false;  // the counter written before the queue settles, not after
    // A register still counting from an earlier load (0: none), and the DMA's hold of the read.
    uint8_t counting_reg = 0, counting_left = 0;
    uint32_t dma_wait = 0;
};

struct After {
    uint32_t value;
    uint64_t count, deadline, synced, accesses;
    uint32_t batch, limit, istat;
    std::array<uint8_t, 33> ready;
    uint8_t wait_reg, last_reg, issue_reg;
    uint32_t issue_cycles;
    bool operator==(const After&) const = default;
};

void start(const ReadCase& c, CPUState& cpu) {
    machine_reset();
    // The reset forgets the cached load switches; a timed read reads them again, so the timed
    // read under test may take its short way.
    std::memset(&cpu, 0, sizeof cpu);
    psx_load_delay_enabled();
    psx_cyc_load_timing(&cpu, 0x1F801070u, 4, PSX_LOAD_REG_NONE, 0, 1);
    psx_advance_cycles(100);
    const auto write_counter = [&] {
        mmio_write32(0x1F801108u, c.counter_target);
        mmio_write32(0x1F801104u, c.counter_mode);
    };
    if (c.counter_mode && c.counter_settled) write_counter();
    // Two reads settle the queue's deadlines, so the next read's sync is the plain one.
    mmio_read32(0x1F801070u);
    mmio_read32(0x1F801070u);
    g_interrupts.i_stat = 0x5u;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.load_issue_reg = c.issue_reg;
    cpu.load_issue_cycles = c.issue_cycles;
    cpu.load_last_reg = PSX_LOAD_REG_NONE;
    cpu.load_wait_reg = c.wait_reg;
    cpu.load_ready[std::min<uint32_t>(c.wait_reg, PSX_LOAD_REG_NONE)] = c.wait_left;  // numbers past the sink count on it
    if (c.counting_reg) cpu.load_ready[c.counting_reg] = c.counting_left;
    g_dsm.g_dma_cpu_read_wait = c.dma_wait;
    if (c.counter_mode && !c.counter_settled) write_counter();
    if (c.inside == kTraceCharges) {
        MemoryHooks h{};
        h.mmio_read_trace = trace_charges;
        memory_set_hooks(&h);
    } else if (c.inside == kProbeSwitchesToCareful) {
        psx_video_timing_set_probes(&kProbesSwitching);
    }
    g_io_scratch.g_mmio_access_count = 0;
    if (c.batch) psx_cyc_charge(c.batch);
    if (c.room_left > 0) {
        const uint64_t room = g_cycles_scratch.psx_next_service_cycle - g_cycles.psx_cycle_count;
        g_cycles_scratch.g_psx_cyc_batch = uint32_t(room) - uint32_t(c.room_left);
        g_cycles_scratch.g_psx_cyc_batch_limit = uint32_t(room);
    }
}

After capture(uint32_t value, const CPUState& cpu) {
    After a{};
    a.value = value;
    a.count = g_cycles.psx_cycle_count;
    a.deadline = g_cycles_scratch.psx_next_service_cycle;
    a.synced = psx_cycles_synced_cycle();
    a.accesses = g_io_scratch.g_mmio_access_count;
    a.batch = g_cycles_scratch.g_psx_cyc_batch;
    a.limit = g_cycles_scratch.g_psx_cyc_batch_limit;
    a.istat = g_interrupts.i_stat;
    std::memcpy(a.ready.data(), cpu.load_ready, 33);
    a.wait_reg = cpu.load_wait_reg;
    a.last_reg = cpu.load_last_reg;
    a.issue_reg = cpu.load_issue_reg;
    a.issue_cycles = cpu.load_issue_cycles;
    return a;
}

TEST(TimedDeviceRead, EndsAsTheChargeReadAndChargeDefinitionDoes) {
    const ReadCase cases[] = {
        {"istat word, nothing pending", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u << 29, 0},
        {"istat word after a batch", 0x1F801070u, 4, 10, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u << 29, 0},
        {"istat word overlapping a load in flight", 0x1F801070u, 4, 3, 0, 3, 2, 5, 4, 8, 1u << 3, 0},
        {"istat word into the register in flight", 0x1F801070u, 4, 0, 0, 0, 0, 8, 5, 8, 1u << 29, 0},
        {"istat word into no register", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, PSX_LOAD_REG_NONE, 0, 0},
        {"istat word, no load in flight, a waited register still counting", 0x1F801070u, 4, 0, 0, 3, 2, PSX_LOAD_REG_NONE, 4, 8, 1u << 29, 0},
        {"istat word, no load in flight, the sink waited", 0x1F801070u, 4, 5, 0, PSX_LOAD_REG_NONE, 3, PSX_LOAD_REG_NONE, 4, 8, 1u << 29, 0},
        {"istat word, no load in flight, a waited register number past the sink", 0x1F801070u, 4, 5, 0, 40, 3, PSX_LOAD_REG_NONE, 4, 8,
         1u << 29, 0},
        {"istat half", 0x1F801072u, 2, 7, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 9, 1u << 29, 0},
        {"root counter 0 value", 0x1F801100u, 4, 4, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 2, 1u << 4, 0},
        {"DMA interrupt register", 0x1F8010F4u, 4, 0, 0, 0, 0, 6, 3, 7, 1u << 4, 0},
        {"GPU status", 0x1F801814u, 4, 12, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 2, 1u << 4, 0},
        {"SPU word (the slowest wait)", 0x1F801C00u, 4, 20, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 2, 1u << 4, 0},
        {"the charges end one cycle short of the deadline", 0x1F801070u, 4, 0, 5, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 0},
        {"the charges reach the deadline", 0x1F801070u, 4, 0, 4, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 0},
        {"owed cycles, nothing in the batch", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u << 29, 6},
        {"owed cycles after a batch", 0x1F801070u, 4, 10, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u << 29, 3},
        {"owed cycles overlapping a load in flight", 0x1F801072u, 2, 3, 0, 3, 2, 5, 4, 8, 1u << 3, 9},
        {"owed cycles, GPU status", 0x1F801814u, 4, 0, 0, 0, 0, 6, 3, 7, 1u << 4, 1},
        {"owed cycles end the read one short of the deadline", 0x1F801070u, 4, 0, 9, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 4},
        {"owed cycles take the read to the deadline", 0x1F801070u, 4, 0, 8, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 4},
        {"owed cycles alone reach the deadline", 0x1F801070u, 4, 0, 3, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 3},
        {"owed cycles past the deadline", 0x1F801070u, 4, 0, 3, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 40},
        // Root counter 0 counts to a near target with its interrupt on: the writes moved its
        // event to within the read's own charges, or just past them.
        {"a counter event brought due within the read", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u << 29, 2, 3, 0x0010u},
        {"a counter event brought close after the read", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u << 29, 2, 40, 0x0010u},
        // A counter event the queue already keeps is the deadline the read's sync sets: one, two
        // or three cycles after the read; the last two cycles reach it in the first two.
        {"the read's sync sets the deadline one cycle on", 0x1F801070u, 4, 0, 5, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 0, 300, 0x0010u,
         kNothingInside, true},
        {"the read's sync sets the deadline two cycles on", 0x1F801070u, 4, 0, 6, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 0, 300, 0x0010u,
         kNothingInside, true},
        {"the read's sync sets the deadline three cycles on", 0x1F801070u, 4, 0, 7, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 0, 300, 0x0010u,
         kNothingInside, true},
        // The read's last two cycles after a read that ran something.
        {"a read trace charging cycles", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u << 29, 0, 0, 0, kTraceCharges},
        {"a probe of the read's sync switching to careful stepping", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u << 29,
         0, 0, 0, kProbeSwitchesToCareful},
        // The read names two registers, the second still counting from an earlier load.
        {"istat word reading two registers", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, (1u << 4) | (1u << 29), 0, 0, 0,
         kNothingInside, false, 29, 3},
        {"istat word reading r0 and a counting register", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u | (1u << 6), 0, 0,
         0, kNothingInside, false, 6, 2},
        {"istat word while the DMA holds the bus", 0x1F801070u, 4, 4, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 1u << 29, 2, 0, 0,
         kNothingInside, false, 0, 0, 5},
    };
    const auto end_inside = [] {
        s_inside_armed = false;
        memory_set_hooks(nullptr);
        psx_video_timing_set_probes(nullptr);
        psx_cycles_set_step_conservative(0);
        g_dsm.g_dma_cpu_read_wait = 0;
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPUState cpu;
        start(c, cpu);
        s_inside_armed = true;
        const uint32_t timed = c.width == 4 ? psx_cyc_load_word_owed(&cpu, c.addr, c.dest, c.mask, c.owed)
                                            : psx_cyc_load_half_owed(&cpu, c.addr, c.dest, c.mask, c.owed);
        const After got = capture(timed, cpu);
        end_inside();

        start(c, cpu);
        s_inside_armed = true;
        if (c.owed) psx_cyc_charge_inline(c.owed);
        const uint32_t held = psx_cyc_load_timing(&cpu, c.addr, c.width, c.dest, c.mask, 1);
        const uint32_t p = c.addr & 0x1FFFFFFFu;
        const uint32_t v = c.width == 4 ? mmio_read32(p) : mmio_read16(p);
        psx_cyc_charge(held);
        const After want = capture(v, cpu);
        end_inside();

        EXPECT_EQ(held, 2u);
        EXPECT_EQ(got.value, want.value);
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.batch, want.batch);
        EXPECT_EQ(got.limit, want.limit);
        EXPECT_EQ(got.deadline, want.deadline);
        EXPECT_EQ(got.synced, want.synced);
        EXPECT_EQ(got.accesses, want.accesses);
        EXPECT_EQ(got.istat, want.istat);
        EXPECT_EQ(got.ready, want.ready);
        EXPECT_EQ(got.last_reg, want.last_reg);
        EXPECT_EQ(got.issue_reg, want.issue_reg);
        EXPECT_EQ(got.issue_cycles, want.issue_cycles);
        EXPECT_TRUE(got == want);

        if (c.width != 4) continue;
        // The word read's report of its polled way: the same end, and where it says that way
        // ran, the record as it promises the interpreter, which then reads none of it back, and
        // the room from the count and batch to the deadline, which it then reads from the report.
        start(c, cpu);
        std::array<uint8_t, 33> before;
        std::memcpy(before.data(), cpu.load_ready, 33);
        s_inside_armed = true;
        const uint64_t r = psx_cyc_load_word_owed_polled(&cpu, c.addr, c.dest, c.mask, c.owed);
        const uint32_t polled = uint32_t(r >> 32);
        const After reported = capture(uint32_t(r), cpu);
        end_inside();
        EXPECT_TRUE(reported == got);
        // The entry for an idle caller, wherever its terms hold (no load issued, dest a register,
        // none named), ends as the general entry does with no register named: the same report,
        // clock and record, on the quiet way and off it.
        if (c.issue_reg == PSX_LOAD_REG_NONE && c.dest < PSX_LOAD_REG_NONE) {
            start(c, cpu);
            s_inside_armed = true;
            const uint64_t general = psx_cyc_load_word_owed_polled(&cpu, c.addr, c.dest, 0, c.owed);
            const After general_end = capture(uint32_t(general), cpu);
            end_inside();
            start(c, cpu);
            s_inside_armed = true;
            const uint64_t idle = psx_cyc_load_word_owed_polled_idle(&cpu, c.addr, c.dest, c.owed);
            const After idle_end = capture(uint32_t(idle), cpu);
            end_inside();
            EXPECT_EQ(idle, general);
            EXPECT_TRUE(idle_end == general_end);
        }
        // A plain polled read far from any deadline takes that way unless the clock queue check
        // (on where invariants are asserted) blocks it; nothing else that may run code inside or
        // leaves a load in flight does. (Near a deadline it may or may not.)
        const bool plain = c.addr == 0x1F801070u && c.issue_reg == PSX_LOAD_REG_NONE && c.dest != PSX_LOAD_REG_NONE &&
                           c.wait_reg <= PSX_LOAD_REG_NONE && c.inside == kNothingInside;
        if (plain && c.room_left == 0 && c.counter_mode == 0 && psx_clock::q.check == 0) {
            EXPECT_NE(polled, 0u);
        }
        if (!polled) continue;
        EXPECT_EQ(polled, reported.deadline - reported.count - reported.batch);
        EXPECT_TRUE(plain);
        for (uint32_t reg = 1; reg < 32; ++reg) {
            SCOPED_TRACE(reg);
            EXPECT_TRUE(reported.ready[reg] == 0 || reported.ready[reg] == before[reg]);
        }
        EXPECT_EQ(reported.wait_reg, 0u);
        EXPECT_EQ(reported.last_reg, PSX_LOAD_REG_NONE);
        EXPECT_EQ(reported.issue_reg, c.dest);
        EXPECT_NE(uint8_t(reported.issue_cycles), 0u);
    }
    machine_reset();
}

// Each switch under which the polled read must take the timed read's own ways, turned on through
// its writer before the read: the read then reports no quiet way (a writer that leaves the poll
// modes word stale lets that way run under its switch, skipping the trace, the scale, the replay's
// clock...). With each off again, or none on, a plain read far from any deadline takes it.
TEST(TimedDeviceRead, EachPollModeTurnedOnByItsWriterSendsThePolledReadTheLongWay) {
    struct Mode {
        const char* name;
        void (*on)();
        void (*off)();
    };
    static PsxCycleFreezeState window;
    static const auto prime_switches = [] {
        CPUState scratch{};
        scratch.load_issue_reg = scratch.load_last_reg = PSX_LOAD_REG_NONE;
        psx_load_delay_enabled();
        psx_cyc_load_timing(&scratch, 0x1F801070u, 4, PSX_LOAD_REG_NONE, 0, 1);
    };
    static const auto device_waits = [](const char* v) {
        if (v) setenv("PSX_MMIO_WAIT", v, 1);
        else unsetenv("PSX_MMIO_WAIT");
        psx_env_reset_cache();
        psx_load_accel_reset_switches();
        prime_switches();
    };
    const Mode modes[] = {
        {"load switches not read yet", psx_load_accel_reset_switches, [] { prime_switches(); }},
        {"device waits off", [] { device_waits("0"); }, [] { device_waits(nullptr); }},
        {"lockstep replay", [] { memory_set_ls_mode(2); }, [] { memory_set_ls_mode(0); }},
        {"memoised-call recording", [] { memory_set_ds_recording(1); }, [] { memory_set_ds_recording(0); }},
        {"an I/O read trace",
         [] {
             MemoryHooks h{};
             h.mmio_read_trace = [](uint32_t, uint32_t, uint32_t) {};
             memory_set_hooks(&h);
         },
         [] { memory_set_hooks(nullptr); }},
        {"the reference GPU model", [] { reference_gpu_set_active(1); }, [] { reference_gpu_set_active(0); }},
        {"a guest cycle scale", [] { psx_guest_cycle_scale_set(2); }, [] { psx_guest_cycle_scale_set(1); }},
        {"a render pass", [] { psx_cycle_freeze_begin(&window, 0, nullptr); }, [] { psx_cycle_freeze_end(&window); }},
        {"an uncharged call's frozen time", [] { psx_cycle_uncharged_begin(&window, 0); }, [] { psx_cycle_uncharged_end(&window); }},
        {"a recorded run's replay", [] { psx_cycles_set_replay_active(1); }, [] { psx_cycles_set_replay_active(0); }},
        {"careful event stepping", [] { psx_cycles_set_step_conservative(1); }, [] { psx_cycles_set_step_conservative(0); }},
        {"the starvation watchdog",
         [] {
             PsxCyclesHooks h{};
             h.watchdog_check = [] {};
             psx_cycles_set_hooks(&h);
         },
         [] { psx_cycles_set_hooks(nullptr); }},
        {"a cycle sampler", [] { psx_cycles_set_sample([](uint64_t, uint32_t, uint64_t) {}, 1000); },
         [] { psx_cycles_set_sample(nullptr, 0); }},
        {"the shadow comparison's I/O watch", [] { io_dispatch_set_shadow_mmio_watch(1); }, [] { io_dispatch_set_shadow_mmio_watch(0); }},
    };
    const ReadCase plain = {"istat word", 0x1F801070u, 4, 0, 0, 0, 0, PSX_LOAD_REG_NONE, 0, 8, 0, 0};
    const auto polled_way = [&](void (*between)()) {
        CPUState cpu;
        start(plain, cpu);
        if (between) between();
        return uint32_t(psx_cyc_load_word_owed_polled(&cpu, plain.addr, plain.dest, plain.mask, plain.owed) >> 32) != 0;
    };
    const bool no_switch = polled_way(nullptr);
    if (psx_clock::q.check != 0) GTEST_SKIP() << "the clock queue check blocks the polled read's quiet way";
    EXPECT_TRUE(no_switch) << "no switch on";
    for (const Mode& m : modes) {
        EXPECT_FALSE(polled_way(m.on)) << m.name;
        m.off();
        // Off again: the same read, with the switch's bit cleared by its writer, takes the way.
        CPUState cpu;
        start(plain, cpu);
        m.on();
        m.off();
        EXPECT_NE(uint32_t(psx_cyc_load_word_owed_polled(&cpu, plain.addr, plain.dest, plain.mask, plain.owed) >> 32), 0u)
            << m.name << " switched off";
    }
    machine_reset();
}

// An interrupt status read steps the serial port only while the port has something to step:
// idle, its step would change nothing; with a byte shifting, the read must find it at now.
TEST(TimedDeviceRead, InterruptStatusStepsTheSerialPortOnlyWhileItRuns) {
    struct Case {
        const char* name;
        bool transfer;
        uint64_t steps;
    };
    const Case cases[] = {{"idle port", false, 0}, {"a byte shifting", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine_reset();
        if (c.transfer) {
            mmio_write16(0x1F80104Au, 0x0003u);  // transmit on, DTR on port 1
            mmio_write8(0x1F801040u, 0x01u);     // the pad's address byte starts shifting
        }
        // A sync after a change steps every source; the second finds nothing changed.
        mmio_read32(0x1F801070u);
        mmio_read32(0x1F801070u);
        const uint64_t before = sio_get_advance_called();
        psx_advance_cycles(20);
        ASSERT_LT(g_cycles.psx_cycle_count, g_cycles_scratch.psx_next_service_cycle);  // no catch-up stepped it
        mmio_read32(0x1F801070u);
        EXPECT_EQ(sio_get_advance_called() - before, c.steps);
    }
    machine_reset();
}

// The timed interrupt status read leaves out the port's step and tick only while the registered
// port's idle words say they would change nothing: a byte shifting is stepped to the read, a
// running interrupt countdown still counts, and a table of other devices still gets its tick.
TEST(TimedDeviceRead, InterruptStatusTicksThePortUnlessTheTickIsNothing) {
    struct Case {
        const char* name;
        bool transfer, countdown, other_devices;
        int64_t steps;             // of the port by the timed read's sync (-1: not counted)
        uint32_t countdown_ticks;  // of the timed read
        size_t ticks;
    };
    const Case cases[] = {
        {"idle port", false, false, false, 0, 0, 0},
        {"a byte shifting", true, false, false, 1, 0, 0},
        {"an interrupt countdown running", false, true, false, -1, 1, 0},
        {"another device table", false, false, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine_reset();
        CPUState cpu;
        std::memset(&cpu, 0, sizeof cpu);
        psx_load_delay_enabled();
        psx_cyc_load_timing(&cpu, 0x1F801070u, 4, PSX_LOAD_REG_NONE, 0, 1);
        if (c.transfer) {
            mmio_write16(0x1F80104Au, 0x0003u);  // transmit on, DTR on port 1
            mmio_write8(0x1F801040u, 0x01u);     // the pad's address byte starts shifting
        }
        if (c.countdown) {
            sio_stage_event_countdown(10);  // the reads below count it down too
            psx_clock_note_device_changed(sio_cycles_to_irq);
        }
        mmio_read32(0x1F801070u);
        mmio_read32(0x1F801070u);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.load_issue_reg = PSX_LOAD_REG_NONE;
        cpu.load_last_reg = PSX_LOAD_REG_NONE;
        const uint32_t countdown_before = sio_peek_event_countdown();
        const uint64_t steps_before = sio_get_advance_called();
        psx_advance_cycles(20);
        ASSERT_LT(g_cycles.psx_cycle_count, g_cycles_scratch.psx_next_service_cycle);  // no catch-up stepped it
        mem_test::FakeDevices* fake = c.other_devices ? new mem_test::FakeDevices : nullptr;
        psx_cyc_load_word_owed(&cpu, 0x1F801070u, 8, 1u << 29, 0);
        if (c.steps >= 0) {
            EXPECT_EQ(int64_t(sio_get_advance_called() - steps_before), c.steps);
        }
        const size_t ticks = fake ? size_t(std::count_if(fake->calls.begin(), fake->calls.end(),
                                                         [](const mem_test::DeviceCall& d) { return d.fn == "sio_tick"; }))
                                  : 0;
        delete fake;
        EXPECT_EQ(ticks, c.ticks);
        if (c.countdown) {
            ASSERT_GT(countdown_before, 1u);
        }
        EXPECT_EQ(countdown_before - sio_peek_event_countdown(), c.countdown_ticks);
    }
    machine_reset();
}

}  // namespace
