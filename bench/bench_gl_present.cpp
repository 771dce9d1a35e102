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

// A window of w x h with the OpenGL renderer at `scale` behind it; false (the state told why)
// without one, leaving nothing behind.
bool gl_up(benchmark::State& state, int w, int h, int scale, SDL_Window** win) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display for an OpenGL context");
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    *win = SDL_CreateWindow("", 0, 0, w, h, SDL_WINDOW_OPENGL);
    gpu_init();
    gpu_reset_state(1);
    gl_renderer_register();
    gr_set_backend(GPU_BACKEND_OPENGL);
    gr_set_scale(scale);
    if (!*win || !gl_renderer_init_context(*win)) {
        state.SkipWithError("no OpenGL 3.3 pipeline");
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        if (*win) SDL_DestroyWindow(*win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    gr_init(gpu_get_vram());
    gl_renderer_set_swap_interval(0);
    return true;
}

void gl_down(SDL_Window* win) {
    gl_renderer_shutdown();
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gr_set_scale(1);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_GlFramePicture(benchmark::State& state) {
    const bool present = state.range(0) == 1;
    const int scale = (int)state.range(1);
    SDL_Window* win = nullptr;
    if (!gl_up(state, 320 * scale, 240 * scale, scale, &win)) return;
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
    gl_down(win);
}
BENCHMARK(BM_GlFramePicture)->Args({0, 1})->Args({1, 1})->Args({0, 4})->Args({1, 4})->Unit(benchmark::kMillisecond);

// A 16:9 native-wide frame (426 columns) into a 1280 x 720 window, both ways: the former host path
// (the wide target read into CPU memory, then uploaded and presented as a CPU-side image) against
// the presenter drawing the wide target straight from the GPU.
void BM_GlWideFramePicture(benchmark::State& state) {
    const bool direct = state.range(0) == 1;
    const int scale = (int)state.range(1);
    SDL_Window* win = nullptr;
    if (!gl_up(state, 1280, 720, scale, &win)) return;
    const GpuRenderBackend* t = gr_current_table();
    gl_renderer_set_display_aspect(16, 9);
    t->wide_configure(426, 53);
    t->wide_set_target(0);
    t->set_draw_area(0, 0, 319, 239);
    t->set_draw_offset(0, 0);
    t->draw_flat_rect(0, 0, 320, 240, 0x4210);
    const int pw = 426 * scale, ph = 240 * scale;
    std::vector<uint32_t> pixels((size_t)pw * ph);
    uint16_t c = 0;
    for (auto _ : state) {
        t->draw_flat_rect(16, 16, 32, 32, c++ & 0x7FFF);
        if (direct) {
            gl_renderer_present_wide_fbo(0, 0, 240, 0);
        } else {
            t->render_wide_display(pixels.data(), pw * 4, 0, 0, 240);
            gl_renderer_present(pixels.data(), pw, ph, 0, 0, 0);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(direct ? "presented from the wide target" : "read back, presented as a CPU image");
    t->wide_disable_target();
    t->wide_configure(0, 0);
    gl_renderer_set_display_aspect(4, 3);
    gl_down(win);
}
BENCHMARK(BM_GlWideFramePicture)->Args({0, 1})->Args({1, 1})->Args({0, 4})->Args({1, 4})->Unit(benchmark::kMillisecond);

}  // namespace
