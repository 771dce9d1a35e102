// Textured sprites through the OpenGL renderer at 2x, then a word read back: without a texture
// pack (arg 0), and with a pack of ours replacing every sprite's texture by a 64 x 64 image
// (arg 1; the software rasteriser then keeps the emulation-side VRAM exact beside the GL side).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/hd_texture_pack.h"
#include "content/hd_textures.h"
#include "content/png_writer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/support/gpu_recording_backend.h"

// A null return means there is nothing to close: the caller returns at once, without
// gl_bench_close.
SDL_Window* gl_bench_open(benchmark::State& state);
void gl_bench_close(SDL_Window* win);

namespace {

namespace fs = std::filesystem;

// Sends a CPU-to-VRAM copy, two pixels to a word with the first in the low half, so px must hold w
// * h pixels and an even count: the 16 x 1 palette goes as 8 words.
void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
    psx_test::gp0({0xA0000000u, (uint32_t)y << 16 | (uint32_t)x, (uint32_t)h << 16 | (uint32_t)w});
    for (size_t i = 0; i < px.size(); i += 2) psx_test::gp0({(uint32_t)px[i] | (uint32_t)px[i + 1] << 16});
}

void BM_GlTexturedSpritesWithPack(benchmark::State& state) {
    SDL_Window* win = gl_bench_open(state);
    if (!win) return;
    gr_set_scale(2);
    // The context is torn down and built again so that the pipeline is made at the new scale.
    gl_renderer_shutdown();
    if (!gl_renderer_init_context(win)) {
        state.SkipWithError("no 2x pipeline");
        gl_bench_close(win);
        return;
    }
    gr_init(gpu_get_vram());
    psx_test::gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u});
    std::vector<uint16_t> clut(16), tex(4 * 16);
    for (int i = 0; i < 16; i++) clut[i] = (uint16_t)(i ? i * 0x0421 : 0);
    // Each word repeats one index from 1 to 15 four times, so no texel uses entry 0, the
    // transparent one.
    for (size_t i = 0; i < tex.size(); i++) tex[i] = (uint16_t)(0x1111 * (1 + i % 15));
    const fs::path dir = fs::temp_directory_path() / ("bench_texbank_" + std::to_string(getpid()));
    if (state.range(0)) {
        fs::create_directories(dir);
        std::vector<uint8_t> rgba(64 * 64 * 4, 200);
        char name[32];
        // The name carries the checksum of the very words uploaded below; if tex changed in
        // between, the image would no longer match.
        std::snprintf(name, sizeof name, "%08x-index.png", hd_texture_crc32_words_le(tex.data(), tex.size()));
        std::ofstream(dir / name, std::ios::binary) << png_encode_rgba(64, 64, rgba.data());
        std::string err;
        // After a failure here the timed loop runs no iterations, but the clean-up below still
        // happens.
        if (!hd_textures_configure({dir.string(), ""}, &err)) state.SkipWithError(err.c_str());
    }
    upload(0, 480, 16, 1, clut);
    upload(640, 0, 4, 16, tex);
    for (auto _ : state) {
        // The sprites tile 256 x 256 pixels: i = 17 lands at (16, 16), which holds the word read
        // back at (20, 20).
        for (int i = 0; i < 256; i++)
            psx_test::gp0({0xE100000Au, 0x65000000u, (uint32_t)(16 * (i / 16)) << 16 | (uint32_t)(16 * (i % 16)),
                           (480u << 6) << 16, 16u << 16 | 16u});
        benchmark::DoNotOptimize(gr_current_table()->vram_read(20, 20));
    }
    hd_textures_shutdown();
    std::error_code ec;
    // Without a pack the directory was never made; the error code keeps this from throwing.
    fs::remove_all(dir, ec);
    gr_set_scale(1);
    gl_bench_close(win);
}
BENCHMARK(BM_GlTexturedSpritesWithPack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
