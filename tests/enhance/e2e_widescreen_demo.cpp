// The demo disc under the widescreen layer at 16:9: native-wide shows the cube unstretched in a
// picture 426 pixels wide, the extra 53 columns on each side drawn by the game's own background
// fill; the squeezed mode narrows the GTE's projection for the stretched present; when the frame
// does not count as gameplay it is presented 4:3 and is today's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/frame/host_overlay.h"
#include "host/video/video_startup.h"
#include "tests/support/demo_disc_run.h"
#include "tests/support/gpu_png.h"
#include "tests/support/test_paths.h"

namespace {

void widescreen_16_9(bool gameplay, bool native_wide = true) {
    ws_mode_reset();
    ws_tables_reset();
    enhance_widescreen_attach();
    gpu_ws_set_native_wide(native_wide ? 1 : 0);
    gpu_ws_set_gte_game_mode(gameplay ? 1 : 0);
    video_set_aspect_num(16);
    video_set_aspect_den(9);
    video_display_widescreen_set_engaged(1);  // the demo is the game: widescreen engages at once
}

class WidescreenDemo : public ::testing::Test {
protected:
    void SetUp() override {
        if (psx_test::read_file_bytes(psx_test::demo_disc_path()).empty())
            GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler and genisoimage)";
    }
    void TearDown() override {
        ws_mode_reset();
        enhance_widescreen_detach();
        gr_wide_configure(0, 0);
    }
};

TEST_F(WidescreenDemo, NativeWideShowsTheWiderViewUnstretched) {
    // The reference (tests/enhance/pictures/demo_wide_frame120.png), checked by eye: 426 x 240, the
    // same cube as the 4:3 reference at the same size and shape (not stretched), centred, with dark
    // blue background reaching both edges and the text line kept in its place relative to the cube.
    psx_test::TestCpu cpu{};
    const psx_test::HeadlessDemoRun run = psx_test::run_demo_headless(cpu, 120, [] { widescreen_16_9(true); });
    ASSERT_EQ(run.boot, -1);
    ASSERT_EQ(gpu_ws_params()->ws_mode, 2);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(ws_nw_offset(), 53);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    const int w = ws_nw_present_width();
    ASSERT_EQ(w, 426);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    std::vector<uint32_t> argb(static_cast<size_t>(w) * info.height);
    ASSERT_GT(gr_render_wide_display(argb.data(), w * 4, info.display_x, info.display_y, info.height), 0);
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); i++) {
        rgb[i * 3] = (argb[i] >> 16) & 0xFF;
        rgb[i * 3 + 1] = (argb[i] >> 8) & 0xFF;
        rgb[i * 3 + 2] = argb[i] & 0xFF;
    }
    EXPECT_TRUE(psx_test::picture_matches(psx_test::source_dir() / "tests/enhance/pictures/demo_wide_frame120.png",
                                          psx_test::binary_dir() / "tests/enhance/demo_wide_frame120.actual.png", rgb,
                                          w, info.height));
    // The middle 320 columns are the 4:3 picture itself: nothing was squeezed or moved.
    std::vector<uint8_t> narrow;
    int nw = 0, nh = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(psx_test::source_dir() / "tests/host/pictures/demo_frame120.png", &narrow, &nw,
                                       &nh));
    ASSERT_EQ(nw, 320);
    ASSERT_EQ(nh, info.height);
    for (int y = 0; y < nh; y++)
        for (int x = 0; x < nw; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(rgb[(static_cast<size_t>(y) * w + x + 53) * 3 + c], narrow[(static_cast<size_t>(y) * nw + x) * 3 + c])
                    << "at (" << x << ", " << y << ")";
}

