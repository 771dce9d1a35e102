// The demo disc's frames per second through the OpenGL and Vulkan renderers next to the software
// rasteriser, at 1x and 4x, in the same run: the demo boots in-process as the product does
// (headless, pacing off) and every guest frame ends with the display picture fetched as the host
// frame presents it (the scaled picture above 1x, the wide picture at 16:9 native-wide; Vulkan
// presents its own image to a window). Run under a display (xvfb-run on a machine without one).
// Also the VRAM round trips a game causes: a small draw read back, and a copy read back.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_tables.h"
#include "exec/idle_skip.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/frame/frame_timed_exit.h"
#include "host/frame/host_overlay.h"
#include "host/startup/startup_devices.h"
#include "host/video/video_startup.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "tests/support/spine_machine.h"
#include "bench/bench_frame_loop.h"
#include "bench/bench_paths.h"
#include "config/runtime_paths.h"

namespace {

constexpr uint64_t kWarmupFrames = 30;
bench_frames::FrameLoop s_loop;
std::vector<uint32_t> s_picture;

int renderer_bench_frame() {
    sdl_vblank_present();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int s = gr_scale() < 1 ? 1 : gr_scale();
    const int w = (int)info.width, h = (int)info.height;
    const int ww = ws_native_wide_active() ? ws_nw_present_width() : 0;
    s_picture.resize((size_t)(ww > w ? ww : w) * h * s * s + 1);
    if (gr_backend() == GPU_BACKEND_VULKAN) {  // as the host frame does: the device image presented
        if (w > 0 && h > 0) vk_renderer_present_vram(info.display_x, info.display_y, w, h, 0, 1);
    } else if (ww > w) {
        gr_render_wide_display(s_picture.data(), ww * s * 4, info.display_x, info.display_y, h);
    } else if (s > 1) {
        gr_render_display_hires(s_picture.data(), w * s * 4, info.display_x, info.display_y, w, h);
    } else {
        // As the host frame does at 1x: the displayed rectangle made current, then converted.
        if (gr_backend() == GPU_BACKEND_OPENGL) gl_renderer_sync_rect(info.display_x, info.display_y, w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) s_picture[(size_t)y * w + x] = gpu_display_pixel_argb(&info, x, y);
    }
    s_loop.step();
    return 0;
}

// The demo's frames through one renderer at one scale (wide: 16:9 native-wide).
void demo_frames(benchmark::State& state, GpuBackendKind backend, int scale, bool wide) {
    const std::string disc = bench_paths::demo_disc();
    if (disc.empty()) {
        state.SkipWithError("demo disc not built (needs the mipsel cross compiler and genisoimage)");
        return;
    }
    const bool gl = backend == GPU_BACKEND_OPENGL, vk = backend == GPU_BACKEND_VULKAN;
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu, nullptr, disc.c_str());
    video_startup_reset();
    host_frame_reset();
    host_frame_timed_exit_reset();
    host_frame_set_pacing(0);
    runtime_paths_set_headless(1);
    psx_idle_skip_set_switch(0);
    if (wide) {  // 16:9 native-wide, engaged at once: the demo is the game
        ws_mode_reset();
        ws_tables_reset();
        enhance_widescreen_attach();
        gpu_ws_set_native_wide(1);
        gpu_ws_set_gte_game_mode(1);
        video_set_aspect_num(16);
        video_set_aspect_den(9);
        video_display_widescreen_set_engaged(1);
    }
    SDL_Window* win = nullptr;
    if (gl) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            state.SkipWithError("no display for an OpenGL context");
            runtime_paths_set_headless(0);
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        win = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gl_renderer_register();
        gr_set_backend(GPU_BACKEND_OPENGL);
        gr_set_scale(scale);
        if (!win || !gl_renderer_init_context(win)) {
            state.SkipWithError("no OpenGL 3.3 pipeline");
            gr_set_backend(GPU_BACKEND_SOFTWARE);
            runtime_paths_set_headless(0);
            return;
        }
    } else if (vk) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0 ||
            !(win = SDL_CreateWindow("", 0, 0, 320, 240, SDL_WINDOW_VULKAN))) {
            state.SkipWithError("no display for a Vulkan window");
            runtime_paths_set_headless(0);
            return;
        }
        vk_renderer_register();
        vk_renderer_set_present_mode(0);
        gr_set_backend(GPU_BACKEND_VULKAN);
        gr_set_scale(scale);
        gr_init(gpu_get_vram());
        if (!vk_renderer_init_context(win)) {
            state.SkipWithError("no Vulkan device");
            vk_renderer_shutdown();
            gr_set_backend(GPU_BACKEND_SOFTWARE);
            SDL_DestroyWindow(win);
            runtime_paths_set_headless(0);
            return;
        }
    } else {
        gr_set_scale(scale);
    }
    StartupSession session;
    session.disc_path = disc;
    if (startup_boot_program(session, &cpu) != -1) {
        state.SkipWithError("the demo disc did not boot");
    } else {
        s_loop.start(&state, kWarmupFrames);
        gpu_set_vblank_callback(renderer_bench_frame);
        psx_scheduler_run(&cpu);
        gpu_set_vblank_callback(nullptr);
        if (!s_loop.finished) state.SkipWithError("the demo stopped before the benchmark's frames were run");
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    if (vk) vk_renderer_shutdown();
    else gl_renderer_shutdown();
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gr_set_scale(1);
    if (win) SDL_DestroyWindow(win);
    if (wide) {
        ws_mode_reset();
        enhance_widescreen_detach();
        gr_wide_configure(0, 0);
        video_set_aspect_num(4);
        video_set_aspect_den(3);
    }
    runtime_paths_set_headless(0);
    psx_idle_skip_set_switch(-1);
}
void BM_DemoFramesByRenderer(benchmark::State& state) {
    demo_frames(state, state.range(0) == 1 ? GPU_BACKEND_OPENGL : GPU_BACKEND_SOFTWARE, (int)state.range(1),
                state.range(2) == 1);
}
void BM_DemoFramesVulkan(benchmark::State& state) { demo_frames(state, GPU_BACKEND_VULKAN, (int)state.range(0), false); }
// wide 1: the demo at 16:9 native-wide, each frame's wide picture fetched.
BENCHMARK(BM_DemoFramesByRenderer)
    ->ArgNames({"gl", "scale", "wide"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 4, 0})
    ->Args({1, 4, 0})
    ->Args({1, 2, 0})
    ->Args({1, 2, 1})
    ->Args({0, 2, 1})
    ->UseRealTime()  // the GL driver draws on threads of its own: wall time is the frame's cost
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFramesVulkan)
    ->ArgName("scale")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()  // as above: the device's own threads draw
    ->Unit(benchmark::kMillisecond);

}  // namespace

