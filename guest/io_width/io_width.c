/* Guest check of narrow loads and stores on I/O areas: a byte or half-word load gives the lane of
 * the register it hits, extended by the instruction (LB and LH from the lane's top bit, LBU and
 * LHU with zeros) however wide the register is, GPUSTAT, the root counters and the SPU included;
 * the unused parts of the first and second expansion areas read all ones at every width; a wider
 * load of a CD-ROM register reads that byte in every lane; a byte or half-word store carries the
 * whole register, shifted to its lane, into the DMA, I_MASK, MDEC, GPU port, root counter, serial
 * and SPU registers, and a wider store to the drive writes each byte to the one register (the
 * values the console leaves); the MDEC reads 0x80040000 after a reset. */
#include "guest_test.h"
#include "guest_ops.h"

#include <stdint.h>

#define IO(a) (0xBF800000u | (a))

int main(void) {
    const uint32_t dpcr = IO(0x10F0), madr0 = IO(0x1080), imask = IO(0x1074), memctl = IO(0x1000);
    GT_STORE("sw", 0x12345678u, dpcr);
    gt_check("lbu dpcr lane 1", GT_LOAD("lbu", dpcr + 1), 0x56);
    gt_check("lhu dpcr upper half", GT_LOAD("lhu", dpcr + 2), 0x1234);
    gt_check("lb dpcr lane 3", GT_LOAD("lb", dpcr + 3), 0x12);
    GT_STORE("sw", 0x00000080u, dpcr);
    gt_check("lb dpcr lane 0 sign", GT_LOAD("lb", dpcr), 0xFFFFFF80u);
    GT_STORE("sw", 0x0BBBBBBBu, dpcr);

    GT_STORE("sw", 0x0FFu, imask);
    gt_check("lb i_mask lane 0", GT_LOAD("lb", imask), 0xFFFFFFFFu);
    gt_check("lbu i_mask lane 0", GT_LOAD("lbu", imask), 0xFF);
    gt_check("lhu i_mask", GT_LOAD("lhu", imask), 0xFF);
    GT_STORE("sw", 0u, imask);

    GT_STORE("sw", 0x1F008000u, memctl);
    gt_check("lh mem_ctrl low half", GT_LOAD("lh", memctl), 0xFFFF8000u);
    gt_check("lhu mem_ctrl low half", GT_LOAD("lhu", memctl), 0x8000);
    gt_check("lbu mem_ctrl lane 3", GT_LOAD("lbu", memctl + 3), 0x1F);

    const uint32_t exp1 = 0xBF000000u, exp2 = IO(0x2000);
    gt_check("lw expansion 1", GT_LOAD("lw", exp1), 0xFFFFFFFFu);
    gt_check("lhu expansion 1", GT_LOAD("lhu", exp1 + 2), 0xFFFF);
    gt_check("lb expansion 1", GT_LOAD("lb", exp1 + 1), 0xFFFFFFFFu);
    gt_check("lbu expansion 1", GT_LOAD("lbu", exp1 + 3), 0xFF);
    gt_check("lw expansion 2", GT_LOAD("lw", exp2), 0xFFFFFFFFu);
    gt_check("lhu expansion 2", GT_LOAD("lhu", exp2), 0xFFFF);
    gt_check("lbu expansion 2", GT_LOAD("lbu", exp2 + 1), 0xFF);

    // The draw mode's texture page fills GPUSTAT's low bits, which stay put between the loads.
    GT_STORE("sw", 0xE100017Fu, IO(0x1810));
    const uint32_t gpustat = GT_LOAD("lw", IO(0x1814));
    gt_check("gpustat texture page", gpustat & 0x1FF, 0x17F);
    gt_check("lhu gpustat", GT_LOAD("lhu", IO(0x1814)), gpustat & 0xFFFF);
    gt_check("lbu gpustat lane 0", GT_LOAD("lbu", IO(0x1814)), gpustat & 0xFF);
    gt_check("lbu gpustat lane 1", GT_LOAD("lbu", IO(0x1815)), (gpustat >> 8) & 0xFF);
    GT_STORE("sw", 0xE1000000u, IO(0x1810));
    GT_STORE("sw", 0x1234u, IO(0x1108));
    gt_check("lhu timer 0 target", GT_LOAD("lhu", IO(0x1108)), 0x1234);
    gt_check("lbu timer 0 target", GT_LOAD("lbu", IO(0x1108)), 0x34);
    gt_check("lbu timer 0 target lane 1", GT_LOAD("lbu", IO(0x1109)), 0x12);
    GT_STORE("sh", 0xC000u, IO(0x1DAA));
    gt_check("lhu spucnt", GT_LOAD("lhu", IO(0x1DAA)), 0xC000);
    gt_check("lbu spucnt", GT_LOAD("lbu", IO(0x1DAA)), 0);
    gt_check("lbu spucnt lane 1", GT_LOAD("lbu", IO(0x1DAB)), 0xC0);
    gt_check("lb spucnt lane 1", GT_LOAD("lb", IO(0x1DAB)), 0xFFFFFFC0u);
    GT_STORE("sh", 0u, IO(0x1DAA));
    GT_STORE("sb", 0u, IO(0x1800));
    const uint32_t cd = GT_LOAD("lw", IO(0x1800));
    gt_check("lw cd status in every lane", cd, (cd & 0xFF) * 0x01010101u);
    gt_check("lhu cd status in both lanes", GT_LOAD("lhu", IO(0x1800)), (cd & 0xFF) * 0x0101u);
    gt_check("lw cd status index 0", cd & 3, 0);

    GT_STORE("sw", 0u, madr0);
    GT_STORE("sb", 0x12345678u, madr0);
    gt_check("sb madr lane 0", GT_LOAD("lw", madr0), 0x345678);
    GT_STORE("sw", 0u, madr0);
    GT_STORE("sh", 0x12345678u, madr0);
    gt_check("sh madr", GT_LOAD("lw", madr0), 0x345678);
    gt_check("lhu madr after sh", GT_LOAD("lhu", madr0), 0x5678);
    // The upper half's store drives the register shifted up 16 lines.
    GT_STORE("sh", 0x12345678u, madr0 + 2);
    gt_check("sh madr upper half", GT_LOAD("lw", madr0), 0x780000);
    GT_STORE("sw", 0u, madr0);
    GT_STORE("sb", 0x12345678u, dpcr);
    gt_check("sb dpcr", GT_LOAD("lw", dpcr), 0x12345678u);
    GT_STORE("sw", 0x0BBBBBBBu, dpcr);
    const uint32_t dicr = IO(0x10F4);
    GT_STORE("sb", 0x12345678u, dicr);
    gt_check("sb dicr", GT_LOAD("lw", dicr), 0x340038);
    GT_STORE("sw", 0u, dicr);

    // No interrupt may be taken while I_MASK holds the test's bits.
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr & ~1u));
    GT_STORE("sb", 0x12345678u, imask);
    const uint32_t imask_after_sb = GT_LOAD("lw", imask) & 0xFFFF;
    GT_STORE("sh", 0x12345678u, imask);
    const uint32_t imask_after_sh = GT_LOAD("lw", imask) & 0xFFFF;
    GT_STORE("sw", 0u, imask);
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    gt_check("sb i_mask", imask_after_sb, 0x678);
    gt_check("sh i_mask", imask_after_sh, 0x678);

    const uint32_t t0_target = IO(0x1108);
    GT_STORE("sb", 0x12345678u, t0_target);
    gt_check("sb timer 0 target", GT_LOAD("lhu", t0_target), 0x5678);
    GT_STORE("sw", 0u, t0_target);
    const uint32_t spucnt = IO(0x1DAA);
    const uint32_t spucnt_was = GT_LOAD("lhu", spucnt);
    GT_STORE("sb", 0x12345678u, spucnt);
    gt_check("sb spucnt", GT_LOAD("lhu", spucnt), 0x5678);
    GT_STORE("sh", spucnt_was, spucnt);

    // A byte store to the MDEC control register writes it whole: 0x12345678 has no reset bit, so
    // a command waiting for its table keeps waiting, where the byte alone over the status would
    // have reset the decoder.
    const uint32_t mdec_data = IO(0x1820), mdec_ctrl = IO(0x1824);
    GT_STORE("sw", 0x80000000u, mdec_ctrl);
    GT_STORE("sw", 0x40000000u, mdec_data);  // luma table: 16 words to come
    const uint32_t mdec_waiting = GT_LOAD("lw", mdec_ctrl);
    GT_STORE("sb", 0x12345678u, mdec_ctrl);
    gt_check("sb mdec control keeps the command", GT_LOAD("lw", mdec_ctrl), mdec_waiting);
    gt_check("mdec waits for parameters", mdec_waiting & 0x2000FFFFu, 0x2000000Fu);
    GT_STORE("sw", 0x80000000u, mdec_ctrl);
    gt_check("mdec status after reset", GT_LOAD("lw", mdec_ctrl), 0x80040000u);

    // The serial ports are half-word registers: a byte store or load reaches the one it falls in.
    const uint32_t joy_mode = IO(0x1048), joy_ctrl = IO(0x104A);
    GT_STORE("sw", 0u, joy_mode);
    GT_STORE("sb", 0x12345678u, joy_mode);
    gt_check("sb joy_mode", GT_LOAD("lw", joy_mode), 0x38);
    GT_STORE("sh", 0x000Du, joy_mode);
    GT_STORE("sb", 0x12340002u, joy_ctrl);
    gt_check("sb joy_ctrl leaves joy_mode", GT_LOAD("lhu", joy_mode), 0x000D);
    gt_check("sb joy_ctrl", GT_LOAD("lhu", joy_ctrl), 0x0002);
    gt_check("lbu joy_ctrl", GT_LOAD("lbu", joy_ctrl), 0x02);
    GT_STORE("sh", 0u, joy_ctrl);
    GT_STORE("sh", 0u, joy_mode);

    // GP0 and GP1 take a narrow store's whole register: GP1(3) with its low byte alone would be a
    // reset, and a dropped store would leave the display on.
    const uint32_t gp0 = IO(0x1810), gp1 = IO(0x1814);
    GT_STORE("sw", 0x03000000u, gp1);
    GT_STORE("sb", 0x03000001u, gp1);
    gt_check("sb gp1 display off", (GT_LOAD("lw", gp1) >> 23) & 1, 1);
    GT_STORE("sh", 0xE1000123u, gp0);
    gt_check("sh gp0 draw mode", GT_LOAD("lw", gp1) & 0x1FF, 0x123);
    GT_STORE("sw", 0xE1000000u, gp0);
    GT_STORE("sw", 0x03000000u, gp1);

    // The drive is on an 8-bit bus: a wider store writes each byte in turn to the one register,
    // so the index is the top byte's.
    const uint32_t cd_index = IO(0x1800);
    GT_STORE("sh", 0x0201u, cd_index);
    gt_check("sh cd index", GT_LOAD("lbu", cd_index) & 3, 2);
    GT_STORE("sw", 0x01000003u, cd_index);
    gt_check("sw cd index", GT_LOAD("lbu", cd_index) & 3, 1);
    GT_STORE("sb", 0u, cd_index);
    return gt_done();
}
