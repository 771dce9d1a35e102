// The interpreter's hook points: each site-capable instruction hands its operands and result to
// the site hook only while the site gate is live, the precision-shadow and mod slots see what
// they should, and an empty table leaves every result alone.
#include <string>
#include <vector>

#include "enhance/widescreen_sites.h"
#include "exec/interp_hooks.h"
#include "tests/exec/interp_fixture.h"

using namespace mips;

namespace {
// Plugs small recording functions into the interpreter's hook table and the spine's outward table,
// runs a few guest instructions or calls the wrappers, and checks both what the hooks were handed
// and what became of their answers. The recorders report through globals, which SetUp clears for
// the interpreter tests and the spine test clears itself. Both hook tables are global too, so each
// test's hooks have to be taken out again when it ends.
struct SiteCall {
    uint32_t pc, word, a, b, value;
};
std::vector<SiteCall> g_calls;
uint32_t g_answer = 0;

// Gives the same g_answer whatever it is handed, so a test can tell the hook's answer from the
// instruction's own result.
uint32_t record_site(CPUState*, uint32_t pc, uint32_t w, uint32_t a, uint32_t b, uint32_t v) {
    g_calls.push_back({pc, w, a, b, v});
    return g_answer;
}
int g_exec_calls = 0;
// Claims ADDIU (opcode 0x09) by writing the target register itself and returning 1. For other
// opcodes it returns 0 and touches no register, which leaves the instruction to the interpreter.
int claim_exec(CPUState* c, uint32_t, uint32_t w) {
    ++g_exec_calls;
    if ((w >> 26) != 0x09) return 0;
    c->gpr[(w >> 16) & 31] = 0x5151u;
    return 1;
}
uint32_t g_alu_result = 0;
int g_alu_calls = 0;
void note_alu(CPUState*, uint32_t, uint32_t result, uint32_t, uint32_t) {
    ++g_alu_calls;
    g_alu_result = result;
}
uint32_t move_address(CPUState*, uint32_t, uint32_t, uint32_t addr) { return addr + 4; }
}  // namespace

class InterpHooksTest : public InterpTest {
protected:
    // Also called by hand at the top of each table case, so whatever has to start fresh for a
    // case, such as the recorded calls, belongs here and not in the test body.
    void SetUp() override {
        InterpTest::SetUp();
        g_calls.clear();
        g_answer = 0;
        g_exec_calls = 0;
        g_alu_calls = 0;
    }
    // Takes the hooks out and closes the gate before the base fixture is torn down, so no later
    // test runs with these recorders attached.
    void TearDown() override {
        interp_set_hooks(nullptr);
        interp_set_sites_live(0);
        InterpTest::TearDown();
    }
    void attach_sites(int live) {
        InterpHooks h{};
        h.site_result = record_site;
        interp_set_hooks(&h);
        interp_set_sites_live(live);
    }
};

// Destination register of a result-site instruction, or -1 for a branch (the value is the taken
// flag, seen through where the branch went).
struct ResultSite {
    const char* name;
    uint32_t word;
    uint32_t rs, rt;      // values of r8 and r9
    // Checked against the value the hook was offered, so it is the result before any replacement.
    uint32_t own;         // the instruction's own result (branch: taken)
    int dest;
};

TEST_F(InterpHooksTest, EverySiteInstructionOffersItsOperandsAndResult) {
    const uint32_t kAnswer = 0x00000001u;  // for branches: taken
    // Each branch here has operands that make it fall through by itself: BLTZ sees 5, BNE sees two
    // equal values. With an own result of 0 and an answer of 1, arriving at the target proves that
    // the hook decided.
    const ResultSite cases[] = {
        {"SUBU", R(0x23, 8, 9, 10), 7, 3, 4, 10},
        {"AND", R(0x24, 8, 9, 10), 6, 3, 2, 10},
        {"SLT", R(0x2A, 8, 9, 10), 1, 2, 1, 10},
        {"SLTU", R(0x2B, 8, 9, 10), 3, 2, 0, 10},
        {"ADDIU", ADDIU(10, 8, 5), 7, 0, 12, 10},
        {"SLTI", I(0x0A, 8, 10, 5), 7, 0, 0, 10},
        {"SLTIU", I(0x0B, 8, 10, 5), 7, 0, 0, 10},
        {"ORI", I(0x0D, 8, 10, 0x30), 0x3, 0, 0x33, 10},
        {"LUI", I(0x0F, 0, 10, 0x1234), 0, 0, 0x12340000u, 10},
        {"BLTZ", I(0x01, 8, 0, 8), 5, 0, 0, -1},
        {"BGEZ", I(0x01, 8, 1, 8), 0xFFFFFFFFu, 0, 0, -1},
        {"BEQ", BEQ(8, 9, 8), 1, 2, 0, -1},
        {"BNE", BNE(8, 9, 8), 1, 1, 0, -1},
        {"BLEZ", I(0x06, 8, 0, 8), 1, 0, 0, -1},
        {"BGTZ", I(0x07, 8, 0, 8), 0, 0, 0, -1},
    };
    for (const ResultSite& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        attach_sites(1);
        // The register answer matches no own result in the table, so finding it in the destination
        // can only come from the hook.
        g_answer = k.dest >= 0 ? 0xA5A5A5A5u : kAnswer;
        code({k.word, NOP});
        cpu.gpr[8] = k.rs;
        cpu.gpr[9] = k.rt;
        // step() gives 0 after an ordinary instruction and 1 after a taken branch.
        ASSERT_EQ(step(), k.dest >= 0 ? 0 : 1);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].pc, kCode);
        EXPECT_EQ(g_calls[0].word, k.word);
        // The operand follows the word's rs field. LUI encodes register 0 there, so 0 is expected;
        // the other words name r8.
        EXPECT_EQ(g_calls[0].a, (k.word >> 21 & 31) ? k.rs : 0u);
        EXPECT_EQ(g_calls[0].value, k.own);
        // A branch offset counts words from the delay slot, so 8 words lead to kCode + 4 + 32 =
        // kCode + 36.
        if (k.dest >= 0) EXPECT_EQ(cpu.gpr[k.dest], 0xA5A5A5A5u);
        else EXPECT_EQ(cpu.pc, kCode + 4 + 8 * 4) << "the hook's answer decides the branch";
    }
}

