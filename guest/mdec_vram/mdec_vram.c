/* MDEC decodes placed in VRAM the way a game's movie player does it, in the orders programs use:
 * the tables through the data port before DMA is enabled; each stream's command word at the port
 * and its words by DMA channel 0 in 32-word blocks; the output by DMA channel 1; GP0 A0 by DMA
 * channel 2 into VRAM. Two monochrome blocks (4- and 8-bit, input finished before 8-word output
 * blocks are read, widened to grey 8 x 8 pictures at (544, 32) and (576, 32)), then the 320 x 240
 * frame in 24 bits at (0, 0) (input started first) and in 15 bits at (0, 256) (output armed
 * first), one column of 16-pixel macroblocks at a time in 32-word blocks, and the 15-bit frame
 * again at (320, 256) in 8-word blocks. The test compares every
 * region with the console's pictures; the program checks a few pixels and a sum of each itself. */
#include "guest_gpu.h"
#include "guest_test.h"
#include "psx_regs.h"

#define MDEC0 REG32(0xBF801820u)
#define MDEC1 REG32(0xBF801824u)
#define BUSY 0x01000000u
#define POLLS 4000000

extern const uint32_t mdec_quant[32], mdec_idct[32], mdec_heart4[32], mdec_heart8[32], mdec_sunset[];
extern const uint32_t mdec_sunset_words;

static uint32_t column[2880];

static int idle(int ch) {
    for (int n = 0; n < POLLS; n++)
        if (!(CHCR(ch) & BUSY)) return 1;
    return 0;
}

static void start(int ch, const void* p, uint32_t blocks, uint32_t block_words, uint32_t chcr) {
    MADR(ch) = (uint32_t)p & 0x00FFFFFFu;
    BCR(ch) = blocks << 16 | block_words;
    CHCR(ch) = chcr;
}

/* A command word by the port, then its `words` parameters by DMA 0 (a whole number of blocks). */
static void mdec_in(uint32_t command, const uint32_t* p, uint32_t words) {
    MDEC0 = command;
    start(0, p, words / 32, 32, 0x01000201u);
}

static void mdec_out(uint32_t* p, uint32_t words, uint32_t block_words) { start(1, p, words / block_words, block_words, 0x01000200u); }

/* w x h halfwords from p to VRAM (x, y) by GP0 A0 and DMA 2 in 16-word blocks. */
static int vram_upload(const uint32_t* p, int x, int y, int w, int h) {
    gp0(0xA0000000u);
    gp0(XY(x, y));
    gp0(XY(w, h));
    s_gp0.upload = 0; /* the pixels go by DMA: the next gp0() starts a command */
    GP1 = 0x04000002u;
    start(2, p, (uint32_t)(w * h / 2) / 16, 16, 0x01000201u);
    const int ok = idle(2);
    GP1 = 0x04000000u;
    return ok;
}

static uint32_t vram_sum(int x, int y, int w, int h) { return gpu_vram_sum(GPU_SUM_START, x, y, w, h); }

static uint32_t grey(uint32_t v5) { return v5 | v5 << 5 | v5 << 10; }

/* One 8 x 8 block of 4 (depth 0) or 8 bits (depth 1) a pixel decoded and shown in grey at (x, y). */
static int heart(const uint32_t* stream, uint32_t depth, int x, int y) {
    static uint32_t out[16], pic[32];
    const uint32_t words = depth ? 16u : 8u;
    mdec_in(0x20000000u | depth << 27 | 32u, stream, 32);
    int ok = idle(0);
    mdec_out(out, words, 8);
    ok &= idle(1);
    const uint8_t* b = (const uint8_t*)out;
    for (int i = 0; i < 64; i += 2) {
        uint32_t v[2];
        for (int k = 0; k < 2; k++) {
            const int px = i + k;
            v[k] = depth ? (uint32_t)b[px] >> 3 : ((uint32_t)b[px / 2] >> (4 * (px & 1)) & 15u) << 1;
        }
        pic[i / 2] = grey(v[0]) | grey(v[1]) << 16;
    }
    return ok & vram_upload(pic, x, y, 8, 8);
}

/* The frame in 24 bits (depth 2, 24 halfwords a macroblock column; input started first) or 15 bits
 * (depth 3, 16; the first column's output armed before the command), placed from (x0, y), its
 * output read in blocks of `block_words`. */
static int frame(uint32_t depth, int x0, int y, uint32_t block_words) {
    const int w = depth == 2 ? 24 : 16;
    const uint32_t col_words = (uint32_t)(w * 240 / 2), command = 0x20000000u | depth << 27 | mdec_sunset_words;
    int ok = 1;
    if (depth == 2) mdec_in(command, mdec_sunset, mdec_sunset_words);
    for (int col = 0; col < 20; col++) {
        mdec_out(column, col_words, block_words);
        if (depth == 3 && col == 0) mdec_in(command, mdec_sunset, mdec_sunset_words);
        ok &= idle(1);
        ok &= vram_upload(column, x0 + col * w, y, w, 240);
    }
    return ok & idle(0);
}

int main(void) {
    gpu_reset_draw_whole_vram();
    gpu_fill_vram(0);
    DPCR = 0x0BBBBBBBu;
    MDEC1 = 0x80000000u;
    MDEC0 = 0x40000001u;
    for (int i = 0; i < 32; i++) MDEC0 = mdec_quant[i];
    MDEC0 = 0x60000000u;
    for (int i = 0; i < 32; i++) MDEC0 = mdec_idct[i];
    /* Every parameter taken: the status's counter has run out. */
    gt_check("tables in", MDEC1 & 0xFFFFu, 0xFFFFu);
    MDEC1 = 0x60000000u;
    gt_check("4-bit block", (uint32_t)heart(mdec_heart4, 0, 544, 32), 1);
    gt_check("8-bit block", (uint32_t)heart(mdec_heart8, 1, 576, 32), 1);
    gt_check("24-bit frame", (uint32_t)frame(2, 0, 0, 32), 1);
    gt_check("15-bit frame", (uint32_t)frame(3, 0, 256, 32), 1);
    /* The last words of a stream come out by 8-word blocks too, though they fill no FIFO. */
    gt_check("15-bit frame by 8 words", (uint32_t)frame(3, 320, 256, 8), 1);
    /* Pixels of the console's pictures: the hearts' top lobes and the low rows' levels. */
    gt_check("4-bit lobe", gpu_read_pixel(545, 32), grey(0xF0 >> 3));
    gt_check("4-bit low row", gpu_read_pixel(545, 39), grey(0x40 >> 3));
    gt_check("8-bit edge", gpu_read_pixel(576, 33), grey(0xC8 >> 3));
    gt_check("8-bit low row", gpu_read_pixel(580, 39), grey(0x30 >> 3));
    gt_check("4-bit picture", vram_sum(536, 24, 24, 24), 0x08515F25u);
    gt_check("8-bit picture", vram_sum(568, 24, 24, 24), 0x3B2FE89Du);
    gt_check("24-bit frame picture", vram_sum(0, 0, 480, 240), 0x51F6D18Du);
    gt_check("15-bit frame picture", vram_sum(0, 256, 320, 240), 0x29413249u);
    gt_check("15-bit frame by 8 words picture", vram_sum(320, 256, 320, 240), 0x29413249u);
    return gt_done();
}
