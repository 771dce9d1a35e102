// Source-faithful drawing: integer gradients, row order, dither, flips, block commands, refusals.
#include <string.h>

#include "gpu/gpu_sw_internal.h"
#include "tests/gpu/gpu_fixture.h"

// Draws small triangles and raw command blocks through the software renderer's source path and
// compares single pixels with values worked out by hand. Block tests pack command words with a
// helper, draw, then read the result back from VRAM. A return of 1 means the call was taken, even
// if it drew nothing; 0 means it was refused.
class SourceTest : public GpuTest {
protected:
    uint16_t* v() { return gpu_get_vram(); }
    SwSourceBlock block(const std::vector<uint32_t>& words, int x, int y, uint32_t mode = 0) {
        // The block points into this member, so the words outlive the call, but the next call
        // replaces them: draw each block before building another.
        words_ = words;
        SwSourceBlock b{};
        b.words = words_.data();
        b.draw_mode = mode;
        b.x = x;
        b.y = y;
        b.clip_x2 = 1023;
        b.clip_y2 = 511;
        return b;
    }
    std::vector<uint32_t> words_;
};

TEST_F(SourceTest, GouraudStartsAtTheLeftmostVertexWithIntegerSteps) {
    const int xs[3] = {0, 2, 0}, ys[3] = {0, 0, 2};
    const uint32_t cs[3] = {0, 8, 0};  // red 0, 8, 0 (8-bit): step 4096 per pixel in x
    // Starts non-zero so that the 0 checked below must have been written by the call.
    uint32_t loads = 99;
    ASSERT_EQ(sw_draw_source_triangle(xs, ys, cs, 1, 0, 0, 0, nullptr, &loads), 1);
    EXPECT_EQ(loads, 0u);
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(1, 0), 0);  // red (4 * 4096 + 2048) >> 12 = 4 -> 0 in five bits
    const uint32_t cs2[3] = {0, 16, 0};
    ASSERT_EQ(sw_draw_source_triangle(xs, ys, cs2, 1, 0, 0, 0, nullptr, &loads), 1);
    EXPECT_EQ(px(1, 0), 1);  // red (8 * 4096 + 2048) >> 12 = 8 -> 1
    EXPECT_EQ(px(2, 0), 0);  // right edge excluded
}

TEST_F(SourceTest, SharedEdgeIsCoveredOnce) {
    const int xa[3] = {0, 20, 0}, ya[3] = {0, 0, 20}, xb[3] = {20, 20, 0}, yb[3] = {0, 20, 20};
    // 8 >> 3 is 1 in each channel, giving 0x0421; a gap along the diagonal would leave 0 and an
    // overlap 0x0842.
    const uint32_t c[3] = {0x080808, 0x080808, 0x080808};
    sw_set_semi_transparency(1, 1);  // additive: a twice-drawn pixel would show 2
    sw_draw_source_triangle(xa, ya, c, 0, 0, 0, 0, nullptr, nullptr);
    sw_draw_source_triangle(xb, yb, c, 0, 0, 0, 0, nullptr, nullptr);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) ASSERT_EQ(px(x, y), 0x0421) << x << "," << y;
}

TEST_F(SourceTest, DitherOffsets) {
    const int xs[3] = {0, 4, 0}, ys[3] = {0, 0, 4};
    const uint32_t c[3] = {8, 8, 8};
    sw_draw_source_triangle(xs, ys, c, 1, 1, 0, 0, nullptr, nullptr);
    // The offset applies before the cut to five bits: 4 >> 3 and 5 >> 3 give 0, 10 >> 3 gives 1.
    EXPECT_EQ(px(0, 0) & 31, 0);  // 8 - 4
    EXPECT_EQ(px(2, 0) & 31, 0);  // 8 - 3
    EXPECT_EQ(px(0, 1) & 31, 1);  // 8 + 2
}

TEST_F(SourceTest, FlippedSpriteAndBlockCommands) {
    // Storing u + 1 keeps every texel non-zero, as 0 is transparent, and lets a pixel tell which u
    // it came from.
    for (int u = 0; u < 256; u++) v()[512 + u] = (uint16_t)(u + 1);  // 15-bit page 8, row 0
    sw_source_texture_control(0, 0);
    // Bit 12 flips in x: u counts down from 1 and wraps in eight bits, 1, 0, 255.
    SwSourceBlock b = block({0x7D000000u, 0, 0}, 0, 10, 8 | (2 << 7) | (1 << 12));
    ASSERT_EQ(sw_draw_source_block(&b, nullptr), 1);
    EXPECT_EQ(px(0, 10), 2);  // u 1
    EXPECT_EQ(px(1, 10), 1);  // u 0
    EXPECT_EQ(px(2, 10), 256);  // u 255
    // A width of 1 is filled as 16 pixels; counting over 32 columns would also catch a wider fill.
    SwSourceBlock fill = block({0x020000F8u, 0x00140000u, 0x00010001u}, 0, 0);
    ASSERT_EQ(sw_draw_source_block(&fill, nullptr), 1);
    int n = 0;
    for (int x = 0; x < 32; x++) n += px(x, 20) == 31;
    EXPECT_EQ(n, 16);
    // Copies the row just filled, so it depends on the fill above.
    SwSourceBlock copy = block({0x80000000u, 20u << 16, 30u << 16, 0x00010010u}, 0, 0);
    ASSERT_EQ(sw_draw_source_block(&copy, nullptr), 1);
    EXPECT_EQ(px(3, 30), 31);
    // Width 0, height 16: accepted, yet no pixel is written.
    SwSourceBlock empty = block({0x60FFFFFFu, 0, 0x00100000u}, 0, 40);
    ASSERT_EQ(sw_draw_source_block(&empty, nullptr), 1);
    EXPECT_EQ(px(0, 40), 0);
    SwSourceBlock line = block({0x40FFFFFFu, 0, 1024u}, 0, 50);
    ASSERT_EQ(sw_draw_source_block(&line, nullptr), 1);  // |dx| 1024 after 11-bit extension: dropped
    EXPECT_EQ(px(0, 50), 0);
}

TEST_F(SourceTest, RefusedWithHighResolutionCopyOrThroughOtherBackends) {
    const int xs[3] = {0, 4, 0}, ys[3] = {0, 0, 4};
    const uint32_t c[3] = {0, 0, 0};
    uint32_t loads = 5;
    EXPECT_EQ(gr_draw_source_triangle(xs, ys, c, 0, 0, 0, 0, nullptr, &loads), 1);
    sw_renderer_set_scale(2);
    EXPECT_EQ(sw_draw_source_triangle(xs, ys, c, 0, 0, 0, 0, nullptr, &loads), 0);
    EXPECT_EQ(loads, 0u);
    SwSourceBlock b = block({0x02000000u, 0, 0x00010001u}, 0, 0);
    EXPECT_EQ(gr_draw_source_block(&b, &loads), 0);
    // Back to scale 1 first, so the last refusal can only come from the backend.
    sw_renderer_set_scale(1);
    psx_test::gpu_recorder_install(GPU_BACKEND_OPENGL);
    EXPECT_EQ(gr_draw_source_block(&b, &loads), 0);
}
