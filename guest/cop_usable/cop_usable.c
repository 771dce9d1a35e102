/* Coprocessor usability by SR bits 28-31 (CU0-CU3), run in kernel mode: a coprocessor
 * instruction (COPz, or a store SWCz) whose unit's bit is clear raises Coprocessor Unusable
 * (code 11, the unit in Cause bits 28-29, EPC at the instruction) and does nothing; with the bit
 * set there is no exception. COP0 is usable in kernel mode whatever CU0 says. The console has no
 * coprocessors 1 and 3, so with their bits set their instructions only must not raise the
 * exception; what they then do is not checked. How the console answers invalid COP0 and COP2
 * operations is not in its log (the program's expectation is not known), so those two checks are
 * not made here. */
#include <stdint.h>

#include "pass_list.h"

extern volatile uint32_t exc_record[6];
extern void exc_handler(void);
enum { CAUSE, EPC, BADV, SR, COUNT, RESUME };

static void install_vector(void) {
    uint32_t h = (uint32_t)exc_handler;
    volatile uint32_t* vec = (volatile uint32_t*)0x80000080u;
    vec[0] = 0x3C1A0000u | (((h + 0x8000u) >> 16) & 0xFFFFu); /* lui  k0, hi */
    vec[1] = 0x275A0000u | (h & 0xFFFFu);                     /* addiu k0, k0, lo */
    vec[2] = 0x03400008u;                                      /* jr   k0 */
    vec[3] = 0;
}

static void sr_write(uint32_t v) { __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(v)); }

static volatile uint32_t s_store[2];

/* Each instruction as the word it is encoded to: t1 = $9 receives moves, t0 = $8 holds the store's
 * address. */
#define MFC(z) (0x40000000u | (uint32_t)(z) << 26 | 9u << 16 | 12u << 11) /* mfcz t1, $12 */
#define SWC(z) (0xE0000000u | (uint32_t)(z) << 26 | 8u << 21)             /* swcz $0, 0(t0) */

/* The word at a fixed place, run with SR = sr; whether it raised an exception, with its record. */
struct Outcome {
    int raised;
    uint32_t cause, epc, at, t1;
};

static uint32_t s_code[4] __attribute__((aligned(8)));

static struct Outcome run_word(uint32_t word, uint32_t sr) {
    /* The word and a return are written into RAM and called through the uncached segment (no
     * stale instruction-cache line from the last word), so any encoding can be run. */
    s_code[0] = word;
    s_code[1] = 0x03E00008u; /* jr ra */
    s_code[2] = 0;           /* nop */
    struct Outcome o;
    const uint32_t at = (uint32_t)s_code | 0xA0000000u;
    const uint32_t before = exc_record[COUNT];
    uint32_t t1 = 0x5A5A5A5Au;
    sr_write(sr);
    __asm__ volatile("move $t0, %1\n\tmove $t1, %0\n\tjalr %2\n\tnop\n\tmove %0, $t1"
                     : "+r"(t1)
                     : "r"(s_store), "r"(at)
                     : "t0", "t1", "ra", "memory");
    sr_write(0);
    o.raised = exc_record[COUNT] != before;
    o.cause = exc_record[CAUSE];
    o.epc = exc_record[EPC];
    o.at = at;
    o.t1 = t1;
    return o;
}

static uint32_t cu(int z) { return 1u << (28 + z); }

/* Coprocessor Unusable for unit z at the instruction. */
static int unusable(struct Outcome o, int z) {
    return o.raised && ((o.cause >> 2) & 31u) == 11u && ((o.cause >> 28) & 3u) == (uint32_t)z && o.epc == o.at;
}

int main(void) {
    pl_title("cpu/cop");
    install_vector();

    struct Outcome o = run_word(MFC(0), 0);
    pl_check("testCop0Disabled", !o.raised && o.t1 == 0);
    o = run_word(MFC(0), cu(0));
    pl_check("testCop0Enabled", !o.raised && o.t1 == cu(0));
    s_store[0] = 0x11111111u;
    o = run_word(SWC(0), 0);
    pl_check("testSwc0Disabled", !o.raised);
    o = run_word(SWC(0), cu(0));
    pl_check("testSwc0Enabled", !o.raised);

    o = run_word(MFC(1), 0);
    pl_check("testCop1Disabled", o.raised && o.t1 == 0x5A5A5A5Au);
    o = run_word(MFC(1), cu(1));
    pl_check("testCop1Enabled", !o.raised);

    o = run_word(MFC(2), 0);
    pl_check("testCop2Disabled", o.raised && o.t1 == 0x5A5A5A5Au);
    o = run_word(MFC(2), cu(2));
    pl_check("testCop2Enabled", !o.raised);
    s_store[0] = 0x22222222u;
    o = run_word(SWC(2), 0);
    pl_check("testSwc2Disabled", o.raised && s_store[0] == 0x22222222u);
    o = run_word(SWC(2), cu(2));
    pl_check("testSwc2Enabled", !o.raised && s_store[0] != 0x22222222u);

    o = run_word(MFC(3), 0);
    pl_check("testCop3Disabled", o.raised && o.t1 == 0x5A5A5A5Au);
    o = run_word(MFC(3), cu(3));
    pl_check("testCop3Enabled", !o.raised);
    o = run_word(SWC(3), 0);
    pl_check("testSwc3Disabled", o.raised);
    o = run_word(SWC(3), cu(3));
    pl_check("testSwc3Enabled", !o.raised);

    int all = 1;
    for (int z = 1; z <= 3; ++z) all &= unusable(run_word(MFC(z), 0), z) && unusable(run_word(SWC(z), 0), z);
    pl_check("testDisabledCoprocessorThrowsCoprocessorUnusable", all);
    return pl_done();
}
