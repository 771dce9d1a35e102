// Rate-controlled audio ring: cost of one device period (1,024 frames pulled at 48 kHz from
// 44.1 kHz input) and of one host frame's push (735 frames). Figures are frames per second.
#include "host/audio/audio_ring.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_AudioRingPull(benchmark::State& state) {
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100;
    c.out_rate = 48000;
    c.target_fill_ms = 60;
    RabRing r;
    rab_init(&r, &c);
    std::vector<int16_t> in(2 * 940), out(2 * 1024);
    for (size_t i = 0; i < in.size(); i++) in[i] = (int16_t)(10000 * std::sin(0.07 * (double)i));
    for (int i = 0; i < 4; i++) rab_push(&r, in.data(), 940);
    for (auto _ : state) {
        rab_push(&r, in.data(), 940);
        rab_pull(&r, out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    rab_free(&r);
}
BENCHMARK(BM_AudioRingPull);

void BM_AudioRingPush(benchmark::State& state) {
    RabConfig c;
    rab_config_defaults(&c);
    RabRing r;
    rab_init(&r, &c);
    std::vector<int16_t> in(2 * 735, 1234);
    for (auto _ : state) rab_push(&r, in.data(), 735);
    state.SetItemsProcessed(state.iterations() * 735);
    rab_free(&r);
}
BENCHMARK(BM_AudioRingPush);

}  // namespace