TEST_F(WidescreenDemo, FourThreePresentationIsTodaysPicture) {
    psx_test::TestCpu cpu{};
    const psx_test::HeadlessDemoRun run = psx_test::run_demo_headless(cpu, 120, [] { widescreen_16_9(false); });
    ASSERT_EQ(run.boot, -1);
    ASSERT_EQ(gpu_ws_params()->ws_mode, 2);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(ws_nw_offset(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 53);  // the cull margin does not ask the 4:3 decision in native-wide
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = psx_test::displayed_rgb(&w, &h);
    EXPECT_TRUE(psx_test::picture_matches(psx_test::source_dir() / "tests/host/pictures/demo_frame120.png",
                                          psx_test::binary_dir() / "tests/enhance/demo_43_frame120.actual.png", rgb, w,
                                          h));
}

// At internal scale 2 the software rasteriser draws the wide surface at twice the size: its middle
// 640 columns are the 4:3 picture at that scale, and the game's background reaches both edges.
TEST_F(WidescreenDemo, NativeWideAtScaleTwoWidensTheScaledPicture) {
    const auto scaled = [](bool gameplay, std::vector<uint32_t>* out, int* w, int* h) {
        psx_test::TestCpu cpu{};
        const psx_test::HeadlessDemoRun run = psx_test::run_demo_headless(cpu, 120, [gameplay] {
            widescreen_16_9(gameplay);
            gr_set_scale(2);
        });
        ASSERT_EQ(run.boot, -1);
        ASSERT_EQ(gr_scale(), 2);
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        *h = 2 * info.height;
        if (gameplay) {
            *w = 2 * ws_nw_present_width();
            out->assign(static_cast<size_t>(*w) * *h, 0);
            ASSERT_GT(gr_render_wide_display(out->data(), *w * 4, info.display_x, info.display_y, info.height), 0);
        } else {
            *w = 2 * info.width;
            out->assign(static_cast<size_t>(*w) * *h, 0);
            ASSERT_GT(gr_render_display_hires(out->data(), *w * 4, info.display_x, info.display_y, info.width, info.height), 0);
        }
        gr_set_scale(1);
    };
    std::vector<uint32_t> narrow, wide;
    int nw = 0, nh = 0, ww = 0, wh = 0;
    scaled(false, &narrow, &nw, &nh);
    scaled(true, &wide, &ww, &wh);
    ASSERT_EQ(nw, 640);
    ASSERT_EQ(ww, 852);
    ASSERT_EQ(wh, nh);
    for (int y = 0; y < nh; y++)
        for (int x = 0; x < nw; x++)
            ASSERT_EQ(wide[static_cast<size_t>(y) * ww + x + 106] & 0xFFFFFF, narrow[static_cast<size_t>(y) * nw + x] & 0xFFFFFF)
                << "at (" << x << ", " << y << ")";
    for (int y : {0, nh / 2, nh - 1})
        for (int x : {0, 105, ww - 106, ww - 1})
            EXPECT_EQ(wide[static_cast<size_t>(y) * ww + x] & 0xFFFFFF, narrow[static_cast<size_t>(y) * nw] & 0xFFFFFF)
                << "at (" << x << ", " << y << ")";
}

// Columns of the cube (above the text line) that differ from the background of the top-left pixel.
std::pair<int, int> cube_columns(const std::vector<uint8_t>& rgb, int w, int rows) {
    int lo = w, hi = -1;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            if (p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2]) continue;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    return {lo, hi};
}

TEST_F(WidescreenDemo, SqueezedModeNarrowsTheProjectionByThreeQuarters) {
    std::vector<uint8_t> narrow;
    int nw = 0, nh = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(psx_test::source_dir() / "tests/host/pictures/demo_frame120.png", &narrow, &nw,
                                       &nh));
    psx_test::TestCpu cpu{};
    const psx_test::HeadlessDemoRun run =
        psx_test::run_demo_headless(cpu, 120, [] { widescreen_16_9(true, false); });
    ASSERT_EQ(run.boot, -1);
    ASSERT_EQ(gpu_ws_params()->ws_mode, 1);
    EXPECT_EQ(gpu_ws_params()->ws_xnum * 4, gpu_ws_params()->ws_xden * 3);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = psx_test::displayed_rgb(&w, &h);
    ASSERT_EQ(w, 320);
    // Stretched to 16:9 by the present, a cube squeezed to 3/4 of its width shows in its own shape.
    const auto [l0, r0] = cube_columns(narrow, nw, 200);
    const auto [l1, r1] = cube_columns(rgb, w, 200);
    ASSERT_GT(r0 - l0, 100);
    EXPECT_NEAR((r1 - l1 + 1) * 4, (r0 - l0 + 1) * 3, 8);
    // Squeezed about the screen centre (the projection's X offset, 160): the cube's centre moves a
    // quarter of the way towards it.
    EXPECT_NEAR(l1 + r1, 320 + (l0 + r0 - 320) * 3 / 4.0, 2);
}

}  // namespace
