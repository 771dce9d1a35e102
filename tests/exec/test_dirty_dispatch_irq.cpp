// Interrupts and switches at the run loop's transfers: an interrupt raised, unmasked or pending
// in a loop (in its page, fused, polling quiet status reads, across the first VBlank, dropping its
// own marks) is taken where the full transfers take it, and a hook or switch turned on by a
// call-out or beside a device read acts from the next transfer.
#include "core/timers.h"
#include <vector>

#include "exec/idle_skip_internal.h"
#include "core/interrupts.h"
#include "exec/interp_hooks.h"
#include "core/load_accel.h"
#include "core/psx_clock_queue_check.h"
#include "core/psx_icache.h"
#include "exec/interp_exec_inline.h"
#include "exec/interp_internal.h"
#include "exec/irq_delivery_internal.h"
#include "exec/psx_bios_backend_internal.h"
#include "tests/exec/interp_fixture.h"
#include "tests/support/spine_machine.h"

using namespace mips;

// A transfer back into its own page takes the run loop's short way, which must still take an
// interrupt at the first transfer past the device deadline that raises it, whether or not an
// earlier call-out has been made in the run. The device here raises line 0 at cycle 300.
namespace {
bool s_line_raised = false;
const CPUState* s_line_cpu = nullptr;
uint32_t s_line_left = 0;  // the loop's count when the line rose
uint32_t line_horizon() {
    if (s_line_raised) return 0xFFFFFFFFu;
    return psx_cycles_count() >= 300 ? 0 : uint32_t(300 - psx_cycles_count());
}
void line_serve() {
    if (!s_line_raised && psx_cycles_count() >= 300) {
        s_line_raised = true;
        s_line_left = s_line_cpu->gpr[8];
        interrupts_set_stat(interrupts_stat() | (1));
    }
}
const PsxClockDeviceOps kLineAt300 = {[](uint32_t) {}, line_serve, line_horizon, [] { return 0xFFFFFFFFu; }};

// The run of prog at `at`, returning to `end`, with the line's interrupt enabled: the result and
// EPC.
std::pair<int, uint32_t> run_with_the_line(CPUState& cpu, uint32_t at, const std::vector<uint32_t>& prog, uint32_t end) {
    for (size_t i = 0; i < prog.size(); ++i) psx_host_write_word(at + 4 * uint32_t(i), prog[i]);
    psx_host_write_word(end, 0);
    cpu.gpr[31] = end;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    interrupts_set_stat(0);
    interrupts_set_mask(1);
    s_line_raised = false;
    s_line_cpu = &cpu;
    s_line_left = 0;
    psx_cycles_reset_all();
    psx_cycles_set_device_ops(&kLineAt300);
    const int res = dirty_ram_dispatch(&cpu, at, end);
    const uint32_t epc = cpu.cop0[PSX_COP0_EPC];
    psx_cycles_reset_all();
    interrupts_set_mask(0), interrupts_set_stat(0);
    return {res, epc};
}
}  // namespace

TEST_F(InterpTest, InterruptRaisedInsideAPageIsTakenAtTheNextTransfer) {
    struct Case {
        const char* name;
        std::vector<uint32_t> head;  // before the loop
        uint32_t end;                // the return address; outside the loop's page, its fast fetch
    };
    const Case cases[] = {
        {"no call-out before the loop", {NOP, NOP}, kCode + 0x40},
        {"a multiply read back before the loop", {R(0x19, 8, 8, 0), R(0x12, 0, 0, 12)}, kCode + 0x40},
        {"fast fetch, no call-out before the loop", {NOP, NOP}, kCode + 0x1040},
        {"fast fetch, a multiply read back before the loop", {R(0x19, 8, 8, 0), R(0x12, 0, 0, 12)}, kCode + 0x1040},
    };
    for (const Case& c : cases) {
        SetUp();
        const uint32_t kEnd = c.end, kLoop = kCode + 0xC;
        // 400 passes of a three-instruction loop, about 1,200 cycles.
        std::vector<uint32_t> prog = c.head;
        for (uint32_t w : {ADDIU(8, 0, 400), ADDIU(8, 8, -1), BNE(8, 0, -2), NOP, JR(31), NOP}) prog.push_back(w);
        const auto [res, epc] = run_with_the_line(cpu, kCode, prog, kEnd);
        ASSERT_EQ(res, 1) << c.name;
        const uint32_t left = s_line_left;
        EXPECT_EQ(epc, kLoop) << c.name << ": taken at the loop's transfer";
        EXPECT_GT(left, 280u) << c.name << ": the line rose at the deadline, not at the run's end";
        EXPECT_LT(left, 310u) << c.name;
    }
}

