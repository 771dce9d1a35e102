/* Guest CPU test: MULT/MULTU/DIV/DIVU with HI/LO, including division by zero and the
 * 0x80000000 / -1 case, with expected values from the MIPS I architecture (R3000A results). */
#include "guest_test.h"

#include <stdint.h>

/* DIV and DIVU name $0 as destination so the assembler emits the bare instruction (no zero check). */
#define MULDIV(insn, a, b, lo, hi)                                                         \
    __asm__ volatile(".set noreorder\n\t" insn " %2, %3\n\tmflo %0\n\tmfhi %1\n\t.set reorder" \
                     : "=r"(lo), "=r"(hi) : "r"(a), "r"(b) : "hi", "lo")

/* Volatile, so each operand is loaded at run time and the instruction gets a value the compiler
   does not know. */
static volatile uint32_t v[] = {0x12345678u, 0x9ABCDEF0u, 0xFFFFFFFFu, 7u, 0u, 0x80000000u, 0xFFFFFFFBu, 5u};

static void check_pair(const char* name_lo, const char* name_hi, uint32_t lo, uint32_t hi, uint32_t elo,
                       uint32_t ehi) {
    gt_check(name_lo, lo, elo);
    gt_check(name_hi, hi, ehi);
}

int main(void) {
    uint32_t lo, hi;
    /* Signed and unsigned products share their low word. v[1] is negative when signed, so the
       signed high word is the unsigned one less v[0]: 0x0B00EA4E - 0x12345678 = 0xF8CC93D6. */
    MULDIV("mult", v[0], v[1], lo, hi);
    check_pair("mult-lo", "mult-hi", lo, hi, 0x242D2080u, 0xF8CC93D6u);
    MULDIV("multu", v[0], v[1], lo, hi);
    check_pair("multu-lo", "multu-hi", lo, hi, 0x242D2080u, 0x0B00EA4Eu);
    MULDIV("mult", v[2], v[2], lo, hi);
    check_pair("mult-neg-lo", "mult-neg-hi", lo, hi, 1u, 0u);
    MULDIV("multu", v[2], v[2], lo, hi);
    check_pair("multu-max-lo", "multu-max-hi", lo, hi, 1u, 0xFFFFFFFEu);
    /* The quotient is cut toward zero and the remainder takes the dividend's sign: -1698898192 / 7
       is -242699741, remainder -5. */
    MULDIV("div $0,", v[1], v[3], lo, hi);
    check_pair("div-lo", "div-hi", lo, hi, 0xF188B223u, 0xFFFFFFFBu);
    MULDIV("divu $0,", v[1], v[3], lo, hi);
    check_pair("divu-lo", "divu-hi", lo, hi, 0x161AFB46u, 6u);
    /* Division by zero raises no exception: LO becomes 1 for a negative dividend and -1 otherwise,
       and HI keeps the dividend. */
    MULDIV("div $0,", v[6], v[4], lo, hi);
    check_pair("div-by-zero-negative-lo", "div-by-zero-negative-hi", lo, hi, 1u, 0xFFFFFFFBu);
    MULDIV("div $0,", v[7], v[4], lo, hi);
    check_pair("div-by-zero-positive-lo", "div-by-zero-positive-hi", lo, hi, 0xFFFFFFFFu, 5u);
    MULDIV("divu $0,", v[6], v[4], lo, hi);
    check_pair("divu-by-zero-lo", "divu-by-zero-hi", lo, hi, 0xFFFFFFFFu, 0xFFFFFFFBu);
    /* The true quotient, 2 to the 31st, does not fit a signed word, so LO holds 0x80000000 again
       with remainder 0. */
    MULDIV("div $0,", v[5], v[2], lo, hi);
    check_pair("div-min-by-minus-one-lo", "div-min-by-minus-one-hi", lo, hi, 0x80000000u, 0u);
    uint32_t a = v[0], b = v[1], rhi, rlo;
    __asm__ volatile("mthi %2\n\tmtlo %3\n\tmfhi %0\n\tmflo %1" : "=r"(rhi), "=r"(rlo) : "r"(a), "r"(b) : "hi", "lo");
    /* HI is passed first here, so the names are in that order too. */
    check_pair("mthi-mfhi", "mtlo-mflo", rhi, rlo, 0x12345678u, 0x9ABCDEF0u);
    /* Compiler-generated 64-bit arithmetic through our guest helpers. */
    volatile uint64_t x = 0x123456789ABCDEFULL, y = 1000003u;
    /* The volatile operands force a division at run time, while the expected side is a constant
       expression. The quotient exceeds 32 bits and only its low word is compared. */
    gt_check("udivdi3-lo", (uint32_t)(x / y), (uint32_t)(0x123456789ABCDEFULL / 1000003u));
    gt_check("umoddi3", (uint32_t)(x % y), (uint32_t)(0x123456789ABCDEFULL % 1000003u));
    return gt_done();
}
