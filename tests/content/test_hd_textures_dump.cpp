// The texture-pack session on the software GPU: a textured draw of an uploaded texture dumps it
// under its hash-pair name, and the dump folder then loads as a pack that the same draw matches.
#include <gtest/gtest.h>

#include "content/content_state.h"
#include "content/hd_textures.h"
#include "content/named_texture_pack.h"
#include "content/png_writer.h"
#include "content/texture_image.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "machine/machine.h"
#include "tests/support/gpu_recording_backend.h"
#include "tests/support/test_paths.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A 16 x 16 4-bit texture (4 words a row) at page 10 (x 640) and its CLUT at (0, 480).
std::vector<uint16_t> texture_words() {
    std::vector<uint16_t> w(4 * 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 4; x++)
            w[y * 4 + x] = static_cast<uint16_t>(((y + 4 * x) & 15) | ((y + 4 * x + 1) & 15) << 4 |
                                                 ((y + 4 * x + 2) & 15) << 8 | ((y + 4 * x + 3) & 15) << 12);
    return w;
}
uint16_t clut_colour(int i) { return i == 0 ? 0 : static_cast<uint16_t>(i | (31 - i) << 5 | 0x0400 * (i & 1)); }

void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
    psx_test::gp0({0xA0000000u, static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x),
                   static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w)});
    for (size_t i = 0; i < px.size(); i += 2)
        psx_test::gp0({static_cast<uint32_t>(px[i]) | static_cast<uint32_t>(i + 1 < px.size() ? px[i + 1] : 0) << 16});
}

void draw_scene() {
    std::vector<uint16_t> clut(16);
    for (int i = 0; i < 16; i++) clut[i] = clut_colour(i);
    upload(0, 480, 16, 1, clut);
    upload(640, 0, 4, 16, texture_words());
    // Texture page 10, 4-bit; a raw-texture 16 x 16 sprite at (100, 300) with CLUT (0, 480).
    psx_test::gp0({0xE100000Au, 0x65000000u, 300u << 16 | 100u, (480u << 6) << 16, 16u << 16 | 16u});
}

class HdTexturesDump : public ::testing::Test {
protected:
    void SetUp() override {
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        sw_renderer_set_scale(1);
        gpu_init();
        psx_test::gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u});
    }
    void TearDown() override { hd_textures_shutdown(); }
    // A pack folder (dir/pack) whose white image replaces the scene's texture.
    fs::path write_scene_pack() const {
        const std::vector<uint16_t> words = texture_words();
        char name[32];
        std::snprintf(name, sizeof name, "%08x-index.png", hd_texture_crc32_words_le(words.data(), words.size()));
        const fs::path pack = dir.path() / "pack";
        std::vector<uint8_t> rgba(16 * 16 * 4, 255);
        fs::create_directories(pack);
        psx_test::write_file(pack / name, png_encode_rgba(16, 16, rgba.data()));
        return pack;
    }
    // Whether the loaded pack replaces the scene's draw as VRAM now stands.
    static int matches() {
        HdTextureMatch m;
        return hd_texture_pack_match_draw(hd_textures_pack(), 10, 0, 480, 0, 15, 0, 15, gpu_get_vram(),
                                          HD_TEXTURE_VRAM_WORDS, &m);
    }
    psx_test::TempDir dir;
};

}  // namespace

