// The dispatcher's refusals, entry-point table and bitmaps, the instruction guard, the exception
// sentinel, the recursion guard's switch, precise runs, checkpoints, spans and the probes.
#include "core/timers.h"
#include <cstdlib>
#include <vector>

#include "exec/exec_hooks.h"
#include "exec/idle_skip_internal.h"
#include "core/interrupts.h"
#include "enhance/widescreen_sites.h"
#include "exec/interp_hooks.h"
#include "core/load_accel.h"
#include "core/psx_clock_queue_check.h"
#include "core/cpu_unit_timing.h"
#include "core/exe_text_bounds.h"
#include "core/psx_icache.h"
#include "exec/interp_debug_logs.h"
#include "exec/interp_exec_inline.h"
#include "exec/interp_internal.h"
#include "exec/irq_delivery_internal.h"
#include "exec/psx_bios_backend_internal.h"
#include "exec/scheduler_internal.h"
#include "platform/env_switch.h"
#include "tests/exec/interp_fixture.h"
#include "tests/support/load_observers.h"
#include "tests/support/spine_machine.h"

using namespace mips;

// The run loop stops testing the guard while it is far away; the yield must still come at the
// exact count when that count falls on a straight-line instruction.
TEST_F(InterpTest, InstructionGuardLandsMidBlock) {
    code({ADDIU(8, 8, 1), ADDIU(9, 9, 1), BEQ(0, 0, -3), NOP});
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(g_interp_counts.g_dirty_ram_guard_yields, 1u);
    // 1,000,000 = 3 x 333,333 + 1: the yield follows the first ADDIU of the next pass.
    EXPECT_EQ(cpu.gpr[8], 333334u);
    EXPECT_EQ(cpu.gpr[9], 333333u);
    EXPECT_EQ(cpu.pc, kCode + 4);
    EXPECT_EQ(g_interp_counts.g_dirty_ram_insns_run, 1000000u + 333333u);
}

// A per-instruction hook switched on by code the interpreter calls out to (here a device store)
// takes effect from the next transfer of the same run.
std::vector<uint32_t> g_sampled_pcs;
void switch_on_histogram(uint32_t addr, uint32_t value) {
    if (addr == 0x1F802000u) input_instruction_histogram_set_active(1);
    else psx_write_word(addr, value);
}

TEST_F(InterpTest, HookSwitchedByACallOutTakesEffectAtTheNextTransfer) {
    g_sampled_pcs.clear();
    input_instruction_histogram_set_hook([](uint32_t pc) { g_sampled_pcs.push_back(pc); });
    cpu.write_word = switch_on_histogram;
    cpu.gpr[10] = 0x1F802000u;
    cpu.gpr[31] = 0x80001000u;
    code({SW(0, 0, 10), ADDIU(8, 0, 1), BEQ(0, 0, 1), NOP, NOP, ADDIU(9, 0, 2), JR(31), NOP});
    const int ran = dirty_ram_dispatch(&cpu, kCode, 0);
    input_instruction_histogram_set_active(0);
    input_instruction_histogram_set_hook(nullptr);
    ASSERT_EQ(ran, 1);
    EXPECT_EQ(cpu.pc, 0x80001000u);
    const std::vector<uint32_t> expected = {kCode + 16, kCode + 20, kCode + 24, kCode + 28};
    EXPECT_EQ(g_sampled_pcs, expected);
}

TEST_F(InterpTest, CleanTargetsBelowTheOverlayFloorAreRefused) {
    const uint32_t below = 0x80000000u + exe_text_floor() - 4;
    const uint32_t at = 0x80000000u + exe_text_floor();
    code({JR(31), NOP}, below);
    code({JR(31), NOP}, at);
    cpu.gpr[31] = 0x80001000u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, below, 0), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80000000u + 0x90000u), 0);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, at, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80001000u);
    EXPECT_TRUE(dirty_ram_is_dirty(at));
    // A clean word that does not decode is refused as well.
    poke(at + 0x1000, 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, at + 0x1000, 0), 0);
}

TEST_F(InterpTest, FirstInstructionUnsupportedRefusesLaterOneEndsWithPcZero) {
    code({0xFC000000u});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 0);
    code({NOP, 0xFC000000u});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_interp_counts.g_dirty_ram_last_unsupported_pc, kCode + 4);
    EXPECT_EQ(g_interp_counts.g_dirty_ram_unsupported_midblock, 1u);
    EXPECT_EQ(g_interp_counts.g_pczero_count, 1u);
    EXPECT_EQ(g_interp_counts.g_pczero_addr, kCode);
}

TEST_F(InterpTest, InstructionGuardCutsARunawayLoop) {
    code({ADDIU(8, 8, 1), BEQ(0, 0, -2), NOP});
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(g_interp_counts.g_dirty_ram_guard_yields, 1u);
    // 1,000,000 counted instructions: ADDIU and BEQ alternate (slots are not counted).
    EXPECT_EQ(cpu.gpr[8], 500000u);
    EXPECT_EQ(cpu.pc, kCode) << "resumes at the next instruction";
    EXPECT_STREQ(g_interp_counts.g_dirty_ram_last_unsupported_reason, "instruction guard");
    DirtyRamPcEntry* e = dirty_ram_pc_table_find(kCode & 0x1FFFFFFFu);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->instructions, 1000000u);
    EXPECT_EQ(g_interp_counts.g_dirty_ram_insns_run, 1500000u) << "slots are counted in the total";
    // The next dispatch of the same PC is a continuation, not a fresh entry.
    ASSERT_EQ(dirty_ram_dispatch(&cpu, cpu.pc, 0), 1);
    EXPECT_EQ(e->dispatches, 2u);
    EXPECT_EQ(e->fresh_entries, 1u);
}

TEST_F(InterpTest, DispatchBitmapsAndReturnAddress) {
    code({ADDIU(2, 0, 42), JR(31), NOP});
    cpu.gpr[31] = kCode + 0x40;  // a return inside dirty code: the ret argument ends the run
    code({NOP}, kCode + 0x40);
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kCode + 0x40), 1);
    EXPECT_EQ(cpu.pc, kCode + 0x40);
    EXPECT_EQ(cpu.gpr[2], 42u);
    uint32_t p = kCode & 0x1FFFFFFFu;
    EXPECT_TRUE(dirty_ram_marks()->g_dirty_ram_dispatch_pc_bitmap[p >> 7] & (1u << ((p >> 2) & 31)));
    EXPECT_TRUE(dirty_ram_marks()->g_dirty_ram_dispatch_seg_bitmap[65536 + (p >> 7)] & (1u << ((p >> 2) & 31))) << "KSEG0 plane";
    EXPECT_TRUE(dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap[(p + 8) >> 7] & (1u << (((p + 8) >> 2) & 31))) << "slot executed";
    EXPECT_TRUE(dirty_ram_marks()->g_dirty_ram_exec_page_bitmap[p >> 17] & (1u << ((p >> 12) & 31)));
}

// A store into a page the interpreter ran drops every mark of that page; a store after a fresh
// dispatch must drop the new dispatch marks too, however often the page was cleared before.
TEST_F(InterpTest, StoresIntoRunCodeDropTheMarksOfEachDispatch) {
    code({ADDIU(2, 0, 42), JR(31), NOP});
    code({NOP}, kCode + 0x40);
    const uint32_t p = kCode & 0x1FFFFFFFu, word = p >> 7, bit = 1u << ((p >> 2) & 31);
    auto marked = [&] {
        return std::vector<bool>{(dirty_ram_marks()->g_dirty_ram_dispatch_pc_bitmap[word] & bit) != 0,
                                 (dirty_ram_marks()->g_dirty_ram_dispatch_seg_bitmap[65536 + word] & bit) != 0,
                                 (dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap[word] & bit) != 0,
                                 (dirty_ram_marks()->g_dirty_ram_exec_page_bitmap[p >> 17] & (1u << ((p >> 12) & 31))) != 0};
    };
    const std::vector<bool> all = {true, true, true, true}, none = {false, false, false, false};
    struct Step {
        bool dispatch;  // else a store into the page, away from the code
        std::vector<bool> after;
    };
    const Step steps[] = {{true, all}, {false, none}, {false, none}, {true, all}, {false, none},
                          {true, all}, {true, all},   {false, none}};
    int n = 0;
    for (const Step& st : steps) {
        if (st.dispatch) {
            cpu.gpr[31] = kCode + 0x40;
            ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kCode + 0x40), 1);
        } else {
            psx_write_byte(kCode + 0x801, 7);
        }
        EXPECT_EQ(marked(), st.after) << "step " << n;
        ++n;
    }
}

// A timed load skips writing a run of marks it wrote last while that run's bits and its page's
// bit stand. A run it cannot keep (here one over two bitmap words) leaves no kept run behind: a
// later load over the first run, after a store dropped the page's marks and another run set the
// page's bit again, writes that run's bit.
TEST_F(InterpTest, TimedLoadsWriteAgainAKeptRunOfMarksAfterAnUnkeptOne) {
    const uint32_t p = kCode & 0x1FFFFFFFu, page = p >> 12;
    const uint32_t a = kCode + 0x10, wide_from = kCode + 0x100, wide_to = kCode + 0x100 + 40 * 4;
    auto timed_load_over = [&](uint32_t from, uint32_t to) {
        dirty_ram_stage_interp_marks(page, from, to);
        interp_flush_marks_before_timed_load();
        EXPECT_EQ(dirty_ram_marks()->g_interp_marks.from, to + 4u);
    };
    auto marked = [&](uint32_t at) {
        const uint32_t q = at & 0x1FFFFFFFu;
        return (dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap[q >> 7] >> ((q >> 2) & 31) & 1u) != 0;
    };
    timed_load_over(a, a);
    ASSERT_TRUE(marked(a));
    timed_load_over(a, a);  // kept: written already
    EXPECT_TRUE(marked(a));
    timed_load_over(wide_from, wide_to);
    EXPECT_TRUE(marked(wide_from) && marked(wide_to));
    psx_write_byte(kCode + 0x801, 7);
    ASSERT_FALSE(marked(a));
    timed_load_over(wide_from, wide_to);
    ASSERT_TRUE(dirty_ram_marks()->g_dirty_ram_exec_page_bitmap[page >> 5] & (1u << (page & 31)));
    timed_load_over(a, a);
    EXPECT_TRUE(marked(a));
}

