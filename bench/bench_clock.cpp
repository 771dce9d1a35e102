// Guest clock charge paths with the real (least-form or real) devices behind them: the plain
// charge, the per-instruction step through the batch, and an instruction-cache hit run.
#include "core/load_accel.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"

#include <benchmark/benchmark.h>

namespace {

void BM_clock_advance_cycles(benchmark::State& state) {
    psx_cycles_reset_all();
    for (auto _ : state) psx_advance_cycles(1);
    benchmark::DoNotOptimize(psx_cycles_count());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_clock_cyc_step(benchmark::State& state) {
    psx_cycles_reset_all();
    CPUState cpu{};
    cpu_state_reset(&cpu);
    for (auto _ : state) psx_cyc_step(&cpu, 1u << 2);
    psx_cycles_settle();
    benchmark::DoNotOptimize(psx_cycles_count());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_clock_icache_fetch_loop(benchmark::State& state) {
    psx_cycles_reset_all();
    psx_icache_reset();
    CPUState cpu{};
    cpu_state_reset(&cpu);
    uint32_t pc = 0x80010000u;
    for (auto _ : state) {
        psx_icache_fetch(&cpu, pc);
        pc = 0x80010000u + ((pc + 4) & 0x7FFu); // a 2 KiB loop: hits after the first pass
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

BENCHMARK(BM_clock_advance_cycles);
BENCHMARK(BM_clock_cyc_step);
BENCHMARK(BM_clock_icache_fetch_loop);
