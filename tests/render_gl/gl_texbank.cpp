// Replacement textures through OpenGL: a hash-pair-style or named-style pack of ours shows its image at the
// internal scale in the GL picture while the VRAM words a game reads back stay the console's;
// draws the pack does not name are untouched; a pack reloaded mid-session shows the new image;
// the HD texture cache keeps to its budget; mod texture banks stand in for VRAM while selected.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "content/hd_texture_pack.h"
#include "content/hd_textures.h"
#include "content/named_texture_pack.h"
#include "content/png_writer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_texbank.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/gpu_recording_backend.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScale = 2;
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;

// 4-bit index of texel (x, y) of our 16 x 16 textures: never 0, the console's transparent colour.
int index_at(int x, int y, int salt) { return 1 + (x + y + salt) % 15; }
uint16_t clut_colour(int i) { return static_cast<uint16_t>(i | (31 - i) << 5 | (i & 3) << 10); }
uint32_t shown(uint16_t c) {  // a console colour as the hires picture shows it
    auto e = [](uint32_t k) { return (k << 3) | (k >> 2); };
    return 0xFF000000u | e(c & 31) << 16 | e((c >> 5) & 31) << 8 | e((c >> 10) & 31);
}

std::vector<uint16_t> texture_words(int salt) {
    std::vector<uint16_t> w(4 * 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 4; x++) {
            uint16_t word = 0;
            for (int k = 0; k < 4; k++) word |= static_cast<uint16_t>(index_at(4 * x + k, y, salt) << (4 * k));
            w[y * 4 + x] = word;
        }
    return w;
}

void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
    psx_test::gp0({0xA0000000u, static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x),
                   static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w)});
    for (size_t i = 0; i < px.size(); i += 2)
        psx_test::gp0({static_cast<uint32_t>(px[i]) | static_cast<uint32_t>(i + 1 < px.size() ? px[i + 1] : 0) << 16});
}

// Texture `salt` at page 10 + salt (x 640 + 64 salt), CLUT at (0, 480); a raw 16 x 16 sprite of it at
// (dx, 300).
void draw_sprite(int salt, int dx) {
    std::vector<uint16_t> clut(16);
    for (int i = 0; i < 16; i++) clut[i] = clut_colour(i);
    upload(0, 480, 16, 1, clut);
    upload(640 + 64 * salt, 0, 4, 16, texture_words(salt));
    psx_test::gp0({0xE1000000u | (10u + static_cast<uint32_t>(salt)), 0x65000000u,
                   300u << 16 | static_cast<uint32_t>(dx), (480u << 6) << 16, 16u << 16 | 16u});
}

// A 32 x 32 image: a one-pixel checker of a and b, only visible at twice the texture's size.
std::vector<uint8_t> checker(uint32_t a, uint32_t b) {
    std::vector<uint8_t> rgba(32 * 32 * 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            const uint32_t c = ((x + y) & 1) ? b : a;
            uint8_t* p = &rgba[(y * 32 + x) * 4];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
            p[3] = 255;
        }
    return rgba;
}

class GlTexbank : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        if (IsSkipped()) return;
        gpu_init();
        gpu_reset_state(1);
        if (!use_gl(kScale)) GTEST_SKIP() << skip;
        psx_test::gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u});
    }
    void TearDown() override {
        hd_textures_shutdown();
        gl_hd_cache_set_budget(0);
        gl_renderer_set_texture_bank_source(nullptr);
        gl_test::GlWindowTest::TearDown();
    }
    // A pack folder holding `rgba` (32 x 32) for texture `salt` with any CLUT, loaded.
    void load_pack(const std::string& name, const std::vector<uint8_t>& rgba, int salt = 0) {
        const std::vector<uint16_t> words = texture_words(salt);
        char file[32];
        std::snprintf(file, sizeof file, "%08x-index.png", hd_texture_crc32_words_le(words.data(), words.size()));
        const fs::path pack = dir.path() / name;
        fs::create_directories(pack);
        std::ofstream(pack / file, std::ios::binary) << png_encode_rgba(32, 32, rgba.data());
        std::string err;
        ASSERT_TRUE(hd_textures_configure({pack.string(), ""}, &err)) << err;
    }
    // The GL picture of the sprite at (dx, 300): 32 x 32 at the internal scale.
    std::vector<uint32_t> picture(int dx) {
        std::vector<uint32_t> px(32 * 32);
        gr_current_table()->render_display_hires(px.data(), 32 * 4, dx, 300, 16, 16);
        return px;
    }
    // The words a game reads back over the sprite.
    std::vector<uint16_t> read_back(int dx) {
        std::vector<uint16_t> w(16 * 16);
        gr_current_table()->vram_transfer_out(dx, 300, 16, 16, w.data());
        return w;
    }
    static void expect_console_texels(const std::vector<uint16_t>& words, int salt) {
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(words[y * 16 + x], clut_colour(index_at(x, y, salt))) << x << "," << y;
    }
    static void expect_console_picture(const std::vector<uint32_t>& px, int salt) {
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                ASSERT_EQ(px[y * 32 + x], shown(clut_colour(index_at(x / 2, y / 2, salt)))) << x << "," << y;
    }
    static void expect_checker(const std::vector<uint32_t>& px, uint32_t a, uint32_t b) {
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) ASSERT_EQ(px[y * 32 + x], ((x + y) & 1) ? b : a) << x << "," << y;
    }
    // Pixels whose GL word differs from the emulation side's; all ones without a GL pipeline.
    static uint32_t differing_words() {
        uint32_t count = 1;
        int32_t box[4], xy[16];
        uint32_t val[8];
        return gl_renderer_vram_diff(&count, box, xy, val) > 0 ? count : 0xFFFFFFFFu;
    }
    psx_test::TempDir dir;
};

