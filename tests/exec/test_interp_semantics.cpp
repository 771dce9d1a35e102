// Instruction semantics of the interpreter where games can see them: load delay and its
// cancellation, LWL/LWR merging, divide corner cases, address errors, delay-slot exceptions and
// control transfers, the software interrupt raised by MTC0.
#include "tests/exec/interp_fixture.h"
#include "exec/irq_delivery_internal.h"

using namespace mips;

// r1 starts at 7, which differs from the loaded word, so the two ADDUs that copy r1 show on which
// side of the load each one ran: the first still copies 7 into r3, the second copies 0xCAFEF00D
// into r4.
TEST_F(InterpTest, DelayedLoadIsSeenOneInstructionLate) {
    poke(kData, 0xCAFEF00D);
    cpu.gpr[1] = 7;
    cpu.gpr[2] = kData;
    code({LW(1, 0, 2), ADDU(3, 1, 0), ADDU(4, 1, 0)});
    steps(3);
    EXPECT_EQ(cpu.gpr[3], 7u) << "the delay slot sees the old value";
    EXPECT_EQ(cpu.gpr[4], 0xCAFEF00Du) << "the instruction after it sees the loaded value";
}

// Load-delay cases, each run by the single-step driver and by the run loop (which takes its own
// ways for the instruction right after a load and the one after that).
struct LoadDelayCase {
    const char* name;
    std::initializer_list<uint32_t> prog;
    // `reg` is the register looked at once the row has run, `expect` its final value. A row that
    // checks a register written by a load ends in NOPs, so that the load has arrived by then.
    uint32_t reg, expect;
};
// Expected values rest on what prepare() sets: r1 = 9, kData = 0x11111111, kData + 4 = 0x22222222.
// LWL at kData + 5 fills the upper half of r1 and keeps the lower, so 0xCAFEF00D becomes
// 0x2222F00D. LWR at kData + 1 puts 0x111111 in the low three bytes and LWL at kData + 4 adds 0x22
// on top, giving 0x22111111. In the row with a branch in the slot, 9 == 9 branches past the second
// ADDIU and r4 stays 1; comparing the loaded word would leave 2.
const LoadDelayCase kLoadDelayCases[] = {
    {"write in the slot cancels the load", {LW(1, 0, 2), ADDIU(1, 0, 5), NOP, NOP}, 1, 5},
    {"overflowing ADD in the slot does not cancel", {LW(1, 0, 2), R(0x20, 5, 6, 1), NOP, NOP}, 1, 0x11111111},
    {"two loads, different registers: first visible after second", {LW(1, 0, 2), LW(3, 4, 2), ADDU(4, 1, 0), NOP}, 4, 0x11111111},
    {"two loads, same register: slot of second sees original", {LW(1, 0, 2), LW(1, 4, 2), ADDU(4, 1, 0), NOP}, 4, 9},
    {"two loads, same register: only the second arrives", {LW(1, 0, 2), LW(1, 4, 2), NOP, ADDU(4, 1, 0)}, 4, 0x22222222},
    {"LWL into a pending load merges the pending value", {LW(1, 0, 2), I(0x22, 2, 1, 5), NOP, NOP}, 1, 0x2222F00D},
    {"LWL after the slot merges the arrived value", {LW(1, 0, 2), NOP, I(0x22, 2, 1, 5), NOP, NOP}, 1, 0x22221111},
    {"LWR+LWL read an unaligned word", {I(0x26, 2, 1, 1), I(0x22, 2, 1, 4), NOP, NOP}, 1, 0x22111111},
    {"load into r0 is discarded", {LW(0, 0, 2), NOP, ADDU(4, 0, 0), NOP}, 4, 0},
    {"a store in the slot stores the old value", {LW(1, 0, 2), SW(1, 8, 2), NOP, LW(4, 8, 2), NOP, NOP}, 4, 9},
    {"a branch in the slot compares the old value",
     {ADDIU(7, 0, 9), LW(1, 0, 2), BEQ(1, 7, 2), ADDIU(4, 0, 1), ADDIU(4, 0, 2), NOP, NOP}, 4, 1},
    {"the branch's own slot sees the loaded value", {LW(1, 0, 2), BEQ(0, 0, 1), ADDU(4, 1, 0), NOP, NOP}, 4, 0x11111111},
};

