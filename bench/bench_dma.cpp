// Timing-device throughput: a catch-up over a whole field with the root counters, video timing
// and DMA behind the clock (the counters advance in chunks, so this should cost a few hundred
// steps, not 564,480), and an ordering-table clear of 16K entries, the largest a game asks for.
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"

#include <benchmark/benchmark.h>

namespace {

void BM_field_catch_up(benchmark::State& state) {
    psx_cycles_reset_all();
    timers_init();
    timers_write(0x1F801104u, 0x0058); // timer 0 repeating on its target
    timers_write(0x1F801108u, 1000);
    for (auto _ : state) {
        psx_advance_cycles(PSX_NTSC_VBLANK_CYCLES);
        psx_devices_service_to_now();
        interrupts_set_stat(0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_otc_clear_16k(benchmark::State& state) {
    dma_init();
    dma_write(0x1F8010F0u, 0x0FEDCBA9u);
    for (auto _ : state) {
        dma_write(0x1F8010E0u, 0x00100000u);
        dma_write(0x1F8010E4u, 0x4000u);
        dma_write(0x1F8010E8u, 0x11000002u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 0x4000);
}

} // namespace

BENCHMARK(BM_field_catch_up);
BENCHMARK(BM_otc_clear_16k);
