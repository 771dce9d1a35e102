// Diagnostics on the hot paths: the per-host-frame step (heartbeat snapshot, frame stamp, latency
// record), a host span from any thread, one event-ring record on the interrupt path, and the
// software presenter's thumbnail of a picture at 1x and at 4x.
#include <benchmark/benchmark.h>

#include "diag/diag_session.h"
#include "diag/event_ring.h"
#include "diag/host_span_ring.h"
#include "diag/present_image_ring.h"

#include <vector>

static void BM_DiagHostFrame(benchmark::State& state) {
    for (auto _ : state) diag_host_frame();
}
BENCHMARK(BM_DiagHostFrame);

static void BM_HostSpanRecord(benchmark::State& state) {
    uint64_t t = 0;
    for (auto _ : state) host_span_record(HOST_SPAN_DISC_READ, t += 100, 60, 1);
}
BENCHMARK(BM_HostSpanRecord)->Threads(1)->Threads(4);

static void BM_EventRingAppend(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) {
        event_ring_append_aux(1, i & 0xFF, i);
        ++i;
    }
}
BENCHMARK(BM_EventRingAppend);

static void BM_PresentImageRingPushArgb(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * 3 / 4;
    std::vector<uint32_t> picture(size_t(w) * h);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    uint32_t frame = 0;
    for (auto _ : state) present_image_ring_push_argb(++frame, picture.data(), w, h, w);
}
BENCHMARK(BM_PresentImageRingPushArgb)->Arg(640)->Arg(2560)->Unit(benchmark::kMicrosecond);
