// The run loop's shortcuts against stepping: a dispatch leaves what stepping the same program
// leaves (a table of programs, exceptions in branch slots, device and RAM loads), RAM loads leave
// the inline way for each switch, and the fast page runs the words at each address and polls
// where its count reaches the bound.
#include "core/timers.h"
#include <cstdlib>
#include <vector>

#include "core/load_accel.h"
#include "core/psx_icache.h"
#include "exec/exec_hooks.h"
#include "exec/interp_exec_inline.h"
#include "exec/interp_internal.h"
#include "exec/psx_bios_backend_internal.h"
#include "platform/env_switch.h"
#include "tests/exec/interp_fixture.h"
#include "tests/support/load_observers.h"

using namespace mips;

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
}  // namespace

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
