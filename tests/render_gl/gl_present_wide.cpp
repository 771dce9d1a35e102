// The demo at 16:9 native-wide presented through the OpenGL window: straight from the renderer's
// wide target, the window shows exactly what the CPU read-back of that target used to show, with
// no read of the target into CPU memory; unchanged wide frames are skipped.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/frame/host_overlay.h"
#include "host/video/video_startup.h"
#include "render_gl/gl_post.h"
#include "render_gl/gl_present.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/demo_disc_run.h"

namespace {

constexpr uint64_t kFrames = 40;  // past the boot, the cube turned
constexpr int kWinW = 1280, kWinH = 720;

// The composed window, read just before the swap through the host's drawing hook.
std::vector<uint32_t> g_window;
void read_window(int w, int h) {
    g_window.assign(static_cast<size_t>(w) * h, 0);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, g_window.data());
}

class GlPresentWide : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        gl_present_set_host(nullptr);
        gl_renderer_set_display_aspect(4, 3);
        ws_mode_reset();
        enhance_widescreen_detach();
        gr_wide_configure(0, 0);
        video_set_aspect_num(4);
        video_set_aspect_den(3);
        gl_test::GlWindowTest::TearDown();
    }
    // Frame 40 of the demo in gameplay at 16:9 through OpenGL at `scale`, in a 16:9 window.
    bool run(int scale) {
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
            gpu_ws_set_gte_game_mode(1);
            video_set_aspect_num(16);
            video_set_aspect_den(9);
            video_display_widescreen_set_engaged(1);
            if (!open_window()) return;
            SDL_DestroyWindow(win);
            win = SDL_CreateWindow("gl wide", 0, 0, kWinW, kWinH, SDL_WINDOW_OPENGL);
            gl = win && use_gl(scale);
        });
        if (!gl) return false;
        EXPECT_EQ(r.boot, -1);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(win, &w, &h);
        if (w != kWinW || h != kWinH) {
            skip = "window came up " + std::to_string(w) + "x" + std::to_string(h);
            return false;
        }
        EXPECT_EQ(ws_native_wide_active(), 1);
        gl_renderer_set_display_aspect(16, 9);
        host.overlay_draw = read_window;
        gl_present_set_host(&host);
        return true;
    }
    // The body for the demo at scale 1 and then 2, each in a window of its own, with the displayed
    // picture's geometry; skips when a scale cannot run.
    void at_each_scale(const std::function<void(int, const GpuDisplayInfo&)>& body) {
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            if (!run(scale)) GTEST_SKIP() << skip;
            GpuDisplayInfo info;
            gpu_get_display_info(&info);
            body(scale, info);
            if (HasFatalFailure()) return;
            TearDown();
            win = nullptr;
        }
    }
    GlPresentHost host{};
};

