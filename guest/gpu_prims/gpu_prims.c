/* Draws one of every GP0 primitive kind into VRAM for the host's picture test: flat, Gouraud and
 * textured polygons (4-, 8- and 15-bit textures, CLUTs uploaded by VRAM transfer), rectangles and
 * sprites, lines, fills, a VRAM copy, the mask bit and the four semi-transparency modes. The last
 * row goes through DMA channel 2 in linked-list mode from a small ordering table. */
#include "guest_gpu.h"
#include "psx_guest.h"

#define D2_MADR REG32(0x1F8010A0u)
#define D2_BCR REG32(0x1F8010A4u)
#define D2_CHCR REG32(0x1F8010A8u)
#define DPCR REG32(0x1F8010F0u)

#define RGB(r, g, b) ((uint32_t)(r) | ((uint32_t)(g) << 8) | ((uint32_t)(b) << 16))
/* Texture page attribute: page x in 64-pixel steps, blend mode, colour depth (0/1/2 = 4/8/15). */
#define TPAGE(px, mode, depth) ((uint32_t)(px) | ((uint32_t)(mode) << 5) | ((uint32_t)(depth) << 7))
#define RGB15(r, g, b) ((uint16_t)((r) | ((g) << 5) | ((b) << 10)))

/* Textures live right of the drawing area: 4-bit in page 10 (x 640), 8-bit in page 11 (x 704),
 * 15-bit in page 12 (x 768); CLUTs on rows 480 (16 entries) and 481 (256 entries). */
enum { PAGE4 = 10, PAGE8 = 11, PAGE15 = 12, CLUT_X = 640, CLUT4_Y = 480, CLUT8_Y = 481 };

static void gp0_n(const uint32_t* w, int n) {
    for (int i = 0; i < n; ++i) gp0(w[i]);
}

/* CPU-to-VRAM transfer of w x h halfwords (w*h even). */
static void upload(int x, int y, int w, int h, const uint16_t* px) {
    gp0(0xA0000000u);
    gp0(XY(x, y));
    gp0(XY(w, h));
    for (int i = 0; i < w * h; i += 2) gp0((uint32_t)px[i] | ((uint32_t)px[i + 1] << 16));
}

static uint16_t tex_buf[16 * 16];
static uint16_t clut_buf[256];

static void make_textures(void) {
    /* 4-bit: 16x16 texels of 4 bands of index (u/4 + v/4) & 15, index 0 transparent. */
    for (int v = 0; v < 16; ++v)
        for (int hw = 0; hw < 4; ++hw) {
            uint16_t word = 0;
            for (int n = 0; n < 4; ++n) {
                int u = hw * 4 + n;
                word |= (uint16_t)((((u >> 2) + (v >> 2) * 3) & 15) << (n * 4));
            }
            tex_buf[v * 4 + hw] = word;
        }
    upload(PAGE4 * 64, 0, 4, 16, tex_buf);
    clut_buf[0] = 0;
    for (int i = 1; i < 16; ++i) clut_buf[i] = RGB15(31 - i * 2, (i * 5) & 31, i * 2);
    upload(CLUT_X, CLUT4_Y, 16, 1, clut_buf);

    /* 8-bit: a diagonal ramp through a 256-entry palette. */
    for (int v = 0; v < 16; ++v)
        for (int hw = 0; hw < 8; ++hw) {
            int u = hw * 2;
            tex_buf[v * 8 + hw] = (uint16_t)(((u + v) * 8) & 255) | (uint16_t)((((u + 1 + v) * 8) & 255) << 8);
        }
    upload(PAGE8 * 64, 0, 8, 16, tex_buf);
    for (int i = 0; i < 256; ++i) clut_buf[i] = RGB15(i >> 3, 31 - (i >> 3), (i & 16) ? 31 : 8);
    clut_buf[0] = RGB15(31, 31, 31);
    upload(CLUT_X, CLUT8_Y, 256, 1, clut_buf);

    /* 15-bit: a checkerboard of red and green 4x4 squares, one transparent (0) square per row
     * pair, and the right half with bit 15 set (semi-transparent texels). */
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) {
            uint16_t c = (((u >> 2) ^ (v >> 2)) & 1) ? RGB15(31, 4, 4) : RGB15(4, 31, 4);
            if ((u >> 2) == 1 && (v >> 2) == 2) c = 0;
            if (u >= 8) c |= 0x8000u;
            tex_buf[v * 16 + u] = c;
        }
    upload(PAGE15 * 64, 0, 16, 16, tex_buf);
}