// An interrupt that ends the run at a transfer within the fast page, the short way's room spent
// by a long straight run after a loop: everything the run ran, the branch and its slot too, is
// marked (the slot's way leaves the end of the run of marks to the transfer).
TEST_F(InterpTest, RunEndedByAnInterruptAtATransferInThePageMarksAllItRan) {
    const uint32_t kEnd = kCode + 0x1040;  // the return elsewhere: the fast fetch
    std::vector<uint32_t> prog = {ADDIU(8, 0, 2), ADDIU(8, 8, -1), BNE(8, 0, -2), NOP};
    prog.resize(prog.size() + 330, NOP);  // past the line's cycle
    prog.push_back(BEQ(0, 0, 1));
    prog.push_back(ADDIU(9, 0, 1));
    const uint32_t kSlot = kCode + 4 * uint32_t(prog.size() - 1);
    for (uint32_t w : {JR(31), NOP}) prog.push_back(w);
    const auto [res, epc] = run_with_the_line(cpu, kCode, prog, kEnd);
    ASSERT_EQ(res, 1);
    ASSERT_EQ(epc, kSlot + 4) << "taken at the transfer after the straight run";
    uint32_t unmarked = 0;
    for (uint32_t pc = kCode; pc <= kSlot; pc += 4) {
        const uint32_t p = pc & 0x1FFFFFFFu;
        if (!(dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap[p >> 7] & (1u << ((p >> 2) & 31)))) ++unmarked;
    }
    EXPECT_EQ(unmarked, 0u);
}

// An interrupt already raised but masked by SR waits through a loop's transfers; the COP0 write
// that unmasks it is a change the short way must see, so the transfer after it takes it. Also
// where a store dropped the page's marks just before the full transfers (out of the page and
// back) that set the short way's state: the write moves the settle count as far as that drop did.
TEST_F(InterpTest, InterruptUnmaskedByACop0WriteIsTakenAtTheNextTransfer) {
    const uint32_t kEnd = kCode + 0x1040;  // the return elsewhere: the fast fetch
    const struct Case {
        const char* name;
        std::vector<uint32_t> prog;
        uint32_t second;  // the second loop's top
    } cases[] = {
        {"after a loop",
         {ADDIU(8, 0, 20), ADDIU(9, 0, 0x401), ADDIU(8, 8, -1), BNE(8, 0, -2), NOP, MTC0(9, PSX_COP0_SR), ADDIU(8, 0, 20),
          ADDIU(8, 8, -1), BNE(8, 0, -2), NOP, JR(31), NOP},
         kCode + 0x1C},
        {"after a store into the page and a jump out and back",
         {ADDIU(8, 0, 20), ADDIU(9, 0, 0x401), I(0x0F, 0, 22, 0x8010), I(0x0D, 22, 22, 0x800), ADDIU(8, 8, -1),
          BNE(8, 0, -2), NOP, I(0x28, 22, 0, 0), J(2, kCode + 0x1080), NOP, MTC0(9, PSX_COP0_SR), ADDIU(8, 0, 20),
          ADDIU(8, 8, -1), BNE(8, 0, -2), NOP, JR(31), NOP},
         kCode + 0x30},
    };
    for (const Case& c : cases) {
        SetUp();
        for (size_t i = 0; i < c.prog.size(); ++i) poke(kCode + 4 * uint32_t(i), c.prog[i]);
        poke(kEnd, NOP);
        poke(kCode + 0x1080, J(2, kCode + 0x28));  // back before the write
        poke(kCode + 0x1084, NOP);
        cpu.gpr[31] = kEnd;
        cpu.cop0[PSX_COP0_SR] = 0x400;
        psx_cycles_reset_all();
        interrupts_set_stat(1);
        interrupts_set_mask(1);
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kEnd), 1) << c.name;
        const uint32_t epc = cpu.cop0[PSX_COP0_EPC];
        interrupts_set_mask(0), interrupts_set_stat(0);
        EXPECT_EQ(epc, c.second) << c.name << ": taken at the second loop's first transfer";
    }
}