TEST_F(InterpHooksTest, LoadAndStoreSitesRewriteTheValue) {
    struct Case {
        const char* name;
        uint32_t word;
        // What the hook is offered: the value just loaded, or for SH the register value about to
        // be stored. The halfword loads see 0x3344, the low half of 0x11223344.
        uint32_t own;
        bool store;
    } const cases[] = {
        {"LW", LW(10, 0, 8), 0x11223344u, false},
        {"LH", I(0x21, 8, 10, 0), 0x3344u, false},
        {"LHU", I(0x25, 8, 10, 0), 0x3344u, false},
        {"SH", I(0x29, 8, 9, 0), 0x7788u, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        attach_sites(1);
        g_answer = 0x0000BEEFu;
        poke(kData, 0x11223344u);
        code({k.word, NOP, NOP});
        cpu.gpr[8] = kData;
        cpu.gpr[9] = 0x7788u;
        ASSERT_EQ(step(), 0);
        steps(2);  // past the load delay
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].value, k.own);
        // SH replaces only two bytes, so the upper half of the word is masked off. A load's answer
        // goes into the register as it stands: LH ends with 0xBEEF, with no sign extension after
        // the hook.
        if (k.store) EXPECT_EQ(peek(kData) & 0xFFFF, 0xBEEFu);
        else EXPECT_EQ(cpu.gpr[10], 0xBEEFu);
    }
}

