// The HD texture session on a VRAM of the test's own: configuring, reloading and shutting down
// with what the renderer is told, the hash-pair-style and named-style draw lookups (origins,
// kinds, texture windows, the renderer cache), compositions of several parts over the draw's own
// texels with their cache, and the upload tracking with its restage list.
#include <gtest/gtest.h>

#include "content/gpu_hd_textures.h"
#include "content/hd_texture_pack.h"
#include "content/named_texture_key.h"
#include "content/png_writer.h"
#include "tests/support/test_paths.h"

#include <cstdio>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes a file, making its folders first.
void put_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    psx_test::write_file(p, bytes);
}

struct RendererLog {
    int mode = -1, clears = 0, syncs = 0;
    bool held = false;
};
RendererLog g_log;

const GpuHdRendererHooks kHooks = {
    [](const char*) { ++g_log.syncs; },
    [] { ++g_log.clears; },
    [](int on) { g_log.mode = on; },
    [](uint64_t, uint64_t, uint32_t* w, uint32_t* h) {
        if (!g_log.held) return 0;
        *w = 99;
        *h = 7;
        return 1;
    },
};

std::string solid_png(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, int clear_column = -1) {
    std::vector<uint8_t> px(w * h * 4);
    for (uint32_t i = 0; i < w * h; i++) {
        px[i * 4] = r, px[i * 4 + 1] = g, px[i * 4 + 2] = b;
        px[i * 4 + 3] = static_cast<int>(i % w) == clear_column ? 0 : 255;
    }
    return png_encode_rgba(w, h, px.data());
}

struct Session : ::testing::Test {
    psx_test::TempDir dir;
    std::vector<uint16_t> vram = std::vector<uint16_t>(HD_TEXTURE_VRAM_WORDS, 0);
    void SetUp() override {
        g_log = RendererLog{};
        gpu_hd_textures_set_renderer(&kHooks);
        gpu_hd_textures_set_vram(vram.data());
        gpu_hd_textures_set_synchronous_decode(1);
    }
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_renderer(nullptr);
        gpu_hd_textures_set_vram(nullptr);
        gpu_hd_textures_set_synchronous_decode(0);
    }
    std::string configure(const fs::path& folder, int replace, int dump) {
        char err[256];
        return gpu_hd_textures_configure(folder.string().c_str(), replace, dump, err, sizeof err) ? "" : err;
    }
    GpuHdTextureDiag diag() {
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        return d;
    }
};

// A 4-bit page at x 640 (page 10), CLUT at (16, 480) with colour i a grey of level i.
constexpr uint16_t kPage = 10;
void fill_p4_area(std::vector<uint16_t>& vram) {
    for (int y = 8; y < 16; y++)
        for (int x = 648; x < 654; x++) vram[y * 1024 + x] = 0x4321;  // texel u has index u % 4 + 1
    for (int i = 1; i < 16; i++) vram[480 * 1024 + 16 + i] = static_cast<uint16_t>(i * 0x421);
}
NamedTextureKey page_part(const std::vector<uint16_t>& vram, uint16_t u, uint16_t word_x) {
    NamedTextureKey k;
    k.kind = kNamedKindPage;
    k.mode = 0;
    k.width = 64;
    k.height = 256;
    k.x = u;
    k.y = 8;
    k.rect_width = 8;
    k.rect_height = 8;
    k.palette_max = 15;
    k.texture_hash = named_texture_hash_rect(vram.data(), vram.size(), word_x, 8, 2, 8);
    k.palette_hash = named_texture_hash_words_le(&vram[480 * 1024 + 16], 16);
    return k;
}

struct Draw {
    int u0, v0, u1, v1;
    uint32_t window;
};
int acquire(const Draw& d, GpuHdTextureImage* out, bool gl = false) {
    return gl ? gpu_hd_textures_acquire_gl_draw(kPage, 16, 480, d.u0, d.v0, d.u1, d.v1, d.window, 0, out)
              : gpu_hd_textures_acquire_draw(kPage, 16, 480, d.u0, d.v0, d.u1, d.v1, d.window, 0, out);
}
const uint8_t* pixel(const GpuHdTextureImage& img, uint32_t x, uint32_t y) {
    return img.pixels + y * img.row_bytes + x * 4;
}

}  // namespace