// A function-entry hook attached by a call-out sees every transfer after it, the loop's branches
// within the page included, though the loop's transfers take the short way without one.
TEST_F(InterpTest, FunctionEntryHookAttachedByACallOutSeesEveryLaterTransfer) {
    static uint32_t loop_entries;
    loop_entries = 0;
    const uint32_t kEnd = kCode + 0x1040;  // the return elsewhere: the fast fetch
    // A loop before the call-out (its transfers go the short way), the call-out, the same loop.
    code({ADDU(20, 31, 0), ADDIU(8, 0, 10), ADDIU(8, 8, -1), BNE(8, 0, -2), NOP, J(3, 0xBFC01000u),
          ADDIU(8, 0, 10), NOP, ADDIU(8, 8, -1), BNE(8, 0, -2), NOP, ADDU(31, 20, 0), JR(31), NOP});
    poke(kEnd, NOP);
    cpu.gpr[31] = kEnd;
    g_bios_backend.g_psx_dispatch_call_hook = [](CPUState* c, uint32_t, uint32_t ra) {
        InterpHooks h = g_interp_hook_settings.g_interp_hooks;
        h.mod_function_entry = [](CPUState*, uint32_t target) {
            if (target == kCode + 0x20) ++loop_entries;
            return 0;
        };
        interp_set_hooks(&h);
        c->gpr[31] = ra;
        c->pc = 0;  // returned normally
    };
    const InterpHooks saved = g_interp_hook_settings.g_interp_hooks;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kEnd), 1);
    interp_set_hooks(&saved);
    EXPECT_EQ(cpu.pc, kEnd);
    EXPECT_EQ(loop_entries, 9u) << "each taken branch of the second loop";
}

// A device read settles, after which the loop's transfer may still take the short way when
// everything the full transfer reads holds. A switch turned on inside the read (by the device
// here; a frame call-back can do it too) is one of those, so from the next transfer on the loop
// must act on it: a per-instruction hook sees every instruction, an interrupt-check hook (one of
// the interrupt check's modes) is called at every transfer.
TEST_F(InterpTest, SwitchTurnedOnInsideADeviceReadActsFromTheNextTransfer) {
    static uint32_t reads, seen;
    static int which;
    struct Case {
        const char* name;
        uint32_t seen;
    };
    // From the transfer after the fifth read: 15 passes of four, the return and its slot; or the
    // 15 loop branches, the return and the run's end.
    const Case cases[] = {{"per-instruction hook", 15u * 4u + 2u}, {"interrupt-check hook", 17u}};
    for (which = 0; which < 2; ++which) {
        SetUp();
        reads = seen = 0;
        const uint32_t kEnd = kCode + 0x1040;  // the return elsewhere: the fast fetch
        // 20 passes of: read root counter 0, count down.
        code({ADDIU(8, 0, 20), I(0x0F, 0, 22, 0x1F80), LW(10, 0x1100, 22), ADDIU(8, 8, -1), BNE(8, 0, -3), NOP,
              JR(31), NOP});
        poke(kEnd, NOP);
        cpu.gpr[31] = kEnd;
        PsxIoDeviceTable table = *io_dispatch_devices();
        table.timers_read = [](uint32_t) -> uint32_t {
            if (++reads != 5) return 0;
            if (which == 0)
                psx_cpu_set_step_boundary_hook([](CPUState*, uint32_t, uint64_t) { ++seen; });
            else
                g_irq_delivery.g_psx_check_interrupts_hook = [](CPUState*) { ++seen; };
            return 0;
        };
        io_dispatch_set_devices(&table);
        // With the wait-loop detectors off no device read marks the interrupt check due.
        const IdleSkipSwitches saved = g_idle_skip_switches;
        g_idle_skip_switches.g_poll_skip_enabled = g_idle_skip_switches.g_idle_skip_enabled = 0;
        const int ran = dirty_ram_dispatch(&cpu, kCode, kEnd);
        g_idle_skip_switches = saved;
        io_dispatch_set_devices(nullptr);
        psx_cpu_set_step_boundary_hook(nullptr);
        g_irq_delivery.g_psx_check_interrupts_hook = nullptr;
        const Case& c = cases[which];
        ASSERT_EQ(ran, 1) << c.name;
        EXPECT_EQ(cpu.pc, kEnd) << c.name;
        EXPECT_EQ(reads, 20u) << c.name;
        EXPECT_EQ(seen, c.seen) << c.name;
    }
}