TEST_F(HdTexturesDump, DumpLoadsBackAsAPackThatTheSameDrawMatches) {
    const fs::path dumps = dir.path() / "dumps";
    std::string err;
    ASSERT_TRUE(hd_textures_configure({"", dumps.string()}, &err)) << err;
    draw_scene();
    draw_scene();  // the same texture once more: one file
    EXPECT_EQ(hd_textures_dumped_count(), 1u);
    EXPECT_TRUE(hd_textures_dump_error().empty());
    std::vector<fs::path> files(fs::directory_iterator(dumps), fs::directory_iterator{});
    ASSERT_EQ(files.size(), 1u);

    // The dump shows the texture through its CLUT, colour 0 transparent.
    std::ifstream in(files[0], std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedImage img;
    ASSERT_TRUE(texture_image_decode(png.data(), png.size(), 1u << 20, &img, &err)) << err;
    ASSERT_EQ(img.width, 16u);
    ASSERT_EQ(img.height, 16u);
    for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 16; x += 3) {
            const int index = (y + x) & 15;
            const uint16_t c = clut_colour(index);
            const uint8_t* p = &img.pixels[(y * 16 + x) * 4];
            EXPECT_EQ(p[0] >> 3, c & 31) << x << "," << y;
            EXPECT_EQ(p[3], index ? 255 : 0);
            EXPECT_EQ(gpu_get_vram()[(300 + y) * 1024 + 100 + x], c);  // the draw itself is untouched
        }

    // Loaded back as a pack, the same upload and draw match the dumped file.
    ASSERT_TRUE(hd_textures_configure({dumps.string(), ""}, &err)) << err;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(hd_textures_pack(), &info);
    EXPECT_EQ(info.replacements, 1u);
    draw_scene();
    HdTextureMatch m;
    ASSERT_EQ(hd_texture_pack_match_draw(hd_textures_pack(), 10, 0, 480, 0, 15, 0, 15, gpu_get_vram(),
                                         HD_TEXTURE_VRAM_WORDS, &m),
              1);
    EXPECT_EQ(fs::path(m.path), files[0]);
    // Overwriting the texture in VRAM ends the match.
    upload(640, 4, 4, 1, std::vector<uint16_t>(4, 0x1111));
    EXPECT_EQ(hd_texture_pack_match_draw(hd_textures_pack(), 10, 0, 480, 0, 15, 0, 15, gpu_get_vram(),
                                         HD_TEXTURE_VRAM_WORDS, &m),
              0);
}

TEST_F(HdTexturesDump, PackReplacesTheTextureInTheDrawnPicture) {
    // Our replacement is twice as wide as the texture: left half red, right half blue, and a
    // clear top row that leaves those pixels undrawn.
    std::vector<uint8_t> rgba(32 * 16 * 4);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            uint8_t* p = &rgba[(y * 32 + x) * 4];
            p[0] = x < 16 ? 255 : 0;
            p[2] = x < 16 ? 0 : 255;
            p[3] = y == 0 ? 0 : 255;
        }
    const std::vector<uint16_t> words = texture_words();
    char name[32];
    std::snprintf(name, sizeof name, "%08x-index.png", hd_texture_crc32_words_le(words.data(), words.size()));
    const fs::path pack = dir.path() / "pack";
    fs::create_directories(pack);
    std::ofstream(pack / name, std::ios::binary) << png_encode_rgba(32, 16, rgba.data());
    std::string err;
    ASSERT_TRUE(hd_textures_configure({pack.string(), ""}, &err)) << err;
    draw_scene();
    const uint16_t* vram = gpu_get_vram();
    for (int x = 0; x < 16; x++) {
        EXPECT_EQ(vram[300 * 1024 + 100 + x], 0) << "clear row, column " << x;
        EXPECT_EQ(vram[310 * 1024 + 100 + x], x < 8 ? 0x001F : 0x7C00) << "column " << x;
    }
    EXPECT_EQ(vram[4 * 1024 + 641], words[4 * 4 + 1]);  // the texture itself stays in VRAM

    // With the texture overwritten in VRAM the draw shows VRAM again.
    hd_textures_shutdown();
    ASSERT_TRUE(hd_textures_configure({pack.string(), ""}, &err)) << err;
    draw_scene();
    upload(640, 0, 4, 1, std::vector<uint16_t>(4, 0x1111));
    psx_test::gp0({0xE100000Au, 0x65000000u, 300u << 16 | 100u, (480u << 6) << 16, 16u << 16 | 16u});
    EXPECT_EQ(vram[310 * 1024 + 100], clut_colour((10 + 0) & 15));
}