// A hidden window with the OpenGL renderer at 1x on a fresh GPU, or null with the reason given.
SDL_Window* gl_bench_open(benchmark::State& state) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display for an OpenGL context");
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* win = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gpu_init();
    gpu_reset_state(1);
    gl_renderer_register();
    gr_set_backend(GPU_BACKEND_OPENGL);
    gr_set_scale(1);
    if (!win || !gl_renderer_init_context(win)) {
        state.SkipWithError("no OpenGL 3.3 pipeline");
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        if (win) SDL_DestroyWindow(win);
        return nullptr;
    }
    gr_init(gpu_get_vram());
    gr_current_table()->set_draw_area(0, 0, 1023, 511);
    return win;
}

void gl_bench_close(SDL_Window* win) {
    gl_renderer_shutdown();
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A 32 x 32 flat rectangle, then the emulation-side VRAM made current (a game reading a word back).
void BM_GlReadBackAfterSmallDraw(benchmark::State& state) {
    SDL_Window* win = gl_bench_open(state);
    if (!win) return;
    const GpuRenderBackend* t = gr_current_table();
    uint16_t c = 0;
    for (auto _ : state) {
        t->draw_flat_rect(200, 100, 32, 32, c++ & 0x7FFF);
        benchmark::DoNotOptimize(t->vram_read(210, 110));
    }
    gl_bench_close(win);
}
BENCHMARK(BM_GlReadBackAfterSmallDraw)->Unit(benchmark::kMicrosecond);

// A 64 x 64 copy that crosses the right edge, then read back.
void BM_GlEdgeCopyReadBack(benchmark::State& state) {
    SDL_Window* win = gl_bench_open(state);
    if (!win) return;
    const GpuRenderBackend* t = gr_current_table();
    for (auto _ : state) {
        t->copy_rect(100, 100, 1000, 200, 64, 64);
        benchmark::DoNotOptimize(t->vram_read(1010, 210));
    }
    gl_bench_close(win);
}
BENCHMARK(BM_GlEdgeCopyReadBack)->Unit(benchmark::kMicrosecond);

// A texture upload between draws, as games stream them, and a word read back at the end.
void BM_GlUploadsBetweenDraws(benchmark::State& state) {
    SDL_Window* win = gl_bench_open(state);
    if (!win) return;
    const GpuRenderBackend* t = gr_current_table();
    std::vector<uint16_t> tex(64 * 64, 0x1234);
    for (auto _ : state) {
        for (int i = 0; i < 8; i++) {
            t->draw_flat_rect(200 + i * 8, 100, 32, 32, (uint16_t)i);
            t->vram_transfer_in(640 + (i & 3) * 64, 256, 64, 64, tex.data());
        }
        benchmark::DoNotOptimize(t->vram_read(210, 110));
    }
    gl_bench_close(win);
}
BENCHMARK(BM_GlUploadsBetweenDraws)->Unit(benchmark::kMicrosecond);
