// Replay and route identity costs. BM_DiscDigest hashes a 64 MiB image: cached:0 is the whole
// file (what every start paid before the cache), cached:1 a cache hit (the quick key over 128
// KiB plus one cache line). BM_RouteDecode reads a 100,000-frame DualShock route into steps.
// BM_ObserverBoundary is one observed route frame (boundary, input, delivery check): streams:0
// the plain capture, streams:1 with the CPU, video, RAM-watch and controller-byte rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "state/disc_digest_cache.h"
#include "state/input_route_file.h"
#include "state/input_route_observer.h"

namespace {

// The process id keeps concurrent runs apart. Calling it again returns the same folder, and each
// benchmark that uses it deletes it at the end.
std::filesystem::path bench_dir() {
    const auto dir = std::filesystem::temp_directory_path() / ("psx-bench-replay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

void BM_DiscDigest(benchmark::State& state) {
    const auto dir = bench_dir();
    const auto image = dir / "image.bin", cache = dir / "disc_digests.tsv";
    {
        // The inner scope closes the stream, so the whole image is written out before it is
        // hashed.
        std::ofstream f(image, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < 64; ++i) {
            // k is a multiple of 4096, so it drops out of the cast and the byte is just i: block 3
            // has the value 3 at offsets 0, 4096, 8192 and so on. That makes the 64 blocks differ
            // from one another.
            for (size_t k = 0; k < block.size(); k += 4096) block[k] = (char)(i + k);
            f.write(block.data(), (std::streamsize)block.size());
        }
    }
    const bool cached = state.range(0) != 0;
    psx::disc_digest_cache_set_path(cached ? cache.c_str() : nullptr);
    uint8_t d[32];
    // Untimed, so with cached:1 even the first timed call finds its entry. With cached:0 there is
    // no cache file, and every timed call hashes again.
    psx::disc_digest_cache_sha256(image.c_str(), d);  // fills the cache
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx::disc_digest_cache_sha256(image.c_str(), d));
    }
    // Both cases are credited with the full 64 MiB, so the cached:1 rate is nominal: far fewer
    // bytes are read.
    state.SetBytesProcessed((int64_t)state.iterations() * (64 << 20));
    // The cache path outlives this function, so it is cleared before its folder goes.
    psx::disc_digest_cache_set_path(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DiscDigest)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RouteDecode(benchmark::State& state) {
    std::vector<psx::RouteRecord> records(100000);
    // The button word flips every 30 frames and the first axis steps every 10, cycling through
    // 0x80 to 0x8F. Frame 45 gets 0xFFBF (45 / 30 is odd) and 0x84 (45 / 10 = 4).
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].word = (uint16_t)((i / 30) % 2 ? 0xFFBF : 0xFFFF);
        records[i].axes[0] = (uint8_t)(0x80 + (i / 10) % 16);
    }
    const char* err = nullptr;
    const std::vector<uint8_t> bytes = psx::route_encode(psx::RouteLayout::kDualShock, records, psx::RouteData(), &err);
    for (auto _ : state) {
        // A new RouteData each time keeps earlier results out of the decode; building and freeing
        // it is part of the timed cost.
        psx::RouteData d;
        benchmark::DoNotOptimize(psx::route_decode(bytes.data(), bytes.size(), &d));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_RouteDecode)->Unit(benchmark::kMillisecond);

void BM_ObserverBoundary(benchmark::State& state) {
    const auto dir = bench_dir() / "capture";
    std::filesystem::create_directories(dir);
    // Static because the host callbacks are plain function pointers: their lambdas cannot capture,
    // but they can name objects of static duration.
    static std::vector<uint8_t> ram(2u << 20, 0);
    static CPUState cpu{};
    const psx::RouteObserverHost host = {[] { return (const uint8_t*)ram.data(); }, [] { return (uint64_t)0; }, nullptr,
                                         nullptr, [](int) {}, [] { return (const CPUState*)&cpu; }};
    psx::route_observer_set_host(&host);
    const bool streams = state.range(0) != 0;
    setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str(), 1);
    setenv("PSX_INPUT_ROUTE_CAPTURE_EVERY", "10000", 1);
    const char* switches[] = {"PSX_INPUT_ROUTE_CPU_STATE", "PSX_INPUT_ROUTE_VIDEO_STATE", "PSX_INPUT_ROUTE_TRACE"};
    // The switches are cleared explicitly for streams:0, since they could be left over from the
    // shell that started the benchmark. All of them are settled before input_route_observer_init
    // runs.
    for (const char* v : switches) streams ? setenv(v, "1", 1) : unsetenv(v);
    streams ? setenv("PSX_INPUT_ROUTE_WATCH_U16", "0x10,0x20,0x30,0x40", 1) : unsetenv("PSX_INPUT_ROUTE_WATCH_U16");
    psx::input_route_observer_init(4000000);
    uint32_t f = 0;
    for (auto _ : state) {
        psx::input_route_observer_boundary(f, f);
        psx::input_route_observer_input(0xFFFF);
        psx::input_route_observer_applied(0xFFFF, 1, 0);
        // Changes the low byte at the first watched address, 0x10, so that value differs on every
        // frame while the other three stay zero. The same increment advances the frame number for
        // the next boundary.
        ram[0x10] = (uint8_t)++f;
    }
    psx::input_route_observer_reset();
    // The environment belongs to the whole process, so nothing set here may reach a later
    // benchmark.
    for (const char* v : {"PSX_INPUT_ROUTE_CAPTURE_DIR", "PSX_INPUT_ROUTE_CAPTURE_EVERY", "PSX_INPUT_ROUTE_CPU_STATE",
                          "PSX_INPUT_ROUTE_VIDEO_STATE", "PSX_INPUT_ROUTE_TRACE", "PSX_INPUT_ROUTE_WATCH_U16"})
        unsetenv(v);
    // dir is the capture subfolder; its parent is the folder bench_dir made.
    std::filesystem::remove_all(dir.parent_path());
}
BENCHMARK(BM_ObserverBoundary)->ArgName("streams")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
