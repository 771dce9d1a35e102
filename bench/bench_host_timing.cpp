// The host frame's timing and picture filters on their hot paths: one present recorded by the
// video telemetry, the cadence statistics over a full ring (the reader's cost), and the flash
// guard and frame blend over frames of the internal picture's size while a flash is limited.
#include <benchmark/benchmark.h>

#include "diag/audio_trace.h"
#include "diag/video_telemetry.h"
#include "host/video/vantor_flash_guard.h"
#include "host/video/vantor_frame_blend.h"

#include <vector>

static void BM_VideoTelemetryPresent(benchmark::State& state) {
    psx_video_telemetry_reset();
    uint64_t t = 1000000;
    for (auto _ : state) psx_video_telemetry_present_at(1, t += 16667);
}
BENCHMARK(BM_VideoTelemetryPresent);

static void BM_VideoTelemetryCadence(benchmark::State& state) {
    psx_video_telemetry_reset();
    uint64_t t = 1000000;
    for (int i = 0; i < 5000; ++i) psx_video_telemetry_present_at(1, t += 16000 + (i * 7919) % 1500);
    VideoCadence c;
    for (auto _ : state) {
        psx_video_telemetry_cadence(0, 0, &c);
        benchmark::DoNotOptimize(c.p99_us);
    }
}
BENCHMARK(BM_VideoTelemetryCadence)->Unit(benchmark::kMicrosecond);

static void BM_AudioTracePcmChunk(benchmark::State& state) {
    std::vector<int16_t> frames(2 * 735);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t(i * 37);
    for (auto _ : state) audio_trace_pcm(0, frames.data(), 735);
}
BENCHMARK(BM_AudioTracePcmChunk);

static void BM_FlashGuardLimiting(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * 3 / 4;
    vantor_flash_guard* g = vantor_flash_guard_create();
    std::vector<uint32_t> black(size_t(w) * h, 0xFF000000u), white(size_t(w) * h, 0xFFFFFFFFu), frame;
    int i = 0;
    for (auto _ : state) {
        frame = (i++ & 1) ? white : black;
        benchmark::DoNotOptimize(vantor_flash_guard_apply(g, frame.data(), w, h, w * 4));
    }
    vantor_flash_guard_destroy(g);
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_FlashGuardLimiting)->Arg(640)->Arg(2560)->Unit(benchmark::kMicrosecond);

static void BM_FrameBlend(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * 3 / 4;
    vantor_frame_blend* b = vantor_frame_blend_create();
    std::vector<uint32_t> frame(size_t(w) * h, 0xFF336699u);
    for (auto _ : state) benchmark::DoNotOptimize(vantor_frame_blend_apply(b, frame.data(), w, h, w * 4));
    vantor_frame_blend_destroy(b);
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_FrameBlend)->Arg(640)->Arg(2560)->Unit(benchmark::kMicrosecond);
