// The texture filters of the OpenGL renderer at 2x on small textures magnified four times (eight
// output pixels a texel) or shrunk (two texels an output pixel), each pixel's expected colour
// worked out by hand from the filter's rule, and which primitives each filter applies to.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

constexpr uint16_t R = 0x001F;                   // red
constexpr uint16_t B = 0x7C00 | 0x8000;          // blue, semi-transparent texel (STP)
constexpr uint16_t D = (15 << 10) | 0x8000;      // dark blue, STP
// A diagonal edge of red against blue above a dark-blue row, at (768, 0): texels (u, v) 0..3.
constexpr uint16_t kEdge[16] = {R, R, R, B, R, R, B, B, R, B, B, B, D, D, D, D};
constexpr int kPage = 0x10C;  // 15-bit page 12 (x 768, y 0)

struct Pixel {
    int x, y;     // output pixel at 2x
    int r, g, b;  // expected 5-bit channels
};
enum Shape { kPlainRect, kPreciseEdge, kPreciseChecker };
struct Case {
    const char* what;
    int filter, lod;
    Shape shape;
    std::vector<Pixel> want;
};

// How the expectations are worked out. The edge texture is drawn over native 0..16 (4 pixels a
// texel), so output pixel X samples u = X/8 + 1/256 (pixel centre X + 0.5 at 2x is native
// X/2 + 1/64 after the sample shift of 0.5/2 - 1/64). Bilinear taps sit at u + 0.234375 - 0.5:
// at X = 12 that is 1.23828125, fraction f = 0.23828125 between texels 1 and 2; at X = 16 it is
// 1.73828125, f = 0.73828125; rows alike. The edge-directed filter's footprint is 1/8 texel a
// pixel (0.25 across both axes), so its blend runs from E to the partner within 1/8 texel of the
// diagonal l.x + l.y = 1.5 of E's quadrant. The checker is drawn 16 texels over native 0..4, two
// texels an output pixel: level of detail averages 2 x 2 boxes of it.
const Case kCases[] = {
    {"nearest", 0, 0, kPlainRect,
     {{12, 4, 31, 0, 0}, {16, 4, 31, 0, 0}, {15, 15, 31, 0, 0}, {15, 14, 31, 0, 0}, {28, 20, 0, 0, 31}}},
    // (12, 4): texels (1,0) (2,0) (1,1) red and (2,1) blue, whose weight is f x f = 0.0568:
    // red 31 x 0.9432 = 29.2, blue 1.76. (16, 4): blue weight 0.7383 x 0.2383 = 0.1759: red 25.5,
    // blue 5.45. (28, 20): rows 2 (blue 31) and 3 (dark 15), the row fraction 0.2383: 27.2.
    {"bilinear blends every opaque neighbour", 1, 0, kPlainRect,
     {{12, 4, 29, 0, 1}, {16, 4, 25, 0, 5}, {28, 20, 0, 0, 27}}},
    // Only the texels of the nearest texel's STP count: red never takes the blue neighbour, the
    // two blues (both STP) still blend.
    {"stable keeps the nearest texel's kind", 2, 0, kPreciseEdge,
     {{12, 4, 31, 0, 0}, {16, 4, 31, 0, 0}, {28, 20, 0, 0, 27}}},
    {"stable on a rectangle of the console's grid samples nearest", 2, 0, kPlainRect,
     {{12, 4, 31, 0, 0}, {28, 20, 0, 0, 31}}},
    // Texel E = (1,1) red; at its lower right corner F = (2,1) and H = (1,2) are blue and the
    // edge weights favour a diagonal (nothing across it but the dark row against blue, against
    // six red-blue differences along it): (15,15) and (15,14) lie past the diagonal (l.x + l.y =
    // 1.76 and 1.63), blue; (12,12) short of it (1.01), red. At (9,9) the corner is the upper left
    // one, where F = (0,1) is red like E: red.
    {"edge-directed cuts the staircase's corners", 3, 0, kPlainRect,
     {{15, 15, 0, 0, 31}, {15, 14, 0, 0, 31}, {12, 12, 31, 0, 0}, {9, 9, 31, 0, 0}}},
    // Any 2 x 2 box of the one-texel checker holds two red and two blue texels: 15.5 each.
    {"level of detail averages a shrunk checker", 0, 1, kPreciseChecker,
     {{3, 3, 15, 0, 15}, {4, 3, 15, 0, 15}, {4, 5, 15, 0, 15}}},
    // Without it the nearest texel: (3,3) samples u = 6.0625, v = 16 + 6.0625, texel (6, 22), red.
    {"without level of detail the checker is sampled nearest", 0, 0, kPreciseChecker, {{3, 3, 31, 0, 0}}},
    {"level of detail leaves a magnified texture alone", 0, 1, kPreciseEdge, {{12, 4, 31, 0, 0}, {28, 20, 0, 0, 31}}},
};

