// The demo's speed headless with pacing off, as a multiple of the console's 59.94 frames a
// second. Until a disc boots in-process it measures the host side of a frame: the host frame
// body with its display conversion of a 320 x 240 picture.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "host/host_overlay.h"
#include "host/video_startup.h"

static void BM_HostFrameHeadless(benchmark::State& state) {
    gpu_init();
    gpu_reset_state(1);
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x08000001);
    g_headless = 1;
    host_frame_reset();
    host_frame_set_pacing(0);
    static uint32_t pixels[320 * 240];
    GpuDisplayInfo info;
    for (auto _ : state) {
        HostFrameResult r;
        sdl_vblank_present_body(&r);
        gpu_get_display_info(&info);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) pixels[y * 320 + x] = gpu_display_pixel_argb(&info, x, y);
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 59.94, benchmark::Counter::kIsRate);
    g_headless = 0;
}
BENCHMARK(BM_HostFrameHeadless);