TEST_F(Session, ConfigureReloadDumpAndShutdownTellTheRenderer) {
    char err[256];
    EXPECT_EQ(gpu_hd_textures_reload(err, sizeof err), 0);
    EXPECT_STREQ(err, "No texture-pack session is active.");
    EXPECT_EQ(gpu_hd_textures_configure("", 1, 0, err, sizeof err), 0);
    EXPECT_STREQ(err, "Select an external texture-pack directory.");
    EXPECT_EQ(gpu_hd_textures_configure("", 0, 0, err, sizeof err), 1);  // the same as a shutdown
    EXPECT_STREQ(diag().root, "");

    // A folder without a hash-pair-style pack gets its named-style folders made.
    const fs::path named = dir / "named";
    const uint64_t g0 = gpu_hd_textures_generation();
    ASSERT_EQ(configure(named, 1, 0), "");
    EXPECT_TRUE(fs::is_directory(named / "replacements"));
    EXPECT_TRUE(fs::is_directory(named / "dumps"));
    EXPECT_GT(gpu_hd_textures_generation(), g0);
    EXPECT_EQ(g_log.mode, 1);
    GpuHdTextureDiag d = diag();
    EXPECT_EQ(std::string(d.root), named.string());
    EXPECT_EQ(d.format, 2u);
    EXPECT_EQ(d.active, 1u);
    EXPECT_EQ(d.replacements, 1u);
    EXPECT_EQ(d.dump, 0u);

    // Dumping alone: the renderer keeps the session mode; a draw is dumped under the pack's folder.
    fill_p4_area(vram);
    ASSERT_EQ(configure(named, 0, 1), "");
    EXPECT_EQ(g_log.mode, 1);
    // A 32 x 16 texel upload at word (640, 16): big enough to be dumped.
    for (int y = 16; y < 32; y++)
        for (int x = 640; x < 648; x++) vram[y * 1024 + x] = static_cast<uint16_t>(0x1234 + x + y);
    gpu_hd_textures_track_upload(640, 16, 8, 16);
    gpu_hd_textures_observe_draw(kPage, 16, 480, 0, 16, 31, 31, 0, 0);
    EXPECT_EQ(diag().draw_queries, 1u);
    gpu_hd_textures_set_dump_enabled(0);  // writes the pending dumps
    EXPECT_EQ(g_log.mode, 0);
    EXPECT_EQ(diag().dump, 0u);
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(named / "dumps")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    const int syncs = g_log.syncs;
    gpu_hd_textures_set_dump_enabled(0);  // no change: nothing happens
    EXPECT_EQ(g_log.syncs, syncs);

    // A folder with a hash-pair-style picture is a hash-pair-style session; reload keeps it.
    const fs::path hashes = dir / "hashes";
    put_file(hashes / "0000abcd-index.png", solid_png(4, 4, 1, 2, 3));
    ASSERT_EQ(configure(hashes, 1, 0), "");
    EXPECT_EQ(diag().format, 1u);
    EXPECT_EQ(diag().replacement_count, 1u);
    const uint64_t g1 = gpu_hd_textures_generation();
    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    EXPECT_GT(gpu_hd_textures_generation(), g1);
    EXPECT_EQ(diag().format, 1u);

    const int clears = g_log.clears;
    gpu_hd_textures_shutdown();
    EXPECT_EQ(g_log.mode, 0);
    EXPECT_GT(g_log.clears, clears);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    GpuHdTextureImage img;
    EXPECT_EQ(acquire({32, 8, 39, 15, 0}, &img), 0);
    gpu_hd_textures_release_image(&img);
}

