// Bounded, deterministic stand-in for the fuzzing engine: feeds a fuzz target every file of a
// seed corpus, then a fixed number of mutations of each (bit flips, interesting bytes,
// truncation, insertion, deletion, splicing). Run by CTest under ASan and UBSan, so any memory
// error, leak or undefined behaviour fails the test; scripts/fuzz.sh runs the real engine.
//   fuzz_driver <corpus dir> <mutations per seed>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/fuzz_rng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Rng = psx_test::FuzzRng;

void run(const std::vector<uint8_t>& v) { LLVMFuzzerTestOneInput(v.empty() ? nullptr : v.data(), v.size()); }

std::vector<uint8_t> mutate(const std::vector<uint8_t>& in, const std::vector<std::vector<uint8_t>>& all, Rng& rng) {
    static const uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF, ';', '"', ':', '\n', ' '};
    std::vector<uint8_t> v = in;
    const int steps = 1 + static_cast<int>(rng.below(4));
    for (int s = 0; s < steps; ++s) {
        switch (rng.below(7)) {
        case 0:
            if (!v.empty()) v[rng.below(v.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
            break;
        case 1:
            if (!v.empty()) v[rng.below(v.size())] = kInteresting[rng.below(sizeof kInteresting)];
            break;
        case 2:
            v.resize(rng.below(v.size() + 1));
            break;
        case 3: {
            const size_t at = rng.below(v.size() + 1);
            v.insert(v.begin() + static_cast<long>(at), 1 + rng.below(16), static_cast<uint8_t>(rng.next()));
            break;
        }
        case 4:
            if (!v.empty()) {
                const size_t at = rng.below(v.size());
                v.erase(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(std::min(v.size(), at + 1 + rng.below(64))));
            }
            break;
        case 5:
            // Four bytes at once: lengths and offsets are 32-bit fields in every format here.
            if (v.size() >= 4) {
                const size_t at = rng.below(v.size() - 3);
                const uint32_t x = rng.below(3) == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng.next());
                for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
            }
            break;
        default:
            if (!all.empty()) {
                const auto& o = all[rng.below(all.size())];
                if (!o.empty()) {
                    const size_t from = rng.below(o.size());
                    const size_t n = 1 + rng.below(std::min<size_t>(o.size() - from, 256));
                    const size_t at = rng.below(v.size() + 1);
                    v.insert(v.begin() + static_cast<long>(at), o.begin() + static_cast<long>(from),
                             o.begin() + static_cast<long>(from + n));
                }
            }
            break;
        }
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <corpus dir> <mutations per seed>\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(argv[1]))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& p : files) {
        std::ifstream in(p, std::ios::binary);
        seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    const long mutations = std::strtol(argv[2], nullptr, 10);
    run({});
    Rng rng{0x9E3779B97F4A7C15ull};
    size_t runs = 1;
    for (const auto& s : seeds) {
        run(s);
        ++runs;
        for (long i = 0; i < mutations; ++i, ++runs) run(mutate(s, seeds, rng));
    }
    std::printf("fuzz_driver: %zu inputs from %zu seeds, no fault\n", runs, seeds.size());
    return 0;
}
