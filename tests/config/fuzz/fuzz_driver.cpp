// Bounded, deterministic fuzz run for CTest: every seed of the corpus folder (".toml" files go
// to the game.toml reader, "settings*.toml" to the settings and options readers, ".exe" files
// and two built-in images to the EXE parser) and a fixed number of seeded mutations of each.
// Usage: fuzz_config [--runs N] <corpus folder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "tests/support/fuzz_rng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Rng = psx_test::FuzzRng;

const char kTokens[] = "[]{}=\"'.,#\n 0x-+9fFtrue\\";

void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> exe_seed(uint32_t size, uint32_t bss, bool guard) {
    std::vector<uint8_t> b(1 + 2048 + size, 0);
    b[0] = 'E';
    std::memcpy(b.data() + 1, "PS-X EXE", 8);
    put32(b, 1 + 0x10, 0x80010000u);
    put32(b, 1 + 0x18, 0x80010000u);
    put32(b, 1 + 0x1C, size);
    put32(b, 1 + 0x28, bss);
    put32(b, 1 + 0x2C, bss ? 0x100 : 0);
    put32(b, 1 + 0x30, 0x801FFFF0u);
    if (guard) {
        std::memcpy(b.data() + 1 + 0x7E0, "AMBTGRD1", 8);
        put32(b, 1 + 0x7E8, 0x100);
    }
    for (uint32_t i = 0; i < size / 2; i++) b[1 + 2048 + i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// One mutation of `in`, leaving the mode byte alone.
std::vector<uint8_t> mutate(std::vector<uint8_t> v, Rng& rng) {
    const int edits = 1 + static_cast<int>(rng.below(4));
    for (int e = 0; e < edits && v.size() > 1; e++) {
        const size_t at = 1 + rng.below(v.size() - 1);
        switch (rng.below(6)) {
        case 0: v[at] ^= static_cast<uint8_t>(1u << rng.below(8)); break;
        case 1: v[at] = static_cast<uint8_t>(rng.next()); break;
        case 2: v.insert(v.begin() + static_cast<long>(at), static_cast<uint8_t>(kTokens[rng.below(sizeof kTokens - 1)])); break;
        case 3: v.erase(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(std::min(v.size(), at + 1 + rng.below(16)))); break;
        case 4: {
            const size_t len = std::min<size_t>(1 + rng.below(32), v.size() - at);
            std::vector<uint8_t> chunk(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + len));
            v.insert(v.begin() + static_cast<long>(1 + rng.below(v.size() - 1)), chunk.begin(), chunk.end());
            break;
        }
        default: v.resize(at); break;
        }
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 200;
    std::string corpus;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atol(argv[++i]);
        else corpus = argv[i];
    }
    std::vector<std::vector<uint8_t>> seeds = {exe_seed(0x800, 0, false), exe_seed(0x1104, 0x80010900u, true)};
    std::vector<std::filesystem::path> files;
    if (!corpus.empty()) {
        for (const auto& e : std::filesystem::directory_iterator(corpus)) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        // ".toml" seeds are game.toml files, except those named settings* (settings.toml and
        // game_options.toml readers).
        const bool toml = f.extension() == ".toml";
        const bool settings = toml && f.stem().string().rfind("settings", 0) == 0;
        std::vector<uint8_t> bytes(1, settings ? 'S' : toml ? 'T' : 'E');
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        seeds.push_back(std::move(bytes));
    }
    // The readers print warnings of their own (trailing EXE bytes, deprecated tables); silence
    // them, but keep sanitizer reports on the real standard error.
    const int report_fd = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(report_fd)));
    if (!std::freopen("/dev/null", "w", stderr)) return 2;
    long total = 0;
    for (size_t i = 0; i < seeds.size(); i++) {
        Rng rng{0x9E3779B97F4A7C15ull ^ (i + 1) * 0x100000001B3ull};
        LLVMFuzzerTestOneInput(seeds[i].data(), seeds[i].size());
        for (long r = 0; r < runs; r++, total++) {
            const std::vector<uint8_t> m = mutate(seeds[i], rng);
            LLVMFuzzerTestOneInput(m.data(), m.size());
        }
    }
    std::printf("fuzz_config: %zu seeds, %ld mutations, no fault\n", seeds.size(), total);
    return 0;
}