/* Row 0: untextured polygons. */
static void draw_polygons(void) {
    const uint32_t flat_tri[] = {CMD(0x20, RGB(255, 0, 0)), XY(10, 10), XY(70, 20), XY(30, 70)};
    const uint32_t flat_quad[] = {CMD(0x28, RGB(0, 255, 0)), XY(90, 10), XY(150, 10), XY(90, 70), XY(150, 60)};
    const uint32_t g_tri[] = {CMD(0x30, RGB(255, 0, 0)), XY(170, 70), RGB(0, 255, 0), XY(200, 10),
                              RGB(0, 0, 255), XY(230, 70)};
    const uint32_t g_quad[] = {CMD(0x38, RGB(255, 255, 0)), XY(250, 10), RGB(0, 255, 255), XY(310, 10),
                               RGB(255, 0, 255), XY(250, 70), RGB(255, 255, 255), XY(310, 70)};
    gp0_n(flat_tri, 4);
    gp0_n(flat_quad, 5);
    gp0_n(g_tri, 6);
    gp0_n(g_quad, 8);
}

/* Row 1: textured polygons (modulated, raw, Gouraud-modulated). */
static void draw_textured(void) {
    const uint32_t t4_tri[] = {CMD(0x24, RGB(128, 128, 128)), XY(10, 90), UV(0, 0, CLUT(CLUT_X, CLUT4_Y)),
                               XY(70, 90), UV(15, 0, TPAGE(PAGE4, 0, 0)), XY(10, 150), UV(0, 15, 0)};
    const uint32_t t4_quad[] = {CMD(0x2C, RGB(128, 128, 128)), XY(90, 90), UV(0, 0, CLUT(CLUT_X, CLUT4_Y)),
                                XY(122, 90), UV(16, 0, TPAGE(PAGE4, 0, 0)), XY(90, 122), UV(0, 16, 0),
                                XY(122, 122), UV(16, 16, 0)};
    const uint32_t t8_quad[] = {CMD(0x2C, RGB(128, 128, 128)), XY(170, 90), UV(0, 0, CLUT(CLUT_X, CLUT8_Y)),
                                XY(230, 90), UV(16, 0, TPAGE(PAGE8, 0, 1)), XY(170, 150), UV(0, 16, 0),
                                XY(230, 150), UV(16, 16, 0)};
    const uint32_t t15_quad_raw[] = {CMD(0x2D, 0), XY(250, 90), UV(0, 0, 0), XY(314, 90),
                                     UV(16, 0, TPAGE(PAGE15, 0, 2)), XY(250, 154), UV(0, 16, 0),
                                     XY(314, 154), UV(16, 16, 0)};
    /* Modulated darker/brighter per vertex: Gouraud-shaded textured triangle on the 8-bit page. */
    const uint32_t gt_tri[] = {CMD(0x34, RGB(255, 255, 255)), XY(330, 90), UV(0, 0, CLUT(CLUT_X, CLUT8_Y)),
                               RGB(40, 40, 40), XY(390, 90), UV(15, 0, TPAGE(PAGE8, 0, 1)),
                               RGB(128, 128, 200), XY(330, 150), UV(0, 15, 0)};
    gp0_n(t4_tri, 7);
    gp0_n(t4_quad, 9);
    gp0_n(t8_quad, 9);
    gp0_n(t15_quad_raw, 9);
    gp0_n(gt_tri, 9);
}

