/* Code run from outside main RAM. An instruction fetch goes over the bus like a load, so an I/O
 * register is executed as the word it reads back with its own read rules; the scratchpad is the
 * data cache's and the bus cannot fetch from it: a jump there raises an instruction bus error
 * (code 6) with EPC at the scratchpad. Each case writes a register, or two, that read back as a
 * short piece of code, calls it through the uncached segment (one bus read a fetch) and sees
 * it return, or catches the exception it raises. */
#include <stdint.h>

#include "guest_exc.h"
#include "pass_list.h"
#include "psx_guest.h"
#include "psx_regs.h"

extern uint32_t run_at(uint32_t addr);

#define JR_RA 0x03E00008u           /* jr ra */
#define JR_A3 0x00E00008u           /* jr a3: fits the DMA address register's 24 bits */
#define ORI_T1_1 0x34090001u        /* ori t1, zero, 1 */
#define BREAK_INSN 0x0000000Du      /* break: fits the interrupt mask's 11 bits */
#define MDEC0 REG32(0xBF801820u)
#define MDEC1 REG32(0xBF801824u)
#define SPU_VOICE0(i) REG16(0xBF801C00u + 2u * (i))

static void sr_write(uint32_t v) { __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(v)); }

/* What running the code at addr did: whether it raised an exception, with its record. */
struct Outcome {
    int raised;
    uint32_t code, epc, badv, t1;
};

static struct Outcome run(uint32_t addr) {
    const uint32_t before = exc_record[COUNT];
    struct Outcome o;
    o.t1 = run_at(addr);
    o.raised = exc_record[COUNT] != before;
    o.code = (exc_record[CAUSE] >> 2) & 31u;
    o.epc = exc_record[EPC];
    o.badv = exc_record[BADV];
    return o;
}

static int returned(struct Outcome o) { return !o.raised; }
static int raised(struct Outcome o, uint32_t code, uint32_t epc) { return o.raised && o.code == code && o.epc == epc; }

static uint32_t s_code[2] __attribute__((aligned(8)));

static int code_in_ram(void) {
    s_code[0] = JR_RA;
    s_code[1] = ORI_T1_1;
    const struct Outcome o = run((uint32_t)s_code | 0xA0000000u);
    return returned(o) && o.t1 == 1;
}

static int code_in_scratchpad(void) {
    volatile uint32_t* pad = (volatile uint32_t*)0x1F800000u;
    pad[0] = JR_RA;
    pad[1] = ORI_T1_1;
    const struct Outcome o = run(0x1F800000u);
    return raised(o, 6, 0x1F800000u) && o.t1 == 0;
}

/* A command of no function shows its low half and its depth bits in the status register: with
 * depth 2 and 1 the status reads 0x84040001, lh a0, 1(zero), whose odd address raises an address
 * error at the status register. */
static int code_in_mdec(void) {
    MDEC1 = 0x80000000u;
    MDEC0 = 0x10000001u;
    const uint32_t status = MDEC1;
    const struct Outcome o = run(0xBF801824u);
    MDEC1 = 0x80000000u;
    return status == 0x84040001u && raised(o, 4, 0xBF801824u) && o.badv == 1;
}

/* I_STAT acknowledged just after a vertical blank reads 0 (a nop) for most of a frame; the mask
 * holds a break. The controller drives only the low half of a word: the upper half is what the
 * bus last carried, which this case needs to be 0. */
static int code_in_interrupts(void) {
    I_MASK = 0;
    I_STAT = 0;
    while (!(I_STAT & 1u)) {
    }
    I_STAT = 0;
    I_MASK = BREAK_INSN;
    const struct Outcome o = run(0xBF801070u);
    I_MASK = 0;
    I_STAT = 0;
    return raised(o, 9, 0xBF801074u);
}

/* The SPU's registers are 16 bits wide; a word is two of them: voice 0's volumes read as jr ra,
 * its pitch and start address as a nop. */
static int code_in_spu(void) {
    SPU_VOICE0(0) = JR_RA & 0xFFFFu;
    SPU_VOICE0(1) = JR_RA >> 16;
    SPU_VOICE0(2) = 0;
    SPU_VOICE0(3) = 0;
    const uint32_t word = REG32(0xBF801C00u);
    const struct Outcome o = run(0xBF801C00u);
    SPU_VOICE0(0) = 0;
    SPU_VOICE0(1) = 0;
    return word == JR_RA && returned(o);
}

/* The channel's address register keeps its low 24 bits: room for jr a3, not jr ra. */
static int code_in_dma0(void) {
    MADR(0) = JR_A3;
    BCR(0) = 0;
    const struct Outcome o = run(0xBF801080u);
    MADR(0) = 0;
    return returned(o);
}

/* DPCR keeps all 32 bits; DICR with its enables off and its flags acknowledged reads 0. */
static int code_in_dma_control(void) {
    const uint32_t dpcr = DPCR, dicr = DICR;
    DICR = 0x7F000000u;
    DPCR = JR_RA;
    const struct Outcome o = run(0xBF8010F0u);
    DPCR = dpcr;
    DICR = dicr & 0x00FFFFFFu;
    return returned(o);
}

int main(void) {
    pl_title("cpu/code-in-io");
    pl_title("Test code execution from Scratchpad and various IO ports");
    install_vector();
    sr_write(0);
    pl_check("testCodeInRam", code_in_ram());
    pl_check("testCodeInScratchpad", code_in_scratchpad());
    pl_check("testCodeInMDEC", code_in_mdec());
    pl_check("testCodeInInterrupts", code_in_interrupts());
    pl_check("testCodeInSPU", code_in_spu());
    pl_check("testCodeInDMA0", code_in_dma0());
    pl_check("testCodeInDMAControl", code_in_dma_control());
    return pl_done();
}