TEST_F(InterpTest, ExceptionSentinelOutsideAnExceptionEndsWithPcZero) {
    cpu.pc = 1234;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_interp_counts.g_sentinel_reach_dirty, 1u);
    EXPECT_EQ(g_interp_counts.g_sentinel_reach_traps, 1u);
    EXPECT_EQ(g_interp_counts.g_pczero_count, 1u);
    EXPECT_EQ(g_interp_counts.g_pczero_addr, 0x80000048u);
}

TEST_F(InterpTest, RecursionLimitSwitch) {
    struct Case {
        const char* value;
        int limit;
    };
    const Case cases[] = {{nullptr, 256}, {"", 256}, {"10", 32}, {"abc", 32}, {"100", 100}};
    code({JR(31), NOP});
    cpu.gpr[31] = 0x80001000u;
    for (const Case& c : cases) {
        if (c.value) setenv("PSX_RECURSION_LIMIT", c.value, 1);
        else unsetenv("PSX_RECURSION_LIMIT");
        dirty_ram_interp_reset();
        g_scheduler.g_psx_dispatch_depth = c.limit;
        EXPECT_NO_THROW(dirty_ram_dispatch(&cpu, kCode, 0)) << (c.value ? c.value : "unset");
        g_scheduler.g_psx_dispatch_depth = c.limit + 1;
        EXPECT_THROW(dirty_ram_dispatch(&cpu, kCode, 0), FatalStop) << (c.value ? c.value : "unset");
        EXPECT_NO_THROW(dirty_ram_dispatch(&cpu, kCode, 0)) << "trips once";
    }
    unsetenv("PSX_RECURSION_LIMIT");
    g_scheduler.g_psx_dispatch_depth = 0;
}

TEST_F(InterpTest, JalToNonLocalTargetIsANestedCall) {
    static uint32_t called;
    called = 0;
    g_bios_backend.g_psx_dispatch_call_hook = [](CPUState* c, uint32_t target, uint32_t ra) {
        called = target;
        c->gpr[2] = 99;
        c->gpr[31] = ra;
        c->pc = 0;  // returned normally
    };
    // JAL to the BIOS ROM (never dirty), then back in the interpreter.
    code({J(3, 0xBFC01000u), NOP, ADDU(3, 2, 0), JR(4), NOP});
    cpu.gpr[4] = 0x80001000u;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(called & 0x0FFFFFFFu, 0x0FC01000u);
    EXPECT_EQ(g_interp.g_nl_exit_code, 13);
    EXPECT_EQ(cpu.gpr[3], 99u);
    EXPECT_EQ(cpu.gpr[31], kCode + 8);
    EXPECT_EQ(cpu.pc, 0x80001000u) << "interpretation went on after the call";
}

TEST_F(InterpTest, CallContract) {
    cpu.gpr[29] = 0x100;
    cpu.gpr[31] = 0x200;
    EXPECT_EQ(psx_call_contract(&cpu, 0x200, 0x100), 0);
    cpu.gpr[31] = 0x300;
    EXPECT_EQ(psx_call_contract(&cpu, 0x200, 0x100), 1) << "broken contract starts a bail";
    EXPECT_EQ(g_scheduler.g_psx_call_bail, 1);
    EXPECT_EQ(cpu.pc, 0x300u);
    EXPECT_EQ(psx_call_contract(&cpu, 0x999, 0x100), 1) << "a non-matching level keeps unwinding";
    cpu.gpr[29] = 0x80;
    cpu.pc = 0x400;
    EXPECT_EQ(psx_call_contract(&cpu, 0x400, 0x80), 0) << "the matching level resolves it";
    EXPECT_EQ(g_scheduler.g_psx_call_bail, 0);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(InterpTest, DecodableWords) {
    EXPECT_FALSE(dirty_ram_word_looks_decodable(0xFFFFFFFFu));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(0xFFFFFFFDu));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(NOP));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(R(0x01, 0, 0, 0)));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(I(0x01, 0, 2, 0)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(I(0x01, 0, 17, 0)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(I(0x38, 0, 0, 0)));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(I(0x11, 0, 0, 0)));
}

TEST_F(InterpTest, PreciseDeliverability) {
    struct Case {
        uint32_t istat, imask, sr, cause;
        int expect;
    };
    const Case cases[] = {
        {1, 1, 0x401, 0, 1}, {1, 1, 0x001, 0, 0}, {0, 0, 0x101, 0x100, 1}, {1, 1, 0x400, 0, 0}, {1, 0, 0x401, 0, 0},
    };
    for (const Case& c : cases) {
        interrupts_set_stat(c.istat);
        interrupts_set_mask(c.imask);
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.cop0[PSX_COP0_CAUSE] = c.cause;
        EXPECT_EQ(precise_irq_deliverable(&cpu), c.expect) << std::hex << c.sr;
    }
    interrupts_set_mask(0), interrupts_set_stat(0);
}

TEST_F(InterpTest, PreciseRunLimitAndLoadDelayExit) {
    code({BEQ(0, 0, -1), NOP});
    cpu.pc = kCode;
    // A loop whose every branch is a control transfer with no load pending exits at once.
    psx_run_precise(&cpu);
    EXPECT_EQ(g_interp_counts.g_slice_exit_reason, uint32_t(PRECISE_EXIT_DISPATCHABLE));
    // A branch with a load in its slot continues until the load has been committed.
    SetUp();
    poke(kData, 5);
    cpu.gpr[2] = kData;
    code({BEQ(0, 0, 3), LW(1, 0, 2), NOP, NOP, ADDU(3, 1, 0), ADDU(4, 1, 0), BEQ(0, 0, 2), NOP}, kCode);
    psx_run_precise(&cpu);
    EXPECT_EQ(g_interp_counts.g_slice_exit_reason, uint32_t(PRECISE_EXIT_DISPATCHABLE));
    EXPECT_EQ(cpu.delay_reg, 0u);
    EXPECT_EQ(cpu.pc, kCode + 36) << "the first transfer after the load was committed";
    EXPECT_EQ(cpu.gpr[3], 0u) << "the target is the load's delay slot";
    EXPECT_EQ(cpu.gpr[4], 5u);
    // With no control transfer the run stops after exactly 200,000 instructions.
    SetUp();
    for (uint32_t i = 0; i < 200010; ++i) poke(kCode + 4 * i, ADDIU(8, 8, 1));
    psx_run_precise(&cpu);
    EXPECT_EQ(g_interp_counts.g_slice_exit_reason, uint32_t(PRECISE_EXIT_LIMIT));
    EXPECT_EQ(g_interp_counts.g_slice_exit_iter, PRECISE_RUN_LIMIT);
    EXPECT_EQ(cpu.gpr[8], PRECISE_RUN_LIMIT);
    EXPECT_EQ(g_interp.g_precise_mode, 0);
}

TEST_F(InterpTest, PumpBoundaryWithNothingPending) {
    EXPECT_EQ(dirty_ram_pump_boundary(&cpu, 0x80123450u, 5), 0);
    EXPECT_EQ(cpu.pc, 0x80123450u);
}

namespace {
std::vector<uint8_t> section(std::initializer_list<uint32_t> v, size_t size = 36) {
    std::vector<uint8_t> b(size, 0);
    size_t i = 0;
    for (uint32_t x : v) {
        for (int k = 0; k < 4 && i * 4 + k < size; ++k) b[i * 4 + k] = uint8_t(x >> (8 * k));
        ++i;
    }
    return b;
}
}  // namespace

TEST_F(InterpTest, CheckpointSectionValidation) {
    struct Case {
        std::vector<uint8_t> b;
        int ok;
        const char* name;
    };
    const Case cases[] = {
        {section({}, 35), 0, "35 bytes"},
        {section({}, 37), 0, "37 bytes"},
        {section({}), 1, "all zero"},
        {section({0, 0x80100000}), 0, "inactive with a PC"},
        {section({1, 0x80100000, 1, 0x80100100, 0}), 1, "active in slot"},
        {section({1, 0x80100002}), 0, "misaligned PC"},
        {section({2}), 0, "active not 0/1"},
        {section({0, 0, 0, 0, 0, 5, 1, 1, 0}), 0, "age 1 without armed"},
        {section({0, 0, 0, 0, 0, 5, 1, 1, 1}), 1, "armed second slot"},
        {section({0, 0, 0, 0, 0, 32, 0, 0, 1}), 0, "register 32"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dirty_ram_checkpoint_validate(c.b.data(), uint32_t(c.b.size())), c.ok) << c.name;
    g_interp_hook_settings.g_faithful_gpu_timing = 1;
    auto b = section({0, 0, 0, 0, 0, 5});
    EXPECT_EQ(dirty_ram_checkpoint_validate(b.data(), 36), 0) << "faithful mode: second slot must be 0";
    std::vector<uint8_t> out(36, 0xEE);
    dirty_ram_checkpoint_enter(0x80100010, 1, 0x80100100, 1);
    EXPECT_EQ(dirty_ram_checkpoint_write(out.data()), 0u);
    EXPECT_EQ(out, section({1, 0x80100010, 1, 0x80100100, 1}));
    dirty_ram_checkpoint_leave();
    g_interp_hook_settings.g_faithful_gpu_timing = 0;
    EXPECT_EQ(dirty_ram_checkpoint_pc(0x1234), 0x1234u);
    dirty_ram_checkpoint_enter(0x80100010, 0, 0, 0);
    EXPECT_EQ(dirty_ram_checkpoint_pc(0x1234), 0x80100010u);
    dirty_ram_checkpoint_leave();
}

TEST_F(InterpTest, CheckpointResumeInANotTakenDelaySlot) {
    code({ADDIU(8, 0, 7), ADDIU(9, 0, 1), NOP}, kCode + 0x10);
    auto b = section({1, kCode + 0x10, 1, kCode + 0x100, 0});
    ASSERT_EQ(dirty_ram_checkpoint_read(b.data(), 36), 1);
    EXPECT_EQ(dirty_ram_checkpoint_resume_pending(), 1);
    cpu.pc = kCode + 0x10;
    dirty_ram_checkpoint_resume(&cpu);
    EXPECT_EQ(cpu.gpr[8], 7u) << "the slot instruction ran";
    EXPECT_EQ(cpu.gpr[9], 1u) << "and execution went on at slot PC + 4";
    EXPECT_EQ(dirty_ram_checkpoint_resume_pending(), 0);
}

TEST_F(InterpTest, SecondLoadDelaySlotFlush) {
    DirtyRamLdDelay rec{5, 0x55, 0, 1};
    dirty_ram_ld_delay_restore(&rec);
    EXPECT_EQ(dirty_ram_ld_delay_flush(&cpu), 5);
    EXPECT_EQ(cpu.gpr[5], 0x55u);
    EXPECT_EQ(dirty_ram_ld_delay_flush(&cpu), 0);
}

TEST_F(InterpTest, SpanArgumentsAreChecked) {
    DirtyRamSpanFailure f{};
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80100000u, 0x00100100u, 100), 0) << "different segments";
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 6u);
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80100100u, 0x80100100u, 100), 0) << "start not below end";
    dirty_ram_span_set(0x100000, 0x100100);
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80100000u, 0x80100040u, 100), 0) << "span already active";
    uint32_t lo, hi;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo, 0x100000u);
    EXPECT_EQ(hi, 0x100100u);
    dirty_ram_span_set(0, 0);
}