class LoadDelay : public InterpTest {
protected:
    void prepare(const LoadDelayCase& c) {
        // One test walks the whole table, so the fixture is set up again before each row.
        SetUp();
        // The data word is chosen by the row's name: a row whose name contains "LWL into" gets
        // 0xCAFEF00D, whose low half must survive the merge. Renaming that row changes its input
        // and breaks its expected value.
        poke(kData, std::string(c.name).find("LWL into") != std::string::npos ? 0xCAFEF00D : 0x11111111);
        poke(kData + 4, 0x22222222);
        cpu.gpr[1] = 9;
        cpu.gpr[2] = kData;
        // No row expects 0xDEAD, so a row that checks r4 fails if its final write to r4 never
        // happened.
        cpu.gpr[4] = 0xDEAD;
        // r5 + r6 is 0x7FFFFFFF + 1, the signed overflow that the ADD row needs.
        cpu.gpr[5] = 0x7FFFFFFF;
        cpu.gpr[6] = 1;
    }
};

TEST_F(LoadDelay, TableByTheSingleStepDriver) {
    for (const LoadDelayCase& c : kLoadDelayCases) {
        prepare(c);
        code(c.prog);
        steps(int(c.prog.size()));
        EXPECT_EQ(cpu.gpr[c.reg], c.expect) << c.name;
    }
}

// The run loop takes a page's decode records once it has run there: each program runs twice in a
// guest loop that sets the registers up again, and the second pass is the one checked.
TEST_F(LoadDelay, TableByTheRunLoop) {
    constexpr uint32_t kReturn = 0x80001000u;
    auto lui = [](uint32_t t, uint32_t imm) { return I(0x0F, 0, t, int32_t(imm)); };
    auto ori = [](uint32_t t, uint32_t imm) { return I(0x0D, t, t, int32_t(imm)); };
    // These are the register values of prepare(), built by guest code because the first pass
    // changes them and the second must start from the same ones. 0xDEAD takes ADDIU 0 and then
    // ORI, since ADDIU would sign-extend it to 0xFFFFDEAD. The rows can follow any setup length
    // because their branches are relative.
    const std::vector<uint32_t> setup = {ADDIU(1, 0, 9), lui(2, kData >> 16), ori(2, kData & 0xFFFF), ADDIU(4, 0, 0),
                                         ori(4, 0xDEAD), lui(5, 0x7FFF), ori(5, 0xFFFF), ADDIU(6, 0, 1)};
    for (const LoadDelayCase& c : kLoadDelayCases) {
        prepare(c);
        std::vector<uint32_t> prog = setup;
        prog.insert(prog.end(), c.prog.begin(), c.prog.end());
        prog.push_back(ADDIU(20, 20, -1));
        // At this point prog.size() is the index of the BNE itself, and a branch offset counts
        // from the word after the branch, so -(size + 1) leads back to word 0. With 8 setup words
        // and a row of 4, the ADDIU is word 12 and the BNE word 13: the offset is -14, and 14 - 14
        // = 0.
        prog.push_back(BNE(20, 0, -int32_t(prog.size() + 1)));
        // The first NOP is the delay slot of the BNE, the last one that of the JR.
        prog.insert(prog.end(), {NOP, JR(31), NOP});
        uint32_t at = kCode;
        for (uint32_t w : prog) code({w}, at), at += 4;
        // r20 counts the passes: 2 becomes 1 and the BNE loops, then 1 becomes 0 and the code
        // falls through to the JR.
        cpu.gpr[20] = 2;
        cpu.gpr[31] = kReturn;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1) << c.name;
        // Ending at kReturn shows that the run left through the final JR; the return value 1 alone
        // does not, as a run stopped by an unsupported construct returns 1 too.
        EXPECT_EQ(cpu.pc, kReturn) << c.name;
        EXPECT_EQ(cpu.gpr[c.reg], c.expect) << c.name;
    }
}