// An interrupt status read whose device code does nothing (the registered serial port idle)
// and whose clock ran nothing but its bookkeeping leaves the loop's switches as they were; other
// code may have turned one on, inside the read or at a settle before it. Here the interrupt-check
// hook is turned on by the serial port's tick (a table of fakes), by a device event the clock
// serves (inside a read for some of the periods), or by a registered root counter's write before
// two reads (after a write the first syncs every source, the second runs nothing). From the next
// transfer on it must be called at every one: as often as when no read can be known to call
// nothing (the serial port's idle words unpublished).
namespace {
// The reference of the quiet-read tests: the registered sources without the serial port's idle
// words. The registered ones themselves publish the real port's words once any earlier test has
// registered the machine, and its reads would then take the quiet way too.
PsxIoClockSources idle_words_unpublished(PsxIoClockSources sources) {
    sources.sio_idle[0] = sources.sio_idle[1] = nullptr;
    return sources;
}
uint32_t s_status_calls, s_status_seen, s_status_events, s_status_period;
uint64_t s_status_time;
void status_hook_on() {
    g_irq_delivery.g_psx_check_interrupts_hook = [](CPUState*) { ++s_status_seen; };
}
// The device keeps its own time and has an event every s_status_period cycles; the third turns
// the hook on.
uint32_t status_event_at(uint32_t) {
    return s_status_events < 3 ? uint32_t(s_status_period - s_status_time % s_status_period) : 0xFFFFFFFFu;
}
void status_event_step(uint32_t k) {
    const bool event = (s_status_time + k) / s_status_period > s_status_time / s_status_period;
    s_status_time += k;
    if (event && s_status_events < 3 && ++s_status_events == 3) status_hook_on();
}
}  // namespace

TEST_F(InterpTest, SwitchTurnedOnBesideAnInterruptStatusReadActsFromTheNextTransfer) {
    enum Source { kTick, kEvent, kWrite };
    const uint32_t idle[2] = {0, 0};
    const PsxIoClockSources saved_sources = io_dispatch_clock_sources();
    const PsxIoDeviceTable saved_table = *io_dispatch_default_devices();
    const PsxIoClockSources unpublished = idle_words_unpublished(saved_sources);
    PsxIoClockSources quiet_sources = saved_sources;
    quiet_sources.sio_idle[0] = &idle[0];
    quiet_sources.sio_idle[1] = &idle[1];
    const IdleSkipSwitches saved_switches = g_idle_skip_switches;
    // 20 passes of: (a root counter write, a read) a read, count down.
    auto run = [&](bool idle_words, Source source) {
        SetUp();
        s_status_calls = s_status_seen = s_status_events = 0;
        s_status_time = 0;
        const uint32_t kEnd = kCode + 0x1040;  // the return elsewhere: the fast fetch
        if (source == kWrite)
            code({ADDIU(8, 0, 20), I(0x0F, 0, 22, 0x1F80), SW(0, 0x1100, 22), LW(9, 0x1070, 22), LW(10, 0x1070, 22),
                  ADDIU(8, 8, -1), BNE(8, 0, -5), NOP, JR(31), NOP});
        else
            code({ADDIU(8, 0, 20), I(0x0F, 0, 22, 0x1F80), LW(10, 0x1070, 22), ADDIU(8, 8, -1), BNE(8, 0, -3), NOP,
                  JR(31), NOP});
        poke(kEnd, NOP);
        cpu.gpr[31] = kEnd;
        PsxIoDeviceTable table = saved_table;
        table.sio_tick = [](int) {
            if (++s_status_calls == 5) status_hook_on();
        };
        table.timers_write = [](uint32_t, uint32_t) {
            if (++s_status_calls == 5) status_hook_on();
        };
        if (source == kTick) io_dispatch_set_devices(&table);
        if (source == kWrite) {
            table.sio_tick = saved_table.sio_tick;
            io_dispatch_register_devices(&table);
        }
        io_dispatch_register_clock_sources(idle_words ? &quiet_sources : &unpublished);
        const PsxClockDevice device = {status_event_step, status_event_at, 0, 0, nullptr};
        if (source == kEvent) {
            psx_clock_clear_devices();
            psx_clock_register_device(&device);
        }
        psx_cycles_reset_all();
        // With the wait-loop detectors off no device read marks the interrupt check due.
        g_idle_skip_switches.g_poll_skip_enabled = g_idle_skip_switches.g_idle_skip_enabled = 0;
        const int ran = dirty_ram_dispatch(&cpu, kCode, kEnd);
        g_idle_skip_switches = saved_switches;
        if (source == kEvent) psx_clock_clear_devices();
        psx_cycles_reset_all();
        io_dispatch_register_clock_sources(&saved_sources);
        io_dispatch_register_devices(&saved_table);
        g_irq_delivery.g_psx_check_interrupts_hook = nullptr;
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(cpu.pc, kEnd);
        return s_status_seen;
    };
    // The fifth read's tick: 15 loop branches after it, the return and the run's end.
    EXPECT_EQ(run(false, kTick), 17u) << "the serial port's tick, reference";
    EXPECT_EQ(run(true, kTick), 17u) << "the serial port's tick";
    EXPECT_EQ(run(false, kWrite), 17u) << "a root counter write, reference";
    EXPECT_EQ(run(true, kWrite), 17u) << "a root counter write";
    for (s_status_period = 7; s_status_period < 30; ++s_status_period) {
        const uint32_t reference = run(false, kEvent);
        EXPECT_GT(reference, 0u) << "period " << s_status_period;
        EXPECT_EQ(run(true, kEvent), reference) << "a device event the clock serves, period " << s_status_period;
    }
}

