// Software rasteriser fill rate: textured (4-bit CLUT) and Gouraud triangles at internal scale 1
// and 4, in megapixels per second of native (console) pixels (at scale 4 each is also drawn as a
// 4 x 4 block into the high-resolution copy). A console peaks near 12.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"

namespace {

// Covered pixels of the triangle (0,0), (255,0), (0,255) by the fill rule: rows 0..254.
constexpr double kTrianglePixels = 255.0 * 256.0 / 2.0;

void bench_setup(int scale) {
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gpu_init();
    sw_renderer_set_scale(scale);
    uint16_t* v = gpu_get_vram();
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 64; x++) v[y * 1024 + 640 + x] = (uint16_t)(0x1234 + x * 7 + y * 13) | 0x1111;
    for (int i = 0; i < 16; i++) v[480 * 1024 + i] = (uint16_t)(0x0421 * (i + 1));
    sw_set_draw_area(0, 0, 1023, 511);
}

// range(1): 0 neutral modulation (128, the usual case), 1 a tinted colour (every texel modulated).
void BM_TexturedTriangle(benchmark::State& state) {
    const int scale = (int)state.range(0);
    bench_setup(scale);
    if (state.range(1)) sw_set_color_modulation(200, 100, 50, 0);
    else sw_set_color_modulation(128, 128, 128, 0);
    for (auto _ : state) sw_draw_textured_triangle(0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 255, 0, 480, 10);
    state.counters["Mpix/s"] = benchmark::Counter(kTrianglePixels * (double)state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
    sw_renderer_set_scale(1);
}

void BM_GouraudTriangle(benchmark::State& state) {
    const int scale = (int)state.range(0);
    bench_setup(scale);
    for (auto _ : state) sw_draw_gouraud_triangle(0, 0, 0x001F, 255, 0, 0x03E0, 0, 255, 0x7C00);
    state.counters["Mpix/s"] = benchmark::Counter(kTrianglePixels * (double)state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
    sw_renderer_set_scale(1);
}

}  // namespace

BENCHMARK(BM_TexturedTriangle)->Args({1, 0})->Args({1, 1})->Args({4, 0})->Args({4, 1});
BENCHMARK(BM_GouraudTriangle)->Arg(1)->Arg(4);