TEST_F(InterpTest, SpanRunsCallsNativelyAndChecksTheirReturn) {
    static uint32_t mode;
    g_bios_backend.g_psx_dispatch_call_hook = [](CPUState* c, uint32_t, uint32_t ra) {
        c->gpr[2] = 11;
        c->pc = mode ? ra + 0x40 : 0;
    };
    // A span with a call out to the BIOS ROM, then the end address.
    code({J(3, 0xBFC02000u), NOP, ADDU(3, 2, 0), NOP, NOP});
    mode = 0;
    EXPECT_EQ(dirty_ram_run_span(&cpu, kCode, kCode + 16, 1000), 1);
    EXPECT_EQ(cpu.gpr[3], 11u);
    EXPECT_EQ(cpu.pc, kCode + 16);
    uint32_t lo, hi;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(hi, 0u) << "span cleared";
    mode = 1;
    EXPECT_EQ(dirty_ram_run_span(&cpu, kCode, kCode + 16, 1000), 0);
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 7u);
    EXPECT_EQ(f.detail, kCode + 8 + 0x40);
    // A budget of 0 stops at the first dispatch after any instruction ran.
    mode = 0;
    code({ADDIU(8, 8, 1), BEQ(0, 0, -2), NOP}, kCode + 0x100);
    EXPECT_EQ(dirty_ram_run_span(&cpu, kCode + 0x100, kCode + 0x200, 0), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 4u);
}

TEST_F(InterpTest, ProbesAndWatches) {
    dirty_ram_xprobe_watch_set("0x8001A954, 0x80046264;0x1f800000");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 3);
    uint32_t a[3];
    for (int i = 0; i < 3; ++i) ASSERT_EQ(dirty_ram_xprobe_watch_get(i, &a[i]), 1);
    EXPECT_EQ(a[0], 0x0001A954u);
    EXPECT_EQ(a[1], 0x00046264u);
    EXPECT_EQ(a[2], 0x1F800000u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(3, &a[0]), 0);

    dirty_ram_xprobe_arm(3, 0, 0);
    psx_video_timing_set_frame_count(1);
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0, 0));
    EXPECT_THROW(dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0, 0), FatalStop) << "fourth crossing trips";
    static char xjson[1 << 16];
    dirty_ram_xprobe_json(xjson, sizeof xjson);
    std::string xj = xjson;
    EXPECT_EQ(xj.rfind("{\"tripped\": 1, \"trip_frame\": 1, ", 0), 0u) << xj;
    EXPECT_NE(xj.find("\"summary\": [{\"f\": 1, \"cr\": 4, \"a954\": 4,"), std::string::npos) << xj;
    EXPECT_NE(xj.find("\"op\": \"RES\", \"site\": 20, "), std::string::npos) << xj;

    psx_video_timing_set_frame_count(10);
    for (int i = 0; i < 5; ++i) dirty_ram_reentry_probe_note(0x80046264u);
    psx_video_timing_set_frame_count(11);
    dirty_ram_reentry_probe_note(0x80046264u);
    char json[2048];
    dirty_ram_re954_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"dispatch_80046264\": {\"max_per_frame\": 5, \"cur_frame\": 11, "
                                     "\"cur_count\": 1, \"history\": [{\"f\": 10, \"n\": 5"),
              std::string::npos)
        << json;
    psx_video_timing_set_frame_count(0);

    EXPECT_EQ(callret_armed(), 0);
    g_interp_counts.g_callret_lo = g_interp_counts.g_callret_hi = 0x100;
    EXPECT_EQ(callret_armed(), 0);
    // An armed window records interpreted JALR calls: here one that stays in dirty code.
    g_interp_counts.g_callret_lo = kCode & 0x1FFFFFFFu;
    g_interp_counts.g_callret_hi = g_interp_counts.g_callret_lo + 0x100;
    cpu.gpr[8] = kCode + 0x40;
    code({R(0x09, 8, 0, 31), NOP});
    code({JR(4), NOP}, kCode + 0x40);
    cpu.gpr[4] = 0x80001000u;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(g_interp_counts.g_callret_seq, 1u);
    EXPECT_EQ(g_interp_counts.g_callret_ring[0][3], kCode);
    EXPECT_EQ(g_interp_counts.g_callret_ring[0][4], kCode + 0x40);
    EXPECT_EQ(g_interp_counts.g_callret_ring[0][6], kCode + 8) << "r31 after the link";
    EXPECT_EQ(g_interp_counts.g_callret_ring[0][9], 14u) << "callee stayed in the interpreter";
    g_interp_counts.g_callret_lo = g_interp_counts.g_callret_hi = 0;
    EXPECT_EQ(sxy_fold_word(0x800000), 0xFFFFFFFFu);

    setenv("SD_WATCH_PC", "80100000", 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) sd_watch("exec_ctx", &cpu, 0x80100000u, -1);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SD_WATCH_PC");
    size_t lines = 0;
    for (char ch : err) lines += ch == '\n';
    EXPECT_EQ(lines, 8u);
    EXPECT_EQ(err.rfind("[sd-watch] exec_ctx pc=80100000 ", 0), 0u) << err;
}

namespace {
// A scrolled-backdrop pattern: the camera halfword times 0x66666667, its high word scaled by an
// SRA of 5, then two adds with different immediates.
std::vector<uint32_t> backdrop_program(bool constant_from_memory, int32_t second_imm) {
    using namespace mips;
    std::vector<uint32_t> p = {
        constant_from_memory ? LW(8, 0, 9) : I(0x0F, 0, 8, 0x6666),
        constant_from_memory ? NOP : I(0x0D, 8, 8, 0x6667),
        I(0x0F, 0, 9, 0x1F80),
        I(0x21, 9, 10, 0x176),
        R(0x18, 8, 10, 0),
        NOP,
        R(0x10, 0, 0, 11),
        R(0x03, 0, 11, 12, 5),
        ADDIU(13, 12, 10),
        ADDIU(14, 12, second_imm),
    };
    return p;
}
int backdrop_kind(const std::vector<uint32_t>& prog, int index, int16_t* mag) {
    uint32_t* win = ws_backdrop_window();
    std::fill(win, win + 258, 0u);
    std::copy(prog.begin(), prog.end(), win);
    return psx_ws_backdrop_kind_at(int(prog.size()), 0x100000, 0x80100000u + 4u * uint32_t(index), mag);
}
}  // namespace

TEST_F(InterpTest, BackdropSitesAreDetected) {
    int16_t mag = 0;
    auto prog = backdrop_program(false, 50);
    EXPECT_EQ(backdrop_kind(prog, 8, &mag), 1);
    EXPECT_EQ(mag, 40);
    EXPECT_EQ(backdrop_kind(prog, 9, &mag), 2);
    EXPECT_EQ(backdrop_kind(prog, 7, &mag), 0);
    EXPECT_EQ(backdrop_kind(backdrop_program(false, 10), 8, &mag), 0) << "equal immediates";
    EXPECT_EQ(backdrop_kind(backdrop_program(true, 50), 8, &mag), 0) << "constant loaded from memory";
}

TEST_F(InterpTest, FaithfulModeBoundaryArmsTheCheckpointAndDeliversBeforeTheInstruction) {
    static uint32_t seen_checkpoint;
    seen_checkpoint = 0;
    psx_cpu_set_step_boundary_hook([](CPUState*, uint32_t, uint64_t) {
        seen_checkpoint = dirty_ram_checkpoint_pc(0);
    });
    g_irq_delivery.g_psx_check_interrupts_hook = [](CPUState* c) {
        ++g_irq_delivery_counts.g_irq_deliver_count;
        c->pc = 0x80000080u;
    };
    g_interp_hook_settings.g_faithful_gpu_timing = 1;
    interrupts_set_mask(1), interrupts_set_stat(1);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    code({ADDIU(8, 0, 1)});
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(cpu.gpr[8], 0u) << "the instruction did not execute";
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(seen_checkpoint, kCode) << "the step callback sees the armed checkpoint";
    EXPECT_EQ(dirty_ram_checkpoint_pc(0), 0u) << "and it is cleared afterwards";
    EXPECT_EQ(g_interp_counts.g_slice_irq_taken, 1u);
    g_interp_hook_settings.g_faithful_gpu_timing = 0;
    psx_cpu_set_step_boundary_hook(nullptr);
    interrupts_set_mask(0), interrupts_set_stat(0);
}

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