TEST_F(InterpTest, ArithmeticCornerCases) {
    struct Case {
        // `fn` is the function code: 0x1A DIV, 0x1B DIVU, 0x18 MULT, 0x19 MULTU. For a division
        // `lo` is the quotient and `hi` the remainder; for a product they are its lower and upper
        // words.
        uint32_t fn, a, b, lo, hi;
    };
    // Division by zero does not trap: the remainder is the dividend, and the quotient is all ones,
    // or 1 for a negative signed dividend. 0x80000000 / -1 does not fit and gives 0x80000000 with
    // remainder 0. Signed division truncates toward zero, so -7 / 2 is -3 with remainder -1.
    // Unsigned 0xFFFFFFFF * 2 is 0x1FFFFFFFE, hence `hi` 1 and `lo` 0xFFFFFFFE.
    const Case cases[] = {
        {0x1A, uint32_t(-5), 0, 1, uint32_t(-5)},
        {0x1A, 5, 0, 0xFFFFFFFF, 5},
        {0x1A, 0x80000000, uint32_t(-1), 0x80000000, 0},
        {0x1A, uint32_t(-7), 2, uint32_t(-3), uint32_t(-1)},
        {0x1B, 5, 0, 0xFFFFFFFF, 5},
        {0x1B, 0xFFFFFFFF, 16, 0x0FFFFFFF, 15},
        {0x18, uint32_t(-3), 7, uint32_t(-21), 0xFFFFFFFF},
        {0x19, 0xFFFFFFFF, 2, 0xFFFFFFFE, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.gpr[8] = c.a;
        cpu.gpr[9] = c.b;
        // MFLO and MFHI directly after the operation must already see its results.
        code({R(c.fn, 8, 9, 0), R(0x12, 0, 0, 10), R(0x10, 0, 0, 11)});
        steps(3);
        EXPECT_EQ(cpu.gpr[10], c.lo) << std::hex << "fn " << c.fn << " " << c.a << " " << c.b;
        EXPECT_EQ(cpu.gpr[11], c.hi) << std::hex << "fn " << c.fn << " " << c.a << " " << c.b;
    }
    SetUp();
    cpu.gpr[8] = 0x7FFFFFFF;
    cpu.gpr[9] = 1;
    code({R(0x20, 8, 9, 10), I(0x08, 8, 11, 1)});
    // In these tests step() gives 0 when execution just goes on to the next instruction, and 1
    // after an exception, a branch (taken or not) or an unsupported opcode.
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(cpu.gpr[10], 0x80000000u) << "ADD wraps without an overflow exception";
    EXPECT_EQ(cpu.gpr[11], 0x80000000u) << "ADDI wraps too";
}

TEST_F(InterpTest, UnalignedLoadRaisesAdEL) {
    for (uint32_t bev : {0u, 1u}) {
        SetUp();
        // SR bit 22 (BEV) selects the exception vector. The low six bits hold three pairs of mode
        // and interrupt-enable bits; an exception shifts them left by two and clears the current
        // pair: 0x0D << 2 = 0x34.
        cpu.cop0[PSX_COP0_SR] = 0x0000000D | (bev << 22);
        cpu.gpr[2] = kData;
        // The leading NOP puts the fault at kCode + 4, so an EPC that merely held the start of the
        // code would be noticed.
        code({NOP, LW(1, 2, 2)});
        step();
        EXPECT_EQ(step(), 1);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode + 4);
        EXPECT_EQ(cpu.cop0[8], kData + 2) << "BadVaddr";
        // Cause bits 2-6 hold the exception code; 4 is an address error on a load or fetch, 5 one
        // on a store.
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, 4u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 0u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x34u) << "interrupt/mode stack pushed";
        EXPECT_EQ(cpu.pc, bev ? 0xBFC00180u : 0x80000080u);
    }
}

TEST_F(InterpTest, AddressErrorTable) {
    struct Case {
        uint32_t word, code, badv;
    };
    const Case cases[] = {
        {I(0x21, 2, 1, 1), 4, kData + 1},  // LH odd
        {I(0x25, 2, 1, 3), 4, kData + 3},  // LHU odd
        {I(0x29, 2, 1, 1), 5, kData + 1},  // SH odd
        {I(0x2B, 2, 1, 2), 5, kData + 2},  // SW not 4-aligned
        {JR(3), 4, kData + 2},             // JR to a misaligned target
        {R(0x09, 3, 0, 31), 4, kData + 2}, // JALR likewise
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.gpr[2] = kData;
        cpu.gpr[3] = kData + 2;
        // r5 would become 1 if the instruction after the tested word ran.
        cpu.gpr[5] = 0;
        code({c.word, ADDIU(5, 0, 1)});
        EXPECT_EQ(step(), 1);
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, c.code) << std::hex << c.word;
        EXPECT_EQ(cpu.cop0[8], c.badv) << std::hex << c.word;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
        EXPECT_EQ(cpu.pc, 0x80000080u);
        EXPECT_EQ(cpu.gpr[5], 0u) << "the delay slot of a faulting jump does not run";
        EXPECT_NE(cpu.gpr[31], kCode + 8) << "a faulting JALR does not link";
    }
}