/* Row 2: rectangles and sprites. Textured rectangles take their page from the draw mode. */
static void draw_rects(void) {
    const uint32_t var[] = {CMD(0x60, RGB(0, 128, 255)), XY(10, 170), XY(50, 30)};
    const uint32_t dot[] = {CMD(0x68, RGB(255, 255, 255)), XY(70, 170)};
    const uint32_t r8[] = {CMD(0x70, RGB(255, 128, 0)), XY(80, 170)};
    const uint32_t r16[] = {CMD(0x78, RGB(255, 0, 128)), XY(100, 170)};
    gp0_n(var, 3);
    gp0_n(dot, 2);
    gp0_n(r8, 2);
    gp0_n(r16, 2);

    gp0(0xE1000000u | TPAGE(PAGE4, 0, 0));
    const uint32_t spr4[] = {CMD(0x7C, RGB(128, 128, 128)), XY(130, 170), UV(0, 0, CLUT(CLUT_X, CLUT4_Y))};
    gp0_n(spr4, 3);
    gp0(0xE1000000u | TPAGE(PAGE8, 0, 1));
    const uint32_t spr8[] = {CMD(0x64, RGB(128, 128, 128)), XY(160, 170), UV(0, 0, CLUT(CLUT_X, CLUT8_Y)), XY(16, 16)};
    const uint32_t spr8_dark[] = {CMD(0x74, RGB(64, 64, 64)), XY(180, 170), UV(4, 4, CLUT(CLUT_X, CLUT8_Y))};
    gp0_n(spr8, 4);
    gp0_n(spr8_dark, 3);
    gp0(0xE1000000u | TPAGE(PAGE15, 0, 2));
    const uint32_t spr15[] = {CMD(0x7D, 0), XY(200, 170), UV(0, 0, 0)};
    gp0_n(spr15, 3);
}

/* Row 3: lines, fills and a VRAM copy. */
static void draw_lines_fill_copy(void) {
    const uint32_t line[] = {CMD(0x40, RGB(255, 255, 0)), XY(10, 220), XY(70, 270)};
    const uint32_t gline[] = {CMD(0x50, RGB(255, 0, 0)), XY(80, 270), RGB(0, 0, 255), XY(140, 220)};
    const uint32_t poly[] = {CMD(0x48, RGB(0, 255, 255)), XY(150, 220), XY(210, 220), XY(180, 270),
                             XY(150, 220), 0x55555555u};
    const uint32_t gpoly[] = {CMD(0x58, RGB(255, 255, 255)), XY(220, 270), RGB(255, 0, 0), XY(240, 220),
                              RGB(0, 255, 0), XY(260, 270), RGB(0, 0, 255), XY(280, 220), 0x55555555u};
    gp0_n(line, 3);
    gp0_n(gline, 4);
    gp0_n(poly, 6);
    gp0_n(gpoly, 9);

    const uint32_t fill[] = {CMD(0x02, RGB(200, 100, 50)), XY(304, 220), XY(48, 50)};
    gp0_n(fill, 3);
    /* Copy the flat triangle's cell next to the fill. */
    const uint32_t copy[] = {0x80000000u, XY(0, 0), XY(370, 220), XY(80, 80)};
    gp0_n(copy, 4);
}

/* Row 4: the four blend modes of a semi-transparent rectangle over a grey bar, a semi-transparent
 * textured sprite (only texels with bit 15 blend), then the mask bit. */
static void draw_blend_and_mask(void) {
    const uint32_t bar[] = {CMD(0x60, RGB(128, 128, 128)), XY(10, 310), XY(250, 20)};
    gp0_n(bar, 3);
    for (int mode = 0; mode < 4; ++mode) {
        gp0(0xE1000000u | TPAGE(PAGE15, mode, 2));
        const uint32_t r[] = {CMD(0x62, RGB(0, 128, 255)), XY(20 + mode * 60, 300), XY(40, 40)};
        gp0_n(r, 3);
    }
    gp0(0xE1000000u | TPAGE(PAGE15, 1, 2));
    const uint32_t under[] = {CMD(0x60, RGB(0, 0, 160)), XY(270, 300), XY(40, 40)};
    const uint32_t spr[] = {CMD(0x7F, 0), XY(282, 312), UV(0, 0, 0)};
    gp0_n(under, 3);
    gp0_n(spr, 3);

    /* Mask: a white square drawn with "set mask", then a red square over it with "check mask"
     * leaves the white square whole; a fill ignores the mask and cuts across the square. */
    gp0(0xE6000001u);
    const uint32_t masked[] = {CMD(0x60, RGB(255, 255, 255)), XY(330, 300), XY(30, 30)};
    gp0_n(masked, 3);
    gp0(0xE6000002u);
    const uint32_t over[] = {CMD(0x28, RGB(255, 0, 0)), XY(345, 315), XY(385, 315), XY(345, 355), XY(385, 355)};
    gp0_n(over, 5);
    gp0(0xE6000000u);
    const uint32_t cut[] = {CMD(0x02, RGB(0, 255, 0)), XY(320, 320), XY(32, 4)};
    gp0_n(cut, 3);
}

