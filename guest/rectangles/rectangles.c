/* The console's "rectangles" picture: light grey VRAM, the lena picture uploaded from its TIM, then
 * four rows of the eight rectangle variants in four sizes, each row under its own blending mode
 * (the scene is described in rect_scene.h). Each check is a sum over a group of cells read back,
 * against the same sum over the console's picture. One PASS/FAIL line per check and a summary. */
#include "guest_gpu.h"
#include "guest_test.h"
#include "rect_scene.h"

#include <stdint.h>

extern const uint32_t rect_lena_tim[];

static void put(uint32_t word) { gp0(word); }

/* A 15-bit TIM without a CLUT, to where its header says. */
static void upload_tim(const uint32_t* tim) {
    const uint32_t xy = tim[3], wh = tim[4];
    gp0(0xA0000000u);
    gp0(xy);
    gp0(wh);
    const uint32_t words = (wh & 0xFFFFu) * (wh >> 16) / 2;
    for (uint32_t i = 0; i < words; i++) gp0(tim[5 + i]);
}

/* By row and pair of variants: the sum over the pair's own-size and 8 x 8 cells (40 x 40 from
 * (40 * pair, 64 * row)), carried on over its 1 x 1 and 16 x 16 cells (from 160 further right). */
static const struct {
    int row, pair;
    uint32_t sum;
    const char* name;
} kSums[] = {
    {0, 0, 0xDEC78E85u, "row 0 (subtract): untextured"},
    {0, 1, 0x109795DEu, "row 0 (subtract): untextured, semi-transparent"},
    {0, 2, 0xC0C1A865u, "row 0 (subtract): textured"},
    {0, 3, 0xF6EA0DDBu, "row 0 (subtract): textured, semi-transparent"},
    {1, 0, 0xA698795Du, "row 1 (add): untextured"},
    {1, 1, 0xC43F9345u, "row 1 (add): untextured, semi-transparent"},
    {1, 2, 0x477570BDu, "row 1 (add): textured"},
    {1, 3, 0x7951397Eu, "row 1 (add): textured, semi-transparent"},
    {2, 0, 0x11A2096Bu, "row 2 (subtract white): untextured"},
    {2, 1, 0x41145C2Fu, "row 2 (subtract white): untextured, semi-transparent"},
    {2, 2, 0x6C7CB69Eu, "row 2 (subtract white): textured"},
    {2, 3, 0xA67032BDu, "row 2 (subtract white): textured, semi-transparent"},
    {3, 0, 0x27839D27u, "row 3 (add a quarter): untextured"},
    {3, 1, 0xC43F9345u, "row 3 (add a quarter): untextured, semi-transparent"},
    {3, 2, 0x5757CEA4u, "row 3 (add a quarter): textured"},
    {3, 3, 0x30AAEA07u, "row 3 (add a quarter): textured, semi-transparent"},
};

int main(void) {
    gpu_reset_draw_whole_vram();
    gpu_fill_vram(0xF8F8F8u);
    upload_tim(rect_lena_tim);
    rect_scene_draw(put);

    gt_check("lena's texels", gpu_vram_sum(GPU_SUM_START, 896, 256, 128, 128), 0x7D5355DCu);
    for (unsigned i = 0; i < sizeof kSums / sizeof kSums[0]; i++) {
        const int x = 40 * kSums[i].pair, y = 64 * kSums[i].row;
        const uint32_t near = gpu_vram_sum(GPU_SUM_START, x, y, 40, 40);
        gt_check(kSums[i].name, gpu_vram_sum(near, 160 + x, y, 40, 40), kSums[i].sum);
    }
    return gt_done();
}