// The dispatcher's run loop takes shortcuts the single-instruction entry does not (hook-free
// instantiation, page-local fall-through, quiet transfers). A run through dirty_ram_dispatch must
// leave exactly the state that stepping the same program with exec_one_fetched_context leaves:
// registers, load-delay slot, load scoreboard, guest clock, memory, execution bitmaps, counts.
namespace {

struct RunState {
    uint32_t gpr[32], hi, lo, delay_reg, delay_value, delay_aged, epc, cause, badv;
    uint8_t load_ready[33], wait, last, issue;
    uint32_t issue_cycles;
    uint64_t cycles, insns;
    std::vector<uint32_t> data, exec_pc, exec_page;
};

// A small assembler with labels for the branch offsets of the programs below.
struct Prog {
    std::vector<uint32_t> w;
    std::vector<std::pair<size_t, int>> fix;  // word index, label
    int labels[16] = {};
    void L(int id) { labels[id] = int(w.size()); }
    Prog& operator<<(uint32_t x) { w.push_back(x); return *this; }
    Prog& br(uint32_t x, int label) { fix.push_back({w.size(), label}); w.push_back(x); return *this; }
    std::vector<uint32_t> done() {
        for (auto [at, l] : fix) w[at] = (w[at] & 0xFFFF0000u) | (uint32_t(labels[l] - int(at) - 1) & 0xFFFF);
        return w;
    }
};

int s_nested_calls = 0;

// Which of the loop's PCs after its store were missing from the marks (written or pending) at
// each of its loads from the second pass on.
uint32_t s_missing_after_store = 0;
int s_watched_loads = 0;
bool marked_now(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    const InterpPendingMarks& m = dirty_ram_marks()->g_interp_marks;
    const bool pending = m.page == (p >> 12) && m.from != m.to + 4u && pc >= m.from && pc <= m.to;
    return pending || (dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap[p >> 7] & (1u << ((p >> 2) & 31))) != 0;
}
}  // namespace

// A loop storing into its own page on every pass: the store drops the page's marks, so each pass
// must mark what runs after its store again; a pass may not take the marks it closes for the
// ones its previous pass wrote.
TEST_F(InterpTest, MarksAfterAStoreIntoTheRunningPageAreWrittenOnEveryPass) {
    const uint32_t kLoop = kCode + 0x10, kRet = kCode + 0x1F00;  // the return elsewhere: the fast fetch
    code({ADDIU(8, 0, 5), I(0x0F, 0, 22, 0x8010), I(0x0D, 22, 22, 0x800), I(0x0F, 0, 9, 0x8018),
          LW(10, 0, 9), ADDIU(8, 8, -1), I(0x28, 22, 8, 0), ADDU(16, 16, 10), BNE(8, 0, -5), NOP, JR(31), NOP});
    poke(kRet, NOP);
    s_missing_after_store = 0;
    s_watched_loads = 0;
    const auto saved_watch = memory_hooks()->ram_read_watch;
    MemoryHooks watch{};
    watch.ram_read_watch = [](uint32_t, uint32_t) {
        if (++s_watched_loads < 2) return;
        for (uint32_t pc = kLoop + 0xC; pc <= kLoop + 0x14; pc += 4)
            if (!marked_now(pc)) s_missing_after_store |= 1u << ((pc - kLoop) >> 2);
    };
    memory_hooks_fill(&watch);
    memory_set_ram_read_watch(1);
    cpu.gpr[31] = kRet;
    const int res = dirty_ram_dispatch(&cpu, kCode, kRet);
    memory_set_ram_read_watch(0);
    watch.ram_read_watch = saved_watch;
    memory_hooks_fill(&watch);
    ASSERT_EQ(res, 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(s_watched_loads, 5);
    EXPECT_EQ(s_missing_after_store, 0u) << "bit n: the instruction n words after the loop's top";
}

class DispatchMatchesStepping : public InterpTest {
protected:
    static constexpr uint32_t kRet = kCode + 0x1F00;  // another page: the loops take the fast fetch
    static constexpr uint32_t kFunc = kCode + 0x600;

    void load(const std::vector<uint32_t>& prog, const std::vector<uint32_t>& func) {
        // Both runs take the instruction cache's switch as a fresh process does, not as an
        // earlier test left it settled (with the cache warm from its own run).
        psx_icache_reset_switch();
        SetUp();
        timers_init();
        for (size_t i = 0; i < prog.size(); ++i) poke(kCode + 4 * uint32_t(i), prog[i]);
        for (size_t i = 0; i < func.size(); ++i) poke(kFunc + 4 * uint32_t(i), func[i]);
        poke(kRet, NOP);
        for (uint32_t i = 0; i < 64; ++i) poke(kData + 4 * i, 0x01020304u * (i + 1) ^ 0x9E3779B9u);
        cpu.gpr[31] = kRet;
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[9] = kData;
    }
    RunState capture() {
        RunState s{};
        interp_settle_cycles();
        std::memcpy(s.gpr, cpu.gpr, sizeof s.gpr);
        s.hi = cpu.hi;
        s.lo = cpu.lo;
        s.delay_reg = cpu.delay_reg;
        s.delay_value = cpu.delay_value;
        s.delay_aged = cpu.delay_aged;
        s.epc = cpu.cop0[PSX_COP0_EPC];
        s.cause = cpu.cop0[PSX_COP0_CAUSE];
        s.badv = cpu.cop0[8];
        std::memcpy(s.load_ready, cpu.load_ready, sizeof s.load_ready);
        s.wait = cpu.load_wait_reg;
        s.last = cpu.load_last_reg;
        s.issue = cpu.load_issue_reg;
        s.issue_cycles = cpu.load_issue_cycles;
        s.cycles = psx_get_cycle_count();
        s.insns = g_interp_counts.g_dirty_ram_insns_run;
        for (uint32_t i = 0; i < 64; ++i) s.data.push_back(peek(kData + 4 * i));
        for (uint32_t i = 0; i < 1024; ++i) s.data.push_back(peek(kCode + 4 * i));
        const uint32_t p = kCode & 0x1FFFFFFFu;
        s.exec_pc.assign(dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap + (p >> 7), dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap + (p >> 7) + 32);
        s.exec_page.assign(dirty_ram_marks()->g_dirty_ram_exec_page_bitmap, dirty_ram_marks()->g_dirty_ram_exec_page_bitmap + 64);
        return s;
    }
    // call_out: what a call out of the interpreter runs (the fixture's reset clears it). end:
    // where both runs stop (the return, or the exception vector, where the run ends).
    void expect_same(const std::vector<uint32_t>& prog, const std::vector<uint32_t>& func, const char* name,
                     void (*call_out)(CPUState*, uint32_t, uint32_t) = nullptr, uint32_t end = kRet) {
        load(prog, func);
        g_bios_backend.g_psx_dispatch_call_hook = call_out;
        uint64_t steps = 0;
        while (cpu.pc != end && steps < 100000) {
            step();
            ++steps;
        }
        ASSERT_EQ(cpu.pc, end) << name << ": the stepped program did not end there";
        RunState a = capture();
        a.insns += steps;

        load(prog, func);
        g_bios_backend.g_psx_dispatch_call_hook = call_out;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1) << name;
        ASSERT_EQ(cpu.pc, end) << name;
        RunState b = capture();

        for (int r = 0; r < 32; ++r) EXPECT_EQ(a.gpr[r], b.gpr[r]) << name << ": r" << r;
        EXPECT_EQ(a.hi, b.hi) << name;
        EXPECT_EQ(a.lo, b.lo) << name;
        EXPECT_EQ(a.delay_reg, b.delay_reg) << name;
        EXPECT_EQ(a.delay_value, b.delay_value) << name;
        EXPECT_EQ(a.delay_aged, b.delay_aged) << name;
        EXPECT_EQ(a.epc, b.epc) << name << ": EPC";
        EXPECT_EQ(a.cause, b.cause) << name << ": Cause";
        EXPECT_EQ(a.badv, b.badv) << name << ": BadVaddr";
        EXPECT_EQ(0, std::memcmp(a.load_ready, b.load_ready, sizeof a.load_ready)) << name << ": load_ready";
        EXPECT_EQ(a.wait, b.wait) << name;
        EXPECT_EQ(a.last, b.last) << name;
        EXPECT_EQ(a.issue, b.issue) << name;
        EXPECT_EQ(a.issue_cycles, b.issue_cycles) << name;
        EXPECT_EQ(a.cycles, b.cycles) << name << ": guest clock";
        EXPECT_EQ(a.insns, b.insns) << name << ": instructions counted";
        EXPECT_EQ(a.data, b.data) << name << ": memory";
        EXPECT_EQ(a.exec_pc, b.exec_pc) << name << ": execution bitmap";
        EXPECT_EQ(a.exec_page, b.exec_page) << name << ": page bitmap";
    }
};

