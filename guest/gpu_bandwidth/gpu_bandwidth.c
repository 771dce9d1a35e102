/* GPU bandwidth: VRAM transfers by DMA, fills, rectangles and quads, each covering UNITS MiB of
 * VRAM in 512x256 pieces with the GPU waited for between pieces, timed on root counter 2 (system
 * clock / 8) and counted in HBlanks on root counter 1. One line per case in the layout of the
 * console's own bandwidth log ("NAME dT: MS ms (hblanks: N), speed: S MB/s"); the console's run
 * moved 60 MiB a case, this one UNITS (printed on the first line), to stay within a test's time. */
#include "psx_guest.h"
#include "psx_regs.h"

#define UNITS 4
#define GP0 REG32(0xBF801810u)
#define GP1 REG32(0xBF801814u)
#define GPUSTAT REG32(0xBF801814u)
#define T_COUNT(i) REG32(0xBF801100u + 16u * (i))
#define T_MODE(i) REG32(0xBF801104u + 16u * (i))

#define PIECE_W 512u
#define PIECE_H 256u
#define PIECE_WORDS (PIECE_W * PIECE_H / 2u)

static uint32_t s_pixels[PIECE_WORDS];

/* Both counters widened past their 16 bits; sampled after every piece, which takes well under
 * the 524,288 cycles counter 2 wraps in (a transfer holds the CPU to its end, so waits may see
 * no poll at all). */
static uint32_t s_clk8, s_hbl, s_last2, s_last1;
static void sample(void) {
    const uint32_t c2 = T_COUNT(2) & 0xFFFFu, c1 = T_COUNT(1) & 0xFFFFu;
    s_clk8 += (c2 - s_last2) & 0xFFFFu;
    s_hbl += (c1 - s_last1) & 0xFFFFu;
    s_last2 = c2;
    s_last1 = c1;
}

static void wait_ready(void) {
    while ((GPUSTAT & 0x14000000u) != 0x14000000u) sample();
}

static void wait_dma(void) {
    while (CHCR(2) & 0x01000000u) sample();
}

static uint32_t xy(int x, int y) { return ((uint32_t)y & 0x7FFu) << 16 | ((uint32_t)x & 0x7FFu); }
static const uint32_t kSize = PIECE_H << 16 | PIECE_W;

/* Piece k of a unit: the four quadrants of VRAM. */
static int px(int k) { return (k & 1) * (int)PIECE_W; }
static int py(int k) { return (k >> 1) * (int)PIECE_H; }

/* A piece by DMA in 16-word blocks: `copy` the GP0 transfer command, `dir` the DMA direction
 * (3 from VRAM, 2 to it), `chcr` the channel's direction and sync mode. */
static void transfer(int k, uint32_t copy, uint32_t dir, uint32_t chcr) {
    GP1 = 0x04000000u;
    GP0 = copy;
    GP0 = xy(px(k), py(k));
    GP0 = kSize;
    GP1 = 0x04000000u | dir;
    MADR(2) = (uint32_t)s_pixels;
    BCR(2) = 16u | (PIECE_WORDS / 16u) << 16;
    CHCR(2) = 0x01000000u | chcr;
    wait_dma();
}

static void vram_to_cpu(int k) { transfer(k, 0xC0000000u, 3u, 0x200u); }
static void cpu_to_vram(int k) { transfer(k, 0xA0000000u, 2u, 0x201u); }

static void vram_to_vram(int k) {
    GP0 = 0x80000000u;
    GP0 = xy(px(k), py(k));
    GP0 = xy(px(k ^ 1), py(k));
    GP0 = kSize;
}

static void fill(int k) {
    GP0 = 0x02203040u;
    GP0 = xy(px(k), py(k));
    GP0 = kSize;
}

static uint32_t s_op; /* the drawing command's opcode for the cases below */

static void rectangle(int k) {
    GP0 = s_op << 24 | 0x406080u;
    GP0 = xy(px(k), py(k));
    if (s_op & 4u) GP0 = 0; /* texel (0, 0), no CLUT: the page is 15-bit */
    GP0 = kSize;
}

static int s_shift; /* quads: the share of each piece past the drawing area's edge, in 256ths */

/* Quads: the left pieces cut by the drawing area's left edge, the right ones by its top or
 * bottom edge (a vertex's x stops at 1023, so the right pieces are a column narrower). */
