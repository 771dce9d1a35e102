/* MDEC output order, port against DMA: one 15-bit colour macroblock whose four luma blocks each
 * light a single pixel (row 1, column 1) at a level of their own, with flat chroma. Read through
 * the data port the four 8x8 blocks come one after another, 32 words each; DMA channel 1 gives the
 * same words as 16 rows of 16 pixels. The scale table moves each coefficient of natural position
 * (v, u) to pixel (v + 1, u + 1), and the blocks carry raw (scale 0) DC terms. */
#include "guest_test.h"
#include "psx_guest.h"
#include "psx_regs.h"
#include "mdec_port.h"

#define MDEC0 REG32(0xBF801820u)
#define MDEC1 REG32(0xBF801824u)

#define LIMIT 400000

static uint32_t in[40];
static uint32_t by_port[128], by_dma[128];

static int feed(int words) { return mdec_feed(in, words); }

/* The decode command and its six blocks: Cr and Cb zero, then Y1..Y4 with DC 100, 200, 300, 400. */
static int send_macroblock(void) {
    in[0] = 0x38000006u;
    in[1] = 0xFE000000u;
    in[2] = 0xFE000000u;
    for (int b = 0; b < 4; b++) in[3 + b] = 0xFE000000u | (uint32_t)(100 * (b + 1));
    return feed(7);
}

/* Word i of the port order: block (left/right, top/bottom), row within it, word within the row. */
static int dma_index(int i) {
    const int blk = i / 32, row = (blk >> 1) * 8 + i % 32 / 4;
    return row * 8 + (blk & 1) * 4 + i % 4;
}

int main(void) {
    DPCR = 0x0BBBBBBBu;
    MDEC1 = 0x80000000u;
    MDEC1 = 0x60000000u;
    in[0] = 0x60000000u; /* scale table: halfword r * 8 + c */
    for (int i = 0; i < 64; i += 2) {
        const int r = i / 8, c0 = i % 8;
        const uint32_t lo = c0 == (r + 1) % 8 ? 0x4000u : 0, hi = c0 + 1 == (r + 1) % 8 ? 0x4000u : 0;
        in[1 + i / 2] = lo | hi << 16;
    }
    int ok = feed(33);

    ok &= send_macroblock();
    int waited = 1;
    for (int i = 0; i < 128; i++) {
        int n = 0;
        while (n < LIMIT && (MDEC1 & 0x80000000u)) n++;
        waited &= n < LIMIT;
        by_port[i] = MDEC0;
    }
    gt_check("port words ready", (uint32_t)(ok && waited), 1);

    MADR(1) = (uint32_t)by_dma & 0x00FFFFFFu;
    BCR(1) = (4u << 16) | 32u;
    CHCR(1) = 0x01000200u;
    ok &= send_macroblock();
    int n = 0;
    while (n < LIMIT && (CHCR(1) & 0x01000000u)) n++;
    gt_check("dma words ready", (uint32_t)(ok && n < LIMIT), 1);

    /* Each block's lit pixel is the high half of its word 4 (row 1, pixels 0 and 1). */
    const uint32_t dark = by_port[0] & 0xFFFFu;
    int lit_ok = 1, rest_dark = 1;
    for (int b = 0; b < 4; b++) {
        const uint32_t lit = by_port[32 * b + 4] >> 16;
        lit_ok &= lit != dark && (b == 0 || lit != (by_port[32 * (b - 1) + 4] >> 16));
        for (int w = 0; w < 32; w++)
            if (w != 4) rest_dark &= by_port[32 * b + w] == (dark | dark << 16);
        rest_dark &= (by_port[32 * b + 4] & 0xFFFFu) == dark;
    }
    gt_check("port block lit pixels differ", (uint32_t)lit_ok, 1);
    gt_check("port blocks dark elsewhere", (uint32_t)rest_dark, 1);
    int same = 1;
    for (int i = 0; i < 128; i++) same &= by_port[i] == by_dma[dma_index(i)];
    gt_check("dma rows hold the port blocks", (uint32_t)same, 1);
    gt_check("dma row 1 right half", by_dma[8 + 4], by_port[32 + 4]);
    return gt_done();
}