TEST_F(DispatchMatchesStepping, ProgramTable) {
    const uint32_t LB = 0x20, LH = 0x21, LWL = 0x22, LBU = 0x24, LHU = 0x25, LWR = 0x26, SB = 0x28,
                   SH = 0x29, SWL = 0x2A, SWR = 0x2E;
    // Loads used in their delay slot and just after, stores, a multiply read back at once, a
    // load in a branch delay slot and a store into the executing page.
    Prog loop;
    loop << ADDIU(8, 0, 12) << I(0x0F, 0, 22, 0x8010);
    loop.L(1);
    loop << LW(10, 0, 9) << ADDU(11, 10, 8) << ADDU(12, 10, 8) << SW(11, 4, 9) << LW(13, 4, 9)
         << R(0x00, 0, 13, 14, 3) << R(0x18, 13, 8, 0) << R(0x12, 0, 0, 15) << ADDU(16, 16, 15)
         << ADDIU(8, 8, -1);
    loop.br(BNE(8, 0, 0), 1) << LW(17, 8, 9);
    loop << ADDU(18, 17, 0) << SW(18, 0x800, 22) << ADDU(19, 17, 0);
    loop.L(2);
    loop << JR(31) << ADDIU(2, 0, 7);
    const std::vector<uint32_t> p1 = loop.done();

    // A local function called by JAL in a loop: unaligned loads and stores, divides, sub-word
    // loads of both signs, links of BLTZAL/BGEZAL, loads cancelled by a write in their slot.
    Prog call;
    call << ADDU(20, 31, 0) << ADDIU(8, 0, 5);
    call.L(1);
    call << J(3, kFunc) << ADDIU(4, 8, 3) << ADDU(21, 21, 2) << ADDIU(8, 8, -1);
    call.br(I(0x07, 8, 0, 0), 1) << NOP;  // BGTZ
    call << ADDU(31, 20, 0) << JR(31) << NOP;
    Prog fn;
    fn << ADDU(24, 31, 0) << I(LWR, 9, 2, 1) << I(LWL, 9, 2, 4) << R(0x1A, 2, 4, 0) << R(0x10, 0, 0, 3) << ADDU(2, 2, 3)
       << I(LB, 9, 5, 3) << I(LBU, 9, 6, 3) << I(LH, 9, 7, 6) << I(LHU, 9, 10, 6) << ADDU(2, 2, 5)
       << ADDU(2, 2, 6) << ADDU(2, 2, 7) << ADDU(2, 2, 10) << I(SWL, 9, 2, 17) << I(SWR, 9, 2, 22)
       << I(SB, 9, 4, 33) << I(SH, 9, 4, 34) << LW(11, 16, 9) << ADDIU(11, 0, 99) << ADDU(12, 11, 0)
       << R(0x1B, 2, 0, 0) << R(0x12, 0, 0, 13) << ADDU(2, 2, 13) << I(0x01, 2, 16, 1) << NOP
       << I(0x01, 2, 17, 1) << NOP << R(0x2A, 2, 4, 14) << R(0x07, 4, 2, 15) << R(0x27, 2, 15, 16)
       << ADDU(31, 24, 0) << JR(31) << R(0x26, 2, 16, 2);
    const std::vector<uint32_t> p2 = call.done();
    const std::vector<uint32_t> f2 = fn.done();

    // Tight loops of one and two instructions with not-taken branches between them.
    Prog tight;
    tight << ADDIU(8, 0, 300);
    tight.L(1);
    tight.br(BNE(8, 0, 0), 1) << ADDIU(8, 8, -1);
    tight << ADDIU(8, 0, 40);
    tight.L(2);
    tight << R(0x23, 8, 0, 10) << I(0x0D, 10, 10, 0x55);
    tight.br(BEQ(10, 0, 0), 3) << R(0x02, 0, 10, 11, 1);
    tight << ADDIU(8, 8, -1);
    tight.L(3);
    tight.br(BNE(8, 0, 0), 2) << NOP;
    tight << JR(31) << NOP;
    const std::vector<uint32_t> p3 = tight.done();

    // Calls out of the interpreter whose callee is interpreted by a run of its own (nested in the
    // call-out), after which the outer run goes on in its page.
    Prog outer;
    outer << ADDU(20, 31, 0) << ADDIU(8, 0, 3);
    outer.L(1);
    outer << J(3, 0xBFC01000u) << NOP << ADDU(16, 16, 2) << ADDIU(8, 8, -1);
    outer.br(BNE(8, 0, 0), 1) << NOP;
    outer << ADDU(31, 20, 0) << JR(31) << NOP;
    const std::vector<uint32_t> p4 = outer.done();
    const std::vector<uint32_t> f4 = {ADDIU(2, 2, 5), ADDU(17, 17, 2), JR(31), NOP};

    // The multiplier's instructions: moves to and from HI and LO (one cancelling the load in its
    // slot, one into r0), divides by zero and the one that overflows, a multiply and a divide
    // in delay slots.
    const uint32_t MFHI = 0x10, MTHI = 0x11, MFLO = 0x12, MTLO = 0x13, MULT = 0x18, MULTU = 0x19,
                   DIV = 0x1A, DIVU = 0x1B;
    Prog md;
    md << ADDIU(8, 0, 4);
    md.L(1);
    md << LW(10, 0, 9) << R(MULTU, 10, 8, 0) << R(MFLO, 0, 0, 10) << R(MTHI, 10, 0, 0) << R(MTLO, 8, 0, 0)
       << R(MFHI, 0, 0, 11) << R(DIV, 10, 0, 0) << R(MFLO, 0, 0, 0) << R(MFHI, 0, 0, 12) << ADDU(16, 16, 11)
       << ADDU(16, 16, 12) << ADDIU(8, 8, -1);
    md.br(BNE(8, 0, 0), 1) << R(MULT, 10, 16, 0);
    md << R(MFLO, 0, 0, 13) << I(0x0F, 0, 14, 0x8000) << ADDIU(15, 0, -1) << R(DIV, 14, 15, 0)
       << R(MFLO, 0, 0, 17) << R(MFHI, 0, 0, 18) << JR(31) << R(DIVU, 16, 8, 0);
    const std::vector<uint32_t> p5 = md.done();

    // A loop that stores into its own page on its first passes only, then leaves from its
    // middle: the passes after the stores must write the marks the stores dropped. And a loop of
    // two runs (the branch to L3 taken) whose store drops the marks both wrote on every fourth
    // pass: the passes after a store must write them again. `skip` sets r10 where the pass skips
    // the store.
    const auto store_loop = [](int16_t passes, uint32_t skip) {
        Prog smc;
        smc << ADDIU(8, 0, passes) << I(0x0F, 0, 22, 0x8010);
        smc.L(1);
        smc << ADDIU(8, 8, -1);
        smc.br(BEQ(8, 0, 0), 2) << NOP;
        smc << skip;
        smc.br(BNE(10, 0, 0), 3) << NOP;
        smc << I(0x28, 22, 8, 0x801);  // SB
        smc.L(3);
        smc << ADDU(16, 16, 8);
        smc.br(BEQ(0, 0, 0), 1) << NOP;
        smc.L(2);
        smc << JR(31) << NOP;
        return smc.done();
    };
    const std::vector<uint32_t> p6 = store_loop(6, I(0x0B, 8, 10, 3));    // SLTIU: the last passes
    const std::vector<uint32_t> p12 = store_loop(13, I(0x0C, 8, 10, 3));  // ANDI: all but every fourth

    // ALU instructions in the page's last words, falling through into the next page, before a
    // branch whose slot takes the general way (an ADD) and before a branch in the page's last
    // word: the run of marks must end at the last of them, or at the branch.
    // A program that jumps to the page's end (index `end`): NOPs elsewhere.
    const auto at_page_end = [](uint32_t end, std::vector<uint32_t> words) {
        std::vector<uint32_t> p(0x403, NOP);
        p[0] = ADDIU(8, 0, 3);
        p[1] = J(2, kCode + 4 * (end - uint32_t(words.size()) + 1));
        for (size_t i = 0; i < words.size(); ++i) p[end - words.size() + 1 + i] = words[i];
        return p;
    };
    const std::vector<uint32_t> p7 =
        at_page_end(0x400, {ADDIU(8, 8, 1), ADDU(16, 8, 8), R(0x00, 0, 16, 17, 2), ADDIU(18, 17, 5), JR(31)});
    const std::vector<uint32_t> p9 =
        at_page_end(0x401, {ADDIU(9, 9, 1), ADDIU(10, 10, 2), BEQ(0, 0, 1), ADDIU(11, 11, 3), JR(31)});
    Prog gs;
    gs << ADDIU(8, 0, 3);
    gs.L(1);
    gs << ADDIU(9, 9, 1) << ADDIU(8, 8, -1);
    gs.br(BNE(8, 0, 0), 1) << R(0x20, 10, 9, 10);
    gs << JR(31) << NOP;
    const std::vector<uint32_t> p8 = gs.done();

    // A store into the running page in the slot of a branch that begins its run (the target of
    // the back-branch), idle on the first pass and busy after: the store must find the run
    // pending from the branch to its slot.
    Prog ss;
    ss << ADDIU(8, 0, 4) << I(0x0F, 0, 22, 0x8010);
    ss.L(1);
    ss.br(BEQ(8, 0, 0), 2) << I(SB, 22, 8, 0x801);
    ss << ADDIU(8, 8, -1);
    ss.br(BEQ(0, 0, 0), 1) << LW(10, 0, 9);  // the load keeps the store's step busy
    ss.L(2);
    ss << JR(31) << NOP;
    const std::vector<uint32_t> p10 = ss.done();
    // A loop, then a jump out of the page (to the return) with a quiet slot.
    Prog jo;
    jo << ADDIU(8, 0, 3);
    jo.L(1);
    jo << ADDIU(8, 8, -1);
    jo.br(BNE(8, 0, 0), 1) << ADDIU(9, 9, 1);
    jo << J(2, kRet) << ADDIU(10, 10, 1);
    const std::vector<uint32_t> p11 = jo.done();

    // A byte copy whose store, in the back-branch's slot, drops its loop's pending run on every
    // pass while it writes the running page, then writes the next page: the loop's marks must
    // be written once the stores leave.
    Prog mc;
    mc << I(0x0F, 0, 22, 0x8010) << I(0x0D, 22, 22, 0x0FFA) << ADDIU(23, 22, 12);  // ORI
    mc.L(1);
    mc << I(LBU, 9, 10, 0) << ADDIU(22, 22, 1) << ADDIU(9, 9, 1);
    mc.br(BNE(22, 23, 0), 1) << I(SB, 22, 10, -1);
    mc << JR(31) << NOP;
    const std::vector<uint32_t> p13 = mc.done();

    // Loops closed by a register jump within the page, its slot quiet (an ALU instruction, then a
    // load), and a jump whose slot takes the general way, each leaving by a not-taken branch.
    const auto jr_loop = [](uint32_t slot) {
        Prog jl;
        jl << ADDIU(8, 0, 6) << I(0x0F, 0, 12, 0x8010) << I(0x0D, 12, 12, 0xC);  // r12: the loop's top
        jl.L(1);
        jl << ADDIU(8, 8, -1) << ADDU(16, 16, 13);
        jl.br(BEQ(8, 0, 0), 2) << NOP;
        jl << JR(12) << slot;
        jl.L(2);
        jl << JR(31) << NOP;
        return jl.done();
    };
    const std::vector<uint32_t> p14 = jr_loop(ADDIU(13, 13, 3));
    const std::vector<uint32_t> p15 = jr_loop(LW(13, 8, 9));
    const std::vector<uint32_t> p16 = jr_loop(R(0x20, 13, 8, 13));  // ADD

    // Loads in every state of the load-use step: after a load, during a countdown, and after a
    // GTE read handed over during a countdown, which leaves two countdowns (the read's and the
    // load's): the load after that retires only the waited one, and the one left must still end
    // where an instruction names its register.
    Prog lu;
    lu << I(0x0F, 0, 1, 0x4000) << MTC0(1, 12);  // CU2 on: the GTE read is a delayed load
    lu << LW(10, 0, 9) << LW(11, 4, 9) << LW(12, 8, 9) << ADDU(16, 10, 11) << LW(13, 12, 9) << NOP
       << LW(14, 16, 9) << ADDU(17, 14, 13);
    lu << LW(10, 20, 9) << NOP << 0x4A180001u << 0x480B0000u << ADDU(18, 0, 0) << LW(13, 24, 9) << NOP
       << ADDU(19, 10, 0) << ADDU(20, 11, 13) << NOP << NOP << NOP;  // RTPS, MFC2 r11
    lu << JR(31) << NOP;
    const std::vector<uint32_t> p17 = lu.done();

    // Each kind of conditional branch, taken and not, with quiet slots: each skips one
    // instruction when taken.
    Prog ek;
    ek << ADDIU(8, 0, 6);
    ek.L(1);
    ek << ADDIU(9, 8, -3);  // 3 down to -2 over the passes
    const uint32_t kinds[] = {I(0x06, 9, 0, 0), I(0x07, 9, 0, 0), I(0x01, 9, 0, 0), I(0x01, 9, 1, 0), BEQ(9, 0, 0), BNE(9, 0, 0)};
    for (int k = 0; k < 6; ++k) {  // BLEZ, BGTZ, BLTZ, BGEZ, BEQ, BNE
        ek.br(kinds[k], 2 + k) << ADDIU(16, 16, int16_t(1 << k));
        ek << ADDIU(17, 17, int16_t(1 << k));
        ek.L(2 + k);
    }
    ek << ADDIU(8, 8, -1);
    ek.br(BNE(8, 0, 0), 1) << NOP;
    ek << JR(31) << NOP;
    const std::vector<uint32_t> p18 = ek.done();

    s_nested_calls = 0;  // counted afresh on every repetition
    expect_same(p18, {}, "each kind of conditional branch, taken and not");
    expect_same(p14, {}, "a loop closed by a register jump with an ALU slot");
    expect_same(p15, {}, "a loop closed by a register jump with a load in its slot");
    expect_same(p16, {}, "a loop closed by a register jump with a general slot");
    expect_same(p17, {}, "loads in every state of the load-use step");
    expect_same(p12, {}, "two runs in a loop whose store drops them every fourth pass");
    expect_same(p13, {}, "a byte copy into the running page, then the next");
    expect_same(p10, {}, "a store into the running page in the slot of a branch at a run's start");
    expect_same(p11, {}, "a jump out of the page with a quiet slot");
    expect_same(p7, {}, "ALU instructions falling into the next page");
    expect_same(p8, {}, "ALU instructions before a branch with a general slot");
    expect_same(p9, {}, "ALU instructions before a branch in the page's last word");
    expect_same(p5, {}, "the multiplier's instructions");
    expect_same(p1, {}, "loads, stores and a multiply in a loop");
    expect_same(p2, f2, "calls to a local function");
    expect_same(p3, {}, "tight loops");
    expect_same(p6, {}, "stores into the running page");
    expect_same(p4, f4, "calls whose callee runs nested", [](CPUState* c, uint32_t, uint32_t ra) {
        ++s_nested_calls;
        c->gpr[31] = ra;
        dirty_ram_dispatch(c, kFunc, ra);
        c->pc = 0;  // returned normally
    });
    EXPECT_EQ(s_nested_calls, 6) << "three calls in each of the two runs";
}