// Device events raising an enabled interrupt in a loop.
namespace {
uint64_t s_raise_at, s_raise_time;
uint32_t s_raise_left;  // the loop's count when the line rose (0: not yet)
const CPUState* s_raise_cpu = nullptr;
// The frame clock's probes with the serial port's progress word at hand, which a read that runs
// nothing needs; no card transfer ever runs.
const uint32_t kNoCardProgress = 0;
const PsxVideoTimingProbes kProgressAtHand = {[] { return kNoCardProgress; }, [] { return 0; }, [] { return 0u; },
                                              nullptr, &kNoCardProgress, nullptr};
uint32_t raise_event_at(uint32_t) { return s_raise_left ? 0xFFFFFFFFu : uint32_t(s_raise_at - s_raise_time); }
void raise_event_step(uint32_t k) {
    s_raise_time += k;
    if (s_raise_left || s_raise_time < s_raise_at) return;
    s_raise_left = s_raise_cpu->gpr[8];
    psx_irq_raise(4, 0);
}
// The loop's count when the line rose, and the first delivery as the record ring keeps it.
struct RaisedEnd {
    uint32_t left, take_pc;
    uint64_t cycle;
    bool operator==(const RaisedEnd&) const = default;
};
// A run from code to end (its program in place) with SR enabling the line, which a device event
// raises at cycle `at`: set() sets up the run's own switches, done() reads what it left.
template <class Set, class Done>
RaisedEnd run_raising_at(CPUState& cpu, uint32_t code, uint32_t end, uint64_t at, Set set, Done done) {
    cpu.gpr[31] = end;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    set();
    s_raise_at = at;
    s_raise_time = 0;
    s_raise_left = 0;
    s_raise_cpu = &cpu;
    const PsxClockDevice device = {raise_event_step, raise_event_at, 1, 0, nullptr};
    psx_clock_clear_devices();
    psx_clock_register_device(&device);
    psx_cycles_reset_all();
    interrupts_set_stat(0);
    interrupts_set_mask(1u << 4);
    dirty_ram_dispatch(&cpu, code, end);
    done();
    const PsxIrqCtxEntry& first = g_irq_delivery_counts.g_irqctx_ring[0];
    const RaisedEnd e = {s_raise_left, g_irq_delivery_counts.g_irq_deliver_count != 0 ? first.take_pc : 0, first.cycle};
    psx_clock_clear_devices();
    psx_cycles_reset_all();
    interrupts_set_mask(0), interrupts_set_stat(0);
    return e;
}
}  // namespace