TEST_F(Session, HashPairLookupsGiveTheUploadsOriginAndFollowTracking) {
    // A 4-bit 16 x 16 texture (4 words a row) uploaded at word x 640 or 641; the draw reads part.
    std::vector<uint16_t> words(4 * 16);
    for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint16_t>(0x1357 + i * 11);
    for (int i = 0; i < 16; i++) vram[480 * 1024 + 16 + i] = static_cast<uint16_t>(0x8000 | i * 77);
    const uint32_t hash = hd_texture_crc32_words_le(words.data(), words.size());
    const uint32_t clut = hd_texture_hash_clut(vram.data(), vram.size(), 16, 480, 0);
    struct Case {
        const char* name;  // "index" or the CLUT hash
        int upload_x, u0, u1;
        int32_t origin_u;
        uint32_t kind;
        uint64_t identity;
    } cases[] = {
        {"index", 640, 4, 11, 0, 5, static_cast<uint64_t>(hash) << 32 | 0xFFFFFFFFu},
        {"index", 641, 5, 10, 4, 5, static_cast<uint64_t>(hash) << 32 | 0xFFFFFFFFu},
        {nullptr, 640, 0, 15, 0, 1, static_cast<uint64_t>(hash) << 32 | clut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upload_x);
        psx_test::TempDir pack;
        char file[40];
        if (c.name) std::snprintf(file, sizeof file, "%08x-%s.png", hash, c.name);
        else std::snprintf(file, sizeof file, "%08x-%08x.png", hash, clut);
        put_file(pack / file, solid_png(32, 32, 10, 20, 30));
        ASSERT_EQ(configure(pack.path(), 1, 0), "");
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 4; x++) vram[y * 1024 + c.upload_x + x] = words[y * 4 + x];
        gpu_hd_textures_begin_upload(c.upload_x, 0, 4, 16);
        gpu_hd_textures_track_upload(c.upload_x, 0, 4, 16);
        gpu_hd_textures_track_upload(c.upload_x, 0, 4, 16);
        EXPECT_EQ(gpu_hd_textures_restage_count(), 1u);  // once, however often uploaded
        GpuHdTextureImage img;
        ASSERT_EQ(gpu_hd_textures_acquire_draw(kPage, 16, 480, c.u0, 0, c.u1, 15, 0, 0, &img), 1);
        EXPECT_EQ(img.kind, c.kind);
        EXPECT_EQ(img.identity, c.identity);
        EXPECT_EQ(img.origin_u, c.origin_u);
        EXPECT_EQ(img.origin_v, 0);
        EXPECT_EQ(img.span_w, 16u);
        EXPECT_EQ(img.span_h, 16u);
        EXPECT_EQ(img.width, 32u);
        EXPECT_EQ(img.generation, gpu_hd_textures_generation());
        ASSERT_NE(img.pixels, nullptr);
        EXPECT_EQ(pixel(img, 31, 31)[1], 20);
        gpu_hd_textures_release_image(&img);

        // Restaging re-tracks what VRAM still holds and nothing that changed behind its back.
        gpu_hd_textures_restage();
        EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage, 16, 480, c.u0, 0, c.u1, 15, 0, 0, &img), 1);
        gpu_hd_textures_release_image(&img);
        vram[3 * 1024 + c.upload_x] ^= 1;
        gpu_hd_textures_restage();
        EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage, 16, 480, c.u0, 0, c.u1, 15, 0, 0, &img), 0);
        gpu_hd_textures_release_image(&img);
        vram[3 * 1024 + c.upload_x] ^= 1;
        for (int x = 0; x < 4; x++) vram[x + c.upload_x] = 0;
    }

    // Changes that end the match: a write into it, one wider than VRAM, a whole-VRAM upload.
    psx_test::TempDir pack;
    char file[40];
    std::snprintf(file, sizeof file, "%08x-index.png", hash);
    put_file(pack / file, solid_png(16, 16, 1, 1, 1));
    ASSERT_EQ(configure(pack.path(), 1, 0), "");
    struct Change {
        int x, y, w, h;
        bool upload;
    } changes[] = {{643, 15, 1, 1, false}, {0, 500, 1025, 1, false}, {0, 0, 1024, 512, true}};
    for (const Change& ch : changes) {
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 4; x++) vram[y * 1024 + 640 + x] = words[y * 4 + x];
        gpu_hd_textures_track_upload(640, 0, 4, 16);
        GpuHdTextureImage img;
        EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage, 16, 480, 0, 0, 15, 15, 0, 0, &img), 1);
        gpu_hd_textures_release_image(&img);
        if (ch.upload) gpu_hd_textures_track_upload(ch.x, ch.y, ch.w, ch.h);
        else gpu_hd_textures_invalidate(ch.x, ch.y, ch.w, ch.h);
        EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage, 16, 480, 0, 0, 15, 15, 0, 0, &img), 0) << ch.w;
        gpu_hd_textures_release_image(&img);
    }

    // An upload past the right edge is read wrapping to column 0.
    std::vector<uint16_t> wrapped(8);
    for (int i = 0; i < 8; i++) wrapped[i] = vram[(1020 + i) & 1023] = static_cast<uint16_t>(0x2000 + i);
    psx_test::TempDir wrap_pack;
    std::snprintf(file, sizeof file, "%08x-index.png", hd_texture_crc32_words_le(wrapped.data(), 8));
    put_file(wrap_pack / file, solid_png(16, 2, 1, 1, 1));
    ASSERT_EQ(configure(wrap_pack.path(), 1, 0), "");
    gpu_hd_textures_track_upload(1020, 0, 8, 1);
    EXPECT_EQ(gpu_hd_textures_restage_count(), 1u);
}

