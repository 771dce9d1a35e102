/* Guest CPU test: code that rewrites code it has already run, and must then run the new code. A
 * function in data RAM rewritten by CPU stores (its first word and its delay slot), a loop that
 * stores into its own body ahead of where it runs, and the function replaced by a DMA transfer
 * (words placed in VRAM, read back into the function by DMA channel 2). Each version runs many
 * times before it is replaced, so whatever the interpreter learnt of it is in use. */
#include "guest_gpu.h"
#include "guest_test.h"
#include "psx_regs.h"

#define ADDIU(rt, rs, imm) (0x24000000u | ((uint32_t)(rs) << 21) | ((uint32_t)(rt) << 16) | ((imm) & 0xFFFFu))
#define LI_V0(imm) ADDIU(2, 0, imm)
#define JR_RA 0x03E00008u
#define NOP 0u

static uint32_t fn[4] __attribute__((aligned(16)));
typedef uint32_t (*Fn)(void);

static uint32_t call_sum(int n) {
    uint32_t s = 0;
    for (int i = 0; i < n; i++) s += ((Fn)fn)();
    return s;
}

/* smc_loop(word): eight passes of "v0 += <site>"; at the fifth pass the loop first stores `word`
 * over the site, two instructions ahead of it, so that pass runs the new instruction. */
uint32_t smc_loop(uint32_t word);
__asm__(".set push\n.set noreorder\n"
        ".text\n.align 4\n.globl smc_loop\nsmc_loop:\n"
        "  move  $v0, $zero\n"
        "  li    $t1, 8\n"
        "  la    $t0, 2f\n"
        "  li    $t3, 4\n"
        "1: bne  $t1, $t3, 2f\n"
        "  nop\n"
        "  sw    $a0, 0($t0)\n"
        "2: addiu $v0, $v0, 1\n"
        "  addiu $t1, $t1, -1\n"
        "  bnez  $t1, 1b\n"
        "  nop\n"
        "  jr    $ra\n"
        "  nop\n"
        ".set pop\n");

static void dma_wait(int ch) {
    for (int n = 0; n < 1000000 && (CHCR(ch) & 0x01000000u); n++) {
    }
}

/* The function's first two words replaced from VRAM by DMA channel 2: the new words go in by the
 * GP0 port (a 4 x 1 rectangle at (0, 500)), then come back through GPUREAD into fn. */
static void dma_replace(uint32_t w0, uint32_t w1) {
    gp0(0xA0000000u);
    gp0(XY(0, 500));
    gp0(XY(4, 1));
    gp0(w0);
    gp0(w1);
    gp0(0xC0000000u);
    gp0(XY(0, 500));
    gp0(XY(4, 1));
    GP1 = 0x04000003u;
    DPCR |= 0x800u;
    MADR(2) = (uint32_t)fn & 0x00FFFFFFu;
    BCR(2) = (1u << 16) | 2u;
    CHCR(2) = 0x01000200u;
    dma_wait(2);
    GP1 = 0x04000000u;
}

int main(void) {
    fn[0] = LI_V0(1);
    fn[1] = JR_RA;
    fn[2] = NOP;
    gt_check("store-before", call_sum(200), 200);
    fn[0] = LI_V0(2);
    gt_check("store-first-word", call_sum(200), 400);
    fn[0] = JR_RA;
    fn[1] = LI_V0(3);
    gt_check("store-jump-in-first-word", call_sum(200), 600);
    fn[1] = LI_V0(4);
    gt_check("store-delay-slot", call_sum(200), 800);

    uint32_t s = 0;
    for (int i = 0; i < 50; i++) s += smc_loop(ADDIU(2, 2, 1));
    gt_check("loop-unchanged", s, 50 * 8);
    gt_check("loop-patches-ahead", smc_loop(ADDIU(2, 2, 100)), 4 + 4 * 100);
    gt_check("loop-runs-patched-then-restores", smc_loop(ADDIU(2, 2, 1)), 4 * 100 + 4);
    gt_check("loop-restored", smc_loop(ADDIU(2, 2, 1)), 8);

    gpu_reset_draw_whole_vram();
    fn[0] = LI_V0(0x11);
    fn[1] = JR_RA;
    fn[2] = NOP;
    gt_check("dma-before", call_sum(200), 200 * 0x11);
    dma_replace(JR_RA, LI_V0(0x22));
    gt_check("dma-words-landed", fn[1], LI_V0(0x22));
    gt_check("dma-new-code", call_sum(200), 200 * 0x22);
    dma_replace(LI_V0(0x33), JR_RA);
    gt_check("dma-again", call_sum(200), 200 * 0x33);
    return gt_done();
}
