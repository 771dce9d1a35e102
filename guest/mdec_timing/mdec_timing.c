/* MDEC block timing: one 15-bit colour macroblock of six DC-only blocks, the command word by the
 * CPU, the data by DMA channel 0 and the pixels by channel 1 in blocks of 32 words. The program
 * prints the CPU cycles from the data's start to the end of the output (root counter 2 on the
 * system clock) and the first word of each 8x8 quarter of the macroblock as it lands in RAM. Its
 * tables make every block one flat grey: the scale table's first row only, so the DC term alone
 * reaches every pixel; Cr and Cb are 0. */
#include "psx_guest.h"
#include "psx_regs.h"

#define MDEC0 REG32(0xBF801820u)
#define MDEC1 REG32(0xBF801824u)
#define T2_COUNT REG32(0xBF801120u)
#define T2_MODE REG32(0xBF801124u)

#define LIMIT 400000

static uint32_t in[8];
static uint32_t out[128];

static uint32_t dc_block(int c) { return ((uint32_t)c & 0x3FFu) | 0xFE000000u; }

int main(void) {
    DPCR = 0x0BBBBBBBu;
    MDEC1 = 0x80000000u;
    MDEC1 = 0x60000000u; /* both DMA requests on */
    MDEC0 = 0x40000001u; /* quantisation: luma and chroma all 1 */
    for (int i = 0; i < 32; i++) MDEC0 = 0x01010101u;
    MDEC0 = 0x60000000u; /* scale: row 0 all 0x4000, the rest 0 */
    for (int i = 0; i < 32; i++) MDEC0 = i < 4 ? 0x40004000u : 0;
    for (int i = 0; i < 128; i++) out[i] = 0xDEADBEEFu;
    in[0] = dc_block(0);    /* Cr */
    in[1] = dc_block(0);    /* Cb */
    in[2] = dc_block(400);  /* Y1 */
    in[3] = dc_block(-400); /* Y2 */
    in[4] = dc_block(200);  /* Y3 */
    in[5] = dc_block(0);    /* Y4 */
    MADR(1) = (uint32_t)out & 0x00FFFFFFu;
    BCR(1) = (4u << 16) | 32u;
    CHCR(1) = 0x01000200u;
    MDEC0 = 0x38000006u; /* decode, 15-bit colour, six words */
    T2_MODE = 0;         /* counter 2 from 0 on the system clock */
    MADR(0) = (uint32_t)in & 0x00FFFFFFu;
    BCR(0) = (1u << 16) | 6u;
    CHCR(0) = 0x01000201u;
    int n = 0;
    while (n < LIMIT && (CHCR(1) & 0x01000000u)) n++;
    const uint32_t cycles = T2_COUNT & 0xFFFFu;
    guest_puts(n < LIMIT ? "mdec timing ok\n" : "mdec timing timeout\n");
    guest_puts("cycles ");
    guest_put_dec((int32_t)cycles);
    guest_puts("\n");
    /* Rows of 8 words: Y1 at word 0, Y2 at 4, Y3 at row 8 (word 64), Y4 at 68. */
    const int at[4] = {0, 4, 64, 68};
    for (int q = 0; q < 4; q++) {
        guest_puts("quarter ");
        guest_put_hex32(out[at[q]]);
        guest_puts(" ");
        guest_put_hex32(out[at[q] + 59]); /* its last word: row 7, word 3 */
        guest_puts("\n");
    }
    return 0;
}
