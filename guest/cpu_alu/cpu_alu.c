/* Guest CPU test: ALU, logic, shifts and compares, one instruction per check, with expected
 * values from the MIPS I architecture. */
#include "guest_ops.h"
#include "guest_test.h"

/* Wraps each three-register instruction in a function of its own, so that main can run exactly
   that instruction on chosen operands and compare the result with a constant. Immediate and
   shift-by-constant forms are run in place instead. The operands start in volatile variables,
   which keeps the compiler from working out their values in advance. */
GT_R3(op_add, "add")
GT_R3(op_addu, "addu")
GT_R3(op_sub, "sub")
GT_R3(op_subu, "subu")
GT_R3(op_and, "and")
GT_R3(op_or, "or")
GT_R3(op_xor, "xor")
GT_R3(op_nor, "nor")
GT_R3(op_slt, "slt")
GT_R3(op_sltu, "sltu")
GT_R3(op_sllv, "sllv")
GT_R3(op_srlv, "srlv")
GT_R3(op_srav, "srav")

static volatile uint32_t v_a = 0x12345678u, v_b = 0x0F0F0F0Fu, v_neg = 0xFFFFFF00u, v_big = 0x7FFFFFFFu;

int main(void) {
    uint32_t a = v_a, b = v_b, n = v_neg, m = v_big;
    gt_check("add", op_add(a, b), 0x21436587u);
    gt_check("add-negative", op_add(n, 0x100), 0);
    gt_check("addu-wrap", op_addu(m, 1), 0x80000000u);
    /* The product is all ones at run time; adding 2 carries out of bit 31 and leaves 1. */
    gt_check("addu-carry-out", op_addu(0xFFFFFFFFu * (a != 0), 2), 1);
    gt_check("sub", op_sub(a, b), 0x03254769u);
    gt_check("subu-borrow", op_subu(0, a), 0xEDCBA988u);
    gt_check("addi", GT_RI("addi", a, -0x5678), 0x12340000u);
    gt_check("addiu-wrap", GT_RI("addiu", m, 1), 0x80000000u);
    gt_check("and", op_and(a, b), 0x02040608u);
    gt_check("or", op_or(a, b), 0x1F3F5F7Fu);
    gt_check("xor", op_xor(a, b), 0x1D3B5977u);
    gt_check("nor", op_nor(a, b), 0xE0C0A080u);
    /* Sign extension of 0xFF80 would keep the upper half of n and give 0xFFFFFF00. */
    gt_check("andi-zero-extends", GT_RI("andi", n, 0xFF80), 0x0000FF00u);
    gt_check("ori-zero-extends", GT_RI("ori", 0u * a, 0x8001), 0x00008001u);
    gt_check("xori", GT_RI("xori", a, 0xFFFF), 0x1234A987u);
    uint32_t lui;
    __asm__ volatile("lui %0, 0x8765" : "=r"(lui));
    gt_check("lui", lui, 0x87650000u);
    gt_check("slt-signed", op_slt(n, a), 1);
    gt_check("slt-false", op_slt(a, n), 0);
    gt_check("sltu-unsigned", op_sltu(n, a), 0);
    gt_check("sltu-true", op_sltu(a, n), 1);
    gt_check("slti-sign-extended-imm", GT_RI("slti", n, -1), 1);
    /* The immediate is sign-extended first and then compared as unsigned, so -1 acts as
       0xFFFFFFFF. */
    gt_check("sltiu-sign-extended-imm", GT_RI("sltiu", a, -1), 1);
    gt_check("sltiu-false", GT_RI("sltiu", n, 5), 0);
    gt_check("sll", GT_SHIFT("sll", a, 4), 0x23456780u);
    gt_check("srl", GT_SHIFT("srl", n, 4), 0x0FFFFFF0u);
    gt_check("sra", GT_SHIFT("sra", n, 4), 0xFFFFFFF0u);
    gt_check("sll-31", GT_SHIFT("sll", a | 1, 31), 0x80000000u);
    gt_check("sra-31", GT_SHIFT("sra", n, 31), 0xFFFFFFFFu);
    /* Only the low 5 bits of the amount count: 36 shifts by 4. */
    gt_check("sllv-masks-amount", op_sllv(a, 36), 0x23456780u);
    gt_check("srlv", op_srlv(n, 8), 0x00FFFFFFu);
    gt_check("srav", op_srav(n, 8), 0xFFFFFFFFu);
    gt_check("srav-masks-amount", op_srav(0x80000000u | (a & 0), 33), 0xC0000000u);
    uint32_t z;
    /* A write to register 0 is dropped, so the move reads 0 and not 5. */
    __asm__ volatile("addiu $0, $0, 5\n\tmove %0, $0" : "=r"(z));
    gt_check("r0-stays-zero", z, 0);
    return gt_done();
}