TEST_F(GlTexbank, PackImageShowsAtTheInternalScaleWhileVramKeepsTheConsoleTexels) {
    GlHdCacheStats before;  // the counters run for the whole process
    gl_renderer_hd_cache_stats(&before);
    load_pack("pack", checker(kRed, kBlue));
    draw_sprite(0, 100);  // named by the pack
    draw_sprite(1, 200);  // not named: the console's texels
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 1);
    EXPECT_EQ(sw_faithful_authority(), 1);  // the exact copy: no filtering, no precise vertices
    expect_checker(picture(100), kRed, kBlue);
    expect_console_picture(picture(200), 1);
    expect_console_texels(read_back(100), 0);
    expect_console_texels(read_back(200), 1);
    // The GL side's own words agree with the emulation side's everywhere.
    EXPECT_EQ(differing_words(), 0u);
    GlHdCacheStats st;
    gl_renderer_hd_cache_stats(&st);
    EXPECT_EQ(st.inserted - before.inserted, 1u);
    EXPECT_EQ(st.entries, 1u);
    EXPECT_EQ(st.applied - before.applied, 2u);  // both triangles of the sprite

    // Overwriting the texture in VRAM ends the match: the console's texels again.
    upload(640, 0, 4, 16, texture_words(2));
    psx_test::gp0({0xE100000Au, 0x65000000u, 300u << 16 | 100u, (480u << 6) << 16, 16u << 16 | 16u});
    expect_console_picture(picture(100), 2);
}

// With buffered uploads switched on, the replacement mode's 16-bit texture is filled through a
// pixel-unpack buffer and holds the same words as the exact copy, as it does without.
TEST_F(GlTexbank, BufferedUploadsGiveTheSameWords) {
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "PSX_GL_PBO_UPLOAD=1" : "unset");
        if (buffered) setenv("PSX_GL_PBO_UPLOAD", "1", 1);
        else unsetenv("PSX_GL_PBO_UPLOAD");
        hd_textures_shutdown();
        gpu_reset_state(1);
        ASSERT_TRUE(use_gl(kScale)) << skip;  // the switch is read as the context comes up
        psx_test::gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u});
        load_pack("pack", checker(kRed, kBlue));
        draw_sprite(0, 100);
        draw_sprite(1, 200);
        expect_checker(picture(100), kRed, kBlue);
        expect_console_texels(read_back(200), 1);
        EXPECT_EQ(differing_words(), 0u);
        EXPECT_EQ(g_gl.raw_pbo != 0, buffered);
    }
    unsetenv("PSX_GL_PBO_UPLOAD");
}