// A device event raising an enabled interrupt during a poll of I_STAT whose reads run nothing
// (the demo's wait loop: load, nop, test, branch back): the fused transfers after each read go
// on within the room that read reported, so the interrupt is taken at the same transfer, at the
// same cycle, as when no read can be known to run nothing (the serial port's idle words
// unpublished), for events at a range of cycles. Also where a RAM load is in flight at each
// read, which then takes the short way's plain sync instead of the polled way: that sync's room
// opens the batch of the read's last two cycles, so an event within them must be served at the
// read's end (before the branch's slot counts the pass), not at the next transfer; the events
// fall on every cycle of a few passes there.
TEST_F(InterpTest, InterruptRaisedDuringAQuietStatusPollIsTakenAsWithoutTheQuietReads) {
    const uint32_t idle[2] = {0, 0};
    const PsxIoClockSources saved_sources = io_dispatch_clock_sources();
    const PsxIoClockSources unpublished = idle_words_unpublished(saved_sources);
    PsxIoClockSources quiet_sources = saved_sources;
    quiet_sources.sio_idle[0] = &idle[0];
    quiet_sources.sio_idle[1] = &idle[1];
    const IdleSkipSwitches saved_switches = g_idle_skip_switches;
    // The last run's reads took their quiet way, and could (the clock queue check, on where
    // invariants are asserted, blocks it).
    bool quiet_reads = false, quiet_possible = false;
    struct Case {
        const char* name;
        bool load_in_flight;  // a RAM load before each read
        uint64_t first, last, step;  // the events' cycles
    };
    const Case cases[] = {{"the poll alone", false, 300, 420, 7}, {"a RAM load in flight at each read", true, 300, 360, 1}};
    auto run = [&](const Case& c, bool idle_words, uint64_t at) {
        SetUp();
        const uint32_t kEnd = kCode + 0x1040;  // the return elsewhere: the fast fetch
        // Passes polling I_STAT for the line, counting down in the branch's slot.
        if (c.load_in_flight)
            code({ADDIU(8, 0, 2000), I(0x0F, 0, 22, 0x1F80), I(0x0F, 0, 23, 0x8018), LW(9, 0, 23), LW(10, 0x1070, 22), NOP,
                  I(0x0C, 10, 10, 0x10), BEQ(10, 0, -5), ADDIU(8, 8, -1), JR(31), NOP});
        else
            code({ADDIU(8, 0, 2000), I(0x0F, 0, 22, 0x1F80), LW(10, 0x1070, 22), NOP, I(0x0C, 10, 10, 0x10), BEQ(10, 0, -4),
                  ADDIU(8, 8, -1), JR(31), NOP});
        poke(kEnd, NOP);
        const RaisedEnd e = run_raising_at(
            cpu, kCode, kEnd, at,
            [&] {
                io_dispatch_register_clock_sources(idle_words ? &quiet_sources : &unpublished);
                psx_video_timing_set_probes(&kProgressAtHand);
                // With the wait-loop detectors off no device read marks the interrupt check due.
                g_idle_skip_switches.g_poll_skip_enabled = g_idle_skip_switches.g_idle_skip_enabled = 0;
            },
            [&] {
                quiet_reads = dirty_ram_marks()->g_interp_quiet_read != ~0u;
                quiet_possible = psx_clock_queue_check_off();
                g_idle_skip_switches = saved_switches;
            });
        psx_video_timing_set_probes(nullptr);
        io_dispatch_register_clock_sources(&saved_sources);
        return e;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A first run leaves the instruction cache as every run after it finds it, whatever ran before.
        run(c, false, c.first);
        for (uint64_t at = c.first; at < c.last; at += c.step) {
            const RaisedEnd reference = run(c, false, at);
            EXPECT_FALSE(quiet_reads) << "the reference's reads took the quiet way, event at " << at;
            EXPECT_NE(reference.left, 0u) << "the line rose in the loop, event at " << at;
            EXPECT_NE(reference.take_pc, 0u) << "taken, event at " << at;
            const RaisedEnd quiet = run(c, true, at);
            // With a load in flight the polled way, the only one that marks its reads, refuses.
            EXPECT_TRUE(c.load_in_flight ? !quiet_reads : quiet_reads || !quiet_possible)
                << "the reads took the polled way's quiet end, event at " << at;
            EXPECT_TRUE(quiet == reference) << "event at " << at << ": taken at cycle " << quiet.cycle << " (count " << quiet.left
                                            << "), without the quiet reads at " << reference.cycle << " (count " << reference.left
                                            << ")";
        }
    }
}

