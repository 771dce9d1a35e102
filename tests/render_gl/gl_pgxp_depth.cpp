// Precise depth and perspective weights through the OpenGL backend at 2x: the depth test
// settles an overlap the console's drawing order gets wrong only for opaque precise triangles
// with usable depths, and a steep textured quad with weights follows the perspective-correct
// texture coordinates of a floating-point reference.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_screenshot.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/spine_machine.h"

namespace {

constexpr int kScale = 2;
constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00;

uint16_t narrow(uint32_t p) {
    return (uint16_t)(((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10);
}

class GlPgxpDepth : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        gl_renderer_set_pgxp_depth(0);
        gl_renderer_set_pgxp_color_perspective(0);
        gl_renderer_set_pgxp_depth_threshold(4096.0f);
        gl_test::GlWindowTest::TearDown();
    }
    bool start() {
        static psx_test::TestCpu cpu;
        psx_test::spine_machine_reset(cpu);
        if (!use_gl(kScale)) return false;
        gr_set_draw_area(0, 0, 1023, 511);
        gr_set_draw_offset(0, 0);
        gr_set_mask_bits(0, 0);
        gr_set_semi_transparency(0, 0);
        return true;
    }
    // A flat triangle with the GPU core's hints: precise corners (on the integer grid) and depths.
    static void tri(const int* xs, const int* ys, uint16_t c, float z, bool precise, int semi) {
        if (precise) {
            gr_set_precise_triangle(1, xs[0] << 16, ys[0] << 16, xs[1] << 16, ys[1] << 16, xs[2] << 16, ys[2] << 16);
            gr_set_depth_triangle(1, z, z, z);
        } else {
            gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        }
        gr_set_semi_transparency(semi >= 0, semi >= 0 ? semi : 0);
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], c);
    }
    // The scaled picture's 15-bit colour at VRAM point (x, y).
    static uint16_t at(int x, int y) {
        std::vector<uint32_t> px((size_t)kScale * kScale);
        int w = 0, h = 0;
        if (gl_renderer_read_display_hires(x, y, 1, 1, px.data(), (int)px.size(), &w, &h) != kScale * kScale) return 0xFFFF;
        return narrow(px[0]);
    }
};