// An exception raised in a branch delay slot is reported at the branch (EPC, Cause BD/BT) and the
// branch does not complete.
TEST_F(InterpTest, ExceptionInDelaySlotKeepsTheBranchPending) {
    struct Case {
        const char* name;
        uint32_t branch, slot, code;
        bool taken;
    };
    const Case cases[] = {
        {"taken BEQ, AdEL in slot", BEQ(0, 0, 8), LW(1, 1, 2), 4, true},
        {"not-taken BNE, AdES in slot", BNE(0, 0, 8), SW(1, 2, 2), 5, false},
        {"J, SYSCALL in slot", J(2, kCode + 0x100), SYSCALL(), 8, true},
        {"JR, AdEL in slot", JR(4), I(0x21, 2, 1, 1), 4, true},
        {"not-taken BNE, BREAK in slot", BNE(0, 0, 8), 0x0000000Du, 9, false},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.gpr[2] = kData;
        cpu.gpr[4] = kCode + 0x200;
        poke(0x80000080u, 0x3C1A8010u);  // a guest handler is installed: lui k0, 0x8010
        poke(0x80000084u, 0x275A0000u);  // addiu k0, k0, 0
        poke(0x80000088u, 0x03400008u);  // jr k0
        // The branch sits at kCode + 4 and its slot at kCode + 8, so an EPC taken from the
        // faulting instruction would differ from the expected one.
        code({NOP, c.branch, c.slot});
        step();
        // One step covers the branch together with its slot, and it ends at the vector before the
        // handler's first instruction has run.
        EXPECT_EQ(step(), 1) << c.name;
        EXPECT_EQ(cpu.pc, 0x80000080u) << c.name << ": continues at the vector";
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode + 4) << c.name << ": EPC is the branch";
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, c.code) << c.name;
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 1u) << c.name << ": BD";
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 30) & 1, c.taken ? 1u : 0u) << c.name << ": BT";
    }
    // The next exception outside a slot clears BD again.
    cpu.pc = kCode + 0x300;
    // There is no SetUp() before this part on purpose of the check: Cause still has bit 31 set
    // from the last row, and r2 still holds kData, so this load faults at kData + 1.
    code({LW(1, 1, 2)}, kCode + 0x300);
    step();
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode + 0x300);
}

TEST_F(InterpTest, BranchesAndLinks) {
    cpu.gpr[8] = uint32_t(-1);
    code({I(0x01, 8, 16, 4), ADDIU(9, 0, 1)});  // BLTZAL taken
    EXPECT_EQ(step(), 1);
    // The offset of 4 words counts from the delay slot: kCode + 4 + 4 * 4.
    EXPECT_EQ(cpu.pc, kCode + 4 + 16);
    EXPECT_EQ(cpu.gpr[31], kCode + 8);
    EXPECT_EQ(cpu.gpr[9], 1u) << "delay slot ran";
    SetUp();
    code({I(0x01, 0, 16, 4), NOP});  // BLTZAL r0: not taken, still links
    // A branch not taken also runs its slot in the same step and continues at kCode + 8.
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(cpu.pc, kCode + 8);
    EXPECT_EQ(cpu.gpr[31], kCode + 8);
}