TEST_F(GlTexbank, NamedStylePackShowsItsImageAndItsSemiTransparentVariantOnBlendedDraws) {
    // Page 10's 16 x 16 texel area as texture 0 leaves it, under the CLUT at (0, 480).
    std::vector<uint16_t> vram(kNamedVramWords, 0), clut(16);
    const std::vector<uint16_t> words = texture_words(0);
    for (int y = 0; y < 16; y++) std::copy_n(&words[y * 4], 4, &vram[y * 1024 + 640]);
    for (int i = 0; i < 16; i++) clut[i] = clut_colour(i);
    NamedTextureKey k;
    k.kind = kNamedKindPage;
    k.width = 64;
    k.height = 256;
    k.rect_width = k.rect_height = 16;
    k.palette_max = 15;
    k.texture_hash = named_texture_hash_rect(vram.data(), vram.size(), 640, 0, 4, 16);
    k.palette_hash = named_texture_hash_words_le(clut.data(), clut.size());
    NamedTextureKey st = k;
    st.semitransparent = 1;
    const fs::path rep = dir.path() / "named" / "replacements";
    fs::create_directories(rep);
    std::ofstream(rep / (named_texture_stem(k) + ".png"), std::ios::binary)
        << png_encode_rgba(32, 32, checker(kRed, kBlue).data());
    std::ofstream(rep / (named_texture_stem(st) + ".png"), std::ios::binary)
        << png_encode_rgba(32, 32, checker(kGreen, kRed).data());
    std::string err;
    ASSERT_TRUE(hd_textures_configure({(dir.path() / "named").string(), ""}, &err)) << err;
    ASSERT_NE(hd_textures_named_pack(), nullptr);

    draw_sprite(0, 100);
    draw_sprite(1, 300);  // not named: the console's texels
    // Blended by adding onto black: the variant's picture exactly.
    psx_test::gp0({0xE100002Au, 0x67000000u, 300u << 16 | 200u, (480u << 6) << 16, 16u << 16 | 16u});
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 1);
    expect_checker(picture(100), kRed, kBlue);
    expect_checker(picture(200), kGreen, kRed);
    expect_console_picture(picture(300), 1);
    expect_console_texels(read_back(100), 0);

    // The game overwrites the texture: the remembered answer goes with it.
    upload(640, 0, 4, 16, texture_words(2));
    psx_test::gp0({0xE100000Au, 0x65000000u, 300u << 16 | 100u, (480u << 6) << 16, 16u << 16 | 16u});
    expect_console_picture(picture(100), 2);
    upload(640, 0, 4, 16, words);
    psx_test::gp0({0xE100000Au, 0x65000000u, 300u << 16 | 100u, (480u << 6) << 16, 16u << 16 | 16u});
    expect_checker(picture(100), kRed, kBlue);
}

TEST_F(GlTexbank, AtNativeScaleThePictureShowsThePackToo) {
    gl_renderer_shutdown();
    if (!use_gl(1)) GTEST_SKIP() << skip;
    psx_test::gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u});
    load_pack("pack", checker(kRed, kBlue));
    draw_sprite(0, 100);
    std::vector<uint32_t> px(16 * 16);
    gr_current_table()->render_display_hires(px.data(), 16 * 4, 100, 300, 16, 16);
    for (uint32_t p : px) ASSERT_EQ(p, kRed);  // every even image pixel
    expect_console_texels(read_back(100), 0);
}

TEST_F(GlTexbank, TextureWindowRepeatsTheReplacementAsItRepeatsTheTexture) {
    load_pack("pack", checker(kRed, kBlue));
    draw_sprite(0, 100);
    // A 32 x 16 sprite over u 0..31 with a 16-texel window mask: the texture twice over.
    psx_test::gp0({0xE2000002u, 0xE100000Au, 0x65000000u, 300u << 16 | 200u, (480u << 6) << 16, 16u << 16 | 32u});
    psx_test::gp0({0xE2000000u});
    std::vector<uint32_t> px(64 * 32);
    gr_current_table()->render_display_hires(px.data(), 64 * 4, 200, 300, 32, 16);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) ASSERT_EQ(px[y * 64 + x], ((x + y) & 1) ? kBlue : kRed) << x << "," << y;
}

TEST_F(GlTexbank, WithoutAPackTheSameDrawsShowTheConsoleTexels) {
    draw_sprite(0, 100);
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 0);
    expect_console_picture(picture(100), 0);
    expect_console_texels(read_back(100), 0);
}

TEST_F(GlTexbank, PackReloadedMidSessionShowsTheNewImageAndShuttingItDownTheConsoleTexels) {
    load_pack("first", checker(kRed, kBlue));
    draw_sprite(0, 100);
    expect_checker(picture(100), kRed, kBlue);
    load_pack("second", checker(kGreen, kRed));  // same key, another picture
    draw_sprite(0, 100);
    expect_checker(picture(100), kGreen, kRed);
    GlHdCacheStats st;
    gl_renderer_hd_cache_stats(&st);
    EXPECT_EQ(st.entries, 1u);  // the first pack's image left with it

    hd_textures_shutdown();
    draw_sprite(0, 100);
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 0);
    EXPECT_EQ(sw_faithful_authority(), 0);
    expect_console_picture(picture(100), 0);
    gl_renderer_hd_cache_stats(&st);
    EXPECT_EQ(st.entries, 0u);
    expect_console_texels(read_back(100), 0);
}

