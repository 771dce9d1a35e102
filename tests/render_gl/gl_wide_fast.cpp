// Wide-fast through the OpenGL backend at 2x on a 448-wide target (margin 64) over the frame
// buffer at x 0: batches wholly inside the 4:3 centre are left out of the wide target, whose
// centre is then copied from VRAM before every read and present; the stale mask stencil of such
// a target is rebuilt in its margins only (or whole with PSX_GL_WIDE_STENCIL_FULL).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

constexpr int kScale = 2, kW = 448, kMargin = 64;
constexpr uint16_t kBlue = 20 << 10, kGreen = 24 << 5, kRed = 28, kYellow = 28 | 28 << 5;

// A window pixel (top row first) as a 15-bit colour.
uint16_t window_at(int x, int y) {
    const uint32_t p = gl_test::window_at(x, y);
    return (uint16_t)((p >> 3 & 31) | (p >> 11 & 31) << 5 | (p >> 19 & 31) << 10);
}

class GlWideFast : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        gl_present_set_host(nullptr);
        gl_renderer_set_wide_fast(fast_default);
        unsetenv("PSX_GL_WIDE_STENCIL_FULL");
        gr_wide_configure(0, 0);
        gl_test::GlWindowTest::TearDown();
    }
    // Fresh wide surfaces over the frame buffer at x 0, drawing into the 4:3 picture's area.
    void target() {
        gr_wide_configure(0, 0);
        ASSERT_EQ(gr_wide_configure(kW, kMargin), 1);
        ASSERT_EQ(gr_wide_set_target(0), 1);
        gr_set_draw_area(0, 0, 319, 239);
        gr_set_draw_offset(0, 0);
        gr_set_mask_bits(0, 0);
        gr_wide_set_view(0, 0, 0, 0);
    }
    // Draws the batches gathered so far (each is left out or drawn as a whole).
    void flush() {
        gr_wide_disable_target();
        ASSERT_EQ(gr_wide_set_target(0), 1);
    }
    // The wide picture's 15-bit colours, one per VRAM-sized pixel (first sub-pixel).
    std::vector<uint16_t> wide() {
        std::vector<uint32_t> px((size_t)kScale * kW * kScale * 240);
        EXPECT_EQ(gr_render_wide_display(px.data(), kScale * kW * 4, 0, 0, 240), kScale * kW * kScale * 240);
        std::vector<uint16_t> out((size_t)kW * 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < kW; x++) out[(size_t)y * kW + x] = gl_test::narrow(px[(size_t)kScale * y * kScale * kW + kScale * x]);
        return out;
    }
    const int fast_default = gl_renderer_get_wide_fast();
};

