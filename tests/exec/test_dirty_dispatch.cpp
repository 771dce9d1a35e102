// The dispatcher's refusals, entry-point table and bitmaps, the marks that stores drop and timed
// loads write, the instruction guard, the exception sentinel, the recursion guard's switch,
// nested calls and the call contract, precise runs, checkpoints, spans, the probes and the
// instruction freeze.
#include <cstdlib>
#include <vector>

#include "core/interrupts.h"
#include "enhance/widescreen_sites.h"
#include "exec/interp_hooks.h"
#include "core/exe_text_bounds.h"
#include "core/psx_icache.h"
#include "exec/interp_debug_logs.h"
#include "exec/interp_exec_inline.h"
#include "exec/interp_internal.h"
#include "exec/irq_delivery_internal.h"
#include "exec/psx_bios_backend_internal.h"
#include "exec/scheduler_internal.h"
#include "tests/exec/interp_fixture.h"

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

namespace {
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