TEST_F(GlTexbank, CacheKeepsToItsBudgetEvictingTheLeastRecentlyUsed) {
    GlHdCacheStats before;
    gl_renderer_hd_cache_stats(&before);
    gl_hd_cache_set_budget(1u << 20);
    std::vector<uint8_t> px(256 * 256 * 4, 0x80);  // 256 KiB: four fit
    auto use = [&](uint64_t k1, uint32_t w = 256, uint32_t h = 256) {
        GlHdImage img;
        img.pixels = px.data();
        img.width = w;
        img.height = h;
        img.row_bytes = static_cast<uint64_t>(w) * 4;
        img.k1 = k1;
        img.k2 = 7;
        return gl_hd_cache_use(img);
    };
    for (uint64_t k = 1; k <= 4; k++) ASSERT_NE(use(k), 0u);
    EXPECT_EQ(gl_hd_cache_bytes(), 1u << 20);
    ASSERT_NE(use(1), 0u);  // 1 is now the most recent; 2 the least
    ASSERT_NE(use(5), 0u);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(gl_renderer_hd_texture_cached(2, 7, &w, &h), 0);
    EXPECT_EQ(gl_renderer_hd_texture_cached(1, 7, &w, &h), 1);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(gl_renderer_hd_texture_cached(1, 8, &w, &h), 0);  // the second key counts too
    EXPECT_EQ(gl_hd_cache_bytes(), 1u << 20);
    GlHdCacheStats st;
    gl_renderer_hd_cache_stats(&st);
    EXPECT_EQ(st.evicted - before.evicted, 1u);

    std::vector<uint8_t> big(1024 * 512 * 4);
    GlHdImage over;
    over.pixels = big.data();
    over.width = 1024;
    over.height = 512;
    over.row_bytes = 1024 * 4;
    over.k1 = 9;
    EXPECT_EQ(gl_hd_cache_use(over), 0u);  // larger than the whole budget: refused, nothing evicted
    over.width = 512;  // a row pitch other than width x 4 is refused too
    EXPECT_EQ(gl_hd_cache_use(over), 0u);
    EXPECT_EQ(gl_renderer_hd_texture_cached(1, 7, nullptr, nullptr), 1);

    gl_renderer_clear_hd_texture_cache();
    for (uint64_t k = 1; k <= 5; k++) EXPECT_EQ(gl_renderer_hd_texture_cached(k, 7, nullptr, nullptr), 0);
    EXPECT_EQ(gl_hd_cache_bytes(), 0u);
}

TEST(GlHdCacheBudget, EnvironmentValueIsClampedToItsRange) {
    const struct {
        const char* text;
        uint64_t mib;
    } cases[] = {{nullptr, 2048}, {"", 2048}, {"abc", 2048}, {"10", 64}, {"64", 64},
                 {"512", 512},    {"16384", 16384}, {"100000", 16384}, {"-5", 64}};
    for (const auto& c : cases) EXPECT_EQ(gl_hd_cache_budget_mib(c.text), c.mib) << (c.text ? c.text : "unset");
}

// Bank 1: a 256 x 256 image of 15-bit texels, (x & 31) red and (y & 31) green.
int g_bank_calls = 0;
std::vector<uint16_t> g_bank(256 * 256);
const uint16_t* bank_source(uint32_t bank, int* w, int* h) {
    g_bank_calls++;
    if ((bank & 0xFFFF) != 1 && (bank & 0xFFFF) != 0xFFFF) return nullptr;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) g_bank[y * 256 + x] = static_cast<uint16_t>((x & 31) | (y & 31) << 5);
    *w = *h = 256;
    return g_bank.data();
}

