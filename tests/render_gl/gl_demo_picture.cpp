// The demo disc (a rotating, lit, textured cube drawn with the GTE) booted in-process as the
// product boots it, drawn through OpenGL and through the software rasteriser: the displayed
// picture of the same guest frame must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/idle_skip.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "host/frame/frame_timed_exit.h"
#include "host/frame/host_overlay.h"
#include "host/startup/startup_devices.h"
#include "host/video/video_startup.h"
#include "tests/render_gl/gl_demo_run.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr uint64_t kFrame = 40;  // past the boot and the texture upload, the cube turned
uint64_t s_frames = 0;
std::vector<uint16_t> s_vram;
GpuDisplayInfo s_info;

int capture_frame() {
    sdl_vblank_present();
    if (++s_frames == kFrame) {
        if (gr_backend() == GPU_BACKEND_OPENGL) gl_renderer_sync_cpu();
        const uint16_t* v = gpu_get_vram();
        s_vram.assign(v, v + 1024 * 512);
        gpu_get_display_info(&s_info);
        psx_cycles_set_in_device_service(0);
        psx_request_return_to_lobby();
    }
    return 0;
}

class GlDemo : public gl_test::GlDemoTest {
protected:
    // VRAM at the capture frame; empty with the reason in skip.
    std::vector<uint16_t> run(bool gl) {
        s_vram.clear();
        s_frames = 0;
        if (!run_demo([&] { return !gl || use_gl(1); }, capture_frame)) return {};
        if (s_vram.empty()) skip = "the demo did not reach the capture frame";
        return s_vram;
    }
};

// The cube's faces are textured and lit per vertex (Gouraud-modulated textures), the one kind of
// primitive OpenGL does not draw word for word: along the grooves of the face texture some pixels
// take the neighbouring texel where a texture coordinate lands on a texel boundary (OpenGL
// interpolates the coordinates in its own floating point, the rasteriser steps them along edges
// and spans), and inside a face a channel may be a step off where the two step the 5-bit colours
// with other rounding. The background, the caption and off-screen VRAM are the same words.
TEST_F(GlDemo, OneXPictureMatchesTheSoftwarePicture) {
    const auto sw = run(false);
    if (sw.empty()) GTEST_SKIP() << skip;
    const GpuDisplayInfo info = s_info;
    const auto gl = run(true);
    if (gl.empty()) GTEST_SKIP() << skip;
    ASSERT_GT(info.width, 0);
    int differing = 0, picks = 0, total = 0;
    for (int32_t y = 0; y < info.height; y++)
        for (int32_t x = 0; x < info.width; x++) {
            const size_t i = ((info.display_y + y) & 511) * 1024 + ((info.display_x + x) & 1023);
            const int d = gl_test::chan_diff(sw[i], gl[i]);
            total++;
            differing += d != 0;
            picks += d > 2;
        }
    EXPECT_LT(differing, total / 25) << "of " << total << " displayed pixels";
    EXPECT_LT(picks, total / 30) << "of " << total << " displayed pixels";
    // Off-screen VRAM (the textures and palettes the demo uploaded) is untouched drawing: exact.
    for (int y = 0; y < 512; y++)
        for (int x = 640; x < 1024; x++) ASSERT_EQ(sw[y * 1024 + x], gl[y * 1024 + x]) << x << "," << y;
}

}  // namespace
