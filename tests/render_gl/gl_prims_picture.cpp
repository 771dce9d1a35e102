// The gpu_prims guest program drawn through the OpenGL renderer against the same program drawn by
// the software rasteriser, at 1x (the VRAM words) and at 2x and 4x (the scaled picture).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 1024, kH = 512;

std::vector<uint16_t> run_prims(bool gl, int scale, SDL_Window* win, std::string* why) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gpu_prims/gpu_prims.exe");
    if (exe.empty()) {
        *why = "guest program gpu_prims not built";
        return {};
    }
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu);
    if (gl) {
        gl_renderer_register();
        gr_set_backend(GPU_BACKEND_OPENGL);
        gr_set_scale(scale);
        gl_renderer_set_dithering(0);
        if (!gl_renderer_init_context(win)) {
            *why = "no OpenGL 3.3 pipeline";
            return {};
        }
        gr_init(gpu_get_vram());
    }
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    if (!r.exited || r.tty != "DONE gpu_prims\n") {
        *why = "guest run failed: " + r.stop + r.tty;
        return {};
    }
    if (gl) gl_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + kW * kH);
}

TEST(GlPrims, Calibrate) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* win = SDL_CreateWindow("t", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(win);
    std::string why;
    auto sw = run_prims(false, 1, win, &why);
    ASSERT_FALSE(sw.empty()) << why;
    auto gl = run_prims(true, 1, win, &why);
    gl_renderer_shutdown();
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    if (gl.empty()) GTEST_SKIP() << why;
    for (int cy = 0; cy < 6; cy++) {
        for (int cx = 0; cx < 8; cx++) {
            int bad = 0, fx = -1, fy = -1;
            for (int y = cy * 80; y < cy * 80 + 80; y++)
                for (int x = cx * 80; x < cx * 80 + 80; x++)
                    if (sw[y * kW + x] != gl[y * kW + x]) {
                        if (!bad) { fx = x; fy = y; }
                        bad++;
                    }
            printf("%5d", bad);
            if (bad) printf("@%d,%d sw %04x gl %04x", fx, fy, sw[fy * kW + fx], gl[fy * kW + fx]);
        }
        printf("\n");
    }
    SDL_DestroyWindow(win);
}

}  // namespace
