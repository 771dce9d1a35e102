// Replay and route identity costs. BM_DiscDigest hashes a 64 MiB image: cached:0 is the whole
// file (what every start paid before the cache), cached:1 a cache hit (the quick key over 128
// KiB plus one cache line). BM_RouteDecode reads a 100,000-frame DualShock route into steps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "state/disc_digest_cache.h"
#include "state/input_route_file.h"

namespace {

std::filesystem::path bench_dir() {
    const auto dir = std::filesystem::temp_directory_path() / ("psx-bench-replay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

void BM_DiscDigest(benchmark::State& state) {
    const auto dir = bench_dir();
    const auto image = dir / "image.bin", cache = dir / "disc_digests.tsv";
    {
        std::ofstream f(image, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < 64; ++i) {
            for (size_t k = 0; k < block.size(); k += 4096) block[k] = (char)(i + k);
            f.write(block.data(), (std::streamsize)block.size());
        }
    }
    const bool cached = state.range(0) != 0;
    psx::disc_digest_cache_set_path(cached ? cache.c_str() : nullptr);
    uint8_t d[32];
    psx::disc_digest_cache_sha256(image.c_str(), d);  // fills the cache
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx::disc_digest_cache_sha256(image.c_str(), d));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (64 << 20));
    psx::disc_digest_cache_set_path(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DiscDigest)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RouteDecode(benchmark::State& state) {
    std::vector<psx::RouteRecord> records(100000);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].word = (uint16_t)((i / 30) % 2 ? 0xFFBF : 0xFFFF);
        records[i].axes[0] = (uint8_t)(0x80 + (i / 10) % 16);
    }
    const char* err = nullptr;
    const std::vector<uint8_t> bytes = psx::route_encode(psx::RouteLayout::kDualShock, records, psx::RouteData(), &err);
    for (auto _ : state) {
        psx::RouteData d;
        benchmark::DoNotOptimize(psx::route_decode(bytes.data(), bytes.size(), &d));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_RouteDecode)->Unit(benchmark::kMillisecond);

}  // namespace
