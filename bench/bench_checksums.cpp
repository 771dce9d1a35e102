// Checksum throughput over a 2 MiB buffer (the size of guest RAM): our CRC-32 beside zlib's on the
// same buffer in the same run, and SHA-256. Figures are printed as bytes per second.
#include "core/crc32.h"
#include "core/psx_sha256.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

const std::vector<uint8_t>& buffer() {
    static std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> v(2u << 20);
        std::mt19937 rng(1);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    }();
    return buf;
}

void BM_crc32_compute(benchmark::State& state) {
    const auto& b = buffer();
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

void BM_zlib_crc32(benchmark::State& state) {
    const auto& b = buffer();
    for (auto _ : state) benchmark::DoNotOptimize(::crc32(0, b.data(), static_cast<uInt>(b.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

void BM_sha256(benchmark::State& state) {
    const auto& b = buffer();
    uint8_t out[32];
    for (auto _ : state) {
        psx_sha256_compute(b.data(), b.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

BENCHMARK(BM_crc32_compute);
BENCHMARK(BM_zlib_crc32);
BENCHMARK(BM_sha256);

}  // namespace
