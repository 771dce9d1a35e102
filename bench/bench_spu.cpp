// SPU mixing throughput: 24 looping voices with different pitches, sweeps, noise and modulation,
// everything sent to the reverb, CD audio on. Reported as samples per second and as a multiple of
// real time (44,100 samples per second); the target is 150x on one core with reverb. The third
// case arms the IRQ at an address nothing touches, so every chunk also collects IRQ hits.
#include "core/psx_cycles.h"
#include "spu/spu.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void w(uint32_t off, uint16_t v) { spu_write(0x1F801C00u + off, v); }

void spu_bench_setup(bool reverb, bool irq) {
    psx_cycles_reset_for_boot();
    spu_init();
    // A looping 8-block sample with all filters.
    w(0x1A6, 0x1000 / 8);
    for (int b = 0; b < 8; b++) {
        uint8_t blk[16];
        blk[0] = (uint8_t)(((b % 5) << 4) | ((b & 3) + 2));
        blk[1] = b == 0 ? 0x04 : (b == 7 ? 0x03 : 0x00);
        for (int i = 2; i < 16; i++) blk[i] = (uint8_t)(i * 37 + b * 11);
        for (int i = 0; i < 16; i += 4)
            spu_dma_write(blk[i] | blk[i + 1] << 8 | blk[i + 2] << 16 | (uint32_t)blk[i + 3] << 24);
    }
    for (int v = 0; v < 24; v++) {
        uint32_t base = (uint32_t)v * 16;
        w(base + 0, (v & 3) == 1 ? (uint16_t)0x8010 : (uint16_t)0x1800);
        w(base + 2, 0x1800);
        w(base + 4, (uint16_t)(0x0600 + v * 0x97));
        w(base + 6, 0x1000 / 8);
        w(base + 8, 0x38FA);
        w(base + 10, 0x5FC5);
    }
    // A typical room preset spread over the top of sound RAM.
    static const uint16_t preset[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
                                        0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
                                        0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
                                        0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    for (int i = 0; i < 32; i++) w(0x1C0 + 2 * i, preset[i]);
    w(0x1A2, 0xF6C0);
    w(0x180, 0x3FFF);
    w(0x182, 0x3FFF);
    w(0x184, 0x2000);
    w(0x186, 0x2000);
    w(0x190, 0x0010);
    w(0x194, 0x0100);
    w(0x198, reverb ? 0xFFFF : 0);
    w(0x19A, reverb ? 0x00FF : 0);
    w(0x1A4, 0x20000 / 8);
    w(0x1AA, (uint16_t)((reverb ? 0xC081 : 0xC001) | (irq ? 0x40 : 0)));
    w(0x188, 0xFFFF);
    w(0x18A, 0x00FF);
}

void BM_spu_24_voices(benchmark::State& state) {
    spu_bench_setup(state.range(0) != 0, state.range(1) != 0);
    std::vector<int16_t> sink(2 * 4096);
    const uint32_t per_iter = 2048;
    for (auto _ : state) {
        psx_cycles_set_count(psx_cycles_count() + ((uint64_t)per_iter * 768u));
        spu_catch_up();
        spu_output_pop(sink.data(), 4096);
        benchmark::DoNotOptimize(sink.data());
    }
    double samples = (double)state.iterations() * per_iter;
    state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(samples / 44100.0, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_spu_24_voices)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->ArgNames({"reverb", "irq"})
    ->Unit(benchmark::kMillisecond);
