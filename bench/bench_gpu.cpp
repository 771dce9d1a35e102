// Software rasteriser fill rate: textured (4-bit CLUT) and Gouraud triangles (15-bit and 24-bit) at internal scale 1
// and 4, shaded textured triangles of every texture depth at native size, in megapixels per second
// of native (console) pixels (at scale 4 each is also drawn as a 4 x 4 block into the
// high-resolution copy). A console peaks near 12. Flat fills are set against the host's own
// memset of the same bytes.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_vram_dirty.h"

namespace {

// Covered pixels of the triangle (0,0), (255,0), (0,255) by the fill rule: rows 0..254.
constexpr double kTrianglePixels = 255.0 * 256.0 / 2.0;

void bench_setup(int scale) {
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gpu_init();
    sw_renderer_set_scale(scale);
    uint16_t* v = gpu_get_vram();
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) v[y * 1024 + 640 + x] = (uint16_t)(0x1234 + x * 7 + y * 13) | 0x1111;
    for (int i = 0; i < 256; i++) v[480 * 1024 + i] = (uint16_t)(0x0421 * (i % 31 + 1));
    sw_set_draw_area(0, 0, 1023, 511);
}

void count_pixels(benchmark::State& state, double per_iteration) {
    state.counters["Mpix/s"] =
        benchmark::Counter(per_iteration * (double)state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// range(1): 0 neutral modulation (128, the usual case), 1 a tinted colour (every texel modulated).
void BM_TexturedTriangle(benchmark::State& state) {
    const int scale = (int)state.range(0);
    bench_setup(scale);
    if (state.range(1)) sw_set_color_modulation(200, 100, 50, 0);
    else sw_set_color_modulation(128, 128, 128, 0);
    for (auto _ : state) sw_draw_textured_triangle(0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 255, 0, 480, 10);
    count_pixels(state, kTrianglePixels);
    sw_renderer_set_scale(1);
}

// range(0): texture depth 0 (4-bit CLUT), 1 (8-bit CLUT), 2 (15-bit direct); native size.
void BM_ShadedTexturedTriangle(benchmark::State& state) {
    bench_setup(1);
    const int page = 10 | (int)state.range(0) << 7;
    for (auto _ : state)
        sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0x808080, 255, 0, 255, 0, 0x40C0FF, 0, 255, 0, 255, 0xFF2010, 0,
                                         480, page, 0);
    count_pixels(state, kTrianglePixels);
}

// Game-sized primitives: shaded textured triangles with 16-pixel legs (136 pixels each by the
// fill rule) over a 16 x 16 grid of positions and texture offsets, so the per-primitive set-up
// weighs as it does in a game's scene. range(0): texture depth as above.
void BM_ShadedTexturedSmallTriangle(benchmark::State& state) {
    bench_setup(1);
    const int page = 10 | (int)state.range(0) << 7;
    constexpr int kLeg = 16, kGrid = 16;
    for (auto _ : state)
        for (int j = 0; j < kGrid; j++)
            for (int i = 0; i < kGrid; i++) {
                const int x = i * kLeg, y = j * kLeg, u = (i * 13) & 0xEF, v = (j * 7) & 0xEF;
                sw_draw_shaded_textured_triangle(x, y, u, v, 0x808080, x + kLeg, y, u + kLeg, v, 0x40C0FF, x, y + kLeg, u,
                                                 v + kLeg, 0xFF2010, 0, 480, page, 0);
            }
    count_pixels(state, kLeg * (kLeg + 1) / 2.0 * kGrid * kGrid);
}

void BM_GouraudTriangle(benchmark::State& state) {
    const int scale = (int)state.range(0);
    bench_setup(scale);
    for (auto _ : state) sw_draw_gouraud_triangle(0, 0, 0x001F, 255, 0, 0x03E0, 0, 255, 0x7C00);
    count_pixels(state, kTrianglePixels);
    sw_renderer_set_scale(1);
}

// The 24-bit Gouraud triangle (the GPU core's untextured shaded path): 8-bit planes per channel,
// dithered when the draw mode asks (argument 1).
void BM_Gouraud24Triangle(benchmark::State& state) {
    bench_setup(1);
    sw_set_dither((int)state.range(0));
    for (auto _ : state) sw_draw_gouraud_triangle24(0, 0, 0x0000FFu, 255, 0, 0x00FF00u, 0, 255, 0xFF0000u);
    count_pixels(state, kTrianglePixels);
    sw_set_dither(0);
}

// The textured triangle with VRAM row tracking on, the mask cleared before each draw as a save
// state does, so every row is marked once and then again for each of its pixels.
void BM_TrackedTriangle(benchmark::State& state) {
    bench_setup(1);
    sw_set_color_modulation(128, 128, 128, 0);
    gpu_vram_dirty_set_tracking(1);
    for (auto _ : state) {
        gpu_vram_dirty_clear();
        sw_draw_textured_triangle(0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 255, 0, 480, 10);
    }
    count_pixels(state, kTrianglePixels);
    gpu_vram_dirty_set_tracking(0);
}

// Flat fills of a 640 x 480 area: range(0) 0 the fill command, 1 a flat rectangle, 2 a flat
// triangle pair; bytes per second comparable with BM_HostMemset.
void BM_FlatFill(benchmark::State& state) {
    bench_setup(1);
    constexpr int w = 640, h = 480;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: sw_fill_rect(0, 0, w, h, 0x1234); break;
        case 1: sw_draw_flat_rect(0, 0, w, h, 0x1234); break;
        default:
            sw_draw_flat_triangle(0, 0, w, 0, 0, h, 0x1234);
            sw_draw_flat_triangle(w, 0, 0, h, w, h, 0x1234);
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * w * h * 2);
    count_pixels(state, (double)w * h);
}

// The host's store rate for the same 640 x 480 area as 480 rows of 1280 bytes in VRAM.
void BM_HostMemset(benchmark::State& state) {
    std::vector<uint16_t> vram(1024 * 512);
    for (auto _ : state) {
        for (int y = 0; y < 480; y++) memset(vram.data() + y * 1024, 0x34, 640 * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 640 * 480 * 2);
    count_pixels(state, 640.0 * 480);
}

}  // namespace

BENCHMARK(BM_TexturedTriangle)->Args({1, 0})->Args({1, 1})->Args({4, 0})->Args({4, 1});
BENCHMARK(BM_TrackedTriangle);
BENCHMARK(BM_ShadedTexturedTriangle)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ShadedTexturedSmallTriangle)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_GouraudTriangle)->Arg(1)->Arg(4);
BENCHMARK(BM_Gouraud24Triangle)->Arg(0)->Arg(1);
BENCHMARK(BM_FlatFill)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_HostMemset);
