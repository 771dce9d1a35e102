// Projected triangles through the OpenGL backend with a wide target: the perspective flag decides
// whether the pieces are textured perspective-correctly (texture coordinates follow 1/w) or
// affinely. A quad from w = 1 on the left to w = 4 on the right maps u 0..255; in its middle the
// perspective-correct u is 51 and the affine one 127.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_projected.h"
#include "render_gl/gl_screenshot.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

constexpr int kScale = 2;

class GlProjectedPersp : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        gr_wide_configure(0, 0);
        gl_test::GlWindowTest::TearDown();
    }
};

TEST_F(GlProjectedPersp, ThePerspectiveFlagDecidesHowThePiecesAreTextured) {
    if (!start_gl(kScale)) GTEST_SKIP() << skip;
    std::vector<uint16_t> page(256 * 256);
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) page[(size_t)v * 256 + u] = uint16_t((u & 31) | (u >> 5) << 5 | 1 << 10);
    gr_vram_transfer_in(512, 0, 256, 256, page.data());
    gr_fill_rect(0, 0, 320, 240, 0);
    ASSERT_EQ(gr_wide_configure(448, 64), 1);
    ASSERT_EQ(gr_wide_set_target(0), 1);
    ASSERT_EQ(gl_renderer_projective_supported(), 1);
    const uint16_t texpage = 8 | 2 << 7;  // x 512, 15-bit texels
    // Screen x from 10 (w 1) to 210 (w 4), rows y0..y0 + 80.
    auto quad = [&](double y0, int perspective) {
        auto V = [](double x, double y, double w, double u, double v) {
            return GpuWsProjectedVertex{x * w, y * w, w, u, v, 1, 1, 1};
        };
        const GpuWsProjectedVertex a[3] = {V(10, y0, 1, 0, 0), V(210, y0, 4, 255, 0), V(10, y0 + 80, 1, 0, 80)};
        const GpuWsProjectedVertex b[3] = {V(210, y0, 4, 255, 0), V(210, y0 + 80, 4, 255, 80),
                                           V(10, y0 + 80, 1, 0, 80)};
        gl_renderer_draw_projected_triangle(a, texpage, 0, 0, 1, -1, perspective);
        gl_renderer_draw_projected_triangle(b, texpage, 0, 0, 1, -1, perspective);
    };
    quad(10, 1);
    quad(120, 0);
    gr_wide_disable_target();
    // The texel u in the middle column (x 110) of each band, read at 2x from the scaled picture.
    auto u_at = [](int y) {
        std::vector<uint32_t> px((size_t)kScale * kScale);
        int w = 0, h = 0;
        EXPECT_EQ(gl_renderer_read_display_hires(110, y, 1, 1, px.data(), (int)px.size(), &w, &h), kScale * kScale);
        const uint16_t c = gl_test::narrow(px[0]);
        return (c & 31) | ((c >> 5) & 7) << 5;
    };
    // One texel either way: the sample point lies half a pixel from the column's centre.
    EXPECT_NEAR(u_at(50), 51, 2) << "perspective-correct";
    EXPECT_NEAR(u_at(160), 127, 2) << "affine";
}

}  // namespace
