/* Guest check of narrow loads and stores on I/O areas: a byte or half-word load gives the lane of
 * the register it hits, extended by the instruction (LB and LH from the lane's top bit, LBU and
 * LHU with zeros) however wide the register is, GPUSTAT, the root counters and the SPU included;
 * the unused parts of the first and second expansion areas read all ones at every width; a wider
 * load of a CD-ROM register reads that byte in every lane; a byte or half-word store carries the
 * whole register, shifted to its lane, into the DMA, I_MASK, MDEC, GPU port, root counter, serial
 * and SPU registers, and a wider store to the drive writes each byte to the one register (the
 * values the console leaves); the MDEC reads 0x80040000 after a reset. */
#include "guest_test.h"

#include <stdint.h>

#define LOAD(insn, addr)                                                                 \
    ({                                                                                   \
        uint32_t r_;                                                                     \
        __asm__ volatile(insn " %0, 0(%1)\n\tnop" : "=r"(r_) : "r"(addr) : "memory");    \
        r_;                                                                              \
    })
#define STORE(insn, v, addr) __asm__ volatile(insn " %0, 0(%1)" : : "r"(v), "r"(addr) : "memory")

#define IO(a) (0xBF800000u | (a))

int main(void) {
    const uint32_t dpcr = IO(0x10F0), madr0 = IO(0x1080), imask = IO(0x1074), memctl = IO(0x1000);
    STORE("sw", 0x12345678u, dpcr);
    gt_check("lbu dpcr lane 1", LOAD("lbu", dpcr + 1), 0x56);
    gt_check("lhu dpcr upper half", LOAD("lhu", dpcr + 2), 0x1234);
    gt_check("lb dpcr lane 3", LOAD("lb", dpcr + 3), 0x12);
    STORE("sw", 0x00000080u, dpcr);
    gt_check("lb dpcr lane 0 sign", LOAD("lb", dpcr), 0xFFFFFF80u);
    STORE("sw", 0x0BBBBBBBu, dpcr);

    STORE("sw", 0x0FFu, imask);
    gt_check("lb i_mask lane 0", LOAD("lb", imask), 0xFFFFFFFFu);
    gt_check("lbu i_mask lane 0", LOAD("lbu", imask), 0xFF);
    gt_check("lhu i_mask", LOAD("lhu", imask), 0xFF);
    STORE("sw", 0u, imask);

    STORE("sw", 0x1F008000u, memctl);
    gt_check("lh mem_ctrl low half", LOAD("lh", memctl), 0xFFFF8000u);
    gt_check("lhu mem_ctrl low half", LOAD("lhu", memctl), 0x8000);
    gt_check("lbu mem_ctrl lane 3", LOAD("lbu", memctl + 3), 0x1F);

    const uint32_t exp1 = 0xBF000000u, exp2 = IO(0x2000);
    gt_check("lw expansion 1", LOAD("lw", exp1), 0xFFFFFFFFu);
    gt_check("lhu expansion 1", LOAD("lhu", exp1 + 2), 0xFFFF);
    gt_check("lb expansion 1", LOAD("lb", exp1 + 1), 0xFFFFFFFFu);
    gt_check("lbu expansion 1", LOAD("lbu", exp1 + 3), 0xFF);
    gt_check("lw expansion 2", LOAD("lw", exp2), 0xFFFFFFFFu);
    gt_check("lhu expansion 2", LOAD("lhu", exp2), 0xFFFF);
    gt_check("lbu expansion 2", LOAD("lbu", exp2 + 1), 0xFF);

    // The draw mode's texture page fills GPUSTAT's low bits, which stay put between the loads.
    STORE("sw", 0xE100017Fu, IO(0x1810));
    const uint32_t gpustat = LOAD("lw", IO(0x1814));
    gt_check("gpustat texture page", gpustat & 0x1FF, 0x17F);
    gt_check("lhu gpustat", LOAD("lhu", IO(0x1814)), gpustat & 0xFFFF);
    gt_check("lbu gpustat lane 0", LOAD("lbu", IO(0x1814)), gpustat & 0xFF);
    gt_check("lbu gpustat lane 1", LOAD("lbu", IO(0x1815)), (gpustat >> 8) & 0xFF);
    STORE("sw", 0xE1000000u, IO(0x1810));
    STORE("sw", 0x1234u, IO(0x1108));
    gt_check("lhu timer 0 target", LOAD("lhu", IO(0x1108)), 0x1234);
    gt_check("lbu timer 0 target", LOAD("lbu", IO(0x1108)), 0x34);
    gt_check("lbu timer 0 target lane 1", LOAD("lbu", IO(0x1109)), 0x12);
    STORE("sh", 0xC000u, IO(0x1DAA));
    gt_check("lhu spucnt", LOAD("lhu", IO(0x1DAA)), 0xC000);
    gt_check("lbu spucnt", LOAD("lbu", IO(0x1DAA)), 0);
    gt_check("lbu spucnt lane 1", LOAD("lbu", IO(0x1DAB)), 0xC0);
    gt_check("lb spucnt lane 1", LOAD("lb", IO(0x1DAB)), 0xFFFFFFC0u);
    STORE("sh", 0u, IO(0x1DAA));
    STORE("sb", 0u, IO(0x1800));
    const uint32_t cd = LOAD("lw", IO(0x1800));
    gt_check("lw cd status in every lane", cd, (cd & 0xFF) * 0x01010101u);
    gt_check("lhu cd status in both lanes", LOAD("lhu", IO(0x1800)), (cd & 0xFF) * 0x0101u);
    gt_check("lw cd status index 0", cd & 3, 0);

    STORE("sw", 0u, madr0);
    STORE("sb", 0x12345678u, madr0);
    gt_check("sb madr lane 0", LOAD("lw", madr0), 0x345678);
    STORE("sw", 0u, madr0);
    STORE("sh", 0x12345678u, madr0);
    gt_check("sh madr", LOAD("lw", madr0), 0x345678);
    gt_check("lhu madr after sh", LOAD("lhu", madr0), 0x5678);
    // The upper half's store drives the register shifted up 16 lines.
    STORE("sh", 0x12345678u, madr0 + 2);
    gt_check("sh madr upper half", LOAD("lw", madr0), 0x780000);
    STORE("sw", 0u, madr0);
    STORE("sb", 0x12345678u, dpcr);
    gt_check("sb dpcr", LOAD("lw", dpcr), 0x12345678u);
    STORE("sw", 0x0BBBBBBBu, dpcr);
    const uint32_t dicr = IO(0x10F4);
    STORE("sb", 0x12345678u, dicr);
    gt_check("sb dicr", LOAD("lw", dicr), 0x340038);
    STORE("sw", 0u, dicr);

    // No interrupt may be taken while I_MASK holds the test's bits.
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr & ~1u));
    STORE("sb", 0x12345678u, imask);
    const uint32_t imask_after_sb = LOAD("lw", imask) & 0xFFFF;
    STORE("sh", 0x12345678u, imask);
    const uint32_t imask_after_sh = LOAD("lw", imask) & 0xFFFF;
    STORE("sw", 0u, imask);
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    gt_check("sb i_mask", imask_after_sb, 0x678);
    gt_check("sh i_mask", imask_after_sh, 0x678);

    const uint32_t t0_target = IO(0x1108);
    STORE("sb", 0x12345678u, t0_target);
    gt_check("sb timer 0 target", LOAD("lhu", t0_target), 0x5678);
    STORE("sw", 0u, t0_target);
    const uint32_t spucnt = IO(0x1DAA);
    const uint32_t spucnt_was = LOAD("lhu", spucnt);
    STORE("sb", 0x12345678u, spucnt);
    gt_check("sb spucnt", LOAD("lhu", spucnt), 0x5678);
    STORE("sh", spucnt_was, spucnt);

    // A byte store to the MDEC control register writes it whole: 0x12345678 has no reset bit, so
    // a command waiting for its table keeps waiting, where the byte alone over the status would
    // have reset the decoder.
    const uint32_t mdec_data = IO(0x1820), mdec_ctrl = IO(0x1824);
    STORE("sw", 0x80000000u, mdec_ctrl);
    STORE("sw", 0x40000000u, mdec_data);  // luma table: 16 words to come
    const uint32_t mdec_waiting = LOAD("lw", mdec_ctrl);
    STORE("sb", 0x12345678u, mdec_ctrl);
    gt_check("sb mdec control keeps the command", LOAD("lw", mdec_ctrl), mdec_waiting);
    gt_check("mdec waits for parameters", mdec_waiting & 0x2000FFFFu, 0x2000000Fu);
    STORE("sw", 0x80000000u, mdec_ctrl);
    gt_check("mdec status after reset", LOAD("lw", mdec_ctrl), 0x80040000u);

    // The serial ports are half-word registers: a byte store or load reaches the one it falls in.
    const uint32_t joy_mode = IO(0x1048), joy_ctrl = IO(0x104A);
    STORE("sw", 0u, joy_mode);
    STORE("sb", 0x12345678u, joy_mode);
    gt_check("sb joy_mode", LOAD("lw", joy_mode), 0x38);
    STORE("sh", 0x000Du, joy_mode);
    STORE("sb", 0x12340002u, joy_ctrl);
    gt_check("sb joy_ctrl leaves joy_mode", LOAD("lhu", joy_mode), 0x000D);
    gt_check("sb joy_ctrl", LOAD("lhu", joy_ctrl), 0x0002);
    gt_check("lbu joy_ctrl", LOAD("lbu", joy_ctrl), 0x02);
    STORE("sh", 0u, joy_ctrl);
    STORE("sh", 0u, joy_mode);

    // GP0 and GP1 take a narrow store's whole register: GP1(3) with its low byte alone would be a
    // reset, and a dropped store would leave the display on.
    const uint32_t gp0 = IO(0x1810), gp1 = IO(0x1814);
    STORE("sw", 0x03000000u, gp1);
    STORE("sb", 0x03000001u, gp1);
    gt_check("sb gp1 display off", (LOAD("lw", gp1) >> 23) & 1, 1);
    STORE("sh", 0xE1000123u, gp0);
    gt_check("sh gp0 draw mode", LOAD("lw", gp1) & 0x1FF, 0x123);
    STORE("sw", 0xE1000000u, gp0);
    STORE("sw", 0x03000000u, gp1);

    // The drive is on an 8-bit bus: a wider store writes each byte in turn to the one register,
    // so the index is the top byte's.
    const uint32_t cd_index = IO(0x1800);
    STORE("sh", 0x0201u, cd_index);
    gt_check("sh cd index", LOAD("lbu", cd_index) & 3, 2);
    STORE("sw", 0x01000003u, cd_index);
    gt_check("sw cd index", LOAD("lbu", cd_index) & 3, 1);
    STORE("sb", 0u, cd_index);
    return gt_done();
}