// Red is drawn first, blue second, overlapping around (40, 40); the console draws blue on top.
TEST_F(GlPgxpDepth, DepthResolvesOverlapsTheDrawingOrderGetsWrong) {
    if (!start()) GTEST_SKIP() << skip;
    const int ax[3] = {8, 120, 8}, ay[3] = {8, 8, 120};
    const int bx[3] = {24, 136, 24}, by[3] = {24, 24, 136};
    struct Case {
        const char* name;
        int depth;
        float threshold;
        float za, zb;
        bool precise_b;
        int semi_b;
        uint16_t want;
        int jump_clears;
    };
    const Case cases[] = {
        {"depth off: the console's order", 0, 4096, 3000, 5000, true, -1, kBlue, 0},
        {"the later triangle lies behind", 1, 4096, 3000, 5000, true, -1, kRed, 0},
        {"the later triangle lies in front", 1, 4096, 3000, 2000, true, -1, kBlue, 0},
        {"within the colour pass's tolerance: coplanar keeps the order", 1, 4096, 3000, 3040, true, -1, kBlue, 0},
        {"semi-transparent is never tested", 1, 4096, 3000, 5000, true, 1, uint16_t(kRed | kBlue), 0},
        {"without precise corners it is never tested", 1, 4096, 3000, 5000, false, -1, kBlue, 0},
        {"a depth below the near limit is never tested nor stored", 1, 4096, 900, 3000, true, -1, kBlue, 0},
        {"a jump of the threshold starts a new pass", 1, 4096, 2000, 7000, true, -1, kBlue, 1},
        {"a smaller jump keeps the pass", 1, 4096, 2000, 6000, true, -1, kRed, 0},
        {"threshold 0 never clears for jumps", 1, 0, 2000, 7000, true, -1, kRed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_renderer_set_pgxp_depth(c.depth);
        gl_renderer_set_pgxp_depth_threshold(c.threshold);
        EXPECT_EQ(gl_renderer_pgxp_render_wanted(), c.depth);
        gr_fill_rect(0, 0, 256, 256, 0);
        uint64_t before[5] = {}, after[5] = {};
        gl_renderer_pgxp_depth_clear_reasons(before);
        tri(ax, ay, kRed, c.za, true, -1);
        tri(bx, by, kBlue, c.zb, c.precise_b, c.semi_b);
        gl_renderer_pgxp_depth_clear_reasons(after);
        EXPECT_EQ(at(40, 40), c.want);
        EXPECT_EQ(at(12, 12), kRed) << "red alone";
        EXPECT_EQ(at(130, 28), kBlue) << "blue alone";
        EXPECT_EQ(at(200, 200), 0) << "outside both";
        EXPECT_EQ(after[3] - before[3], (uint64_t)c.jump_clears);
    }
    EXPECT_NE(gl_renderer_depth_texture(), 0u);
}

// The owed clears: switching depth, a VRAM fill and a drawing-area change each start a fresh
// buffer before the next tested triangle, so a far triangle after them draws over a near one.
TEST_F(GlPgxpDepth, ClearsAreOwedByTheSwitchFillsAndTheDrawingArea) {
    if (!start()) GTEST_SKIP() << skip;
    const int ax[3] = {8, 120, 8}, ay[3] = {8, 8, 120};
    gl_renderer_set_pgxp_depth(1);
    uint64_t r0[5] = {}, r1[5] = {};
    gl_renderer_pgxp_depth_clear_reasons(r0);
    tri(ax, ay, kRed, 2000, true, -1);
    gr_set_draw_area(0, 0, 511, 511);
    tri(ax, ay, kBlue, 3000, true, -1);  // behind, but the area change cleared the buffer
    EXPECT_EQ(at(40, 40), kBlue);
    gr_fill_rect(300, 0, 16, 16, 0);
    tri(ax, ay, kRed, 3500, true, -1);
    EXPECT_EQ(at(40, 40), kRed);
    tri(ax, ay, kBlue, 5000, true, -1);  // behind and nothing owed: stays red
    EXPECT_EQ(at(40, 40), kRed);
    gl_renderer_pgxp_depth_clear_reasons(r1);
    EXPECT_EQ(r1[0] - r0[0], 1u) << "switched on";
    EXPECT_EQ(r1[1] - r0[1], 1u) << "drawing area";
    EXPECT_EQ(r1[2] - r0[2], 1u) << "fill";
    uint64_t tris = 0;
    gl_renderer_pgxp_render_stats(&tris, nullptr, nullptr);
    EXPECT_GE(tris, 4u);
}

// A quad from x = 10 (weight 1) to x = 210 (weight 0.25) mapping u 0..255, on a page whose texel
// u holds u in its red and green bits. Reference: u = t q1 u1 / ((1 - t) q0 + t q1) at each
// sample's VRAM point; the picture's texel may differ by one where a sample lies on a boundary.
TEST_F(GlPgxpDepth, PerspectiveWeightsFollowTheFloatingPointReference) {
    if (!start()) GTEST_SKIP() << skip;
    std::vector<uint16_t> page(256 * 256);
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) page[(size_t)v * 256 + u] = uint16_t((u & 31) | (u >> 5) << 5 | 1 << 10);
    gr_vram_transfer_in(512, 0, 256, 256, page.data());
    const int texpage = 8 | 2 << 7;  // x 512, 15-bit texels
    gr_set_color_modulation(128, 128, 128, 1);
    gr_fill_rect(0, 256, 256, 240, 0);
    auto quad = [&](bool persp) {
        const int X0 = 10, X1 = 210, Y0 = 260, Y1 = 460;
        const float q0 = 1.0f, q1 = 0.25f;
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        gr_set_perspective_triangle(persp, q0, q1, q0);
        gr_draw_textured_triangle(X0, Y0, 0, 0, X1, Y0, 255, 0, X0, Y1, 0, 200, 0, 0, texpage);
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        gr_set_perspective_triangle(persp, q0, q1, q1);
        gr_draw_textured_triangle(X0, Y1, 0, 200, X1, Y0, 255, 0, X1, Y1, 255, 200, 0, 0, texpage);
    };
    auto measure = [&](int* worst, int* off_by_one, int* samples) {
        const int W = 256 * kScale, H = 240 * kScale;
        std::vector<uint32_t> px((size_t)W * H);
        int w = 0, h = 0;
        ASSERT_EQ(gl_renderer_read_display_hires(0, 256, 256, 240, px.data(), (int)px.size(), &w, &h), W * H);
        *worst = *off_by_one = *samples = 0;
        const float shift = 0.5f / kScale - 1.0f / 64.0f;
        for (int sy = 10 * kScale; sy < 190 * kScale; sy += 7)
            for (int sx = 12 * kScale; sx < 208 * kScale; sx++) {
                const uint16_t c = narrow(px[(size_t)sy * W + sx]);
                const int got = (c & 31) | ((c >> 5) & 7) << 5;
                const double X = (sx + 0.5) / kScale - shift;
                const double t = (X - 10.0) / 200.0;
                const double u = t * 0.25 * 255.0 / ((1.0 - t) + t * 0.25);
                const int d = std::abs(got - (int)std::floor(u));
                *worst = std::max(*worst, d);
                *off_by_one += d == 1;
                ++*samples;
            }
    };
    int worst = 0, ones = 0, n = 0;
    quad(true);
    measure(&worst, &ones, &n);
    ASSERT_GT(n, 5000);
    EXPECT_LE(worst, 1) << "at most one texel from the reference";
    EXPECT_LT(ones * 50, n) << "off by one texel on fewer than 2% of the samples";
    // The same quad without weights is affine: tens of texels away in the middle.
    gr_fill_rect(0, 256, 256, 240, 0);
    quad(false);
    measure(&worst, &ones, &n);
    EXPECT_GT(worst, 40);
}

