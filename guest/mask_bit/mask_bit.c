/* The mask bit (bit 15 of a VRAM pixel) under GP0(E6): CPU-to-VRAM writes and VRAM-to-CPU reads
 * carry it as written; with "set mask" every pixel written by a transfer or a drawn rectangle gets
 * it; with "check mask" no transfer or drawing overwrites a pixel that has it, whether the bit came
 * from the written data or from "set mask". */
#include <stdint.h>

#include "guest_gpu.h"
#include "pass_list.h"

/* One pixel through a CPU-to-VRAM transfer of 1 x 1. */
static void write_pixel(int x, int y, uint16_t v) {
    gp0(0xA0000000u);
    gp0(XY(x, y));
    gp0(XY(1, 1));
    gp0(v);
}

/* One pixel through a VRAM-to-CPU transfer, mask bit kept. */
static uint32_t read_pixel(int x, int y) {
    gp0(0xC0000000u);
    gp0(XY(x, y));
    gp0(XY(1, 1));
    for (uint32_t spins = 0; !(GP1 & (1u << 27)) && spins < 100000u; ++spins) {
    }
    return GP0 & 0xFFFFu;
}

/* A flat 1 x 1 rectangle of a 24-bit colour. */
static void draw_pixel(int x, int y, uint32_t bgr) {
    gp0(CMD(0x68, bgr));
    gp0(XY(x, y));
}

int main(void) {
    pl_title("gpu/mask-bit");
    gpu_reset_draw_whole_vram();
    gpu_fill(0, 0, 500, 16, 2);

    write_pixel(0, 500, 0x1234);
    write_pixel(1, 500, 0x9234);
    pl_check("testWriteAndRead", read_pixel(0, 500) == 0x1234 && read_pixel(1, 500) == 0x9234);

    gp0(0xE6000001u);
    write_pixel(2, 500, 0x0123);
    draw_pixel(3, 500, 0x0000F8); /* red 31 */
    pl_check("testSetBit", read_pixel(2, 500) == 0x8123 && read_pixel(3, 500) == 0x801F);

    gp0(0xE6000000u);
    write_pixel(4, 500, 0x8111);
    write_pixel(5, 500, 0x0111);
    gp0(0xE6000002u);
    write_pixel(4, 500, 0x0222);
    write_pixel(5, 500, 0x0222);
    draw_pixel(5, 501, 0x0000F8);
    gp0(0xE6000000u);
    write_pixel(6, 500, 0x8333);
    gp0(0xE6000002u);
    draw_pixel(6, 500, 0x0000F8);
    pl_check("testCheckMaskBit", read_pixel(4, 500) == 0x8111 && read_pixel(5, 500) == 0x0222 &&
                                     read_pixel(5, 501) == 0x001F && read_pixel(6, 500) == 0x8333);

    gp0(0xE6000000u);
    write_pixel(7, 500, 0x8444);
    gp0(0xE6000002u);
    write_pixel(7, 500, 0x0555);
    write_pixel(7, 500, 0x8666);
    pl_check("testCheckIsMaskBitStickyManually", read_pixel(7, 500) == 0x8444);

    gp0(0xE6000001u);
    write_pixel(8, 500, 0x0777);
    gp0(0xE6000002u);
    write_pixel(8, 500, 0x0888);
    draw_pixel(8, 500, 0x0000F8);
    pl_check("testCheckIsMaskBitStickySetBit", read_pixel(8, 500) == 0x8777);

    gp0(0xE6000000u);
    return pl_done();
}
