/* The console's "texture-flip" picture: light grey VRAM, a texture whose texels name their own
 * coordinates, rectangles of it mirrored by the draw mode's flip bits and polygons those bits leave
 * alone (the scene is described in flip_scene.h). Each check is a sum over one piece read back,
 * against the same sum over the console's picture: a mirrored rectangle shifted by a pixel or short
 * of a row, or a polygon the flip bits mirror, fails its own. One PASS/FAIL line per check and a
 * summary. */
#include "flip_scene.h"
#include "guest_gpu.h"
#include "guest_test.h"

#include <stdint.h>

static void put(uint32_t word) { gp0(word); }

static const struct {
    uint32_t sum;
    const char* name;
} kSums[FLIP_SCENE_PIECES] = {
    {0xF1F0E23Au, "plain"},
    {0xF8F09DA0u, "mirrored in x"},
    {0x1E55523Au, "mirrored in y, cut by VRAM's last row"},
    {0x37D5EDA0u, "mirrored in both, cut by VRAM's last row"},
    {0x22B5623Au, "64 x 64 plain"},
    {0xC02B9DA0u, "64 x 64 mirrored in both"},
    {0x22B5623Au, "a quad under both flip bits, plain"},
    {0x22B5623Au, "two triangles under both flip bits, plain"},
};

int main(void) {
    gpu_reset_draw_whole_vram();
    gpu_fill_vram(0xF8F8F8u);
    flip_scene_draw(put);
    for (int i = 0; i < FLIP_SCENE_PIECES; i++)
        gt_check(kSums[i].name,
                 gpu_vram_sum(GPU_SUM_START, flip_scene_pieces[i].x, flip_scene_pieces[i].y, flip_scene_pieces[i].w,
                              flip_scene_pieces[i].h),
                 kSums[i].sum);
    return gt_done();
}
