// Memory-card saves as the emulation thread pays for them: one sector write frame through the
// port, the way a game's save routine sends it. The card folder lies on the build's own disk
// (not a memory file system) so publishing the card costs what it costs a player. Figures are
// frames per second; the emulation thread must never wait for the disk. The synchronous
// variant publishes the card after every frame on the calling thread, as saves once did: the
// figure a slow disk would put on every frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "host/cards/memcard.h"
#include "tests/support/sio_bus.h"

namespace {

void save_frames(benchmark::State& state, bool synchronous) {
    const std::filesystem::path dir = std::filesystem::current_path() /
                                      ("bench-cards-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    sio_bus::reset();
    memcard_init(dir.c_str());
    uint8_t data[128] = {};
    uint16_t sector = 64;
    for (auto _ : state) {
        data[0]++;
        auto r = sio_bus::transfer(0, sio_bus::write_frame(sector, data));
        benchmark::DoNotOptimize(r);
        if (synchronous) memcard_flush(0);
        sector = uint16_t(sector == 1023 ? 64 : sector + 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    memcard_flush_all();
    memcard_reset();
    std::filesystem::remove_all(dir);
}

void BM_memcard_save_frame(benchmark::State& state) { save_frames(state, false); }
void BM_memcard_save_frame_synchronous(benchmark::State& state) { save_frames(state, true); }

}  // namespace

BENCHMARK(BM_memcard_save_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcard_save_frame_synchronous)->Unit(benchmark::kMicrosecond);
