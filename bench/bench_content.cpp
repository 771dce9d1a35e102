// Texture packs: what the draw thread pays for the first draw of a replacement (decoding there,
// as before, against handing the decode to the worker) and preloading a pack on 1 and 4 threads;
// and a named-style page lookup repeated each frame, searching afresh against remembering.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/hd_texture_pack.h"
#include "content/named_texture_pack.h"
#include "content/png_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 32;

// 32 replacements of 256 x 256 with some structure, so the decoder has real work.
struct BenchPack {
    fs::path dir;
    BenchPack() {
        std::string t = (fs::temp_directory_path() / "psx-bench-texpack-XXXXXX").string();
        if (!mkdtemp(t.data())) abort();
        dir = t;
        std::vector<uint8_t> px(256 * 256 * 4);
        for (int i = 0; i < kImages; i++) {
            for (size_t k = 0; k < px.size(); k++) px[k] = static_cast<uint8_t>((k * 7 + i * 13) ^ (k >> 10));
            char name[32];
            std::snprintf(name, sizeof name, "%08x-00000001.png", i + 1);
            std::ofstream(dir / name, std::ios::binary) << png_encode_rgba(256, 256, px.data());
        }
    }
    ~BenchPack() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    HdTexturePack* open() const {
        HdTexturePack* p = nullptr;
        char msg[256];
        if (!hd_texture_pack_create(dir.string().c_str(), &p, msg, sizeof msg)) abort();
        return p;
    }
};

// Before: the draw decodes the image itself. A fresh pack each time, as at a first draw.
void BM_TexturePackFirstDrawDecodesInline(benchmark::State& state) {
    BenchPack files;
    uint32_t key = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HdTexturePack* p = files.open();
        state.ResumeTiming();
        const uint8_t* rgba = nullptr;
        if (hd_texture_pack_decoded(p, key++ % kImages + 1, 1, &rgba, nullptr, nullptr) != 1) abort();
        state.PauseTiming();
        hd_texture_pack_destroy(p);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TexturePackFirstDrawDecodesInline)->Unit(benchmark::kMicrosecond);

// After: the draw queues the decode and keeps the console's texels until it lands (the pack's
// worker already running, as after its first request).
void BM_TexturePackFirstDrawQueuesTheDecode(benchmark::State& state) {
    BenchPack files;
    HdTexturePack* p = files.open();
    uint32_t key = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hd_texture_pack_wait_decodes(p);
        hd_texture_pack_set_decode_budget(p, 0);  // every image is new to the cache again
        hd_texture_pack_set_decode_budget(p, 64u << 20);
        state.ResumeTiming();
        const uint32_t hash = key++ % kImages + 1;
        HdTexturePixels px;
        if (hd_texture_pack_request_decode(p, hash, 1) == 1 && hd_texture_pack_acquire_decoded(p, hash, 1, &px) == 1)
            hd_texture_pixels_release(&px);
    }
    hd_texture_pack_destroy(p);
}
BENCHMARK(BM_TexturePackFirstDrawQueuesTheDecode)->Unit(benchmark::kMicrosecond);

// A ready image: what every later draw pays.
void BM_TexturePackReadyImageHandOut(benchmark::State& state) {
    BenchPack files;
    HdTexturePack* p = files.open();
    HdTexturePreloadStats st;
    hd_texture_pack_preload(p, 512u << 20, 4, &st);
    for (auto _ : state) {
        HdTexturePixels px;
        if (hd_texture_pack_request_decode(p, 5, 1) == 1 && hd_texture_pack_acquire_decoded(p, 5, 1, &px) == 1)
            hd_texture_pixels_release(&px);
    }
    hd_texture_pack_destroy(p);
}
BENCHMARK(BM_TexturePackReadyImageHandOut);

void BM_TexturePackPreload(benchmark::State& state) {
    BenchPack files;
    for (auto _ : state) {
        state.PauseTiming();
        HdTexturePack* p = files.open();
        state.ResumeTiming();
        HdTexturePreloadStats st;
        benchmark::DoNotOptimize(hd_texture_pack_preload(p, 512u << 20, static_cast<uint32_t>(state.range(0)), &st));
        state.PauseTiming();
        hd_texture_pack_destroy(p);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_TexturePackPreload)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

// A P4 page at x 640 tiled by 16 replacements of 64 x 64 texels; each frame draws the whole page
// once and then draws into the framebuffer elsewhere. Arg: 0 searches afresh, 1 remembers.
static void BM_NamedTextureRepeatedPageDraw(benchmark::State& state) {
    std::string t = (fs::temp_directory_path() / "psx-bench-named-XXXXXX").string();
    if (!mkdtemp(t.data())) abort();
    const fs::path dir = t;
    fs::create_directories(dir / "replacements");
    std::vector<uint16_t> vram(kNamedVramWords);
    for (size_t i = 0; i < vram.size(); i++) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    for (int tile = 0; tile < 16; tile++) {
        NamedTextureKey k;
        k.kind = kNamedKindPage;
        k.width = 64;
        k.height = 256;
        k.x = static_cast<uint16_t>(tile % 4 * 64);
        k.y = static_cast<uint16_t>(tile / 4 * 64);
        k.rect_width = k.rect_height = 64;
        k.palette_max = 15;
        k.texture_hash = named_texture_hash_rect(vram.data(), vram.size(), 640 + k.x / 4, k.y, 16, 64);
        k.palette_hash = named_texture_hash_words_le(&vram[480 * 1024 + 16], 16);
        std::ofstream(dir / "replacements" / (named_texture_stem(k) + ".png")) << "x";
    }
    NamedTexturePack* p = nullptr;
    char msg[256];
    if (named_texture_pack_create(dir.string().c_str(), &p, msg, sizeof msg) != 1) abort();
    named_texture_pack_set_lookup_caching(p, static_cast<int>(state.range(0)));
    const HdTextureDrawQuery q{640, 0, 0, 0, 255, 0, 255, 16, 480, vram.data(), vram.size()};
    NamedTextureMatch parts[64];
    uint64_t n = 0;
    for (auto _ : state) {
        if (named_texture_pack_match_parts(p, &q, 0, parts, 64, &n) != 1 || n != 16) abort();
        named_texture_pack_invalidate(p, 0, 0, 320, 240);
    }
    named_texture_pack_destroy(p);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_NamedTextureRepeatedPageDraw)->Arg(0)->Arg(1);