TEST_F(InterpTest, ControlTransferInDelaySlotStopsTheRun) {
    code({NOP, J(2, kCode + 0x40), BEQ(0, 0, 4)});
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    // pc 0 marks the stopped run, since the dispatch call returns 1 here as well; the recorded pc
    // is that of the slot, not of the J.
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_STREQ(g_interp_counts.g_dirty_ram_last_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(g_interp_counts.g_dirty_ram_last_unsupported_pc, kCode + 8);
}

TEST_F(InterpTest, SpecialNoOpAndUnsupportedOpcodes) {
    // Function code 0x01 is undefined, yet it passes as a no-op: r3, its destination field, keeps
    // 77 and nothing is counted as unsupported.
    code({R(0x01, 1, 2, 3), NOP});
    cpu.gpr[3] = 77;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(cpu.gpr[3], 77u);
    EXPECT_EQ(g_interp_counts.g_unsupported_seen, 0);
    SetUp();
    code({0xFC000000u});  // primary opcode 0x3F
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(g_interp_counts.g_unsupported_seen, 1);
    EXPECT_STREQ(g_interp_counts.g_unsupported_reason, "primary opcode");
}

TEST_F(InterpTest, MtcCauseDeliversTheSoftwareInterrupt) {
    // The hook below is a lambda without captures, so what it reports must live in static
    // variables; they are cleared here because they outlast one run of the test.
    static uint32_t seen_pc;
    static int calls;
    seen_pc = 0;
    calls = 0;
    g_irq_delivery.g_psx_check_interrupts_hook = [](CPUState* c) {
        ++calls;
        seen_pc = c->pc;
        c->pc = 0x80000080u;
    };
    // Bit 0 enables interrupts and bit 8 unmasks the first software interrupt, which the MTC0 then
    // raises by writing 0x100 to Cause.
    cpu.cop0[PSX_COP0_SR] = 0x101;
    cpu.gpr[8] = 0x100;
    code({MTC0(8, 13), ADDIU(9, 0, 1)});
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen_pc, kCode + 4) << "delivered before the next instruction";
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x100u);
    // Writes to Cause change only the software-interrupt bits.
    SetUp();
    cpu.gpr[8] = 0xFFFFFFFF;
    code({MTC0(8, 13)});
    step();
    // Only bits 8 and 9 of the all-ones value get through: 0x300.
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x300u);
}

TEST_F(InterpTest, RfePopsTheStatusStack) {
    cpu.cop0[PSX_COP0_SR] = 0x3C;
    code({0x42000010u});
    EXPECT_EQ(step(), 0);
    // RFE copies bits 2-5 down to bits 0-3 and leaves bits 4-5 as they are: 0x3C (111100) becomes
    // 0x3F (111111).
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x3Fu);
    EXPECT_EQ(g_irq_delivery.g_rfe_escape_pending, 1);
    // The flag is global state, so it is put back by hand.
    g_irq_delivery.g_rfe_escape_pending = 0;
}

TEST_F(InterpTest, Cop0ReadIsDelayedForReadableRegisters) {
    // The value must keep bit 1 clear: with user mode set and CU0 clear, the MFC0 would raise an
    // exception instead of reading.
    cpu.cop0[12] = 0x1234;
    cpu.cop0[20] = 0x99;
    cpu.gpr[1] = 5;
    cpu.gpr[3] = 6;
    code({(0x10u << 26) | (1u << 16) | (12u << 11), ADDU(2, 1, 0), (0x10u << 26) | (3u << 16) | (20u << 11), ADDU(4, 3, 0)});
    steps(4);
    EXPECT_EQ(cpu.gpr[2], 5u) << "MFC0 SR is delayed";
    EXPECT_EQ(cpu.gpr[1], 0x1234u);
    EXPECT_EQ(cpu.gpr[4], 0x99u) << "MFC0 of an unreadable register writes at once";
}

TEST_F(InterpTest, StoresOfEveryWidthAndUnalignedPairs) {
    cpu.gpr[2] = kData;
    cpu.gpr[1] = 0xAABBCCDD;
    poke(kData + 8, 0x11223344);
    poke(kData + 12, 0x55667788);
    // The byte store writes DD at offset 0 and the halfword store CCDD at offset 2; byte 1 stays
    // 00. SWL at kData + 9 puts the upper half of r1 into the lower half of its word, and SWR at
    // kData + 14 puts the lower half of r1 into the upper half of its word.
    code({I(0x28, 2, 1, 0), I(0x29, 2, 1, 2), SW(1, 4, 2), I(0x2A, 2, 1, 9), I(0x2E, 2, 1, 14)});
    steps(5);
    EXPECT_EQ(peek(kData), 0xCCDD00DDu);
    EXPECT_EQ(peek(kData + 4), 0xAABBCCDDu);
    EXPECT_EQ(peek(kData + 8), 0x1122AABBu) << "SWL at offset 1";
    EXPECT_EQ(peek(kData + 12), 0xCCDD7788u) << "SWR at offset 2";
    // The last of the five stores is at kCode + 4 * 4.
    EXPECT_EQ(memory_last_store_pc(), kCode + 16);
}