/* Row 5 by DMA: an ordering table of four entries walked from the last to the first, as games
 * build them; the packets hang off the entries. */
static uint32_t ot[4];
static uint32_t pkt_fill[4];
static uint32_t pkt_gtri[7];
static uint32_t pkt_quad[6];
static uint32_t pkt_line[4];

#define LINK(n, next) (((uint32_t)(n) << 24) | ((uint32_t)(next) & 0xFFFFFFu))

static void draw_by_dma(void) {
    const uint32_t end = 0xFFFFFFu;
    pkt_fill[1] = CMD(0x02, RGB(60, 60, 60));
    pkt_fill[2] = XY(0, 380);
    pkt_fill[3] = XY(320, 80);
    pkt_gtri[1] = CMD(0x30, RGB(255, 255, 0));
    pkt_gtri[2] = XY(20, 390);
    pkt_gtri[3] = RGB(0, 255, 255);
    pkt_gtri[4] = XY(100, 390);
    pkt_gtri[5] = RGB(255, 0, 255);
    pkt_gtri[6] = XY(60, 450);
    pkt_quad[1] = CMD(0x2A, RGB(255, 255, 255));  /* semi-transparent, mode from the draw mode */
    pkt_quad[2] = XY(70, 400);
    pkt_quad[3] = XY(150, 400);
    pkt_quad[4] = XY(70, 440);
    pkt_quad[5] = XY(150, 440);
    pkt_line[1] = CMD(0x40, RGB(255, 0, 0));
    pkt_line[2] = XY(170, 390);
    pkt_line[3] = XY(300, 460);
    /* Entries 3..0; entry 3 is the head. Each entry either links on or carries a packet. */
    pkt_fill[0] = LINK(3, &ot[2]);
    pkt_gtri[0] = LINK(6, &ot[1]);
    pkt_quad[0] = LINK(5, &pkt_line[0]);
    pkt_line[0] = LINK(3, &ot[0]);
    ot[3] = LINK(0, pkt_fill);
    ot[2] = LINK(0, pkt_gtri);
    ot[1] = LINK(0, pkt_quad);
    ot[0] = LINK(0, end);

    gp0(0xE1000000u | TPAGE(PAGE15, 0, 2));
    GP1 = 0x04000002u;          /* DMA direction: CPU to GP0 */
    DPCR |= 0x800u;             /* enable channel 2 */
    D2_MADR = (uint32_t)&ot[3] & 0xFFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;      /* linked list, from RAM, start */
    uint32_t spins = 0;
    while ((D2_CHCR & 0x01000000u) && ++spins < 1000000u) {
    }
}

int main(void) {
    GP1 = 0x00000000u;                   /* reset */
    gp0(0xE3000000u);                    /* draw area top-left 0,0 */
    gp0(0xE4000000u | 639u | (479u << 10));
    gp0(0xE5000000u);                    /* no offset */
    gp0(0xE6000000u);
    const uint32_t bg[] = {CMD(0x02, RGB(16, 16, 48)), XY(0, 0), XY(640, 480)};
    gp0_n(bg, 3);
    make_textures();
    draw_polygons();
    draw_textured();
    draw_rects();
    draw_lines_fill_copy();
    draw_blend_and_mask();
    draw_by_dma();
    int ok = (D2_CHCR & 0x01000000u) == 0;
    /* The channel ends once the GPU has taken the last words, not drawn them: VRAM is final only
     * once the GPU is ready for a command again. */
    gpu_wait_status(1u << 26);
    guest_puts(ok ? "DONE gpu_prims\n" : "FAIL gpu_prims DMA did not finish\n");
    return ok ? 0 : 1;
}
