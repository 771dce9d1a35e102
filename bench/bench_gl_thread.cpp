// What a frame of drawing costs the emulation thread with the OpenGL renderer called directly and
// through the render thread's command ring: 2,000 Gouraud triangles and a fill per frame, the frame
// closed as the host frame closes it (at most 2 frames in flight), the VRAM made current at the end.
// Also the bare ring: one small record written and replayed, and the untextured program's
// fragments by colour form and scale. Run under a display (xvfb-run).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {

SDL_Window* open_gl_window() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    return SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

// The OpenGL renderer at `scale` over VRAM in a hidden window, or null with the reason given.
SDL_Window* start_gl(benchmark::State& state, int scale) {
    SDL_Window* win = open_gl_window();
    if (!win) {
        state.SkipWithError("no OpenGL window");
        return nullptr;
    }
    gl_renderer_register();
    gr_set_backend(GPU_BACKEND_OPENGL);
    gr_set_scale(scale);
    if (!gl_renderer_init_context(win)) {
        state.SkipWithError("no OpenGL 3.3 pipeline");
        SDL_DestroyWindow(win);
        return nullptr;
    }
    gr_init(gpu_get_vram());
    return win;
}
void stop_gl(SDL_Window* win) {
    gl_renderer_shutdown();
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gr_set_scale(1);
    SDL_DestroyWindow(win);
}

void BM_GlFrameOnTheEmulationThread(benchmark::State& state) {
    const bool threaded = state.range(0) != 0;
    SDL_Window* win = start_gl(state, 2);
    if (!win) return;
    if (threaded && !gl_renderer_render_thread_start(2)) {
        state.SkipWithError("render thread refused");
        return;
    }
    uint32_t n = 0;
    for (auto _ : state) {
        const GpuRenderBackend* t = gr_current_table();
        t->fill_rect(0, 0, 320, 240, (uint16_t)(n & 0x7FFF));
        for (int i = 0; i < 2000; i++, n++) {
            const int x = (int)(n * 7 % 300), y = (int)(n * 13 % 220);
            t->draw_gouraud_triangle(x, y, 0x001F, x + 20, y + 3, 0x03E0, x + 4, y + 18, 0x7C00);
        }
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_sync_cpu();
    state.SetItemsProcessed((int64_t)state.iterations() * 2000);
    stop_gl(win);
}
BENCHMARK(BM_GlFrameOnTheEmulationThread)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 500 primitives a frame, each drawn by prim(table, n) (none: the frame's fill alone, which the
// others are read against), at the internal scale of the second argument, each frame closed as
// the host closes it.
template <class Prim>
void fragment_frames(benchmark::State& state, bool none, Prim prim) {
    SDL_Window* win = start_gl(state, (int)state.range(1));
    if (!win) return;
    uint32_t n = 0;
    for (auto _ : state) {
        const GpuRenderBackend* t = gr_current_table();
        t->fill_rect(0, 0, 320, 240, (uint16_t)(n & 0x7FFF));
        for (int i = 0; i < (none ? 0 : 500); i++, n++) prim(t, n);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_sync_cpu();
    state.SetItemsProcessed((int64_t)state.iterations() * 500);
    stop_gl(win);
}

// The untextured program's fragment cost by colour form: 0 5-bit Gouraud triangles, 1 24-bit
// ones, 2 24-bit shaded lines; 3 none.
void BM_GlUntexturedFragments(benchmark::State& state) {
    const int kind = (int)state.range(0);
    fragment_frames(state, kind == 3, [kind](const GpuRenderBackend* t, uint32_t n) {
        const int x = (int)(n * 7 % 300), y = (int)(n * 13 % 220);
        const uint32_t c = n * 0x9E3779B9u;
        if (kind == 0) t->draw_gouraud_triangle(x, y, 0x001F, x + 20, y + 3, 0x03E0, x + 4, y + 18, 0x7C00);
        else if (kind == 1)
            t->draw_gouraud_triangle24(x, y, c & 0xFFFFFF, x + 20, y + 3, c >> 8, x + 4, y + 18, ~c & 0xFFFFFF);
        else t->draw_shaded_line24(x, y, c & 0xFFFFFF, x + 19, y + 7, ~c & 0xFFFFFF);
    });
}
BENCHMARK(BM_GlUntexturedFragments)
    ->ArgNames({"kind", "scale"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The textured program's the same way, over a 15-bit texture at (640, 0): 0 modulated triangles,
// 1 shaded ones, 2 one-row slivers 64 wide; 3 none.
void BM_GlTexturedFragments(benchmark::State& state) {
    const int kind = (int)state.range(0), page = 10 | 2 << 7;
    fragment_frames(state, kind == 3, [kind, page](const GpuRenderBackend* t, uint32_t n) {
        const int x = (int)(n * 7 % 250), y = (int)(n * 13 % 220);
        const uint32_t c = n * 0x9E3779B9u;
        if (kind == 0) t->draw_textured_triangle(x, y, 0, 0, x + 20, y + 3, 40, 6, x + 4, y + 18, 8, 36, 0, 0, page);
        else if (kind == 1)
            t->draw_shaded_textured_triangle(x, y, 0, 0, c & 0xFFFFFF, x + 20, y + 3, 40, 6, c >> 8, x + 4, y + 18, 8, 36,
                                             ~c & 0xFFFFFF, 0, 0, page, 0);
        else t->draw_textured_triangle(x, y, 0, 0, x + 64, y, 2, 0, x, y + 1, 0, 0, 0, 0, page);
    });
}
BENCHMARK(BM_GlTexturedFragments)
    ->ArgNames({"kind", "scale"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void noop_exec(void*, const RenderCommandHeader*, const void*) {}
int noop_ctx(void*, int) { return 1; }

void BM_RingRecordAndReplay(benchmark::State& state) {
    RenderThreadConfig c{32u << 20, 8, noop_exec, noop_ctx, nullptr, nullptr};
    if (!rt_start(&c)) {
        state.SkipWithError("ring refused");
        return;
    }
    const int32_t words[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (auto _ : state) {
        void* p = rt_cmd_begin(10, 0, sizeof words);
        memcpy(p, words, sizeof words);
        rt_cmd_commit();
    }
    rt_drain();
    rt_stop();
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_RingRecordAndReplay)->UseRealTime();

}  // namespace
