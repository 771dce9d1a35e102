// The demo disc at 16:9 native-wide drawn through OpenGL above 1x: the renderer's wide target
// holds the scaled 4:3 picture in its middle and the game's background across both margins.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/host_overlay.h"
#include "host/video_startup.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/demo_disc_run.h"

namespace {

constexpr uint64_t kFrames = 40;  // past the boot and the texture upload, the cube turned

struct Picture {
    std::vector<uint32_t> argb;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * w + x] & 0xFFFFFF; }
};

class GlWidescreen : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        ws_mode_reset();
        enhance_widescreen_detach();
        gr_wide_configure(0, 0);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        gl_test::GlWindowTest::TearDown();
    }
    // Frame 40 of the demo at 16:9 through OpenGL at `scale`: the wide target when the frame is
    // gameplay (native-wide), else the 4:3 scaled picture. False with the reason in skip.
    bool run(int scale, bool gameplay, Picture* out) {
        if (psx_test::read_file_bytes(psx_test::demo_disc_path()).empty()) {
            skip = "demo disc not built";
            return false;
        }
        bool gl = false;
        psx_test::TestCpu cpu{};
        const psx_test::HeadlessDemoRun r = psx_test::run_demo_headless(cpu, kFrames, [&] {
            ws_mode_reset();
            ws_tables_reset();
            enhance_widescreen_attach();
            gpu_ws_set_native_wide(1);
            gpu_ws_set_gte_game_mode(gameplay ? 1 : 0);
            g_video_aspect_num = 16;
            g_video_aspect_den = 9;
            g_ws_engaged = 1;
            gl = use_gl(scale);
        });
        if (!gl) return false;
        EXPECT_EQ(r.boot, -1);
        EXPECT_EQ(gr_backend(), GPU_BACKEND_OPENGL);
        EXPECT_EQ(gr_scale(), scale);
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        out->h = scale * static_cast<int>(info.height);
        if (gameplay) {
            EXPECT_EQ(ws_native_wide_active(), 1);
            EXPECT_TRUE(gr_wide_supported());
            out->w = scale * ws_nw_present_width();
            out->argb.assign(static_cast<size_t>(out->w) * out->h, 0);
            EXPECT_GT(gr_render_wide_display(out->argb.data(), out->w * 4, info.display_x, info.display_y, info.height), 0);
        } else {
            EXPECT_EQ(gpu_ws_present_native_43(), 1);
            out->w = scale * static_cast<int>(info.width);
            out->argb.assign(static_cast<size_t>(out->w) * out->h, 0);
            EXPECT_GT(gr_render_display_hires(out->argb.data(), out->w * 4, info.display_x, info.display_y, info.width,
                                              info.height),
                      0);
        }
        return true;
    }
};

// At 1x and 2x the wide target is s x 426 columns: its middle s x 320 are the 4:3 OpenGL picture
// at that scale word for word, and the demo's background fill reaches both outer columns.
TEST_F(GlWidescreen, NativeWideWidensTheScaledPicture) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        Picture narrow, wide;
        if (!run(scale, false, &narrow)) GTEST_SKIP() << skip;
        ASSERT_TRUE(run(scale, true, &wide)) << skip;
        ASSERT_EQ(narrow.w, scale * 320);
        ASSERT_EQ(wide.w, scale * 426);
        ASSERT_EQ(wide.h, narrow.h);
        const int margin = scale * 53;
        for (int y = 0; y < narrow.h; y++)
            for (int x = 0; x < narrow.w; x++)
                ASSERT_EQ(wide.at(x + margin, y), narrow.at(x, y)) << "at (" << x << ", " << y << ")";
        // The background: the 4:3 picture's edge colours fill the outermost columns, top to bottom.
        ASSERT_NE(narrow.at(0, 0), 0u);
        for (int y = 0; y < wide.h; y++) {
            ASSERT_EQ(wide.at(0, y), narrow.at(0, y)) << "left edge, row " << y;
            ASSERT_EQ(wide.at(wide.w - 1, y), narrow.at(narrow.w - 1, y)) << "right edge, row " << y;
        }
    }
}

// Primitives straight through the backend at 2x on a 426-wide target over the frame buffer at
// x 0: a rectangle over the whole 4:3 picture is a background and covers the margins; any other
// drawing lands 53 columns right, moved again by the view's shift; the view's pads bound it.
TEST_F(GlWidescreen, WideTargetTakesDrawingShiftedByTheView) {
    if (!use_gl(2)) GTEST_SKIP() << skip;
    ASSERT_EQ(gr_scale(), 2);
    ASSERT_TRUE(gr_wide_configure(426, 53));
    ASSERT_TRUE(gr_wide_set_target(0));
    gr_set_draw_area(0, 0, 319, 239);
    gr_set_draw_offset(0, 0);
    const uint16_t blue = 20 << 10, red = 31, green = 31 << 5;
    gr_draw_flat_rect(0, 0, 320, 240, blue);
    gr_draw_flat_rect(10, 20, 4, 4, red);
    gr_wide_set_view(1, -5, 30, 0);
    gr_draw_flat_triangle(100, 100, 110, 100, 100, 110, green);
    gr_draw_flat_rect(-30, 200, 20, 4, red);  // left of the picture, half inside the left pad
    gr_wide_set_view(0, 0, 0, 0);
    const int W = 2 * 426, H = 2 * 240;
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    ASSERT_GT(gr_render_wide_display(px.data(), W * 4, 0, 0, 240), 0);
    const auto at = [&](int x, int y) { return px[static_cast<size_t>(2 * y) * W + 2 * x] & 0xFFFFFF; };
    const uint32_t kBlue = 0xA5u, kRed = 0xFF0000u, kGreen = 0x00FF00u;
    struct Case {
        int x, y;
        uint32_t want;
        const char* what;
    } cases[] = {
        {0, 0, kBlue, "background reaches the left edge"},
        {425, 239, kBlue, "background reaches the right edge"},
        {63, 21, kRed, "rectangle 53 columns right"},
        {10, 21, kBlue, "nothing at the rectangle's 4:3 place"},
        {149, 101, kGreen, "triangle moved by the view's shift too"},
        {160, 101, kBlue, "nothing at the unshifted place"},
        {20, 201, kBlue, "the left pad keeps the margin"},
        {32, 201, kRed, "drawing reaches the pad's edge"},
    };
    for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.want) << c.what << " at (" << c.x << ", " << c.y << ")";
    // The scaled 4:3 surface keeps the primitives where the console drew them.
    std::vector<uint32_t> narrow(static_cast<size_t>(640) * 480);
    ASSERT_GT(gr_render_display_hires(narrow.data(), 640 * 4, 0, 0, 320, 240), 0);
    EXPECT_EQ(narrow[static_cast<size_t>(42) * 640 + 22] & 0xFFFFFF, kRed);
    EXPECT_EQ(narrow[static_cast<size_t>(202) * 640 + 200] & 0xFFFFFF, kGreen);
    gr_wide_disable_target();
}

}  // namespace
