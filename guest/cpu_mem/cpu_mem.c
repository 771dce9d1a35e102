/* Guest CPU test: loads and stores of every width and alignment (LB/LBU/LH/LHU/LW, LWL/LWR,
 * SB/SH/SW, SWL/SWR) and the visible load delay, with expected values from the MIPS I
 * architecture (little-endian). */
#include "guest_test.h"

#include <stdint.h>

/* Loads from and stores to one small aligned buffer, checking which bytes move and where they
   land. fill gives each of the first eight bytes the value 0x80 plus its offset, so a loaded value
   shows which bytes it came from, and the set top bits make sign extension visible. Store checks
   change the buffer, so fill runs again before a check that needs the known pattern. */
static uint32_t buf[4] __attribute__((aligned(16)));

/* The nop fills the load delay slot, so the result has arrived before it is used. The offset is
   encoded in the instruction and must be a constant. */
#define LOAD(insn, off)                                                                  \
    ({                                                                                   \
        uint32_t r_;                                                                     \
        __asm__ volatile(insn " %0, %2(%1)\n\tnop" : "=r"(r_) : "r"(buf), "i"(off) : "memory"); \
        r_;                                                                              \
    })
/* The memory clobber makes the compiler read buf again after the store. */
#define STORE(insn, v, off) __asm__ volatile(insn " %0, %2(%1)" : : "r"(v), "r"(buf), "i"(off) : "memory")

static uint32_t lwlr(int off) {
    /* A byte that neither load replaced would show as 0x5A. At offset 1, LWR brings bytes 1-3 into
       the low three places and LWL brings byte 4 into the top: 0x84838281. */
    uint32_t r = 0x5A5A5A5Au;
    switch (off) { /* the usual unaligned-load pair: LWR at the address, LWL at address + 3 */
    case 0: __asm__ volatile("lwr %0, 0(%1)\n\tlwl %0, 3(%1)\n\tnop" : "+r"(r) : "r"(buf) : "memory"); break;
    case 1: __asm__ volatile("lwr %0, 1(%1)\n\tlwl %0, 4(%1)\n\tnop" : "+r"(r) : "r"(buf) : "memory"); break;
    case 2: __asm__ volatile("lwr %0, 2(%1)\n\tlwl %0, 5(%1)\n\tnop" : "+r"(r) : "r"(buf) : "memory"); break;
    default: __asm__ volatile("lwr %0, 3(%1)\n\tlwl %0, 6(%1)\n\tnop" : "+r"(r) : "r"(buf) : "memory"); break;
    }
    return r;
}

static void fill(void) {
    buf[0] = 0x83828180u;
    buf[1] = 0x87868584u;
    buf[2] = 0x11111111u;
    buf[3] = 0x22222222u;
}

int main(void) {
    fill();
    gt_check("lb-0", LOAD("lb", 0), 0xFFFFFF80u);
    gt_check("lb-3", LOAD("lb", 3), 0xFFFFFF83u);
    gt_check("lbu-1", LOAD("lbu", 1), 0x81u);
    gt_check("lh-0", LOAD("lh", 0), 0xFFFF8180u);
    gt_check("lh-2", LOAD("lh", 2), 0xFFFF8382u);
    gt_check("lhu-6", LOAD("lhu", 6), 0x8786u);
    gt_check("lw-4", LOAD("lw", 4), 0x87868584u);
    /* LWL at offset 0 loads only the top byte; the others keep whatever the register held, so they
       are shifted out. */
    gt_check("lwl-0", LOAD("lwl", 0) >> 24, 0x80u);
    gt_check("lwr-3", LOAD("lwr", 3) & 0xFF, 0x83u);
    gt_check("unaligned-word-0", lwlr(0), 0x83828180u);
    gt_check("unaligned-word-1", lwlr(1), 0x84838281u);
    gt_check("unaligned-word-2", lwlr(2), 0x85848382u);
    gt_check("unaligned-word-3", lwlr(3), 0x86858483u);
    uint32_t partial = 0xAABBCCDDu;
    /* Bytes 1 and 0 fill the upper half and the lower half keeps 0xCCDD. */
    __asm__ volatile("lwl %0, 1(%1)\n\tnop" : "+r"(partial) : "r"(buf) : "memory");
    gt_check("lwl-1-merges", partial, 0x8180CCDDu);
    partial = 0xAABBCCDDu;
    __asm__ volatile("lwr %0, 2(%1)\n\tnop" : "+r"(partial) : "r"(buf) : "memory");
    gt_check("lwr-2-merges", partial, 0xAABB8382u);

    uint32_t v = 0xF1F2F3F4u;
    STORE("sb", v, 9);
    gt_check("sb-9", buf[2], 0x1111F411u);
    STORE("sh", v, 14);
    gt_check("sh-14", buf[3], 0xF3F42222u);
    STORE("sw", v, 12);
    gt_check("sw-12", buf[3], v);
    fill();
    STORE("swl", v, 8);
    /* SWL at an aligned address stores just the register's top byte, 0xF1, in the lowest byte of
       the word. */
    gt_check("swl-0", buf[2], 0x111111F1u);
    fill();
    STORE("swl", v, 10);
    gt_check("swl-2", buf[2], 0x11F1F2F3u);
    fill();
    STORE("swr", v, 9);
    /* SWR stores the low three bytes, F4 F3 F2, from byte 9 to the end of the word; byte 8 stays
       0x11. */
    gt_check("swr-1", buf[2], 0xF2F3F411u);
    fill();
    STORE("swr", v, 11);
    gt_check("swr-3", buf[2], 0xF4111111u);
    fill();
    /* The usual unaligned-store pair at offset 1. */
    __asm__ volatile("swr %0, 9(%1)\n\tswl %0, 12(%1)" : : "r"(v), "r"(buf) : "memory");
    gt_check("unaligned-store-lo", buf[2], 0xF2F3F411u);
    gt_check("unaligned-store-hi", buf[3], 0x222222F1u);

    /* Load delay: the instruction right after a load still sees the old register value. */
    fill();
    uint32_t old, now;
    /* noreorder keeps the assembler from putting a nop between the load and the move, which has to
       sit in the delay slot to read 1234. */
    __asm__ volatile(".set noreorder\n\tli %0, 1234\n\tlw %0, 0(%2)\n\tmove %1, %0\n\tnop\n\t.set reorder"
                     : "=&r"(now), "=&r"(old) : "r"(buf) : "memory");
    gt_check("load-delay-slot-sees-old", old, 1234);
    gt_check("load-delay-after", now, 0x83828180u);
    return gt_done();
}
