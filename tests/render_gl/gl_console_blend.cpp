// The console's "transparency" picture rebuilt through the GPU port by every untextured primitive
// kind and by raw sprites, drawn by the software rasteriser and by OpenGL at 1x: over backgrounds
// of levels 0, 8, 16 and 31, squares of the eight colours at level 16 under each blend mode. The
// colours must be the console's word for word (averaging rounds down, adding and subtracting
// clamp, a quarter rounds down before it adds), and OpenGL's words, mask bit included, the
// software rasteriser's. The console's "texture-overflow" picture and a CLUT from its "clut-cache"
// picture the same way: texels and CLUT entries past VRAM's right edge wrap to column 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/gpu_png.h"
#include "tests/support/gpu_recording_backend.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 1024, kH = 512;
// The sprites' texture: eight 8 x 8 tiles of the square colours, semi-transparent texels, in a
// corner the picture leaves white (left out of the comparison).
constexpr int kTexX = 960, kTexW = 64, kTexH = 8;

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)y << 16; }
// Colour c of the squares (bit 0 red, 1 green, 2 blue) at 0x80 per channel.
uint32_t square_rgb(int c) { return (c & 1 ? 0x80u : 0) | (c & 2 ? 0x8000u : 0) | (c & 4 ? 0x800000u : 0); }
using psx_test::gp0;

// One 8 x 8 square at (x, y) of colour c, the command's semi-transparency bit set.
struct Kind {
    const char* what;
    void (*draw)(int x, int y, int c);
};
const Kind kKinds[] = {
    {"rectangles", [](int x, int y, int c) { gp0({0x62000000u | square_rgb(c), xy(x, y), xy(8, 8)}); }},
    {"flat quads",
     [](int x, int y, int c) { gp0({0x2A000000u | square_rgb(c), xy(x, y), xy(x + 8, y), xy(x, y + 8), xy(x + 8, y + 8)}); }},
    {"Gouraud quads",
     [](int x, int y, int c) {
         const uint32_t k = square_rgb(c);
         gp0({0x3A000000u | k, xy(x, y), k, xy(x + 8, y), k, xy(x, y + 8), k, xy(x + 8, y + 8)});
     }},
    {"Gouraud triangles",
     [](int x, int y, int c) {
         const uint32_t k = square_rgb(c);
         gp0({0x32000000u | k, xy(x + 8, y + 8), k, xy(x, y), k, xy(x + 8, y)});
         gp0({0x32000000u | k, xy(x, y), k, xy(x, y + 8), k, xy(x + 8, y + 8)});
     }},
    {"lines",
     [](int x, int y, int c) {
         for (int j = 0; j < 8; j++) gp0({0x42000000u | square_rgb(c), xy(x, y + j), xy(x + 7, y + j)});
     }},
    {"Gouraud lines",
     [](int x, int y, int c) {
         const uint32_t k = square_rgb(c);
         for (int j = 0; j < 8; j++) gp0({0x52000000u | k, xy(x + j, y + 7), k, xy(x + j, y)});
     }},
    // Raw: the texel is the colour, and its STP bit makes it blend.
    {"raw sprites", [](int x, int y, int c) { gp0({0x67000000u, xy(x, y), (uint32_t)(c * 8), xy(8, 8)}); }},
};

// The scene: VRAM white, the four backgrounds 80 columns wide in the first 240 rows, a row of
// squares per blend mode (rows 64, 88, 112 and 136), ten columns apart from one past the
// background's left edge.
void draw_scene(const Kind& k) {
    gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u, 0xE6000000u});
    gp0({0x02FFFFFFu, xy(0, 0), xy(1023, 511)});
    gp0({0x02FFFFFFu, xy(0, 511), xy(1023, 1)});
    const uint32_t levels[3] = {0x000000u, 0x404040u, 0x808080u};
    for (int i = 0; i < 3; i++) gp0({0x02000000u | levels[i], xy(80 * i, 0), xy(80, 240)});
    std::vector<uint32_t> tex = {0xA0000000u, xy(kTexX, 0), xy(kTexW, kTexH)};
    for (int i = 0; i < kTexW * kTexH; i += 2) {
        const uint32_t r = square_rgb((i % kTexW) / 8);
        const uint32_t t = 0x8000u | (r >> 3 & 31) | (r >> 11 & 31) << 5 | (r >> 19 & 31) << 10;
        tex.push_back(t | t << 16);
    }
    for (uint32_t word : tex) gpu_write_gp0(word);
    for (int mode = 0; mode < 4; mode++) {
        gp0({0xE1000000u | 15u | (uint32_t)mode << 5 | 2u << 7 | 1u << 10});
        for (int b = 0; b < 4; b++)
            for (int c = 0; c < 8; c++) k.draw(80 * b + 1 + 10 * c, 64 + 24 * mode, c);
    }
}