TEST_F(Session, NamedLookupsAndCompositionsOverTheDrawsOwnTexels) {
    fill_p4_area(vram);
    const NamedTextureKey left = page_part(vram, 32, 648), right = page_part(vram, 40, 650);
    put_file(dir / "replacements" / (named_texture_stem(left) + ".png"), solid_png(16, 16, 255, 0, 0, 0));
    put_file(dir / "replacements" / (named_texture_stem(right) + ".png"), solid_png(16, 16, 0, 0, 255));
    ASSERT_EQ(configure(dir.path(), 1, 0), "");

    // One part covering the draw, also when a texture window folds a whole-page draw onto it.
    const uint32_t window = 31 | 31 << 5 | 4 << 10 | 1 << 15;
    for (const Draw& d : {Draw{32, 8, 39, 15, 0}, Draw{34, 9, 37, 12, 0}, Draw{0, 0, 255, 255, window}}) {
        GpuHdTextureImage img;
        ASSERT_EQ(acquire(d, &img), 1) << d.u0 << " window " << d.window;
        EXPECT_EQ(img.kind, 2u);
        EXPECT_EQ(img.origin_u, 32);
        EXPECT_EQ(img.origin_v, 8);
        EXPECT_EQ(img.span_w, 8u);
        EXPECT_EQ(img.width, 16u);
        ASSERT_NE(img.pixels, nullptr);
        EXPECT_EQ(pixel(img, 5, 5)[0], 255);
        gpu_hd_textures_release_image(&img);
    }
    // The renderer already holding the texture: no pixels, its size.
    g_log.held = true;
    GpuHdTextureImage held;
    ASSERT_EQ(acquire({32, 8, 39, 15, 0}, &held, true), 1);
    EXPECT_EQ(held.pixels, nullptr);
    EXPECT_EQ(held.width, 99u);
    EXPECT_EQ(held.row_bytes, 396u);
    gpu_hd_textures_release_image(&held);
    ASSERT_EQ(acquire({32, 8, 39, 15, 0}, &held, false), 1);  // the software path always gets pixels
    EXPECT_NE(held.pixels, nullptr);
    gpu_hd_textures_release_image(&held);
    g_log.held = false;

    // Two parts, then two parts and texels of the draw's own: a composition at the parts' scale.
    struct Case {
        Draw d;
        uint32_t width;
        uint32_t x, y;
        uint8_t rgba[4];
    } cases[] = {
        {{32, 8, 47, 15, 0}, 32, 0, 3, {0, 0, 0, 0}},        // the left part's clear column
        {{32, 8, 47, 15, 0}, 32, 1, 0, {255, 0, 0, 255}},    // left part
        {{32, 8, 47, 15, 0}, 32, 20, 5, {0, 0, 255, 255}},   // right part
        {{32, 8, 55, 15, 0}, 48, 40, 2, {8, 8, 8, 255}},     // u 52: index 1 through the CLUT
        {{32, 8, 55, 15, 0}, 48, 42, 2, {16, 16, 16, 255}},  // u 53: index 2
    };
    for (const Case& c : cases) {
        GpuHdTextureImage img;
        ASSERT_EQ(acquire(c.d, &img), 1) << c.d.u1;
        EXPECT_EQ(img.kind, 4u);
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, 16u);
        EXPECT_EQ(img.origin_u, c.d.u0);
        EXPECT_EQ(img.span_w, static_cast<uint32_t>(c.d.u1 - c.d.u0 + 1));
        const uint8_t* p = pixel(img, c.x, c.y);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(c.rgba, c.rgba + 4)) << c.x << "," << c.y;
        gpu_hd_textures_release_image(&img);
    }
    GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.composition_builds, 2u);
    EXPECT_EQ(d.composition_hits, 3u);
    EXPECT_EQ(d.composition_pixels, 32u * 16 + 48u * 16);

    // The cache keeps the 256 most recently used: 256 more drive the first one out.
    GpuHdTextureImage first;
    ASSERT_EQ(acquire({32, 8, 47, 15, 0}, &first), 1);
    const uint64_t first_identity = first.identity;
    gpu_hd_textures_release_image(&first);
    int made = 0;
    for (int v0 = 8; v0 <= 15 && made < 256; v0++)
        for (int u0 = 32; u0 <= 39 && made < 256; u0++)
            for (int u1 = 40; u1 <= 55 && made < 256; u1++) {
                if (u0 == 32 && u1 == 47 && v0 == 8) continue;
                GpuHdTextureImage img;
                ASSERT_EQ(acquire({u0, v0, u1, 15, 0}, &img), 1);
                gpu_hd_textures_release_image(&img);
                ++made;
            }
    const uint64_t builds = diag().composition_builds;
    ASSERT_EQ(acquire({32, 8, 47, 15, 0}, &first), 1);
    EXPECT_EQ(diag().composition_builds, builds + 1);
    EXPECT_NE(first.identity, first_identity);
    gpu_hd_textures_release_image(&first);

    // A changed palette is another composition; a changed part hash none of these parts.
    vram[480 * 1024 + 16 + 1] = 0x7FFF;
    GpuHdTextureImage img;
    EXPECT_EQ(acquire({32, 8, 55, 15, 0}, &img), 0);  // the parts are keyed by the old palette
    gpu_hd_textures_release_image(&img);
}

