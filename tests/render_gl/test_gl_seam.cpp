// Seam expansion geometry and the rectangles a scale step keeps at full detail: pure functions,
// checked against hand-worked cases and against the invariants the draw path relies on (weights
// sum to one, linear attributes stay linear, 1/z stays linear).
#include <gtest/gtest.h>

#include <cmath>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_seam.h"

namespace {

TEST(GlSeam, WidthFollowsTheModeAndTheOutputScale) {
    struct Case {
        float fine;
        int mode, scale;
        float want;
    } cases[] = {
        {1.0f, 1, 1, 0.0f},  {1.0f, 2, 1, 0.0f},  {1.0f, 0, 4, 0.0f}, {1.0f, 2, 4, 0.5f},
        {1.0f, 1, 4, 0.25f}, {2.0f, 1, 8, 0.25f}, {0.0f, 1, 4, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fine " << c.fine << " mode " << c.mode << " scale " << c.scale);
        EXPECT_FLOAT_EQ(gl_seam_width_px(c.fine, c.mode, c.scale), c.want);
    }
}

TEST(GlSeam, RightTriangleMovesToItsMitrePoints) {
    float x[3] = {0, 10, 0}, y[3] = {0, 0, 10};
    GlSeamBary b{};
    const uint64_t before = gl_seam_count();
    ASSERT_TRUE(gl_seam_expand(x, y, 1.0f, &b));
    EXPECT_EQ(gl_seam_count() - before, 1u);
    const float want_x[3] = {-1.0f, 12.414f, -1.0f}, want_y[3] = {-1.0f, -1.0f, 12.414f};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(x[i], want_x[i], 1e-3) << i;
        EXPECT_NEAR(y[i], want_y[i], 1e-3) << i;
        EXPECT_NEAR(b.w[i][0] + b.w[i][1] + b.w[i][2], 1.0f, 1e-5) << i;
    }
    // The moved corners' weights give back their positions from the unmoved ones.
    const float ox[3] = {0, 10, 0}, oy[3] = {0, 0, 10};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(b.w[i][0] * ox[0] + b.w[i][1] * ox[1] + b.w[i][2] * ox[2], x[i], 1e-3);
        EXPECT_NEAR(b.w[i][0] * oy[0] + b.w[i][1] * oy[1] + b.w[i][2] * oy[2], y[i], 1e-3);
    }
    // Either winding moves outward.
    float cx[3] = {0, 0, 10}, cy[3] = {0, 10, 0};
    ASSERT_TRUE(gl_seam_expand(cx, cy, 1.0f, &b));
    EXPECT_NEAR(cx[0], -1.0f, 1e-3);
    EXPECT_NEAR(cy[0], -1.0f, 1e-3);
}

TEST(GlSeam, DegenerateTrianglesAreLeftAlone) {
    struct Case {
        const char* name;
        float x[3], y[3];
    } cases[] = {
        {"all on a line", {0, 5, 10}, {0, 5, 10}},
        {"two equal corners", {3, 3, 9}, {4, 4, 1}},
        {"one point", {2, 2, 2}, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float x[3], y[3];
        for (int i = 0; i < 3; i++) x[i] = c.x[i], y[i] = c.y[i];
        GlSeamBary b{};
        const uint64_t before = gl_seam_count();
        EXPECT_FALSE(gl_seam_expand(x, y, 0.5f, &b));
        EXPECT_EQ(gl_seam_count(), before);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(x[i], c.x[i]);
            EXPECT_EQ(y[i], c.y[i]);
        }
    }
}

// A sliver: its sharp corners would shoot far out on the mitre; the limit keeps them at 2 widths.
TEST(GlSeam, SharpCornersKeepToTheMitreLimit) {
    float x[3] = {0, 100, 0}, y[3] = {0, 0.5f, 1.0f};
    const float ox[3] = {0, 100, 0}, oy[3] = {0, 0.5f, 1.0f};
    GlSeamBary b{};
    ASSERT_TRUE(gl_seam_expand(x, y, 0.25f, &b));
    const float moved = std::hypot(x[1] - ox[1], y[1] - oy[1]);
    EXPECT_NEAR(moved, 0.5f, 1e-4) << "the sharp corner moves by the limit, 2 x 0.25";
    for (int i = 0; i < 3; i++) EXPECT_LE(std::hypot(x[i] - ox[i], y[i] - oy[i]), 0.5f + 1e-4f) << i;
}