class GlConsoleBlend : public gl_test::GlWindowTest {
protected:
    // The scene's VRAM through OpenGL at 1x when gl, else through the software rasteriser; each
    // run from a reset GPU and a new context, so no kind draws over another's batches or state.
    template <class Draw>
    std::vector<uint16_t> run(Draw draw, bool gl) {
        gl_renderer_shutdown();
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        gr_set_scale(1);
        gpu_init();
        gpu_reset_state(1);
        if (gl && !use_gl(1)) return {};
        draw();
        if (gl) gl_renderer_sync_cpu();
        const uint16_t* v = gpu_get_vram();
        return std::vector<uint16_t>(v, v + kW * kH);
    }
};

TEST_F(GlConsoleBlend, EveryKindGivesTheConsolesTransparencyPicture) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    const auto path = psx_test::testdata_file("ps1-tests/gpu/transparency/vram.png");
    ASSERT_TRUE(psx_test::gpu_png_read(path, &rgb, &w, &h)) << path;
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    std::vector<uint16_t> want(kW * kH);
    for (int i = 0; i < kW * kH; i++) want[i] = (uint16_t)(rgb[i * 3] >> 3 | (rgb[i * 3 + 1] >> 3) << 5 | (rgb[i * 3 + 2] >> 3) << 10);
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.what);
        const std::vector<uint16_t> sw = run([&] { draw_scene(k); }, false);
        const std::vector<uint16_t> gl = run([&] { draw_scene(k); }, true);
        if (gl.empty()) GTEST_SKIP() << skip;
        int console_bad = 0, gl_bad = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                if (x >= kTexX && y < kTexH) continue;
                const int i = y * kW + x;
                if ((sw[i] & 0x7FFF) != want[i] && ++console_bad <= 4)
                    ADD_FAILURE() << "software at " << x << "," << y << ": " << std::hex << sw[i] << " console " << want[i];
                if (gl[i] != sw[i] && ++gl_bad <= 4)
                    ADD_FAILURE() << "OpenGL at " << x << "," << y << ": " << std::hex << gl[i] << " software " << sw[i];
            }
        EXPECT_EQ(console_bad, 0) << "words unlike the console's";
        EXPECT_EQ(gl_bad, 0) << "OpenGL words unlike the software rasteriser's";
    }
}

TEST_F(GlConsoleBlend, TexelsPastVramsRightEdgeWrapAsOnTheConsole) {
    for (int form = 0; form < psx_test::kTextureOverflowForms; form++) {
        std::string why;
        const std::vector<uint16_t> gl = run([&] { ASSERT_TRUE(psx_test::draw_texture_overflow(form, &why)) << why; }, true);
        if (gl.empty()) GTEST_SKIP() << skip;
        std::string first;
        EXPECT_EQ(psx_test::texture_overflow_differences(gl.data(), &first), 0) << why << ": first at " << first;
    }
}

TEST_F(GlConsoleBlend, ClutEntriesPastVramsRightEdgeWrapAsOnTheConsole) {
    std::string why;
    const std::vector<uint16_t> gl = run([&] { ASSERT_TRUE(psx_test::draw_clut_wrap(&why)) << why; }, true);
    if (gl.empty()) GTEST_SKIP() << skip;
    std::string first;
    EXPECT_EQ(psx_test::clut_wrap_differences(gl.data(), &first), 0) << "first at " << first;
}

// The console's textured pictures (the scenes are described in tests/support/gpu_png.h), with the
// player's default dithering (the draw mode's bit), pixel for pixel as read back: OpenGL walks a
// textured triangle's pixels as the rasteriser does and steps its texels and colours as the
// console does, and draws a scaled upright quad as the console's two triangles.
TEST_F(GlConsoleBlend, TexturedScenesAreTheConsoles) {
    for (const auto& scene : psx_test::kTexturedConsoleScenes) {
        SCOPED_TRACE(scene.what);
        std::string why;
        const std::vector<uint16_t> gl = run(
            [&] {
                gl_renderer_set_dithering(1);
                ASSERT_TRUE(scene.draw(&why)) << why;
            },
            true);
        if (gl.empty()) GTEST_SKIP() << skip;
        std::string first;
        EXPECT_EQ(scene.differences(gl.data(), &first), 0) << "first at " << first;
    }
}

// Overlapping copies and the mask bit's rules (the scenes are described in tests/support/gpu_png.h).
TEST_F(GlConsoleBlend, OverlappingCopiesAndTheMaskBitAreTheConsoles) {
    for (const auto& scene : psx_test::kCopyAndMaskScenes) {
        SCOPED_TRACE(scene.what);
        std::string why;
        const std::vector<uint16_t> gl = run([&] { ASSERT_TRUE(scene.draw(&why)) << why; }, true);
        if (gl.empty()) GTEST_SKIP() << skip;
        std::string first;
        EXPECT_EQ(scene.differences(gl.data(), &first), 0) << "first at " << first;
    }
}

}  // namespace