// A slot that raises an exception after each kind of branch and jump, taken and not, in the fast
// fetch's page and after its last word: the exception reports the branch (EPC, Cause BD and BT)
// as the stepped slot does, and the run ends at the vector. And a register jump that raises
// itself (a misaligned target), its slot not run.
TEST_F(DispatchMatchesStepping, ExceptionsInEachKindOfBranchAndItsSlot) {
    const uint32_t LH = 0x21, BLEZ = 0x06, BGTZ = 0x07, REGIMM = 0x01, kVector = 0x80000080u;
    const uint32_t kAdel = LW(1, 1, 9), kAdes = SW(1, 2, 9), kOddHalf = I(LH, 9, 1, 1);
    struct Case {
        const char* name;
        uint32_t branch, slot;
    };
    // r10 = -1, r11 = 5, r12 = an aligned target in the page, r13 a misaligned one.
    const Case cases[] = {
        {"taken BEQ", BEQ(0, 0, 8), kAdel},
        {"not-taken BEQ", BEQ(10, 0, 8), kAdes},
        {"taken BNE", BNE(10, 0, 8), kOddHalf},
        {"not-taken BNE", BNE(0, 0, 8), kAdel},
        {"taken BLEZ", I(BLEZ, 10, 0, 8), kAdel},
        {"not-taken BLEZ", I(BLEZ, 11, 0, 8), kAdes},
        {"taken BGTZ", I(BGTZ, 11, 0, 8), kAdes},
        {"not-taken BGTZ", I(BGTZ, 10, 0, 8), kAdel},
        {"taken BLTZ", I(REGIMM, 10, 0, 8), kOddHalf},
        {"not-taken BLTZ", I(REGIMM, 11, 0, 8), kAdel},
        {"taken BGEZ", I(REGIMM, 11, 1, 8), kAdel},
        {"not-taken BGEZ", I(REGIMM, 10, 1, 8), kAdes},
        {"J", J(2, kCode + 0x40), kAdel},
        {"JR", JR(12), kOddHalf},
        {"JR to a misaligned target", JR(13), NOP},
    };
    const auto with_registers = [](std::vector<uint32_t> tail) {
        std::vector<uint32_t> p = {ADDIU(10, 0, -1), ADDIU(11, 0, 5), I(0x0F, 0, 12, 0x8010), I(0x0D, 12, 12, 0x40),
                                   ADDIU(13, 12, 2)};
        p.insert(p.end(), tail.begin(), tail.end());
        return p;
    };
    for (const Case& c : cases) {
        expect_same(with_registers({NOP, c.branch, c.slot, NOP}), {}, c.name, nullptr, kVector);
        // The branch in the page's last word: its slot is the next page's first.
        std::vector<uint32_t> end = with_registers({J(2, kCode + 0xFFC)});
        end.resize(0x3FF, NOP);
        end.push_back(c.branch);
        end.push_back(c.slot);
        expect_same(end, {}, (std::string(c.name) + ", in the page's last word").c_str(), nullptr, kVector);
    }
}

// Device-register loads issued while the load-use step is idle leave the scoreboard to the short
// steps after them when their timing left it as the idle RAM load does, and their settle skips
// rewriting a run of marks still written. With the load delay on and off (where the timed load
// leaves no issue), each program must match stepping exactly.
TEST_F(DispatchMatchesStepping, DeviceRegisterLoadsAndTheStepsAfterThem) {
    const uint32_t LHU = 0x25, LBU = 0x24, ANDI = 0x0C;
    const uint32_t kStat = 0x1070, kMask = 0x1074;  // from r22 = 0x1F800000
    struct Case {
        const char* name;
        std::vector<uint32_t> body;
    };
    const Case cases[] = {
        {"used after a nop", {LW(10, kStat, 22), NOP, ADDU(11, 10, 8)}},
        {"used at once", {LW(10, kStat, 22), ADDU(11, 10, 8), ADDU(12, 10, 10)}},
        {"its register written in the delay slot", {LW(10, kStat, 22), ADDIU(10, 0, 5), ADDU(11, 10, 0)}},
        {"followed by a RAM load", {LW(10, kStat, 22), LW(12, 0, 9), ADDU(11, 10, 12)}},
        {"followed by a store to the next word", {LW(10, kStat, 22), SW(8, 4, 9), ADDU(11, 10, 0)}},
        {"two device loads", {LW(10, kStat, 22), LW(12, kMask, 22), NOP, ADDU(11, 10, 12)}},
        {"not named for a while", {LW(10, kMask, 22), NOP, NOP, NOP, NOP, NOP, NOP, ADDU(11, 10, 0)}},
        {"counter one", {I(LHU, 22, 10, 0x1110), NOP, ADDU(11, 10, 11), ADDU(13,13,10)}},
        {"half and byte", {I(LHU, 22, 10, kMask), NOP, ADDU(11, 10, 0), I(LBU, 22, 12, kStat), I(ANDI, 12, 12, 1)}},
        {"the last of the loop", {ADDU(11, 10, 11), LW(10, kStat, 22)}},
        // Each pass's store drops the page's marks before the load, whose settle writes the same
        // run of marks on every pass.
        {"after a store into the running page",
         {I(0x0F, 0, 23, 0x8010), I(0x28, 23, 8, 0x801), ADDU(12, 8, 8), LW(10, kStat, 22), NOP, ADDU(11, 10, 8)}},
    };
    for (const char* delay : {"1", "0"}) {
        setenv("PSX_LOAD_DELAY", delay, 1);
        psx_env_reset_cache();
        psx_load_accel_reset_switches();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("PSX_LOAD_DELAY=") + delay);
            Prog p;
            p << ADDIU(8, 0, 4) << I(0x0F, 0, 22, 0x1F80);
            p.L(1);
            for (uint32_t w : c.body) p << w;
            p << ADDIU(8, 8, -1);
            p.br(BNE(8, 0, 0), 1) << NOP;
            p << JR(31) << NOP;
            expect_same(p.done(), {}, c.name);
        }
    }
    unsetenv("PSX_LOAD_DELAY");
    psx_env_reset_cache();
    psx_load_accel_reset_switches();
}