static void quad(int k) {
    int x0 = px(k), y0 = py(k);
    if (!(k & 1)) x0 -= s_shift * 2;
    else y0 += k == 1 ? -s_shift : s_shift;
    const int x1 = (k & 1) ? 1023 : x0 + (int)PIECE_W, y1 = y0 + (int)PIECE_H;
    const int tex = (s_op & 4u) != 0;
    GP0 = s_op << 24 | 0x406080u;
    GP0 = xy(x0, y0);
    if (tex) GP0 = 0x00000000u;          /* u 0, v 0, CLUT 0 */
    GP0 = xy(x1, y0);
    if (tex) GP0 = 0x010000FFu;          /* u 255, v 0; page 15-bit at (0, 0) */
    GP0 = xy(x0, y1);
    if (tex) GP0 = 0x0000FF00u;
    GP0 = xy(x1, y1);
    if (tex) GP0 = 0x0000FFFFu;
}

static void put_fixed3(uint32_t thousandths) {
    guest_put_dec((int32_t)(thousandths / 1000u));
    guest_puts(".");
    const uint32_t f = thousandths % 1000u;
    if (f < 100u) guest_puts("0");
    if (f < 10u) guest_puts("0");
    guest_put_dec((int32_t)f);
}

static void run(const char* name, void (*piece)(int)) {
    wait_ready();
    sample();
    const uint32_t clk0 = s_clk8, hbl0 = s_hbl;
    for (int u = 0; u < UNITS; u++)
        for (int k = 0; k < 4; k++) {
            wait_ready();
            piece(k);
            sample();
        }
    wait_ready();
    sample();
    const uint32_t clk8 = s_clk8 - clk0, hbl = s_hbl - hbl0;
    /* ms = 8 x clk8 / 33,868.8; the speed is UNITS MiB over that time. */
    const uint32_t ms1000 = (uint32_t)((uint64_t)clk8 * 8u * 10000u / 338688u);
    guest_puts(name);
    for (int n = (int)strlen(name); n < 31; n++) guest_puts(" ");
    guest_puts("dT: ");
    put_fixed3(ms1000);
    guest_puts(" ms (hblanks: ");
    guest_put_dec((int32_t)hbl);
    guest_puts("), speed: ");
    guest_put_dec(ms1000 ? (int32_t)((uint32_t)UNITS * 1000000u / ms1000) : 0);
    guest_puts(" MB/s\n");
}

static void rect_case(const char* name, uint32_t op) {
    s_op = op;
    run(name, rectangle);
}

static void quad_case(const char* name, uint32_t op, int shift) {
    s_op = op;
    s_shift = shift;
    run(name, quad);
}

int main(void) {
    I_MASK = 0;
    GP1 = 0;
    GP0 = 0xE1000400u | 2u << 7; /* 15-bit texture page at (0, 0), drawing to the display allowed */
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 1023u | 511u << 10;
    GP0 = 0xE5000000u;
    GP0 = 0xE6000000u;
    DPCR |= 0x800u;
    T_MODE(1) = 0x0100u; /* HBlank clock, free running */
    T_MODE(2) = 0x0200u; /* system clock / 8, free running */
    s_last1 = T_COUNT(1) & 0xFFFFu;
    s_last2 = T_COUNT(2) & 0xFFFFu;
    for (uint32_t i = 0; i < PIECE_WORDS; i++) s_pixels[i] = i * 0x00010001u ^ 0x12345678u;

    guest_puts("gpu/bandwidth ");
    guest_put_dec(UNITS);
    guest_puts(" MiB a case\n");
    run("vramToCpu", vram_to_cpu);
    run("cpuToVram", cpu_to_vram);
    run("vramToVram", vram_to_vram);
    run("FillScreen GP0(2)", fill);
    rect_case("Rectangle", 0x60u);
    rect_case("Rectangle (semitransparent)", 0x62u);
    rect_case("Rectangle textured", 0x64u);
    rect_case("Rectangle textured (semi)", 0x66u);
    quad_case("Polygon quad", 0x28u, 0);
    quad_case("Polygon quad (semi)", 0x2Au, 0);
    quad_case("Polygon quad textured", 0x2Cu, 0);
    quad_case("Polygon quad textured (semi)", 0x2Eu, 0);
    quad_case("Polygon quad (1/4 off screen)", 0x28u, 64);
    quad_case("Polygon quad (1/2 off screen)", 0x28u, 128);
    guest_puts("Done\n");
    return 0;
}