// A Gouraud quad from x = 10 (depth 1024, red 0) to x = 210 (depth 4096, red 31), each corner's
// depth given with precise corners on the integer grid. Perspective colour gives each sample the
// perspective-correct blend of the corners, r(t) = 31 (t / z1) / ((1 - t) / z0 + t / z1), at its
// own VRAM point, with or without the depth test; off, the triangle is walked exactly as it is
// without hints (the same picture word for word). Equal depths are affine again.
TEST_F(GlPgxpDepth, PerspectiveColourBlendsTheCornersByTheirDepths) {
    if (!start()) GTEST_SKIP() << skip;
    constexpr int X0 = 10, X1 = 210, Y0 = 20, Y1 = 120, W = 256 * kScale, H = 128 * kScale;
    const auto quad = [&](bool hints, float z0, float z1) {
        const auto half = [&](const int* xs, const int* ys, const uint16_t* cs, const float* zs) {
            if (hints) {
                gr_set_precise_triangle(1, xs[0] << 16, ys[0] << 16, xs[1] << 16, ys[1] << 16, xs[2] << 16, ys[2] << 16);
                gr_set_depth_triangle(1, zs[0], zs[1], zs[2]);
            } else {
                gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
            }
            gr_draw_gouraud_triangle(xs[0], ys[0], cs[0], xs[1], ys[1], cs[1], xs[2], ys[2], cs[2]);
        };
        gr_fill_rect(0, 0, 256, 128, 0);
        const int ax[3] = {X0, X1, X0}, ay[3] = {Y0, Y0, Y1}, bx[3] = {X0, X1, X1}, by[3] = {Y1, Y0, Y1};
        const uint16_t ac[3] = {0, kRed, 0}, bc[3] = {0, kRed, kRed};
        const float az[3] = {z0, z1, z0}, bz[3] = {z0, z1, z1};
        half(ax, ay, ac, az);
        half(bx, by, bc, bz);
        std::vector<uint32_t> px((size_t)W * H);
        int w = 0, h = 0;
        EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 256, 128, px.data(), (int)px.size(), &w, &h), W * H);
        return px;
    };
    // Worst distance of the red channel from r(t), inside the quad.
    const auto worst = [&](const std::vector<uint32_t>& px, float z0, float z1) {
        int d = 0;
        for (int sy = (Y0 + 2) * kScale; sy < (Y1 - 2) * kScale; sy += 5)
            for (int sx = (X0 + 1) * kScale; sx < (X1 - 1) * kScale; sx++) {
                const double t = ((double)sx / kScale - X0) / (X1 - X0);
                const double r = 31.0 * (t / z1) / ((1.0 - t) / z0 + t / z1);
                d = std::max(d, std::abs((int)(narrow(px[(size_t)sy * W + sx]) & 31) - (int)std::lround(r)));
            }
        return d;
    };
    const std::vector<uint32_t> walked = quad(false, 0, 0);
    struct Case {
        const char* name;
        int depth, cp;
        float z0, z1;
        bool perspective;
    };
    const Case cases[] = {
        {"off, with the depth test: the exact walk", 1, 0, 1024, 4096, false},
        {"on, with the depth test", 1, 1, 1024, 4096, true},
        {"on, without the depth test", 0, 1, 1024, 4096, true},
        {"on, a triangle nearer than the depth test's limit", 1, 1, 256, 1024, true},
        {"on, equal depths: affine", 1, 1, 2048, 2048, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_renderer_set_pgxp_depth(c.depth);
        gl_renderer_set_pgxp_color_perspective(c.cp);
        EXPECT_EQ(gl_renderer_get_pgxp_color_perspective(), c.cp);
        EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
        const std::vector<uint32_t> px = quad(true, c.z0, c.z1);
        if (!c.perspective) {
            EXPECT_TRUE(px == walked) << "the hinted quad differs from the walk";
            EXPECT_GT(worst(px, c.z0, c.z1), 6) << "the walk is affine, far from the perspective blend";
            continue;
        }
        // One step: the blend is rounded, the walk's corners lie on the sub-sample grid.
        EXPECT_LE(worst(px, c.z0, c.z1), 1);
    }
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_pgxp_color_perspective(0);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 0);
}

