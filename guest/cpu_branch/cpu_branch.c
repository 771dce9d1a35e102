/* Guest CPU test: branches, jumps and links with their delay slots, taken and not taken, with
 * expected values from the MIPS I architecture. */
#include "guest_test.h"

#include <stdint.h>

/* Runs one conditional branch on `a` (and `b`); the delay slot always adds 1, the fall-through
 * path adds 16 and the target adds 256. */
#define BR2(insn, a, b)                                                                        \
    ({                                                                                         \
        uint32_t acc_ = 0;                                                                     \
        __asm__ volatile(".set noreorder\n\t" insn " %1, %2, 1f\n\taddiu %0, %0, 1\n\t"        \
                         "addiu %0, %0, 16\n1:\taddiu %0, %0, 256\n\t.set reorder"             \
                         : "+r"(acc_) : "r"(a), "r"(b));                                       \
        acc_;                                                                                  \
    })
/* The same sequence for branches that compare one register with zero. */
#define BR1(insn, a)                                                                           \
    ({                                                                                         \
        uint32_t acc_ = 0;                                                                     \
        __asm__ volatile(".set noreorder\n\t" insn " %1, 1f\n\taddiu %0, %0, 1\n\t"            \
                         "addiu %0, %0, 16\n1:\taddiu %0, %0, 256\n\t.set reorder"             \
                         : "+r"(acc_) : "r"(a));                                               \
        acc_;                                                                                  \
    })
/* 1 from the delay slot plus 256 at the target; a slot that did not run would leave 256. */
#define TAKEN 257u
/* 1 + 16 + 256, as the fall-through path runs on into the target. */
#define NOT_TAKEN 273u

/* Volatile, so the compiler cannot know the operands and decide a branch in advance. */
static volatile uint32_t v_pos = 5, v_neg = 0xFFFFFFF0u, v_zero = 0;

/* Kept out of line so that calls to it stay real calls; 5 gives 16, and -16 gives -47, which is
   0xFFFFFFD1. */
uint32_t __attribute__((noinline)) leaf(uint32_t x) { return x * 3 + 1; }

int main(void) {
    uint32_t p = v_pos, n = v_neg, z = v_zero;
    gt_check("beq-taken", BR2("beq", p, p), TAKEN);
    gt_check("beq-not-taken", BR2("beq", p, n), NOT_TAKEN);
    gt_check("bne-taken", BR2("bne", p, n), TAKEN);
    gt_check("bne-not-taken", BR2("bne", z, z), NOT_TAKEN);
    /* Zero is the boundary for these four branches: blez and bgez take it, bgtz and bltz do not. */
    gt_check("blez-zero", BR1("blez", z), TAKEN);
    gt_check("blez-negative", BR1("blez", n), TAKEN);
    gt_check("blez-positive", BR1("blez", p), NOT_TAKEN);
    gt_check("bgtz-positive", BR1("bgtz", p), TAKEN);
    gt_check("bgtz-zero", BR1("bgtz", z), NOT_TAKEN);
    gt_check("bltz-negative", BR1("bltz", n), TAKEN);
    gt_check("bltz-zero", BR1("bltz", z), NOT_TAKEN);
    gt_check("bgez-zero", BR1("bgez", z), TAKEN);
    gt_check("bgez-negative", BR1("bgez", n), NOT_TAKEN);

    /* BLTZAL/BGEZAL link to the instruction after the delay slot whether or not they branch. */
    uint32_t ra1, ra2, here1, here2;
    /* The link overwrites $ra, so it is kept in $t0 and put back afterwards. Label 2 is the word
       after the delay slot, the address the link must hold. The address output is early-clobber
       because la writes it before the branch reads its operand. */
    __asm__ volatile(".set noreorder\n\tmove $t0, $ra\n\tla %1, 2f\n\tbltzal %2, 1f\n\tnop\n2:\tnop\n1:\tmove %0, $ra\n\tmove $ra, $t0\n\t.set reorder"
                     : "=r"(ra1), "=&r"(here1) : "r"(n) : "t0", "ra");
    gt_check("bltzal-taken-links", ra1, here1);
    /* n is negative, so this branch falls through label 2 to label 1, yet $ra must still hold the
       address of label 2. */
    __asm__ volatile(".set noreorder\n\tmove $t0, $ra\n\tla %1, 2f\n\tbgezal %2, 1f\n\tnop\n2:\tnop\n1:\tmove %0, $ra\n\tmove $ra, $t0\n\t.set reorder"
                     : "=r"(ra2), "=&r"(here2) : "r"(n) : "t0", "ra");
    gt_check("bgezal-not-taken-links", ra2, here2);

    /* J, JAL, JR and JALR through a function and a jump table. */
    gt_check("jal-call", leaf(p), 16);
    /* The volatile pointer makes the compiler load the address at run time and call through a
       register. */
    uint32_t (*volatile fp)(uint32_t) = leaf;
    gt_check("jalr-call", fp(n), 0xFFFFFFD1u);
    uint32_t acc = 0;
    __asm__ volatile(".set noreorder\n\tj 1f\n\taddiu %0, %0, 1\n\taddiu %0, %0, 16\n1:\taddiu %0, %0, 256\n\t.set reorder"
                     : "+r"(acc));
    gt_check("j-with-slot", acc, TAKEN);
    uint32_t link, target;
    /* The link goes to a named register, leaving $ra alone. It holds the address of the second
       nop, 8 bytes past the jalr, while the target is 12 past it, hence target - 4. */
    __asm__ volatile(".set noreorder\n\tla %1, 1f\n\tjalr %0, %1\n\tnop\n\tnop\n1:\t.set reorder"
                     : "=&r"(link), "=&r"(target));
    gt_check("jalr-rd-links-past-slot", link, target - 4);
    acc = 0;
    /* Odd numbers below 100 add up to 2500 and the even ones, doubled, to 4900. */
    for (uint32_t i = 0; i < 100; ++i) acc += i & 1 ? i : 2 * i;
    gt_check("loop", acc, 7400u);
    return gt_done();
}