TEST_F(Session, TheDebugListingNamesTheUploadsCoveringAPoint) {
    char text[512] = "x";
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(640, 0, text, sizeof text), 0u);  // no session
    EXPECT_STREQ(text, "");
    // One upload whose texture the pack holds, one it does not, apart from each other.
    std::vector<uint16_t> words(4 * 16);
    for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint16_t>(0x2468 + i * 7);
    const uint32_t hash = hd_texture_crc32_words_le(words.data(), words.size());
    psx_test::TempDir pack;
    char file[40];
    std::snprintf(file, sizeof file, "%08x-index.png", hash);
    put_file(pack / file, solid_png(8, 32, 1, 2, 3));
    ASSERT_EQ(configure(pack.path(), 1, 0), "");
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 4; x++) vram[y * 1024 + 640 + x] = words[y * 4 + x];
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    vram[700] = 0x1111;
    gpu_hd_textures_track_upload(700, 0, 1, 1);
    const uint32_t other = hd_texture_crc32_words_le(&vram[700], 1);

    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(643, 15, text, sizeof text), 1u);
    char want[256];
    std::snprintf(want, sizeof want,
                  "{\"serial\":1,\"hash\":\"%08x\",\"w\":4,\"h\":16,\"rect\":[640,0,4,16],\"src\":[0,0],\"in_pack\":1}",
                  hash);
    EXPECT_STREQ(text, want);
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(700, 0, text, sizeof text), 1u);
    std::snprintf(want, sizeof want,
                  "{\"serial\":2,\"hash\":\"%08x\",\"w\":1,\"h\":1,\"rect\":[700,0,1,1],\"src\":[0,0],\"in_pack\":0}",
                  other);
    EXPECT_STREQ(text, want);
    // Outside every upload, and a buffer too short for a whole object: nothing written.
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(644, 0, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    char small[40] = "x";
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(700, 0, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}