// An interrupt status poll across the first VBlank on the real machine from its reset: the edge
// comes at the frame clock's NTSC period, and the loop sees it (or the interrupt is taken) at the
// same pass and cycle whether the serial port's idle words are published (the reads run nothing)
// or not (each read syncs the port at now), as when each read syncs every source (the dispatch's
// setting before the machine registers its own), and as stepping the poll finds it. A read's
// sync, or its absence, moves no deadline.
TEST(QuietStatusPollOnTheMachine, SeesTheFirstVBlankAtTheFramePeriodWhateverTheReadsSync) {
    struct End {
        uint64_t cycle;
        uint32_t passes, since_edge;
        uint64_t edges, deliveries, delivered_at;
        uint32_t take_pc;
        bool operator==(const End&) const = default;
    };
    struct Case {
        const char* name;
        uint32_t sr, imask;
    };
    const Case cases[] = {{"the line polled", 0, 0}, {"the interrupt taken", 0x401, 1}};
    enum Way { kPublished, kUnpublished, kEverySource, kStepped };
    bool quiet_reads = false;
    auto run = [&](const Case& c, uint32_t lead, Way way) {
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        const PsxIoClockSources registered = io_dispatch_clock_sources();
        PsxIoClockSources unpublished = idle_words_unpublished(registered);
        if (way == kEverySource) unpublished.sio = PSX_CLOCK_ALL_SOURCES;
        if (way != kPublished) io_dispatch_register_clock_sources(&unpublished);
        const uint32_t kCode = 0x80100000u, kEnd = kCode + 0x1040;  // the return elsewhere: the fast fetch
        // Passes polling I_STAT for the VBlank line, counted in the branch's slot; the exception
        // vector returns at once.
        uint32_t at = kCode;
        for (uint32_t i = 0; i < lead; ++i, at += 4) psx_host_write_word(at, NOP);
        for (uint32_t w : {ADDIU(8, 0, 0), I(0x0F, 0, 22, 0x1F80), LW(10, 0x1070, 22), NOP, I(0x0C, 10, 10, 1), BEQ(10, 0, -4),
                           ADDIU(8, 8, 1), JR(31), NOP}) {
            psx_host_write_word(at, w);
            at += 4;
        }
        psx_host_write_word(kEnd, NOP);
        psx_host_write_word(0x80000080u, JR(31));
        psx_host_write_word(0x80000084u, NOP);
        cpu.pc = kCode;
        cpu.gpr[31] = kEnd;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        interrupts_set_mask(c.imask);
        // With the wait-loop detectors off every pass runs.
        const IdleSkipSwitches saved_switches = g_idle_skip_switches;
        g_idle_skip_switches.g_poll_skip_enabled = g_idle_skip_switches.g_idle_skip_enabled = 0;
        if (way == kStepped) {
            for (uint64_t n = 0; cpu.pc != kEnd && n < 1000000; ++n) {
                uint32_t next = 0;
                if (!exec_one_fetched_context(&cpu, cpu.pc, psx_read_word(cpu.pc), &next, 0, 0, 0)) cpu.pc = next;
            }
        } else {
            dirty_ram_dispatch(&cpu, kCode, kEnd);
        }
        g_idle_skip_switches = saved_switches;
        EXPECT_EQ(cpu.pc, kEnd);
        quiet_reads = dirty_ram_marks()->g_interp_quiet_read != ~0u;
        interp_settle_cycles();
        psx_devices_mmio_sync();  // the frame clock as a read of it would find it
        const PsxIrqCtxEntry& first = g_irq_delivery_counts.g_irqctx_ring[0];
        const uint64_t deliveries = g_irq_delivery_counts.g_irq_deliver_count;
        const End e = {psx_get_cycle_count(), cpu.gpr[8], interrupts_get_cycles_since_vblank(), psx_video_timing_vblank_raises(),
                       deliveries, deliveries ? first.cycle : 0, deliveries ? first.take_pc : 0};
        io_dispatch_register_clock_sources(&registered);
        return e;
    };
    // Instructions before the loop move its reads against the edge over more than a pass.
    for (const Case& c : cases)
        for (uint32_t lead = 0; lead < 10; ++lead) {
            SCOPED_TRACE(std::string(c.name) + ", lead " + std::to_string(lead));
            const End published = run(c, lead, kPublished);
            const bool quiet_possible = psx_clock_queue_check_off();  // the clock queue check blocks the quiet way
            EXPECT_TRUE(quiet_reads || !quiet_possible) << "the published words let the reads take their quiet way";
            EXPECT_EQ(published.edges, 1u);
            EXPECT_EQ(published.cycle - published.since_edge, PSX_NTSC_VBLANK_CYCLES) << "the edge at the frame period";
            ASSERT_NE(published.passes, 0u);
            EXPECT_LT(published.since_edge, 2 * published.cycle / published.passes) << "the loop left in the pass after the edge";
            EXPECT_EQ(published.deliveries, c.imask);
            const auto expect_as_published = [&](const char* way, const End& e) {
                EXPECT_TRUE(e == published) << way << ": " << e.passes << " passes, left at cycle " << e.cycle << ", taken at "
                                            << e.delivered_at << "; published: " << published.passes << " passes, left at cycle "
                                            << published.cycle << ", taken at " << published.delivered_at;
            };
            expect_as_published("unpublished", run(c, lead, kUnpublished));
            EXPECT_FALSE(quiet_reads);
            expect_as_published("every source synced", run(c, lead, kEverySource));
            if (c.imask) continue;  // the single-instruction entry checks no interrupt: the dispatcher does
            expect_as_published("stepped", run(c, lead, kStepped));
        }
}