TEST(GlSeam, AttributesAndDepthsFollowTheMovedCorners) {
    const float ox[3] = {10, 30, 12}, oy[3] = {5, 9, 25};
    float x[3] = {ox[0], ox[1], ox[2]}, y[3] = {oy[0], oy[1], oy[2]};
    GlSeamBary b{};
    ASSERT_TRUE(gl_seam_expand(x, y, 0.5f, &b));
    // A linear attribute (2x + 3y + 1, and a constant) is reproduced exactly at the moved corners.
    float attr[9];
    for (int i = 0; i < 3; i++) {
        attr[3 * i] = 2 * ox[i] + 3 * oy[i] + 1;
        attr[3 * i + 1] = 7;
        attr[3 * i + 2] = -oy[i];
    }
    gl_seam_attr(b, attr, 3, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(attr[3 * i], 2 * x[i] + 3 * y[i] + 1, 1e-3) << i;
        EXPECT_NEAR(attr[3 * i + 1], 7, 1e-4) << i;
        EXPECT_NEAR(attr[3 * i + 2], -y[i], 1e-3) << i;
    }
    // With weights q, u q and q are what is linear on the screen: u = blend(u q) / blend(q).
    const float q[3] = {1.0f, 0.25f, 0.5f}, u[3] = {0, 200, 40};
    float uv[9] = {u[0], 0, 0, u[1], 0, 0, u[2], 0, 0};
    gl_seam_attr(b, uv, 3, q);
    for (int i = 0; i < 3; i++) {
        float num = 0, den = 0;
        for (int j = 0; j < 3; j++) num += b.w[i][j] * q[j] * u[j], den += b.w[i][j] * q[j];
        EXPECT_NEAR(uv[3 * i], num / den, 1e-3) << i;
    }
    // Depths: 1/z blends linearly.
    const float z0[3] = {2000, 4000, 3000};
    float z[3] = {z0[0], z0[1], z0[2]};
    gl_seam_sz(b, z);
    for (int i = 0; i < 3; i++) {
        float inv = 0;
        for (int j = 0; j < 3; j++) inv += b.w[i][j] / z0[j];
        EXPECT_NEAR(z[i], 1.0f / inv, 0.5f) << i;
    }
}

TEST(GlSeam, DepthsAreClampedToTheirRange) {
    // Weights that extrapolate past the corners: row 0 far behind, row 2 in front of the near one.
    const GlSeamBary b{{{2.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 2.0f}}};
    struct Case {
        const char* name;
        float z[3];
        float want[3];
    } cases[] = {
        {"depths up to 65535 stay within it", {65000, 60000, 0.6f}, {65535, 60000, 1}},
        {"a depth beyond 65535 lifts the limit", {70000, 60000, 0.6f}, {84000, 60000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float z[3] = {c.z[0], c.z[1], c.z[2]};
        gl_seam_sz(b, z);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(z[i], c.want[i], c.want[i] * 1e-4f) << i;
    }
}

TEST(GlDynresKeepRects, DisplayFirstThenADrawingAreaOutsideIt) {
    struct Case {
        const char* name;
        int disp[5];
        int disp_valid;
        int area[4];
        int n;
        int want[8];
    } cases[] = {
        {"display disabled: the drawing area only", {1, 0, 0, 320, 240}, 1, {0, 256, 319, 495}, 1, {0, 256, 320, 240}},
        {"display unknown: the drawing area only", {0, 0, 0, 320, 240}, 0, {0, 0, 99, 99}, 1, {0, 0, 100, 100}},
        {"zero-width display", {0, 0, 0, 0, 240}, 1, {0, 0, 9, 9}, 1, {0, 0, 10, 10}},
        {"area inside the display: one rectangle", {0, 0, 0, 320, 240}, 1, {10, 10, 300, 200}, 1, {0, 0, 320, 240}},
        {"area elsewhere: two", {0, 0, 0, 320, 240}, 1, {0, 256, 319, 495}, 2, {0, 0, 320, 240, 0, 256, 320, 240}},
        {"display partly left of VRAM", {0, -8, 0, 320, 240}, 1, {0, 0, 50, 50}, 1, {0, 0, 312, 240}},
        {"display past the right edge", {0, 900, 300, 320, 240}, 1, {900, 300, 910, 310}, 1, {900, 300, 124, 212}},
        {"empty drawing area, display off", {1, 0, 0, 0, 0}, 1, {10, 10, 5, 5}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int out[8] = {};
        const int n = gl_dynres_keep_rects(c.disp, c.disp_valid, c.area, out);
        ASSERT_EQ(n, c.n);
        for (int i = 0; i < 4 * n; i++) EXPECT_EQ(out[i], c.want[i]) << "word " << i;
    }
}

}  // namespace
