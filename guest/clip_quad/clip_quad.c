/* The drawing area's edges and four-point polygons, checked by the program itself against pixels of
 * the console's own pictures of the same scenes. At the top, a room of five flat quads meeting at
 * shared corners and a strip of small quads; at row 256, six bands each cut from a primitive that
 * covers the screen by a drawing area of 80 x 24 (rectangle, two triangles, quad, shaded quad,
 * textured rectangle, lines). The area's right and bottom edges are its last column and row.
 * One PASS/FAIL line per check and a summary. */
#include "guest_gpu.h"
#include "guest_test.h"

#include <stdint.h>

/* Draws known shapes into VRAM through GP0 words, then reads single pixels back and compares them
   with the colours they should hold. VRAM is filled with light grey before anything is drawn, so a
   pixel no primitive reached reads as GREY15. The drawing area and drawing offset are GPU state
   that stays in force for later primitives, so room and bands set the area before they draw, and
   bands returns the offset to zero at its end. */
#define GREY15 0x7FFFu /* 0xF8F8F8 */
/* Reduces a 24-bit colour, red in the low byte, to VRAM's 5 bits a channel by dropping the low 3
   bits of each: 0x78F878 gives 15, 31, 15, which packs to 0x3FEF. */
#define RGB15(c) ((((c) >> 3) & 31u) | ((((c) >> 11) & 31u) << 5) | ((((c) >> 19) & 31u) << 10))

/* Both corners are inclusive VRAM coordinates, X in bits 0-9 and Y from bit 10; the drawing offset
   does not move them. */
static void area(int x1, int y1, int x2, int y2) {
    gp0(0xE3000000u | (uint32_t)x1 | (uint32_t)y1 << 10);
    gp0(0xE4000000u | (uint32_t)x2 | (uint32_t)y2 << 10);
}

/* Corners go in Z order, not round the outline, because the GPU draws the triangles p0 p1 p2 and
   p1 p2 p3. */
static void quad(uint32_t c, const int* p0, const int* p1, const int* p2, const int* p3) {
    gp0(CMD(0x28, c));
    gp0(XY(p0[0], p0[1]));
    gp0(XY(p1[0], p1[1]));
    gp0(XY(p2[0], p2[1]));
    gp0(XY(p3[0], p3[1]));
}

static const uint32_t kWalls[5] = {0x78F878u, 0x7878F8u, 0xF87878u, 0xF878F8u, 0x787878u};
static const uint32_t kStrip[2][8] = {
    {0x783878u, 0x7838C8u, 0x788878u, 0x7888C8u, 0xC83878u, 0xC838C8u, 0xC88878u, 0xC888C8u},
    {0x783878u, 0x7838F8u, 0x78B878u, 0x78B8F8u, 0xF83878u, 0xF838F8u, 0xF8B878u, 0xF8B8F8u},
};
static const uint32_t kBands[6] = {0xF81820u, 0xF09058u, 0xB86030u, 0x685830u, 0x5868A8u, 0xF8B0D8u};

static void room(void) {
    static const int a[2] = {48, 48}, b[2] = {176, 32}, c[2] = {64, 144}, d[2] = {208, 160};
    /* Polygons leave out their right and bottom edges, so corners at 320 and 240 fill up to column
       319 and row 239. */
    static const int tl[2] = {0, 0}, tr[2] = {320, 0}, bl[2] = {0, 240}, br[2] = {320, 240};
    area(0, 0, 319, 239);
    quad(kWalls[0], tl, tr, a, b);
    quad(kWalls[1], tl, a, bl, c);
    quad(kWalls[2], b, tr, d, br);
    quad(kWalls[3], c, d, bl, br);
    quad(kWalls[4], a, b, c, d);
    for (int row = 0; row < 2; row++)
        for (int col = 0; col < 8; col++) {
            const int p0[2] = {64 + 16 * col, 192 + 16 * row}, p1[2] = {p0[0] + 16, p0[1]};
            const int p2[2] = {p0[0], p0[1] + 16}, p3[2] = {p0[0] + 16, p0[1] + 16};
            quad(kStrip[row][col], p0, p1, p2, p3);
        }
}