// Coprocessor usability: a coprocessor instruction (moves, GTE commands, LWCz/SWCz) whose SR bit
// CUz is clear raises Coprocessor Unusable with z in Cause bits 28-29 and changes nothing; COP0
// needs CU0 only in user mode (SR bit 1). The console has no coprocessors 1 and 3: usable, their
// instructions do nothing.
TEST_F(InterpTest, CoprocessorUsabilityFollowsTheStatusBits) {
    constexpr uint32_t kUser = 2u;
    const auto cu = [](uint32_t z) { return 1u << (28 + z); };
    struct Case {
        const char* what;
        uint32_t word, sr;
        int unit;  // -1: no exception
    } cases[] = {
        {"mfc0 in kernel mode", (0x10u << 26) | (3u << 16) | (12u << 11), 0, -1},
        {"mfc0 in user mode", (0x10u << 26) | (3u << 16) | (12u << 11), kUser, 0},
        {"mfc0 in user mode with CU0", (0x10u << 26) | (3u << 16) | (12u << 11), kUser | cu(0), -1},
        {"swc0 in user mode", I(0x38, 2, 1, 0), kUser, 0},
        {"lwc0 in kernel mode", I(0x30, 2, 1, 0), 0, -1},
        {"mfc1", (0x11u << 26) | (3u << 16), 0, 1},
        {"mfc1 with CU1", (0x11u << 26) | (3u << 16), cu(1), -1},
        {"swc1", I(0x39, 2, 1, 0), 0, 1},
        {"mfc2", (0x12u << 26) | (3u << 16), 0, 2},
        {"gte command", 0x4A180001u, 0, 2},
        {"lwc2", I(0x32, 2, 1, 0), 0, 2},
        {"swc2", I(0x3A, 2, 1, 0), 0, 2},
        {"mfc3", (0x13u << 26) | (3u << 16), 0, 3},
        {"lwc3 with CU3", I(0x33, 2, 1, 0), cu(3), -1},
        {"swc3 with CU3", I(0x3B, 2, 1, 0), cu(3), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.gpr[2] = kData;
        cpu.gpr[3] = 77;
        // The pattern differs from r1 and r3, so a coprocessor store that reached memory would
        // show.
        poke(kData, 0x5A5A5A5Au);
        code({c.word, NOP});
        EXPECT_EQ(step(), c.unit >= 0 ? 1 : 0);
        EXPECT_EQ(g_interp_counts.g_unsupported_seen, 0);
        EXPECT_EQ(peek(kData), 0x5A5A5A5Au) << "no store";
        // A usable instruction has no exception state to compare.
        if (c.unit < 0) continue;
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, 11u);
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 28) & 3, uint32_t(c.unit));
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
        EXPECT_EQ(cpu.pc, 0x80000080u);
        EXPECT_EQ(cpu.gpr[3], 77u) << "no move";
    }
}

TEST_F(InterpTest, Cop2MovesAndTransfers) {
    const uint32_t MTC2 = (0x12u << 26) | (4u << 21), MFC2 = (0x12u << 26), CTC2 = (0x12u << 26) | (6u << 21);
    cpu.cop0[PSX_COP0_SR] = 0x40000000u;  // CU2: GTE reads are delayed like loads
    cpu.gpr[1] = 0x1234;
    cpu.gpr[2] = kData;
    cpu.gpr[3] = 77;
    poke(kData, 0xABCD);
    // The ADDU follows the MFC2 directly and so still copies 77 from r3; the NOP after it gives
    // the value time to arrive. The SWC2 then writes back data register 5, filled by the first
    // instruction.
    code({MTC2 | (1u << 16) | (5u << 11), CTC2 | (1u << 16) | (7u << 11), MFC2 | (3u << 16) | (5u << 11),
          ADDU(4, 3, 0), NOP, I(0x32, 2, 0, 0), I(0x3A, 2, 5, 4)});
    steps(7);
    EXPECT_EQ(cpu.gte_data[5], 0x1234u);
    EXPECT_EQ(cpu.gte_ctrl[7], 0x1234u);
    EXPECT_EQ(cpu.gpr[4], 77u) << "MFC2 with CU2 set is delayed";
    EXPECT_EQ(cpu.gpr[3], 0x1234u);
    EXPECT_EQ(cpu.gte_data[0], 0xABCDu) << "LWC2 into VXY0, which the GTE keeps as the raw word";
    EXPECT_EQ(peek(kData + 4), 0x1234u) << "SWC2";
}