// Main-RAM loads of each width in a loop of the fast fetch's page, under each setting of the
// load-delay switch (on, on with poll-proof cycles, off): the fast loop, whose loads take the
// switch as plain, must leave every other setting to the way that charges it, and match stepping.
TEST_F(DispatchMatchesStepping, RamLoadsInTheFastPageUnderEachLoadDelaySetting) {
    const uint32_t LH = 0x21, LBU = 0x24;
    struct Setting {
        const char* delay;
        const char* proof;
    };
    const Setting settings[] = {{"1", ""}, {"1", "3"}, {"0", ""}};
    for (const Setting& s : settings) {
        SCOPED_TRACE(std::string("PSX_LOAD_DELAY=") + s.delay + " PSX_POLL_PROOF=" + s.proof);
        setenv("PSX_LOAD_DELAY", s.delay, 1);
        setenv("PSX_POLL_PROOF", s.proof, 1);
        psx_env_reset_cache();
        psx_load_accel_reset_switches();
        Prog p;
        p << ADDIU(8, 0, 6);
        p.L(1);
        p << LW(10, 0, 9) << I(LH, 9, 11, 6) << ADDU(12, 10, 11) << I(LBU, 9, 13, 9) << ADDU(14, 13, 12);
        p << ADDIU(8, 8, -1);
        p.br(BNE(8, 0, 0), 1) << LW(15, 4, 9);
        p << JR(31) << NOP;
        expect_same(p.done(), {}, "RAM loads");
    }
    unsetenv("PSX_LOAD_DELAY");
    unsetenv("PSX_POLL_PROOF");
    psx_env_reset_cache();
    psx_load_accel_reset_switches();
}

// Main-RAM loads in the fast fetch's page with the instructions after them, with the cache off
// and on: where the load's register is named (read or written) at each place of its countdown,
// or not at all, where something other than an ALU instruction comes in the countdown, and where
// the countdown runs past the page's end. The result must land after the delay slot, the
// countdown end where stepping ends it, and the clock and the load-use record match stepping.
TEST_F(DispatchMatchesStepping, RamLoadsAndTheInstructionsTheirCountdownSpans) {
    const uint32_t LB = 0x20, LH = 0x21, LBU = 0x24, LHU = 0x25, MFLO = R(0x12, 0, 0, 12);
    struct Case {
        const char* name;
        std::vector<uint32_t> body;
    };
    const Case cases[] = {
        {"read in its delay slot", {LW(10, 0, 9), ADDU(11, 10, 0), ADDU(12, 10, 11)}},
        {"written in its delay slot", {LW(10, 0, 9), ADDIU(10, 0, 5), ADDU(11, 10, 11)}},
        {"named second", {LW(10, 0, 9), NOP, ADDU(11, 10, 11)}},
        {"named third", {LW(10, 0, 9), NOP, NOP, ADDU(11, 10, 11)}},
        {"named fifth", {LW(10, 0, 9), NOP, NOP, NOP, NOP, ADDU(11, 11, 10)}},
        {"written fourth", {LW(10, 0, 9), NOP, NOP, ADDIU(10, 10, 1), ADDU(11, 11, 10)}},
        {"not named in the countdown", {LW(10, 0, 9), NOP, NOP, NOP, NOP, NOP, NOP, ADDU(11, 11, 10)}},
        {"a store in the countdown", {LW(10, 0, 9), NOP, SW(8, 4, 9), ADDU(11, 10, 11)}},
        {"a load in the countdown", {LW(10, 0, 9), NOP, LW(12, 4, 9), ADDU(11, 10, 12)}},
        {"a move from LO in the countdown", {LW(10, 0, 9), NOP, MFLO, ADDU(11, 10, 12)}},
        {"the branch in the countdown", {ADDU(11, 11, 10), LW(10, 0, 9)}},
        {"each width", {I(LB, 9, 10, 3), NOP, ADDU(11, 10, 11), I(LBU, 9, 12, 2), NOP, NOP, ADDU(11, 12, 11),
                        I(LH, 9, 13, 2), NOP, ADDU(11, 13, 11), I(LHU, 9, 14, 0), ADDU(15, 0, 0), ADDU(11, 14, 11)}},
    };
    for (const char* cache : {"0", "1"}) {
        SCOPED_TRACE(std::string("PSX_ICACHE=") + cache);
        setenv("PSX_ICACHE", cache, 1);
        psx_env_reset_cache();
        for (const Case& c : cases) {
            Prog p;
            p << ADDIU(8, 0, 4);
            p.L(1);
            for (uint32_t w : c.body) p << w;
            p << ADDIU(9, 9, 4) << ADDIU(8, 8, -1);
            p.br(BNE(8, 0, 0), 1) << NOP;
            p << JR(31) << NOP;
            expect_same(p.done(), {}, c.name);
        }
        // The load two words before the page's end, its countdown past it.
        Prog p;
        p << ADDIU(8, 0, 3);
        while (p.w.size() < 1018) p << NOP;
        p.L(1);
        p << ADDIU(9, 9, 4) << ADDIU(8, 8, -1) << NOP << LW(10, 0, 9) << NOP << NOP << ADDU(11, 10, 11);
        p.br(BNE(8, 0, 0), 1) << NOP;
        p << JR(31) << NOP;
        expect_same(p.done(), {}, "a countdown past the page's end");
    }
    unsetenv("PSX_ICACHE");
    psx_env_reset_cache();
    psx_icache_reset_switch();
}

// Each switch that takes a main-RAM load off its inline way, turned on through its own setter only:
// the run's word and halfword loads must reach that switch's hook (a setter that leaves the loads'
// switch word stale lets them read RAM unobserved).
TEST_F(InterpTest, RamLoadsLeaveTheInlineWayForEachSwitchTurnedOnThroughItsSetter) {
    load_observers::install();
    struct Case {
        const char* what;
        void (*set)(int);
        int on;
        uint32_t word;  // what the LW reads
        load_observers::Counts after;
    };
    const Case cases[] = {
        {"no switch", nullptr, 0, 0x12345678u, {0, 0, 0}},
        {"lockstep replay", memory_set_ls_mode, 2, load_observers::kReplayAnswer, {2, 0, 0}},
        {"memoised-call recording", memory_set_ds_recording, 1, 0x12345678u, {0, 2, 0}},
        {"read watch", memory_set_ram_read_watch, 1, 0x12345678u, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        poke(kData, 0x12345678u);
        code({LW(1, 0, 2), I(0x21, 2, 3, 2), ADDU(4, 1, 0), JR(31), NOP});
        cpu.gpr[2] = kData;
        cpu.gpr[31] = kCode + 0x40;
        poke(kCode + 0x40, NOP);
        load_observers::g_counts = {};
        if (c.set) c.set(c.on);
        const int res = dirty_ram_dispatch(&cpu, kCode, kCode + 0x40);
        if (c.set) c.set(0);
        EXPECT_EQ(res, 1) << c.what;
        EXPECT_EQ(cpu.gpr[4], c.word) << c.what;
        EXPECT_EQ(load_observers::g_counts, c.after) << c.what;
    }
    memory_set_hooks(nullptr);
}

// The debug server's instruction freeze: the nth dispatch to the armed address (given in any
// segment, kept physical) freezes the instruction log; other targets and earlier calls do not.
TEST_F(InterpTest, InstructionFreezeStopsTheLogAtTheNthDispatchToItsAddress) {
    code({JR(31), NOP});
    code({JR(31), NOP}, kCode + 0x100);
    g_interp_debug.g_insn_freeze_addr = kCode & 0x1FFFFFFFu;
    g_interp_debug.g_insn_freeze_nth = 2;
    g_interp_debug.g_insn_freeze_count = 0;
    g_interp_counts.g_insn_log_frozen = 0;
    const struct {
        uint32_t target;
        uint32_t count;
        int frozen;
    } steps[] = {{kCode, 1, 0}, {kCode + 0x100, 1, 0}, {kCode, 2, 1}, {kCode, 3, 1}};
    for (const auto& s : steps) {
        cpu.gpr[31] = 0x80001000u;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, s.target, 0), 1);
        EXPECT_EQ(g_interp_debug.g_insn_freeze_count, s.count) << std::hex << s.target;
        EXPECT_EQ(g_interp_counts.g_insn_log_frozen, s.frozen) << std::hex << s.target;
    }
    const uint64_t seq = g_interp_counts.g_dirty_ram_insn_log_seq;
    dirty_ram_log_marker(kCode, kCode + 8, 60);
    EXPECT_EQ(g_interp_counts.g_dirty_ram_insn_log_seq, seq) << "a frozen log records nothing";
    g_interp_debug.g_insn_freeze_addr = g_interp_debug.g_insn_freeze_nth = g_interp_debug.g_insn_freeze_count = 0;
    g_interp_counts.g_insn_log_frozen = 0;
}