TEST_F(InterpHooksTest, SiteHooksStayQuietUntilTheGateIsLive) {
    attach_sites(0);
    g_answer = 0xA5A5A5A5u;
    code({ADDIU(10, 0, 5), ADDIU(11, 0, 6)});
    step();
    EXPECT_EQ(cpu.gpr[10], 5u);
    EXPECT_TRUE(g_calls.empty());
    // The table has been attached all along; only the gate changes between the two steps, so the
    // single recorded call belongs to the second instruction.
    interp_set_sites_live(1);
    step();
    EXPECT_EQ(cpu.gpr[11], 0xA5A5A5A5u);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(InterpHooksTest, SiteExecutionReplacesTheInstruction) {
    InterpHooks h{};
    h.site_exec = claim_exec;
    interp_set_hooks(&h);
    interp_set_sites_live(1);
    code({ADDIU(10, 0, 5), ADDU(11, 0, 0)});
    step();
    EXPECT_EQ(cpu.gpr[10], 0x5151u) << "claimed: its own result stands";
    // A nonzero start value makes the 0 below proof that ADDU really ran after the hook declined
    // it.
    cpu.gpr[11] = 9;
    step();
    EXPECT_EQ(cpu.gpr[11], 0u) << "declined: the instruction runs";
    EXPECT_EQ(g_exec_calls, 2);
}

TEST_F(InterpHooksTest, PrecisionShadowSeesEachAluResult) {
    InterpHooks h{};
    h.pgxp_alu = note_alu;
    interp_set_hooks(&h);
    // No gate is set by hand here: filling the pgxp_alu slot turns this flag on, and the empty
    // table at the end turns it off.
    EXPECT_EQ(g_interp_hook_settings.g_interp_pgxp_live, 1);
    code({ADDIU(10, 0, 40), ADDU(11, 10, 10)});
    steps(2);
    EXPECT_EQ(g_alu_calls, 2);
    // The second instruction adds the first one's result to itself, 40 + 40 = 80, and note_alu
    // keeps the latest result.
    EXPECT_EQ(g_alu_result, 80u);
    interp_set_hooks(nullptr);
    EXPECT_EQ(g_interp_hook_settings.g_interp_pgxp_live, 0);
}

TEST_F(InterpHooksTest, ModAddressHookMovesALoad) {
    InterpHooks h{};
    h.mod_memory_address = move_address;
    interp_set_hooks(&h);
    // The two neighbouring words differ, so reading 2 shows that the address moved by 4 before
    // memory was read.
    poke(kData, 1);
    poke(kData + 4, 2);
    code({LW(10, 0, 8), NOP, NOP});
    cpu.gpr[8] = kData;
    steps(3);
    EXPECT_EQ(cpu.gpr[10], 2u);
}

TEST_F(InterpHooksTest, WidescreenAttachKeepsOtherSlotsAndLeavesTheGateToItsLayer) {
    InterpHooks h{};
    h.pgxp_alu = note_alu;
    // The shadow's slot is filled first, because the point is that attaching the widescreen layer
    // adds its two slots to the table already in place.
    interp_set_hooks(&h);
    ws_sites_attach();
    EXPECT_EQ(g_interp_hook_settings.g_interp_hooks.site_result, &ws_site_result);
    EXPECT_EQ(g_interp_hook_settings.g_interp_hooks.site_exec, &ws_site_exec);
    EXPECT_EQ(g_interp_hook_settings.g_interp_hooks.pgxp_alu, &note_alu);
    EXPECT_EQ(g_interp_hook_settings.g_interp_sites_live, 0) << "the widescreen layer is off, so no site is asked";
}

// The spine's outward table: every wrapper reaches its own slot, and an empty table answers the
// least (nothing recorded, an empty dispatch ring).
namespace {
// One shared list for the spine recorders, so the final comparison checks the order of the calls
// as well as their arguments. Numeric arguments are summed into one figure: note(1, 2, 3) is
// written as "note 6".
std::vector<std::string> g_spine_calls;
void spine_note(int k, uint32_t a, uint32_t b) { g_spine_calls.push_back("note " + std::to_string(k + a + b)); }
void spine_started(CPUState*, uint32_t t) { g_spine_calls.push_back("started " + std::to_string(t)); }
void spine_poll() { g_spine_calls.push_back("poll"); }
void spine_pause() { g_spine_calls.push_back("pause"); }
void spine_thread(int k, CPUState*, uint32_t a, uint32_t b, uint32_t c) {
    g_spine_calls.push_back("thread " + std::to_string(k + a + b + c));
}
void spine_restore(int k, uint32_t pc, uint32_t v) { g_spine_calls.push_back("restore " + std::to_string(k + pc + v)); }
void spine_unknown(uint32_t t, uint32_t p, uint32_t ra, uint32_t a0, uint32_t a1) {
    g_spine_calls.push_back("unknown " + std::to_string(t + p + ra + a0 + a1));
}
uint64_t spine_seq() { return 77; }
uint32_t spine_ring(uint16_t i) { return 1000u + i; }
void spine_dump(const char* reason, const void*) { g_spine_calls.push_back(std::string("dump ") + reason); }
void spine_switch() { g_spine_calls.push_back("switch"); }
}  // namespace

TEST(ExecHooks, EachWrapperReachesItsSlotAndTheEmptyTableAnswersNothing) {
    // The empty table has to be tested before the recorders go in; the two getters then fall back
    // to 0.
    exec_set_hooks(nullptr);
    EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);
    EXPECT_EQ(crash_trace_dispatch_ring_get(5), 0u);
    psx_publish_note(1, 2, 3);  // no slot: nothing to observe, and nothing may crash
    // The slots are filled by position, so this list must follow the order in which ExecHooks
    // declares them.
    ExecHooks h{spine_note, spine_started, spine_poll, spine_pause, spine_thread, spine_restore,
                spine_unknown, spine_seq, spine_ring, spine_dump, spine_switch, nullptr};
    exec_set_hooks(&h);
    g_spine_calls.clear();
    CPUState cpu{};
    psx_publish_note(1, 2, 3);
    fntrace_maybe_mark_game_started(&cpu, 9);
    debug_server_poll();
    debug_server_wait_if_paused();
    debug_server_log_thread_event(1, &cpu, 2, 3, 4);
    debug_server_log_restore_event(1, 2, 4);
    psx_unknown_dispatch_record(1, 2, 3, 4, 5);
    psx_crash_trace_dump("why", nullptr);
    ds_note_thread_switch();
    // These two return values instead of adding to the list: 77 is fixed, and ring index 5 gives
    // 1000 + 5.
    EXPECT_EQ(crash_trace_dispatch_seq_get(), 77u);
    EXPECT_EQ(crash_trace_dispatch_ring_get(5), 1005u);
    // The sums come from the calls above: the thread event gives 1 + 2 + 3 + 4 = 10, the restore
    // event 1 + 2 + 4 = 7 and the unknown dispatch 1 + 2 + 3 + 4 + 5 = 15.
    const std::vector<std::string> want = {"note 6",    "started 9", "poll",     "pause",    "thread 10",
                                           "restore 7", "unknown 15", "dump why", "switch"};
    EXPECT_EQ(g_spine_calls, want);
    exec_set_hooks(nullptr);
}