TEST_F(GlPresentWide, WideTargetPresentedFromTheGpuAsTheReadBackWas) {
    at_each_scale([&](int scale, const GpuDisplayInfo& info) {
        const int pw = scale * ws_nw_present_width(), ph = scale * static_cast<int>(info.height);
        ASSERT_GT(pw, scale * static_cast<int>(info.width));
        // The read-back path: the wide target into CPU memory, presented as a CPU-side image.
        std::vector<uint32_t> argb(static_cast<size_t>(pw) * ph);
        ASSERT_GT(gr_render_wide_display(argb.data(), pw * 4, info.display_x, info.display_y, info.height), 0);
        gl_renderer_present(argb.data(), pw, ph, 0, 0, 0);
        const std::vector<uint32_t> readback = g_window;
        ASSERT_EQ(readback.size(), static_cast<size_t>(kWinW) * kWinH);

        const uint64_t reads = gl_renderer_wide_cpu_reads();
        gl_renderer_invalidate_present();
        gl_renderer_present_probe_reset();
        g_window.clear();
        for (int i = 0; i < 10; i++)
            ASSERT_EQ(gl_renderer_present_wide_fbo(info.display_x, info.display_y, info.height, 0), 1);
        EXPECT_EQ(gl_renderer_wide_cpu_reads(), reads) << "the wide target was read into CPU memory";
        uint64_t skips = 0, swaps = 0;
        gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
        EXPECT_EQ(swaps, 8u) << "the forced presents after an invalidate";
        EXPECT_EQ(skips, 2u) << "unchanged wide frames";
        GlPresRecord rec{};
        ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
        EXPECT_EQ(rec.path, 1);
        EXPECT_EQ(rec.dst_w, kWinW);

        ASSERT_EQ(g_window.size(), readback.size());
        int bad = 0;
        for (size_t i = 0; i < readback.size(); i++)
            if (g_window[i] != readback[i] && bad++ < 5)
                ADD_FAILURE() << "window pixel " << i % kWinW << "," << i / kWinW << ": " << std::hex << g_window[i]
                              << " read-back path " << readback[i];
        EXPECT_EQ(bad, 0);
        // The picture is there: the middle of the window is not the bars' black.
        EXPECT_NE(readback[static_cast<size_t>(kWinH / 2) * kWinW + kWinW / 2] & 0xFFFFFF, 0u);

        // Bloom over a wide picture reads the marks of its 4:3 centre from the scaled surface.
        if (scale == 1) {
            GlPostStats before{}, after{};
            gl_renderer_post_stats(&before);
            gl_renderer_set_bloom(1.0f);
            gl_renderer_invalidate_present();
            ASSERT_EQ(gl_renderer_present_wide_fbo(info.display_x, info.display_y, info.height, 0), 1);
            gl_renderer_set_bloom(0.0f);
            gl_renderer_post_stats(&after);
            EXPECT_EQ(after.bloom_runs, before.bloom_runs + 1);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        // A base no wide surface widens: nothing presented, the caller shows the VRAM area.
        EXPECT_EQ(gl_renderer_present_wide_fbo(info.display_x + 1, info.display_y, info.height, 0), 0);
    });
}

// Drawing that lands only in the wide margins (outside the drawing area's 4:3 columns) changes no
// VRAM word but does change the wide picture: the next present draws it instead of skipping it.
// The same holds for a clear of the margins and for a fill of the whole surface.
TEST_F(GlPresentWide, ChangesOnlyInTheMarginsAreNotSkipped) {
    at_each_scale([&](int, const GpuDisplayInfo& info) {
        // Drawing into the displayed picture's 4:3 area.
        const int ax0 = info.display_x, ay0 = info.display_y;
        gr_set_draw_area(ax0, ay0, ax0 + static_cast<int>(info.width) - 1, ay0 + static_cast<int>(info.height) - 1);
        const auto present = [&] { return gl_renderer_present_wide_fbo(info.display_x, info.display_y, info.height, 0); };
        gl_renderer_sync_cpu();
        const std::vector<uint16_t> vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        const std::vector<std::function<void()>> changes = {
            [&] { gr_draw_flat_rect(ax0 - 40, ay0 + 20, 20, 40, 0x7C00); },
            [&] { gr_wide_clear_margins(info.display_x, info.display_y, info.height, 0x03E0, 1); },
            [&] { gr_wide_clear(info.display_x, info.display_y + 8, 16, 0x001F); },
        };
        for (size_t k = 0; k < changes.size(); k++) {
            SCOPED_TRACE(k);
            gl_renderer_invalidate_present();
            for (int i = 0; i < 9; i++) ASSERT_EQ(present(), 1);  // the forced ones, then unchanged
            const std::vector<uint32_t> before = g_window;
            gl_renderer_present_probe_reset();
            ASSERT_NE(gr_wide_set_target(info.display_x), 0);
            changes[k]();
            ASSERT_EQ(present(), 1);
            uint64_t skips = 0, swaps = 0;
            gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
            EXPECT_EQ(swaps, 1u) << "the changed wide picture was not presented";
            EXPECT_EQ(skips, 0u);
            EXPECT_NE(g_window, before) << "the window shows no change";
        }
        gl_renderer_sync_cpu();
        EXPECT_TRUE(std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512) == vram)
            << "a change meant for the margins reached VRAM";
    });
}

}  // namespace
