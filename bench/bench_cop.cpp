// Coprocessor throughput: GTE RTPT and NCDT commands per second through the command entry, and
// MDEC macroblocks per second at 15 and 24 bits on a console-recorded 320x240 frame (300
// macroblocks per iteration; the target is one 24-bit frame in under 1 ms on one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cop/gte.h"
#include "cop/mdec.h"

namespace {

// Loads a fixed register state, so every run starts from the same input. The benchmarks call it
// once, before timing: RTPT and NCDT read the vectors without changing them, so each iteration
// repeats the same work.
void gte_setup(CPUState* cpu) {
    *cpu = CPUState{};
    const uint32_t ctrl[32] = {0x0FFF0100, 0x00200010, 0x0F000030, 0x00100040, 0x0E00,   100, 0xFFFFFFCE, 0x4000,
                               0x07000200, 0x03000100, 0x05000400, 0x01000600, 0x0800,   0x100, 0x80, 0x40,
                               0x0C000800, 0x08000400, 0x04000C00, 0x0C000400, 0x0800,   0x10, 0x20, 0x30,
                               0x01400000, 0x00F00000, 0x0200, 0xFFFFF000, 0x01400000, 0x155, 0x100, 0};
    for (uint32_t i = 0; i < 32; ++i) gte_write_ctrl(cpu, i, ctrl[i]);
    // Data registers 0 to 5 hold three vectors, each as a packed X/Y word (X in the low half)
    // followed by Z. The third-register value 0xFFC00040 is X = 64, Y = -64.
    gte_write_data(cpu, 0, 0x00400020);
    gte_write_data(cpu, 1, 0x0030);
    gte_write_data(cpu, 2, 0xFFC00040);
    gte_write_data(cpu, 3, 0x0060);
    gte_write_data(cpu, 4, 0x0020FFE0);
    gte_write_data(cpu, 5, 0x0080);
    gte_write_data(cpu, 6, 0x30808080);
}

void BM_gte_rtpt(benchmark::State& state) {
    CPUState cpu;
    gte_setup(&cpu);
    for (auto _ : state) {
        // The low six bits choose the command: 0x30 is RTPT here and 0x16 is NCDT below.
        psx_hle_gte_execute(&cpu, 0x00080030);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_gte_rtpt);

void BM_gte_ncdt(benchmark::State& state) {
    CPUState cpu;
    gte_setup(&cpu);
    for (auto _ : state) {
        psx_hle_gte_execute(&cpu, 0x00080416);
        benchmark::DoNotOptimize(cpu.gte_data[22]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_gte_ncdt);

// A file that can't be opened gives an empty vector, which the caller must check. The path is
// joined as plain text, so rel has to begin with a slash.
std::vector<uint32_t> file_words(const char* rel) {
    // The reference data the tests read (tests/data); PSX_TESTDATA_DIR overrides it.
    const char* env = std::getenv("PSX_TESTDATA_DIR");
    const std::filesystem::path root =
        env ? std::filesystem::path(env)
            : std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/data";
    std::ifstream in(root.string() + rel, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Rounds up to whole words with zero padding: 5 bytes become 2 words, the last 3 bytes being
    // zero.
    std::vector<uint32_t> w((bytes.size() + 3) / 4, 0);
    if (!bytes.empty()) std::memcpy(w.data(), bytes.data(), bytes.size());
    return w;
}

void mdec_frame(benchmark::State& state, uint32_t depth) {
    mdec_init();
    const auto quant = file_words("/ps1-tests/common/mdec/quant.bin");
    const auto idct = file_words("/ps1-tests/common/mdec/idct.bin");
    const auto frame = file_words("/ps1-tests/mdec/frame/sunset.mdec");
    // Each table command below takes exactly 32 words (128 bytes), so any other size is refused
    // before the MDEC is fed.
    if (quant.size() != 32 || idct.size() != 32 || frame.empty()) {
        state.SkipWithError("MDEC reference data not found");
        return;
    }
    // The tables stay loaded across decode commands, so they are sent once, outside the timed
    // loop.
    mdec_write(0x1F801820, 0x40000001);
    mdec_dma_write_words(quant.data(), 32);
    mdec_write(0x1F801820, 0x60000000);
    mdec_dma_write_words(idct.data(), 32);
    // Sized for 24 bits, where a macroblock is 16 x 16 x 3 = 768 bytes; at 15 bits it is 512.
    std::vector<uint32_t> out(300 * 768 / 4);
    for (auto _ : state) {
        // Depth sits in bits 27 and 28 and the parameter word count in the low 16 bits: depth 2
        // gives 0x30000000 plus the count, depth 3 gives 0x38000000.
        mdec_write(0x1F801820, 0x20000000u | depth << 27 | uint32_t(frame.size()));
        mdec_dma_write_words(frame.data(), uint32_t(frame.size()));
        benchmark::DoNotOptimize(mdec_dma_read_words(out.data(), uint32_t(out.size())));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 300);
    state.SetLabel("items = macroblocks; 300 per 320x240 frame");
}

void BM_mdec_frame_15bit(benchmark::State& state) { mdec_frame(state, 3); }
void BM_mdec_frame_24bit(benchmark::State& state) { mdec_frame(state, 2); }
BENCHMARK(BM_mdec_frame_15bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mdec_frame_24bit)->Unit(benchmark::kMicrosecond);

}  // namespace