// A device event raising an enabled interrupt during a loop in the fast page, whose transfers go
// on fused while the charges pending stay below the room the last full transfer found: the
// interrupt is taken at the same transfer, at the same cycle, as when the return address in the
// page keeps the loop out of the fast fetch (every transfer full), for events on every cycle of
// several passes (some fall on a transfer's own count, which must take it).
TEST_F(InterpTest, InterruptRaisedDuringAFusedLoopIsTakenAsByTheFullTransfers) {
    auto run = [&](uint32_t end, uint64_t at) {
        SetUp();
        code({ADDIU(8, 0, 600), ADDIU(8, 8, -1), ADDU(16, 16, 8), BNE(8, 0, -3), NOP, JR(31), NOP});
        poke(end, NOP);
        return run_raising_at(cpu, kCode, end, at, [] {}, [] {});
    };
    const uint32_t kInPage = kCode + 0x40, kElsewhere = kCode + 0x1040;
    run(kElsewhere, 300);  // a first run leaves the instruction cache as every run after it finds it
    for (uint64_t at = 300; at < 340; ++at) {
        const RaisedEnd full = run(kInPage, at);
        EXPECT_NE(full.left, 0u) << "the line rose in the loop, event at " << at;
        EXPECT_NE(full.take_pc, 0u) << "taken, event at " << at;
        const RaisedEnd fused = run(kElsewhere, at);
        EXPECT_TRUE(fused == full) << "event at " << at << ": taken at cycle " << fused.cycle << " (count " << fused.left
                                   << "), with every transfer full at " << full.cycle << " (count " << full.left << ")";
    }
}

// A loop whose store drops its page's marks on every pass moves the settle count at each drop:
// the fused transfer after a drop alone goes on within the room it had, so a device event raising
// an enabled interrupt is taken at the same transfer, at the same cycle, as when the store goes
// to another page, for events at a range of cycles.
TEST_F(InterpTest, InterruptRaisedWhileALoopDropsItsMarksIsTakenAsWithoutTheDrops) {
    uint32_t drops = 0;  // the last run's drops of marks
    auto run = [&](uint16_t store_page, uint64_t at) {
        SetUp();
        const uint32_t kEnd = kCode + 0x1040;  // the return elsewhere: the fast fetch
        // Passes storing a byte at store_page's word 0x800 (the running page's is past the code).
        code({ADDIU(8, 0, 600), I(0x0F, 0, 22, store_page), I(0x0D, 22, 22, 0x800), ADDIU(8, 8, -1), I(0x28, 22, 8, 0),
              ADDU(16, 16, 8), BNE(8, 0, -4), NOP, JR(31), NOP});
        poke(kEnd, NOP);
        const uint32_t drops_before = dirty_ram_marks()->g_dirty_ram_marks_drops;
        return run_raising_at(cpu, kCode, kEnd, at, [] {}, [&] { drops = dirty_ram_marks()->g_dirty_ram_marks_drops - drops_before; });
    };
    run(0x8018, 2000);  // a first run leaves the instruction cache as every run after it finds it
    for (uint64_t at = 1500; at < 1700; at += 9) {
        const RaisedEnd reference = run(0x8018, at);
        EXPECT_NE(reference.left, 0u) << "the line rose in the loop, event at " << at;
        EXPECT_NE(reference.take_pc, 0u) << "taken, event at " << at;
        EXPECT_EQ(drops, 0u) << "event at " << at;
        const RaisedEnd dropping = run(0x8010, at);
        EXPECT_GT(drops, 50u) << "the stores dropped the marks, event at " << at;
        EXPECT_TRUE(dropping == reference) << "event at " << at << ": taken at cycle " << dropping.cycle << " (count "
                                           << dropping.left << "), with the store elsewhere at " << reference.cycle;
    }
}
