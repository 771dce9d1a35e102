// One frame's picture from the OpenGL renderer to the window, both ways, in the same run: the
// host's read-back path (the displayed area made current in the emulation-side VRAM and converted
// on the CPU, or the scaled picture read back above 1x) against the presenter drawing it straight
// from the scaled surface and swapping. Each frame changes a small rectangle of the display so no
// present is skipped. Run under a display (xvfb-run on a machine without one); vsync is off.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_present.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {

void BM_GlFramePicture(benchmark::State& state) {
    const bool present = state.range(0) == 1;
    const int scale = (int)state.range(1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display for an OpenGL context");
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* win = SDL_CreateWindow("", 0, 0, 320 * scale, 240 * scale, SDL_WINDOW_OPENGL);
    gpu_init();
    gpu_reset_state(1);
    gl_renderer_register();
    gr_set_backend(GPU_BACKEND_OPENGL);
    gr_set_scale(scale);
    if (!win || !gl_renderer_init_context(win)) {
        state.SkipWithError("no OpenGL 3.3 pipeline");
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        if (win) SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    gr_init(gpu_get_vram());
    gl_renderer_set_swap_interval(0);
    const GpuRenderBackend* t = gr_current_table();
    t->set_draw_area(0, 0, 1023, 511);
    t->fill_rect(0, 0, 320, 240, 0x4210);
    GpuDisplayInfo info{};
    info.width = 320;
    info.height = 240;
    std::vector<uint32_t> pixels((size_t)320 * 240 * scale * scale);
    uint16_t c = 0;
    for (auto _ : state) {
        t->fill_rect(16, 16, 32, 32, c++ & 0x7FFF);
        if (present) {
            gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        } else if (scale > 1) {
            gr_render_display_hires(pixels.data(), 320 * scale * 4, 0, 0, 320, 240);
        } else {
            gl_renderer_sync_rect(0, 0, 320, 240);
            for (int y = 0; y < 240; y++)
                for (int x = 0; x < 320; x++) pixels[(size_t)y * 320 + x] = gpu_display_pixel_argb(&info, x, y);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(present ? "presented from the surface" : "read back to the CPU");
    gl_renderer_shutdown();
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gr_set_scale(1);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_GlFramePicture)->Args({0, 1})->Args({1, 1})->Args({0, 4})->Args({1, 4})->Unit(benchmark::kMillisecond);

}  // namespace