// Transfers within the fast page go on without storing their target; the full transfer that the
// loop's bounds call for every 4,096 steps must still take the transfer just made. Two loops in one
// page, the inner one's target and the outer one's taking turns, so that target always differs
// from the one the last full transfer stored: a stale target re-enters the outer loop (more inner
// passes) or skips its count (the run never ends).
TEST_F(InterpTest, FullTransfersInsideLongFastPageLoopsTakeTheTransferJustMade) {
    const uint32_t p1 = kCode + 0x1000, end = kCode + 0x3000;
    const int32_t was = psx_icache_active();
    for (const int icache : {0, 1}) {
        SetUp();
        if (icache) psx_icache_reset();
        else psx_icache_set_active(0);
        code({ADDIU(9, 0, 3000),                        // outer count
              ADDIU(10, 0, 2),                          // outer: inner count
              ADDIU(10, 10, -1), ADDIU(8, 8, 1), BNE(10, 0, -3), NOP,  // inner
              ADDIU(9, 9, -1), BNE(9, 0, -7), ADDIU(11, 11, 1), JR(31), NOP},
             p1);
        psx_host_write_word(end, 0);
        cpu.gpr[31] = end;
        const uint64_t before = g_interp_counts.g_dirty_ram_insns_run;
        // A stale target never ends the run: the guard yields it a few times.
        for (int i = 0; i < 20 && cpu.pc != end; ++i) ASSERT_NE(dirty_ram_dispatch(&cpu, i ? cpu.pc : p1, end), 0);
        const struct {
            uint32_t got, want;
        } outcome[] = {{cpu.pc, end}, {cpu.gpr[8], 6000}, {cpu.gpr[9], 0}, {cpu.gpr[11], 3000},
                       {uint32_t(g_interp_counts.g_dirty_ram_insns_run - before), 1 + 3000 * 12 + 2}};
        for (size_t i = 0; i < std::size(outcome); ++i)
            EXPECT_EQ(outcome[i].got, outcome[i].want) << "icache " << icache << ", outcome " << i;
    }
    psx_icache_set_active(was);
}

// A transfer within the fast page goes on fused only while the run's count is below the poll's
// bound: the one at the count's multiple of 4,096 takes the full transfer, which polls the debug
// server. Loops whose passes end exactly on the bound (2 and 4 steps a pass: the branch and its
// slot are one): a fused test that lets the transfer at the bound go on misses every poll.
std::vector<uint32_t> g_poll_passes;
CPUState* g_poll_cpu = nullptr;
TEST_F(InterpTest, FastPageLoopsPollAtTheTransferWhereTheirCountReachesEachMultipleOf4096) {
    const uint32_t p1 = kCode + 0x1000, end = kCode + 0x3000;
    const int32_t was = psx_icache_active();
    const ExecHooks hooks_were = *exec_hooks_get();
    const struct Case {
        uint32_t steps;  // a pass's
        std::initializer_list<uint32_t> prog;
    } cases[] = {
        {2, {ADDIU(8, 8, 1), BNE(8, 9, -2), NOP, JR(31), NOP}},
        {4, {ADDIU(8, 8, 1), ADDIU(10, 10, 1), ADDIU(11, 11, 1), BNE(8, 9, -4), NOP, JR(31), NOP}},
    };
    for (const Case& c : cases) {
        for (const int icache : {0, 1}) {
            SetUp();
            if (icache) psx_icache_reset();
            else psx_icache_set_active(0);
            code(c.prog, p1);
            psx_host_write_word(end, 0);
            const uint32_t per_poll = 4096 / c.steps;
            cpu.gpr[9] = 3 * per_poll + 5;
            cpu.gpr[31] = end;
            g_poll_passes.clear();
            g_poll_cpu = &cpu;
            ExecHooks hooks = hooks_were;
            hooks.debug_wait_if_paused = [] { g_poll_passes.push_back(g_poll_cpu->gpr[8]); };
            exec_set_hooks(&hooks);
            const int ran = dirty_ram_dispatch(&cpu, p1, end);
            exec_set_hooks(&hooks_were);
            ASSERT_EQ(ran, 1);
            EXPECT_EQ(cpu.pc, end);
            const std::vector<uint32_t> want = {per_poll, 2 * per_poll, 3 * per_poll};
            EXPECT_EQ(g_poll_passes, want) << c.steps << " steps a pass, icache " << icache;
        }
    }
    psx_icache_set_active(was);
}

// In the fast page an idle step's record runs by its kind's entry in the loop's table of
// handlers, and an ALU record goes on to the next without asking the step again. Every ALU kind
// once, in a straight run over a page end, from fixed inputs: a kind sent to another's handler, a
// run that goes on past the page's end or a record forgotten mid-run and run stale gives other
// registers. The second pass's store rewrites the ADDIU just decoded ahead of it.
TEST_F(InterpTest, EveryAluKindRunsItsOwnHandlerInAStraightFastPageRun) {
    const uint32_t start = kCode + 0x1000 - 12 * 4, end = kCode + 0x3000;
    const int32_t was = psx_icache_active();
    const uint32_t alu[] = {
        R(0x00, 0, 1, 3, 4),   R(0x02, 0, 1, 4, 4),   R(0x03, 0, 1, 5, 4),  R(0x04, 2, 1, 6),
        R(0x06, 2, 1, 7),      R(0x07, 2, 1, 8),      ADDU(9, 1, 2),        R(0x23, 1, 2, 10),
        R(0x24, 1, 2, 11),     R(0x25, 1, 2, 12),     R(0x26, 1, 2, 13),    R(0x27, 1, 2, 14),
        R(0x2A, 1, 2, 15),     R(0x2B, 1, 2, 16),     ADDIU(17, 1, -6),     I(0x0A, 1, 18, -6),
        I(0x0B, 1, 19, -6),    I(0x0C, 1, 20, 0x8004), I(0x0D, 1, 21, 0x8004), I(0x0E, 1, 22, 0x8004),
        I(0x0F, 0, 23, 0x8004), ADDU(0, 1, 2)};
    constexpr uint32_t kAddiu = 14;  // alu[kAddiu] is the ADDIU the second pass rewrites
    const uint32_t want[] = {0x00000050u, 0x08000000u, 0xF8000000u, 0x00000028u, 0x10000000u, 0xF0000000u,
                             0x80000008u, 0x80000002u, 0x00000001u, 0x80000007u, 0x80000006u, 0x7FFFFFF8u,
                             1u,          0u,          0x7FFFFFFFu, 1u,          1u,          0x00000004u,
                             0x80008005u, 0x80008001u, 0x80040000u};
    for (const int icache : {0, 1}) {
        SetUp();
        if (icache) psx_icache_reset();
        else psx_icache_set_active(0);
        uint32_t at = start;
        code({SW(24, 0, 25)}, at);
        for (uint32_t w : alu) code({w}, at += 4);
        code({JR(31), NOP}, at + 4);
        psx_host_write_word(end, 0);
        for (const int pass : {0, 1}) {
            const std::string what = "icache " + std::to_string(icache) + ", pass " + std::to_string(pass);
            for (uint32_t r = 3; r <= 23; ++r) cpu.gpr[r] = 0xDEADBEEFu;
            cpu.gpr[1] = 0x80000005u;
            cpu.gpr[2] = 3;
            cpu.gpr[24] = pass ? ADDIU(17, 0, 77) : alu[kAddiu];
            cpu.gpr[25] = start + 4 + kAddiu * 4;
            cpu.gpr[31] = end;
            cpu.pc = start;
            const uint64_t before = g_interp_counts.g_dirty_ram_insns_run;
            for (int i = 0; i < 10 && cpu.pc != end; ++i) ASSERT_NE(dirty_ram_dispatch(&cpu, cpu.pc, end), 0);
            EXPECT_EQ(cpu.pc, end) << what;
            for (uint32_t r = 3; r <= 23; ++r)
                EXPECT_EQ(cpu.gpr[r], pass && r == 17 ? 77u : want[r - 3]) << what << ", r" << r;
            EXPECT_EQ(cpu.gpr[0], 0u) << what;
            EXPECT_EQ(g_interp_counts.g_dirty_ram_insns_run - before, 1u + std::size(alu) + 2) << what;
        }
    }
    psx_icache_set_active(was);
}

// The fast page's loop finds each record from where the last one was: a loop within a page, a
// jump into another mirror of the same page (the same records, other addresses) and a straight
// run over the page's end must each run the words at their own addresses, with the instruction
// cache off and on (each has a loop of its own).
TEST_F(InterpTest, FastPagesRunTheWordsAtEachAddressAcrossMirrorsAndPageEnds) {
    const uint32_t p1 = kCode + 0x1000, mirror = p1 & 0x1FFFFFFFu;  // the same page, unmapped segment
    const uint32_t end = kCode + 0x3000;
    const int32_t was = psx_icache_active();
    for (const int icache : {0, 1}) {
        SetUp();
        if (icache) psx_icache_reset();
        else psx_icache_set_active(0);
        code({ADDIU(9, 0, 50), ADDIU(8, 8, 1), ADDIU(9, 9, -1), BNE(9, 0, -3), ADDIU(10, 10, 1), JR(12), NOP}, p1);
        code({ADDIU(9, 0, 20), ADDIU(13, 13, 1), ADDIU(9, 9, -1), BNE(9, 0, -3), NOP, BEQ(0, 0, (0xFF0 - 0x38) / 4), NOP}, p1 + 0x20);
        code({ADDIU(11, 11, 1), ADDIU(11, 11, 1), ADDIU(11, 11, 1), ADDIU(11, 11, 1), ADDIU(11, 11, 0x100), JR(31), NOP},
             p1 + 0xFF0);
        psx_host_write_word(end, 0);
        cpu.gpr[12] = mirror + 0x20;
        cpu.gpr[31] = end;
        const uint64_t before = g_interp_counts.g_dirty_ram_insns_run;
        for (int i = 0; i < 100 && cpu.pc != end; ++i) ASSERT_NE(dirty_ram_dispatch(&cpu, i ? cpu.pc : p1, end), 0);
        EXPECT_EQ(cpu.pc, end) << "icache " << icache;
        EXPECT_EQ(cpu.gpr[8], 50u) << "icache " << icache;
        EXPECT_EQ(cpu.gpr[10], 50u) << "icache " << icache;
        EXPECT_EQ(cpu.gpr[13], 20u) << "icache " << icache;
        EXPECT_EQ(cpu.gpr[11], 0x104u) << "icache " << icache;
        EXPECT_EQ(g_interp_counts.g_dirty_ram_insns_run - before, 1u + 50 * 4 + 2 + 1 + 20 * 4 + 2 + 4 + 3) << "icache " << icache;
    }
    psx_icache_set_active(was);
}
