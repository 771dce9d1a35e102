// Cost of the widescreen layer on the GPU command path: a frame's worth of small HUD-sized
// primitives (16 x 16 sprites, flat quads, shaded triangles, lines) sent through GP0 with the
// layer detached, attached at 16:9 native-wide, and attached with the HUD shift and backdrop
// stretch switched on. Small primitives keep the rasteriser's share low so the per-command
// lookups show; figures in thousands of commands per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_split.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"

namespace {

std::vector<uint32_t> command_list() {
    std::vector<uint32_t> w;
    for (int i = 0; i < 64; i++) {
        const uint32_t x = (uint32_t)(i * 5) & 0xFF, y = (uint32_t)(i * 3) & 0xFF, xy = y << 16 | x;
        w.insert(w.end(), {0x7C808080u, xy, 0x7FC00000u});                                          // sprite
        w.insert(w.end(), {0x28203040u, xy, xy + 8, xy + (8u << 16), xy + (8u << 16) + 8});          // quad
        w.insert(w.end(), {0x30FF0000u, xy, 0x0000FF00u, xy + 12, 0x000000FFu, xy + (12u << 16)});  // shaded
        w.insert(w.end(), {0x40FFFFFFu, xy, xy + 20});                                              // line
    }
    return w;
}

// range(0): 0 layer detached, 1 attached at 16:9 native-wide, 2 also HUD corners and backdrops,
// 3 attached without the view, 2D layer, backdrop and split parts (the layer as it was before them).
void BM_Gp0WithWidescreen(benchmark::State& state) {
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    gpu_write_gp1(0x03000000u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    const int mode = (int)state.range(0);
    if (mode) {
        ws_mode_reset();
        enhance_widescreen_attach();
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_nw_hud_corners(mode == 2);
        gpu_ws_set_nw_backdrop(mode == 2);
        if (mode == 3) {
            ws_native_view_detach();
            ws_bg2d_detach();
            ws_backdrop_phase_detach();
            ws_split_detach();
        }
    }
    const std::vector<uint32_t> list = command_list();
    for (auto _ : state) {
        psx_video_timing_advance_frame();
        for (uint32_t word : list) gpu_write_gp0(word);
    }
    state.counters["kcmd/s"] = benchmark::Counter(256.0 * (double)state.iterations() / 1e3, benchmark::Counter::kIsRate);
    if (mode) {
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_backdrop(0);
        ws_mode_reset();
        enhance_widescreen_detach();
    }
}

}  // namespace

BENCHMARK(BM_Gp0WithWidescreen)->Arg(0)->Arg(3)->Arg(1)->Arg(2);