TEST_F(GlTexbank, SelectedBankStandsInForVramTexels) {
    g_bank_calls = 0;
    EXPECT_EQ(gl_renderer_select_texture_bank(1), 0);  // no source yet
    gl_renderer_set_texture_bank_source(bank_source);
    EXPECT_EQ(gl_renderer_select_texture_bank(2), 0);  // the source has no bank 2
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    ASSERT_EQ(gl_renderer_select_texture_bank(1), 1);
    // A raw 16 x 16 sprite of 15-bit page 0 at u, v = (8, 4): the bank's texels, not VRAM's (0).
    psx_test::gp0({0xE1000100u, 0x65000000u, 300u << 16 | 100u, 4u << 8 | 8u, 16u << 16 | 16u});
    EXPECT_EQ(gl_renderer_select_texture_bank(0x10000), 1);  // low 16 bits 0: deselects
    psx_test::gp0({0xE1000100u, 0x65000000u, 300u << 16 | 200u, 4u << 8 | 8u, 16u << 16 | 16u});
    const std::vector<uint32_t> with_bank = picture(100), without = picture(200);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            const int u = 8 + x / 2, v = 4 + y / 2;
            ASSERT_EQ(with_bank[y * 32 + x], shown(static_cast<uint16_t>((u & 31) | (v & 31) << 5))) << x << "," << y;
        }
    // VRAM is 0 there: every texel transparent, nothing drawn.
    for (uint32_t p : without) ASSERT_EQ(p, 0xFF000000u);

    // Uploaded once; forgetting (0xFFFF, 2) passes 65535 and does nothing, (1, 1) forgets bank 1.
    const int calls = g_bank_calls;
    ASSERT_EQ(gl_renderer_select_texture_bank(1), 1);
    EXPECT_EQ(g_bank_calls, calls);
    ASSERT_EQ(gl_renderer_select_texture_bank(0xFFFF), 1);
    gl_renderer_forget_texture_bank_range(0xFFFF, 2);
    ASSERT_EQ(gl_renderer_select_texture_bank(0xFFFF), 1);
    EXPECT_EQ(g_bank_calls, calls + 1);
    gl_renderer_forget_texture_bank_range(0xFFFF, 1);
    ASSERT_EQ(gl_renderer_select_texture_bank(0xFFFF), 1);
    EXPECT_EQ(g_bank_calls, calls + 2);
    gl_renderer_forget_texture_bank_range(1, 1);
    ASSERT_EQ(gl_renderer_select_texture_bank(1), 1);
    EXPECT_EQ(g_bank_calls, calls + 3);
    gl_renderer_select_texture_bank(0);

    // Replacement mode refuses banks and deselects the one selected.
    ASSERT_EQ(gl_renderer_select_texture_bank(1), 1);
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(1), 0);
    gl_renderer_set_hd_texture_mode(0);
}

// A match runs dual-raster: banks only while the host says a title profile that needs them is in session.
int g_profile_banks = 0;
int profile_banks() { return g_profile_banks; }

TEST_F(GlTexbank, DualRasterOffersBanksOnlyToAProfileSessionThatNeedsThem) {
    gl_renderer_set_texture_bank_source(bank_source);
    gl_renderer_set_cpu_auth_dual(1);
    struct Case {
        int (*query)(void);
        int profile;
        int offered;
    } cases[] = {{nullptr, 0, 0}, {profile_banks, 0, 0}, {profile_banks, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        gl_renderer_set_netplay_bank_query(c.query);
        g_profile_banks = c.profile;
        EXPECT_EQ(gl_renderer_texture_banks_supported(), c.offered);
        EXPECT_EQ(gl_renderer_select_texture_bank(1), c.offered);
        gl_renderer_select_texture_bank(0);
    }
    gl_renderer_set_netplay_bank_query(nullptr);
    gl_renderer_set_cpu_auth_dual(0);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1) << "outside a match banks need no profile";
}

// Bank 3: the whole VRAM's shape, 4-bit texels of index 1 at page 10 and its own palette at (0, 480).
constexpr uint16_t kBankPalette1 = 0x001F, kVramPalette1 = 0x7C00;
std::vector<uint16_t> g_bank3(1024 * 512);
const uint16_t* bank3_source(uint32_t, int* w, int* h) {
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 4; x++) g_bank3[y * 1024 + 640 + x] = 0x1111;
    g_bank3[480 * 1024 + 1] = kBankPalette1;
    *w = 1024;
    *h = 512;
    return g_bank3.data();
}

TEST_F(GlTexbank, BankPaletteComesFromTheBankOrLiveFromVram) {
    gl_renderer_set_texture_bank_source(bank3_source);
    std::vector<uint16_t> clut(16, 0);
    clut[1] = kVramPalette1;
    upload(0, 480, 16, 1, clut);
    const struct {
        int live;
        uint16_t colour;
    } cases[] = {{0, kBankPalette1}, {1, kVramPalette1}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.live ? gl_renderer_select_texture_bank_live_clut(3) : gl_renderer_select_texture_bank(3), 1);
        psx_test::gp0({0xE100000Au, 0x65000000u, 300u << 16 | 100u, (480u << 6) << 16, 16u << 16 | 16u});
        gl_renderer_select_texture_bank(0);
        for (uint32_t p : picture(100)) ASSERT_EQ(p, shown(c.colour)) << "live " << c.live;
    }
}

}  // namespace
