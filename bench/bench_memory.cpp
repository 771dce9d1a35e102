// Guest RAM accessor throughput: word reads and writes through psx_read_word/psx_write_word
// (the functions CPUState's accessor pointers hold), called through a pointer as generated code
// does. Figures are accessor calls per second; the target is 300 M per core.
#include "core/memory.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kCalls = 4096;  // per iteration, over 16 KiB of RAM above the kernel area

void BM_ram_read_word(benchmark::State& state) {
    uint32_t (*rd)(uint32_t) = psx_read_word;
    benchmark::DoNotOptimize(rd);
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kCalls; ++i) sum += rd(0x80100000u + (i << 2));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}

void BM_ram_write_word(benchmark::State& state) {
    void (*wr)(uint32_t, uint32_t) = psx_write_word;
    benchmark::DoNotOptimize(wr);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kCalls; ++i) wr(0x80100000u + (i << 2), i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}

}  // namespace

BENCHMARK(BM_ram_read_word);
BENCHMARK(BM_ram_write_word);
