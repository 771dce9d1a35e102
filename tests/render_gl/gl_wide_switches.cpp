// The wide surfaces' switches through the OpenGL backend: each ablation mode leaves out exactly
// the part of the wide drawing it names, and a surface the GPU could not hold is refused, so the
// game presents 4:3 instead of drawing into a broken target.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_screenshot.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

constexpr int kScale = 2, kW = 448, kMargin = 64;
constexpr uint16_t kClear = 0x7C00, kDrawn = 0x001F;

class GlWideSwitches : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        gl_renderer_set_ws_ablate(0);
        gr_wide_configure(0, 0);
        gl_test::GlWindowTest::TearDown();
    }
};

TEST_F(GlWideSwitches, AblationLeavesOutWhatItNames) {
    if (!start_gl(kScale)) GTEST_SKIP() << skip;
    struct Case {
        const char* name;
        int mode;
        uint16_t wide;  // the wide surface where the rectangle lands
        uint16_t vram_beside;  // VRAM right of the rectangle by the margin, where mode 3 draws
    } cases[] = {
        {"normal", 0, kDrawn, 0},
        {"no second drawing, no wide clears", 1, 0, 0},
        {"state only, no draw calls", 2, kClear, 0},
        {"no framebuffer switch", 3, kClear, kDrawn},
    };
    // Wide-fast does not hide what a measuring mode leaves out.
    const int fast_default = gl_renderer_get_wide_fast();
    for (const int fast : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fast ? "wide-fast" : "drawn twice");
            SCOPED_TRACE(c.name);
            gl_renderer_set_wide_fast(fast);
            gr_wide_configure(0, 0);  // fresh surfaces, cleared to 0
            gl_renderer_set_ws_ablate(c.mode);
            EXPECT_EQ(gl_renderer_get_ws_ablate(), c.mode);
            gr_fill_rect(0, 0, 512, 256, 0);
            gr_wide_configure(kW, kMargin);
            ASSERT_EQ(gr_wide_set_target(0), 1);
            gr_wide_clear(0, 0, 240, kClear);
            gr_draw_flat_rect(20, 20, 16, 16, kDrawn);
            gr_wide_disable_target();
            std::vector<uint32_t> px((size_t)kW * kScale * 240 * kScale);
            ASSERT_GT(gr_render_wide_display(px.data(), kW * kScale * 4, 0, 0, 240), 0);
            EXPECT_EQ(gl_test::narrow(px[(size_t)(24 * kScale) * kW * kScale + (kMargin + 24) * kScale]), c.wide);
            std::vector<uint32_t> v((size_t)kScale * kScale);
            int w = 0, h = 0;
            ASSERT_EQ(gl_renderer_read_display_hires(kMargin + 24, 24, 1, 1, v.data(), (int)v.size(), &w, &h),
                      kScale * kScale);
            EXPECT_EQ(gl_test::narrow(v[0]), c.vram_beside);
        }
    }
    gl_renderer_set_wide_fast(fast_default);
    gl_renderer_set_ws_ablate(7);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0) << "an unknown mode is stored as 0";
}

TEST_F(GlWideSwitches, ASurfaceBeyondTheGpuLimitIsRefused) {
    if (!start_gl(4)) GTEST_SKIP() << skip;
    ASSERT_EQ(gr_wide_configure(9000, 64), 1);  // 36000 pixels across at 4x: beyond any GPU limit
    EXPECT_EQ(gr_wide_set_target(0), 0) << "no wide target: the frame presents 4:3";
    std::vector<uint32_t> px(16);
    EXPECT_EQ(gr_render_wide_display(px.data(), 16, 0, 0, 1), 0);
    // A width that fits works again.
    ASSERT_EQ(gr_wide_configure(kW, kMargin), 1);
    EXPECT_EQ(gr_wide_set_target(0), 1);
}

}  // namespace