class GlFilters : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        if (IsSkipped()) return;
        b = start_gl(2);
        if (!b) GTEST_SKIP() << skip;
        b->set_color_modulation(128, 128, 128, 1);
        b->vram_transfer_in(768, 0, 4, 4, kEdge);
        std::vector<uint16_t> checker(16 * 16);
        for (int v = 0; v < 16; v++)
            for (int u = 0; u < 16; u++) checker[v * 16 + u] = ((u + v) & 1) ? 0x7C00 : R;
        b->vram_transfer_in(768, 16, 16, 16, checker.data());
    }
    void TearDown() override {
        gl_renderer_set_texture_lod(0, 1);
        gl_test::GlWindowTest::TearDown();
    }
    // A triangle through the precise-vertex slot (sub-pixel positions, here on the grid).
    void precise_tri(const int* x, const int* y, const int* u, const int* v) {
        b->set_precise_triangle(1, x[0] << 16, y[0] << 16, x[1] << 16, y[1] << 16, x[2] << 16, y[2] << 16);
        b->draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2], 0, 0, kPage);
    }
    // A w x h quad at the origin over texels u0..u1, v0..v1, as two precise triangles.
    void precise_quad(int w, int h, int u0, int v0, int u1, int v1) {
        const int xa[3] = {0, w, 0}, ya[3] = {0, 0, h}, ua[3] = {u0, u1, u0}, va[3] = {v0, v0, v1};
        const int xb[3] = {w, 0, w}, yb[3] = {0, h, h}, ub[3] = {u1, u0, u1}, vb[3] = {v0, v1, v1};
        precise_tri(xa, ya, ua, va);
        precise_tri(xb, yb, ub, vb);
    }
    const GpuRenderBackend* b = nullptr;
};

TEST_F(GlFilters, EachFilterDrawsItsPattern) {
    ASSERT_EQ(gr_scale(), 2);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        b->fill_rect(0, 0, 64, 64, 0);
        b->set_texture_filter(c.filter);
        gl_renderer_set_texture_lod(c.lod, 1);
        if (c.shape == kPlainRect) b->draw_textured_rect_scaled(0, 0, 16, 16, 0, 0, 4, 4, 0, 0, kPage);
        else if (c.shape == kPreciseEdge) precise_quad(16, 16, 0, 0, 4, 4);
        else precise_quad(4, 4, 0, 16, 16, 32);
        std::vector<uint32_t> pic(32 * 32);
        ASSERT_EQ(gr_render_display_hires(pic.data(), 32 * 4, 0, 0, 16, 16), 32 * 32);
        for (const Pixel& p : c.want) {
            const uint32_t argb = pic[p.y * 32 + p.x];
            const int r = (argb >> 19) & 31, g = (argb >> 11) & 31, bl = (argb >> 3) & 31;
            EXPECT_TRUE(r == p.r && g == p.g && bl == p.b)
                << "pixel " << p.x << "," << p.y << ": " << r << "," << g << "," << bl << " want " << p.r << ","
                << p.g << "," << p.b;
        }
    }
}

// A batch is drawn by one program: a batch with a filtered primitive keeps the filter when an
// unfiltered one (the stable filter leaves a rectangle on the console's grid nearest) joins it.
TEST_F(GlFilters, AnUnfilteredPrimitiveJoiningAFilteredBatchKeepsItsFilter) {
    b->fill_rect(0, 0, 64, 64, 0);
    b->set_texture_filter(2);
    precise_quad(16, 16, 0, 0, 4, 4);
    const uint64_t batches = g_gl.batch_total;
    b->draw_textured_rect_scaled(32, 0, 16, 16, 0, 0, 4, 4, 0, 0, kPage);
    ASSERT_EQ(g_gl.batch_total, batches) << "the rectangle joined the quad's batch";
    std::vector<uint32_t> pic(96 * 32);
    ASSERT_EQ(gr_render_display_hires(pic.data(), 96 * 4, 0, 0, 48, 16), 96 * 32);
    auto blue = [&](int x, int y) { return (int)(pic[y * 96 + x] >> 3) & 31; };
    EXPECT_EQ(blue(28, 20), 27) << "the quad's blue rows blend";
    EXPECT_EQ(blue(64 + 28, 20), 31) << "the rectangle is sampled nearest";
}

// Start-up sets the filter before the window and its context exist: a new context keeps it.
TEST_F(GlFilters, FilterChosenBeforeTheContextIsKept) {
    b->set_texture_filter(3);
    gl_renderer_shutdown();
    b = start_gl(2);
    ASSERT_TRUE(b) << skip;
    EXPECT_EQ(gr_texture_filter(), 3);
    b->set_color_modulation(128, 128, 128, 1);
    b->vram_transfer_in(768, 0, 4, 4, kEdge);
    b->draw_textured_rect_scaled(0, 0, 16, 16, 0, 0, 4, 4, 0, 0, kPage);
    std::vector<uint32_t> pic(32 * 32);
    ASSERT_EQ(gr_render_display_hires(pic.data(), 32 * 4, 0, 0, 16, 16), 32 * 32);
    EXPECT_EQ(pic[15 * 32 + 15] & 0xFFFFFFu, 0x0000FFu) << "the staircase's corner is cut";
}

}  // namespace