// A native-wide target takes depth-tested triangles with the same order as the scaled surface,
// margins included: its depth buffer is cleared with the scaled one's and stores the nearer
// depths too. Red (near) first, blue (far) over it; again after a fill owes a fresh buffer.
TEST_F(GlPgxpDepth, TheWideTargetKeepsTheDepthOrder) {
    if (!start()) GTEST_SKIP() << skip;
    constexpr int kW = 426, kMargin = 53;
    ASSERT_TRUE(gr_wide_configure(kW, kMargin));
    ASSERT_TRUE(gr_wide_set_target(0));
    gr_set_draw_area(0, 0, 319, 239);
    gl_renderer_set_pgxp_depth(1);
    const int ax[3] = {-40, 120, -40}, ay[3] = {8, 8, 120};
    const int bx[3] = {-24, 136, -24}, by[3] = {24, 24, 136};
    std::vector<uint32_t> px(static_cast<size_t>(kScale * kW) * kScale * 240);
    const auto wide_at = [&](int x, int y) {
        return narrow(px[static_cast<size_t>(kScale * y) * kScale * kW + kScale * (x + kMargin)]);
    };
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round ? "after a fill" : "first pass");
        gr_fill_rect(0, 0, 320, 240, 0);
        gr_wide_clear(0, 0, 240, 0);
        tri(ax, ay, kRed, 3000, true, -1);
        tri(bx, by, kBlue, 5000, true, -1);
        EXPECT_EQ(at(40, 40), kRed) << "scaled surface";
        ASSERT_GT(gr_render_wide_display(px.data(), kScale * kW * 4, 0, 0, 240), 0);
        EXPECT_EQ(wide_at(40, 40), kRed) << "the far triangle stays behind on the wide target";
        EXPECT_EQ(wide_at(-30, 60), kRed) << "the near triangle in the left margin";
        EXPECT_EQ(wide_at(-20, 125), kBlue) << "the far triangle where nothing is nearer, in the margin";
        EXPECT_EQ(wide_at(130, 28), kBlue);
    }
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
}

}  // namespace