TEST_F(HdTexturesDump, ResidencyBlobRestoresTrackingOnlyForTheSamePackAndVram) {
    const fs::path pack = write_scene_pack();
    std::string err;
    ASSERT_TRUE(hd_textures_configure({pack.string(), ""}, &err)) << err;
    draw_scene();
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(hd_textures_residency_save(&blob, &size), 1);
    std::vector<uint8_t> saved(blob, blob + size);
    std::free(blob);
    EXPECT_EQ(std::memcmp(saved.data(), "PHDR\x02\0\0\0", 8), 0);
    EXPECT_EQ(std::memcmp(saved.data() + 16, "HDT1", 4), 0);
    ASSERT_EQ(matches(), 1);
    hd_texture_pack_reset_tracking(hd_textures_pack());
    ASSERT_EQ(matches(), 0);

    struct Case {
        const char* what;
        size_t at;  // byte changed, or the size for a cut
        bool cut;
    } refused[] = {{"15 bytes", 15, true}, {"version 1", 4, false}, {"other VRAM", 8, false},
                   {"other pack", 12, false}, {"damaged tracking", 17, false}};
    for (const Case& c : refused) {
        std::vector<uint8_t> b = saved;
        if (c.cut) b.resize(c.at);
        else b[c.at] ^= c.at == 4 ? 3 : 1;
        EXPECT_EQ(hd_textures_residency_load(b.data(), b.size()), 0) << c.what;
        EXPECT_EQ(matches(), 0) << c.what;
    }
    ASSERT_EQ(hd_textures_residency_load(saved.data(), saved.size()), 1);
    EXPECT_EQ(matches(), 1);
    // Reloading the pack keeps the tracking: the draw matches before the game uploads again.
    ASSERT_TRUE(hd_textures_configure({pack.string(), ""}, &err)) << err;
    EXPECT_EQ(matches(), 1);
    hd_textures_shutdown();
    ASSERT_TRUE(hd_textures_configure({pack.string(), ""}, &err)) << err;
    EXPECT_EQ(matches(), 0);  // after a shutdown nothing is carried
    ASSERT_EQ(hd_textures_residency_load(saved.data(), saved.size()), 1);
    upload(0, 500, 1, 1, {0x1234});  // VRAM differs from the save: refused
    EXPECT_EQ(hd_textures_residency_load(saved.data(), saved.size()), 0);
    hd_textures_shutdown();
    EXPECT_EQ(hd_textures_residency_save(&blob, &size), 0);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(HdTexturesDump, NamedStyleDumpsBecomeAPackThatReplacesTheTexture) {
    // Dumping with a named-style pack loaded: the drawn upload is written when the session ends.
    const fs::path authoring = dir.path() / "authoring";
    fs::create_directories(authoring / "replacements");
    std::string err;
    ASSERT_TRUE(hd_textures_configure({authoring.string(), (dir.path() / "unused").string()}, &err)) << err;
    ASSERT_NE(hd_textures_named_pack(), nullptr);
    draw_scene();
    draw_scene();
    hd_textures_shutdown();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(authoring / "dumps")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("texupload-P4-", 0), 0u) << files[0];

    // A pack author paints over the dump (any size); the new pack replaces the texture with it.
    const fs::path pack = dir.path() / "pack";
    std::vector<uint8_t> red(32 * 32 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    fs::create_directories(pack / "replacements");
    psx_test::write_file(pack / "replacements" / files[0].filename(), png_encode_rgba(32, 32, red.data()));
    ASSERT_TRUE(hd_textures_configure({pack.string(), ""}, &err)) << err;
    draw_scene();
    const uint16_t* vram = gpu_get_vram();
    for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 16; x += 3) EXPECT_EQ(vram[(300 + y) * 1024 + 100 + x], 0x001F) << x << "," << y;
    // Once the game changes the texture, the console's texels are drawn again.
    upload(640, 0, 4, 1, std::vector<uint16_t>(4, 0x1111));
    psx_test::gp0({0xE100000Au, 0x65000000u, 300u << 16 | 100u, (480u << 6) << 16, 16u << 16 | 16u});
    EXPECT_EQ(vram[300 * 1024 + 101], clut_colour(1));
}

TEST_F(HdTexturesDump, BadPackIsRefusedWithItsReason) {
    std::string err;
    EXPECT_FALSE(hd_textures_configure({(dir.path() / "none").string(), ""}, &err));
    EXPECT_EQ(err, "texture pack " + (dir.path() / "none").string() + ": HD asset root is not a directory");
    EXPECT_EQ(hd_textures_pack(), nullptr);
}

// A machine reset clears VRAM: what the pack tracked of the old words must go with them, while the
// pack itself (start-up's choice) stays and matches again once the game uploads anew.
TEST_F(HdTexturesDump, MachineResetForgetsTheTrackingAndKeepsThePack) {
    const fs::path pack = write_scene_pack();
    std::string err;
    ASSERT_TRUE(hd_textures_configure({pack.string(), ""}, &err)) << err;
    content_state_register();
    draw_scene();
    ASSERT_EQ(matches(), 1);
    ASSERT_GT(hd_texture_pack_tracking_upload_count(hd_textures_pack()), 0u);

    machine_reset();
    ASSERT_NE(hd_textures_pack(), nullptr);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(hd_textures_pack()), 0u);
    EXPECT_EQ(matches(), 0);
    psx_test::gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u});
    draw_scene();
    EXPECT_EQ(matches(), 1);
}