static void bands(void) {
    gpu_fill(0xF8F8F8u, 0, 256, 320, 240);
    /* The offset adds 256 to each vertex's Y, so the primitives below use 0-240 while the area is
       given in VRAM rows. */
    gp0(0xE5000000u | (256u << 11));
    for (int k = 0; k < 6; k++) {
        /* Each band has 24 rows with 8 grey rows before the next; k = 1 covers rows 312-335, whose
           last is read back as 256 + 79. */
        const int top = 256 + 24 + 32 * k;
        const uint32_t c = kBands[k];
        area(120, top, 199, top + 23);
        switch (k) {
        case 0:
            gp0(CMD(0x60, c));
            gp0(XY(0, 0));
            gp0(XY(320, 240));
            break;
        case 1:
            for (int t = 0; t < 2; t++) {
                gp0(CMD(0x20, c));
                gp0(XY(t ? 320 : 0, 0));
                gp0(XY(t ? 0 : 320, t ? 240 : 0));
                gp0(XY(t ? 320 : 0, 240));
            }
            break;
        case 2:
            gp0(CMD(0x28, c));
            gp0(XY(0, 0));
            gp0(XY(320, 0));
            gp0(XY(0, 240));
            gp0(XY(320, 240));
            break;
        case 3:
            gp0(CMD(0x38, c));
            gp0(XY(0, 0));
            gp0(c);
            gp0(XY(320, 0));
            gp0(c);
            gp0(XY(0, 240));
            gp0(c);
            gp0(XY(320, 240));
            break;
        case 4: {
            /* An 8 x 8 tile of the band's colour at (1000, 496), repeated by the texture window. */
            gp0(0xA0000000u);
            gp0(XY(1000, 496));
            gp0(XY(8, 8));
            for (int i = 0; i < 32; i++) gp0((RGB15(c) | 0x8000u) * 0x10001u);
            gp0(0xE1000000u | 15u | 1u << 4 | 2u << 7);
            /* In steps of 8 texels, the window keeps the low 3 bits of each coordinate and puts
               (40, 240) above them; with the page at (960, 256) this lands on the tile at (1000,
               496). */
            gp0(0xE2000000u | 0x1Fu | 0x1Fu << 5 | 5u << 10 | 30u << 15);
            gp0(0x65000000u);
            gp0(XY(0, 0));
            gp0(0);
            gp0(XY(320, 240));
            gp0(0xE2000000u);
            gp0(0xE1000000u);
            gpu_fill(0, 992, 496, 16, 8);
            break;
        }
        default:
            /* Lines draw both end points, so X ends at 319 here, not 320. */
            for (int y = 0; y < 240; y++) {
                gp0(CMD(0x40, c));
                gp0(XY(0, y));
                gp0(XY(319, y));
            }
            break;
        }
    }
    gp0(0xE5000000u);
}

int main(void) {
    gpu_reset_draw_whole_vram();
    gpu_fill_vram(0xF8F8F8u);
    room();
    bands();
    area(0, 0, 1023, 511);

    /* The edge from (320, 0) to (176, 32) moves 4.5 columns a row, so on row 1 it lies at 315.5,
       between the two pixels read. */
    gt_check("ceiling meets the right wall on row 1", gpu_read_pixel(315, 1) == RGB15(kWalls[0]) && gpu_read_pixel(316, 1) == RGB15(kWalls[2]), 1);
    gt_check("left wall meets the ceiling on the diagonal", gpu_read_pixel(0, 1) == RGB15(kWalls[1]) && gpu_read_pixel(1, 1) == RGB15(kWalls[0]), 1);
    /* This edge crosses row 33 at exactly x = 168; a pixel on a polygon's left edge belongs to
       that polygon, so 168 is back wall and 167 still ceiling. */
    gt_check("back wall's top edge", gpu_read_pixel(167, 33) == RGB15(kWalls[0]) && gpu_read_pixel(168, 33) == RGB15(kWalls[4]), 1);
    gt_check("back wall's right edge", gpu_read_pixel(176, 33) == RGB15(kWalls[4]) && gpu_read_pixel(177, 33) == RGB15(kWalls[2]), 1);
    gt_check("floor under the back wall", gpu_read_pixel(72, 145) == RGB15(kWalls[3]) && gpu_read_pixel(73, 145) == RGB15(kWalls[4]), 1);
    gt_check("floor's last row", gpu_read_pixel(1, 239) == RGB15(kWalls[3]) && gpu_read_pixel(318, 239) == RGB15(kWalls[3]), 1);
    gt_check("drawing area's last column", gpu_read_pixel(199, 256 + 35), RGB15(kBands[0]));
    gt_check("rectangle stops at the area's right edge", gpu_read_pixel(200, 256 + 35), GREY15);
    gt_check("rectangle stops at the area's bottom edge", gpu_read_pixel(160, 256 + 48), GREY15);
    gt_check("triangles reach the area's corner", gpu_read_pixel(199, 256 + 79), RGB15(kBands[1]));
    gt_check("quad stops at the area's edges", gpu_read_pixel(200, 256 + 111) == GREY15 && gpu_read_pixel(199, 256 + 112) == GREY15, 1);
    gt_check("textured rectangle stops at the right edge", gpu_read_pixel(199, 256 + 160) == RGB15(kBands[4]) && gpu_read_pixel(200, 256 + 160) == GREY15, 1);
    gt_check("lines stop at the area's edges", gpu_read_pixel(199, 256 + 207) == RGB15(kBands[5]) && gpu_read_pixel(199, 256 + 208) == GREY15, 1);
    return gt_done();
}
