/* MDEC with the program's own tables: a quantisation table of k + 1 at scan position k and a
 * scale table whose row r holds 0x4000 in column (r + 1) mod 8 only, so that the transform moves
 * each coefficient of natural position (v, u) to pixel (v + 1, u + 1) on its own. Three 8-bit
 * monochrome blocks (the last with scale 0: raw coefficients in row order) go in by DMA channel 0
 * and come out by channel 1; the program prints the 48 output words, one per line. */
#include "psx_guest.h"
#include "psx_regs.h"
#include "mdec_port.h"

#define MDEC1 REG32(0xBF801824u)

#define LIMIT 400000

static uint32_t in[40];
static uint32_t out[48];

static int feed(int words) { return mdec_feed(in, words); }

int main(void) {
    DPCR = 0x0BBBBBBBu;
    MDEC1 = 0x80000000u;
    MDEC1 = 0x60000000u;
    in[0] = 0x40000000u; /* luminance table: byte k = k + 1 */
    for (int j = 0; j < 16; j++)
        in[1 + j] = (uint32_t)(4 * j + 1) | (uint32_t)(4 * j + 2) << 8 | (uint32_t)(4 * j + 3) << 16 | (uint32_t)(4 * j + 4) << 24;
    int ok = feed(17);
    in[0] = 0x60000000u; /* scale table: halfword r * 8 + c */
    for (int i = 0; i < 64; i += 2) {
        const int r = i / 8, c0 = i % 8;
        const uint32_t lo = c0 == (r + 1) % 8 ? 0x4000u : 0, hi = c0 + 1 == (r + 1) % 8 ? 0x4000u : 0;
        in[1 + i / 2] = lo | hi << 16;
    }
    ok &= feed(33);
    /* Block 1: DC 320 with qs 8; AC 200 at k 1, 160 at k 2, 96 at k 5 (run 2); end. Block 2: DC
     * 48 with qs 16; AC 64 at k 1; end. Block 3, qs 0: DC 160; 240 at k 2, 120 at k 9; end.
     * Halfwords low first, 0xFE00 as filler. */
    in[0] = 0x28000007u;
    in[1] = 0x2140u | 0x00C8u << 16;
    in[2] = 0x00A0u | 0x0860u << 16;
    in[3] = 0xFE00FE00u;
    in[4] = 0x4030u | 0x0040u << 16;
    in[5] = 0xFE00FE00u;
    in[6] = 0x00A0u | 0x04F0u << 16;
    in[7] = 0x1878u | 0xFE00u << 16;
    MADR(1) = (uint32_t)out & 0x00FFFFFFu;
    BCR(1) = (1u << 16) | 48u;
    CHCR(1) = 0x01000200u;
    ok &= feed(8);
    int n = 0;
    while (n < LIMIT && (CHCR(1) & 0x01000000u)) n++;
    guest_puts(ok && n < LIMIT ? "mdec tables ok\n" : "mdec tables timeout\n");
    for (int i = 0; i < 48; i++) {
        guest_put_hex32(out[i]);
        guest_puts("\n");
    }
    return 0;
}
