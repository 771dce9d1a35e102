// Diagnostics on the hot paths: the per-host-frame step (heartbeat snapshot, frame stamp, latency
// record), a host span from any thread, and one event-ring record on the interrupt path.
#include <benchmark/benchmark.h>

#include "diag/diag_session.h"
#include "diag/event_ring.h"
#include "diag/host_span_ring.h"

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