// Each batch costs one draw call into VRAM and one into the wide target unless it is left out.
TEST_F(GlWideFast, BatchesInsideTheCentreAreLeftOut) {
    if (!start_gl(kScale)) GTEST_SKIP() << skip;
    struct Case {
        const char* what;
        int fast, x, w, view;
        bool left_out;
    } cases[] = {
        {"inside the centre", 1, 20, 16, 0, true},
        {"reaching the left margin", 1, -10, 16, 0, false},
        {"reaching the right margin", 1, 310, 16, 0, false},
        {"ending at the centre's edge", 1, 304, 16, 0, false},
        {"wide-fast off", 0, 20, 16, 0, false},
        {"under the wide view", 1, 20, 16, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gl_renderer_set_wide_fast(c.fast);
        target();
        if (c.view) gr_wide_set_view(1, 4, 0, 0);
        const uint64_t before = gl_renderer_draw_calls();
        gr_draw_flat_rect(c.x, 20, c.w, 16, kGreen);
        gr_wide_disable_target();  // draws the batch
        EXPECT_EQ(gl_renderer_draw_calls() - before, c.left_out ? 1u : 2u);
        int stale[4];
        EXPECT_FALSE(gl_wide_stale_for_test(0, stale)) << "an untextured batch keeps the stencil exact";
        gr_wide_set_view(0, 0, 0, 0);
    }
}

// A textured batch that leaves the mask stencil stale marks its box on the wide target, rounded
// out by 2 pixels up and left and 3 down and right; left out, it marks nothing.
TEST_F(GlWideFast, AStaleStencilGrowsByTheBatchBox) {
    if (!start_gl(kScale)) GTEST_SKIP() << skip;
    for (const int fast : {0, 1}) {
        SCOPED_TRACE(fast ? "wide-fast" : "drawn twice");
        gl_renderer_set_wide_fast(fast);
        target();
        gr_set_color_modulation(128, 128, 128, 1);
        gr_draw_textured_rect(100, 50, 16, 16, 0, 0, 0, 0, 10 | 1 << 4 | 2 << 7);
        gr_wide_disable_target();
        int stale[4] = {0, 0, 0, 0};
        const bool marked = gl_wide_stale_for_test(0, stale);
        EXPECT_EQ(marked, !fast);
        if (!fast) {
            const int want[4] = {kMargin + 100 - 2, 50 - 2, kMargin + 116 + 3, 66 + 3};
            for (int k = 0; k < 4; k++) EXPECT_EQ(stale[k], want[k]) << "edge " << k;
        }
    }
}

// With wide-fast the centre is VRAM's scaled picture at each read, on the wide display read-back
// and on a present alike; the margins keep what was drawn there. That is also where it parts from
// the software rasteriser's wide frame (so it is off unless switched on): what reaches VRAM
// without drawing through the target (here an upload) shows in the centre, where the wide
// surface drawn twice keeps the drawn picture as software does.
TEST_F(GlWideFast, TheCentreComesFromVramAtEachRead) {
    if (!use_sized_window("wide-fast", kScale * kW, kScale * 240, kScale)) GTEST_SKIP() << skip;
    GlPresentHost host{};
    host.overlay_draw = gl_test::read_window;
    gl_present_set_host(&host);
    gl_renderer_set_display_aspect(kW, 240);
    std::vector<uint16_t> yellow(16 * 16, kYellow);
    for (const int fast : {1, 0}) {
        SCOPED_TRACE(fast ? "wide-fast" : "drawn twice");
        gl_renderer_set_wide_fast(fast);
        target();
        gr_draw_flat_rect(0, 0, 320, 240, kBlue);   // a background, over the margins too
        gr_draw_flat_rect(20, 30, 16, 16, kGreen);  // inside the centre
        flush();
        gr_draw_flat_rect(-40, 30, 16, 16, kRed);   // in the left margin only
        gr_wide_disable_target();
        gr_vram_transfer_in(200, 100, 16, 16, yellow.data());
        const std::vector<uint16_t> px = wide();
        EXPECT_EQ(px[(size_t)35 * kW + kMargin + 25], kGreen);
        EXPECT_EQ(px[(size_t)35 * kW + kMargin - 35], kRed);
        EXPECT_EQ(px[(size_t)105 * kW + kMargin + 205], fast ? kYellow : kBlue);
        if (fast) {
            // The centre word for word as the 4:3 scaled picture.
            std::vector<uint32_t> hr((size_t)kScale * 320 * kScale * 240), w2((size_t)kScale * kW * kScale * 240);
            ASSERT_GT(gr_render_display_hires(hr.data(), kScale * 320 * 4, 0, 0, 320, 240), 0);
            ASSERT_GT(gr_render_wide_display(w2.data(), kScale * kW * 4, 0, 0, 240), 0);
            int off = 0;
            for (int y = 0; y < kScale * 240; y++)
                for (int x = 0; x < kScale * 320; x++)
                    off += (hr[(size_t)y * kScale * 320 + x] & 0xFFFFFF) !=
                           (w2[(size_t)y * kScale * kW + kScale * kMargin + x] & 0xFFFFFF);
            EXPECT_EQ(off, 0);
        }
        // The present shows the same picture edge to edge.
        gr_vram_transfer_in(240, 100, 16, 16, yellow.data());  // after the last read: only the present copies it
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        ASSERT_FALSE(gl_test::g_window.empty());
        EXPECT_EQ(window_at(kScale * (kMargin + 25), kScale * 35), kGreen);
        EXPECT_EQ(window_at(kScale * (kMargin - 35), kScale * 35), kRed);
        EXPECT_EQ(window_at(kScale * (kMargin + 245), kScale * 105), fast ? kYellow : kBlue);
    }
    gl_present_set_host(nullptr);  // the host above ends with the test
    gl_renderer_set_display_aspect(4, 3);
}

// With the render thread replaying the drawing, wide-fast leaves out what the direct path does
// (the widescreen layer's answers travel as records) and the picture is the same.
TEST_F(GlWideFast, TheRenderThreadLeavesOutAsTheDirectPathDoes) {
    if (!start_gl(kScale)) GTEST_SKIP() << skip;
    gl_renderer_set_wide_fast(1);
    std::vector<uint16_t> pictures[2];
    for (const int threaded : {0, 1}) {
        SCOPED_TRACE(threaded ? "render thread" : "direct");
        if (threaded) {
            ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        }
        target();
        gl_renderer_render_thread_frame_boundary();  // the target's choice took the thread: it runs again
        gr_draw_flat_rect(0, 0, 320, 240, kBlue);
        gr_draw_flat_rect(20, 30, 16, 16, kGreen);
        flush();
        gr_draw_flat_rect(-40, 30, 16, 16, kRed);
        gr_wide_disable_target();
        pictures[threaded] = wide();
        int stale[4];
        EXPECT_TRUE(gl_wide_stale_for_test(0, stale)) << "the centre was copied from VRAM";
        if (threaded) gl_renderer_render_thread_stop();
    }
    EXPECT_EQ(pictures[0][(size_t)35 * kW + kMargin + 25], kGreen);
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

// Before masked drawing a wide-fast target rebuilds its stale stencil in the margins only (the
// centre comes from VRAM), and masked drawing there keeps the mask bits; drawn twice, or with
// PSX_GL_WIDE_STENCIL_FULL, the whole rectangle is rebuilt.
TEST_F(GlWideFast, MaskedDrawingRebuildsTheMarginsOnly) {
    struct Case {
        const char* what;
        int fast, full;
        bool centre_left;
    } cases[] = {
        {"wide-fast", 1, 0, true},
        {"drawn twice", 0, 0, false},
        {"wide-fast, full stencil", 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.full) setenv("PSX_GL_WIDE_STENCIL_FULL", "1", 1);
        else unsetenv("PSX_GL_WIDE_STENCIL_FULL");
        if (!start_gl(kScale)) GTEST_SKIP() << skip;  // the switch is read at the context's start
        gl_renderer_set_wide_fast(c.fast);
        target();
        gr_draw_flat_rect(0, 0, 320, 240, kBlue);
        gr_draw_flat_rect(20, 30, 16, 16, kGreen);  // left out: the target mirrors VRAM's centre
        flush();
        // Mask-bit texels (15-bit colour with bit 15) across the whole wide width: a textured pass
        // writes them without their stencil.
        std::vector<uint16_t> tex(256 * 16, (uint16_t)(0x8000 | kRed));
        gr_vram_transfer_in(640, 256, 256, 16, tex.data());
        gr_set_color_modulation(128, 128, 128, 1);
        gr_draw_textured_rect(-64, 100, 448, 16, 0, 0, 0, 0, 10 | 1 << 4 | 2 << 7);
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(-50, 104, 8, 8, kGreen);  // over masked texels in the left margin
        gr_draw_flat_rect(330, 104, 8, 8, kGreen);  // and in the right one
        gr_wide_disable_target();
        gr_set_mask_bits(0, 0);
        int stale[4] = {0, 0, 0, 0};
        const bool left = gl_wide_stale_for_test(0, stale);
        EXPECT_EQ(left, c.centre_left);
        if (c.centre_left) {
            const int want[4] = {kMargin, 100 - 2, kW - kMargin, 116 + 3};
            for (int k = 0; k < 4; k++) EXPECT_EQ(stale[k], want[k]) << "edge " << k;
        }
        const std::vector<uint16_t> px = wide();
        EXPECT_EQ(px[(size_t)108 * kW + kMargin - 46] & 0x7FFF, kRed) << "the mask kept the left margin's texel";
        EXPECT_EQ(px[(size_t)108 * kW + kMargin + 334] & 0x7FFF, kRed) << "and the right margin's";
        EXPECT_EQ(px[(size_t)35 * kW + kMargin + 25] & 0x7FFF, kGreen);
    }
}

}  // namespace
