// The Vulkan renderer's frames of semi-transparent textured sprites: each frame fills the display,
// draws 200 sprites of 32 x 32 over each other in the four blend modes (texels with and without
// bit 15, so each blends only where the console would) and presents to a window. Each sprite is a
// batch of its own, as the console's order of blends asks. Run under a display (xvfb-run).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_vk/gpu_vk_renderer.h"

namespace {

void BM_VkSemiTexturedSprites(benchmark::State& state) {
    SDL_Window* win = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !(win = SDL_CreateWindow("", 0, 0, 320, 240, SDL_WINDOW_VULKAN))) {
        state.SkipWithError("no display for a Vulkan window");
        return;
    }
    gpu_init();
    gpu_reset_state(1);
    vk_renderer_register();
    vk_renderer_set_present_mode(0);
    gr_set_backend(GPU_BACKEND_VULKAN);
    gr_set_scale(static_cast<int>(state.range(0)));
    gr_init(gpu_get_vram());
    if (!vk_renderer_init_context(win)) {
        state.SkipWithError("no Vulkan device");
    } else {
        std::vector<uint16_t> tex(32 * 32);
        for (int i = 0; i < 32 * 32; i++)
            tex[i] = static_cast<uint16_t>((i * 37) & 0x7FFF) | ((i / 32 + i) % 3 ? 0x8000 : 0);
        gr_vram_transfer_in(640, 0, 32, 32, tex.data());
        gr_set_draw_area(0, 0, 319, 239);
        gr_set_color_modulation(128, 128, 128, 1);
        for (auto _ : state) {
            gr_fill_rect(0, 0, 320, 240, 0x2108);
            for (int i = 0; i < 200; i++) {
                gr_set_semi_transparency(getenv("OPQ") ? 0 : 1, i & 3);
                gr_draw_textured_rect((i * 23) % 288, (i * 41) % 208, 32, 32, 0, 0, 0, 0, 0x10A);
            }
            gr_set_semi_transparency(0, 0);
            vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
        }
        state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    vk_renderer_shutdown();
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gr_set_scale(1);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_VkSemiTexturedSprites)->ArgName("scale")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
