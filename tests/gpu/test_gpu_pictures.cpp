// Pictures: sets of primitives driven through the GP0 port, their VRAM compared with reference
// PNGs checked in under tests/gpu/pictures/. The references were made once by this test (with
// PSX_GPU_WRITE_PICTURES=1) and inspected by eye; what each should show is written beside its
// scene. One scene is rebuilt from a console's own VRAM picture in the shared test data.
#include <stdlib.h>

#include "tests/gpu/gpu_fixture.h"
#include "tests/support/gpu_png.h"
#include "tests/support/test_paths.h"

using psx_test::gp0;

namespace {

void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0((uint32_t)x | (uint32_t)y << 16);
    gpu_write_gp0((uint32_t)w | (uint32_t)h << 16);
    for (size_t i = 0; i < px.size(); i += 2)
        gpu_write_gp0(px[i] | (uint32_t)(i + 1 < px.size() ? px[i + 1] : 0) << 16);
}

// Textures used by the scenes: a 4-bit checker with a 16-colour CLUT at (0, 480), an 8-bit ring
// pattern with a 256-colour CLUT at (0, 481), and a 15-bit gradient, all in VRAM's right half.
void load_textures() {
    std::vector<uint16_t> t4(16 * 64);  // 64 x 64 texels, 4 per halfword, at (640, 0)
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const int idx = (((x >> 3) ^ (y >> 3)) & 1) ? 1 + ((x + y) >> 3) % 15 : 0;
            t4[y * 16 + x / 4] |= (uint16_t)(idx << ((x & 3) * 4));
        }
    upload(640, 0, 16, 64, t4);
    std::vector<uint16_t> clut4(16);
    for (int i = 1; i < 16; i++) clut4[i] = (uint16_t)((i * 2) | (31 - i * 2) << 5 | 16 << 10);
    clut4[5] |= 0x8000;  // one semi-transparent colour
    upload(0, 480, 16, 1, clut4);
    std::vector<uint16_t> t8(32 * 64);  // 64 x 64 texels, 2 per halfword, at (704, 0)
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const int d2 = (x - 32) * (x - 32) + (y - 32) * (y - 32);
            t8[y * 32 + x / 2] |= (uint16_t)(((d2 / 16) & 255) << ((x & 1) * 8));
        }
    upload(704, 0, 32, 64, t8);
    std::vector<uint16_t> clut8(256);
    for (int i = 0; i < 256; i++) clut8[i] = i ? (uint16_t)((i & 31) | ((i >> 3) & 31) << 5 | (31 - (i & 31)) << 10) : 0;
    upload(0, 481, 256, 1, clut8);
    std::vector<uint16_t> t15(64 * 64);  // at (768, 0)
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) t15[y * 64 + x] = (uint16_t)((x >> 1) | (y >> 1) << 5 | ((x + y) >> 2) << 10);
    upload(768, 0, 64, 64, t15);
}

uint32_t rgb24(int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16; }

// Scene "polygons": a grey background; flat, Gouraud and semi-transparent triangles and quads.
void scene_polygons() {
    gp0({0x02303030u, 0, 320u | (240u << 16)});
    gp0({0x200000FFu, gpu_vtx(10, 10), gpu_vtx(90, 20), gpu_vtx(30, 90)});                // red
    gp0({0x30FF0000u, gpu_vtx(110, 10), 0x0000FF00u, gpu_vtx(200, 10), 0x000000FFu, gpu_vtx(150, 100)});
    gp0({0x2800FFFFu, gpu_vtx(220, 10), gpu_vtx(300, 30), gpu_vtx(230, 90), gpu_vtx(310, 100)});  // yellow quad
    gp0({0x38FFFFFFu, gpu_vtx(10, 120), 0x00000000u, gpu_vtx(150, 120), 0x00FF00FFu, gpu_vtx(10, 230),
         0x0000FFFFu, gpu_vtx(150, 230)});
    gp0({0xE1000000u | (0u << 5)});  // semi mode 0: average
    gp0({0x2280FF80u, gpu_vtx(120, 140), gpu_vtx(240, 150), gpu_vtx(140, 235)});
    gp0({0xE1000000u | (1u << 5)});  // mode 1: add
    gp0({0x2A0000A0u, gpu_vtx(200, 160), gpu_vtx(300, 160), gpu_vtx(200, 230), gpu_vtx(300, 230)});
    gp0({0xE1000000u | (2u << 5)});  // mode 2: subtract
    gp0({0x22404040u, gpu_vtx(250, 110), gpu_vtx(315, 110), gpu_vtx(280, 200)});
}

// Scene "textured": 4-bit, 8-bit and 15-bit textured triangles, a quad drawn as a rectangle, a
// modulated quad, sprites of every size, a mirrored quad and a texture-windowed sprite.
void scene_textured() {
    gp0({0x02000040u, 0, 320u | (240u << 16)});
    load_textures();
    const uint32_t clut4 = (0u | (480u << 6)) << 16, clut8 = (0u | (481u << 6)) << 16;
    const uint32_t page4 = (10u | 0u << 7) << 16, page8 = (11u | 1u << 7) << 16, page15 = (12u | 2u << 7) << 16;
    gp0({0x24808080u, gpu_vtx(10, 10), clut4 | 0x0000u, gpu_vtx(100, 10), page4 | 0x003Fu, gpu_vtx(10, 100), 0x3F00u});
    gp0({0x24808080u, gpu_vtx(110, 10), clut8 | 0x0000u, gpu_vtx(200, 20), page8 | 0x003Fu, gpu_vtx(130, 100), 0x3F3Fu});
    gp0({0x2C808080u, gpu_vtx(210, 10), clut4, gpu_vtx(274, 10), page15 | 0x003Fu, gpu_vtx(210, 74), 0x3F00u,
         gpu_vtx(274, 74), 0x3F3Fu});
    gp0({0x2C4080FFu, gpu_vtx(10, 120), clut4, gpu_vtx(90, 110), page4 | 0x003Fu, gpu_vtx(20, 200), 0x3F00u,
         gpu_vtx(100, 210), 0x3F3Fu});  // rotated, modulated orange
    gp0({0x3C808080u, gpu_vtx(110, 120), clut8, 0x00FF0000u, gpu_vtx(200, 120), page8 | 0x003Fu, 0x000000FFu,
         gpu_vtx(110, 200), 0x3F00u, 0x0000FF00u, gpu_vtx(200, 200), 0x3F3Fu});  // shaded textured
    gp0({0xE100000Au});  // sprites from the 4-bit page
    gp0({0x7C808080u, gpu_vtx(210, 90), clut4 | 0x0808u});
    gp0({0x74808080u, gpu_vtx(230, 90), clut4 | 0x0000u});
    gp0({0x6C808080u, gpu_vtx(240, 90), clut4 | 0x0000u});
    gp0({0x64808080u, gpu_vtx(250, 90), clut4 | 0x0000u, 40u | (30u << 16)});
    gp0({0xE1000200u | 12u | (2u << 7)});  // 15-bit page for a mirrored quad
    gp0({0x2C808080u, gpu_vtx(210, 130), clut4 | 0x003Fu, gpu_vtx(274, 130), page15 | 0x0000u, gpu_vtx(210, 194),
         0x3F3Fu, gpu_vtx(274, 194), 0x3F00u});
    gp0({0xE2000000u | 0x1Fu | (0x1Fu << 5)});  // window: 8 x 8 tile
    gp0({0x64808080u, gpu_vtx(280, 130), 0x0000u, 32u | (32u << 16)});
    gp0({0xE2000000u});
}

// Scene "lines_blocks": lines and polylines, rectangles, a fill, a VRAM copy and mask bits.
void scene_lines_blocks() {
    gp0({0x02102010u, 0, 320u | (240u << 16)});
    for (int i = 0; i < 8; i++)
        gp0({0x40000000u | rgb24(255, i * 32, 0), gpu_vtx(10, 10 + i * 4), gpu_vtx(150, 10 + i * 12)});
    gp0({0x50FF0000u, gpu_vtx(10, 110), 0x000000FFu, gpu_vtx(150, 120)});
    gp0({0x4800FF00u, gpu_vtx(160, 10), gpu_vtx(200, 60), gpu_vtx(240, 10), gpu_vtx(280, 60), 0x55555555u});
    gp0({0x58FFFFFFu, gpu_vtx(160, 70), 0x00FF0000u, gpu_vtx(220, 100), 0x0000FFFFu, gpu_vtx(300, 70), 0x50005000u});
    gp0({0x60FF00FFu, gpu_vtx(10, 130), 60u | (40u << 16)});
    gp0({0x68FFFFFFu, gpu_vtx(75, 130)});
    gp0({0x70FFFF00u, gpu_vtx(80, 130)});
    gp0({0x7800FFFFu, gpu_vtx(90, 130)});
    gp0({0x02FF8000u, 112u | (130u << 16), 48u | (40u << 16)});  // azure fill
    gp0({0x80000000u, 10u | (130u << 16), 170u | (130u << 16), 120u | (45u << 16)});  // copy to the right
    gp0({0xE6000001u});  // set mask on the next rectangle, then check it
    gp0({0x600000FFu, gpu_vtx(10, 190), 100u | (40u << 16)});
    gp0({0xE6000002u});
    gp0({0x6000FF00u, gpu_vtx(60, 200), 100u | (30u << 16)});  // only outside the red block
    gp0({0xE6000000u});
}

struct Scene {
    const char* name;
    void (*draw)();
};

void check_picture(const Scene& s) {
    s.draw();
    const std::vector<uint8_t> got = psx_test::gpu_vram_rgb(gpu_get_vram(), 0, 0, 320, 240);
    const auto ref = psx_test::source_dir() / "tests/gpu/pictures" / (std::string(s.name) + ".png");
    if (const char* w = getenv("PSX_GPU_WRITE_PICTURES"); w && w[0] == '1') {
        ASSERT_TRUE(psx_test::gpu_png_write(ref, got, 320, 240));
    }
    std::vector<uint8_t> want;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(ref, &want, &w, &h)) << ref;
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    size_t diff = 0;
    for (size_t i = 0; i < got.size(); i++) diff += got[i] != want[i];
    EXPECT_EQ(diff, 0u) << s.name << ": the picture differs from " << ref;
    if (diff) psx_test::gpu_png_write(psx_test::binary_dir() / (std::string(s.name) + "-actual.png"), got, 320, 240);
}

// The console's VRAM after its "triangle" scene, as RGB rows 1024 pixels wide.
void read_console_triangles_vram(std::vector<uint8_t>* want) {
    const auto ref = psx_test::testdata_file("ps1-tests/gpu/triangle/vram.png");
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(ref, want, &w, &h)) << ref;
    ASSERT_EQ(w, 1024);
}

}  // namespace

// polygons: red flat triangle top left; RGB Gouraud triangle; yellow quad; a shaded quad from
// white (top left) through black, magenta and yellow; a light semi-transparent triangle averaged
// over what lies below, a red additive block and a darkening (subtractive) triangle.
TEST_F(GpuTest, PicturePolygons) { check_picture({"polygons", scene_polygons}); }

// textured: checker (4-bit CLUT), rings (8-bit CLUT), gradient quad as a rectangle, a rotated
// orange-tinted checker quad, a shaded ring quad, 16 x 16 and 40 x 30 checker sprites (the 8 x 8
// and 1 x 1 ones sample only transparent index 0), a horizontally mirrored
// gradient and a sprite repeating one 8 x 8 window tile.
TEST_F(GpuTest, PictureTextured) { check_picture({"textured", scene_textured}); }

// lines_blocks: a fan of red-to-yellow lines, a blue-to-red shaded line, a green zigzag polyline,
// a white-blue-yellow shaded polyline, a magenta rectangle and the fixed sizes (a white dot, cyan
// 8 x 8, yellow 16 x 16), an azure fill, a copy of that row of blocks to the right, a red masked
// block and a green rectangle that only covers its unmasked part.
TEST_F(GpuTest, PictureLinesAndBlocks) { check_picture({"lines_blocks", scene_lines_blocks}); }

// The console's "triangle" test picture: three Gouraud triangles (blue top, red bottom left, green
// bottom right) on a light grey background, whose vertices are recovered from the picture's first
// and last rows. The console dithers shaded polygons and this path does not, so coverage must
// match exactly and colours lie within the dither amplitude (two 5-bit steps) but for a few
// pixels where the console's fixed-point gradients round differently (at most three steps).
// VRAM holds the console's picture at every internal scale: the copy drawn at scale 2 beside it
// changes nothing there.
TEST_F(GpuTest, PictureConsoleTriangles) {
    std::vector<uint8_t> want;
    ASSERT_NO_FATAL_FAILURE(read_console_triangles_vram(&want));
    for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    sw_renderer_set_scale(scale);
    gp0({0x02F8F8F8u, 0, 0x3F0u | (511u << 16)});  // 1008 wide: the last 16 columns by a second fill
    gp0({0x02F8F8F8u, 1008u, 16u | (511u << 16)});
    gp0({0x02F8F8F8u, 511u << 16, 0x3F0u | (1u << 16)});
    gp0({0x02F8F8F8u, 1008u | (511u << 16), 16u | (1u << 16)});
    const int tris[3][6] = {{160, 16, 40, 223, 280, 223}, {160, 256, 40, 463, 280, 463}, {768, 39, 518, 472, 1018, 472}};
    for (const auto& t : tris)
        gp0({0x30FF0000u, gpu_vtx(t[0], t[1]), 0x000000FFu, gpu_vtx(t[2], t[3]), 0x0000FF00u, gpu_vtx(t[4], t[5])});
    size_t coverage_miss = 0, colour_far = 0;
    int worst = 0;
    const uint16_t* v = gpu_get_vram();
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++) {
            const uint16_t p = v[y * 1024 + x];
            const int got[3] = {(p & 31) << 3, ((p >> 5) & 31) << 3, ((p >> 10) & 31) << 3};
            const uint8_t* ref_px = &want[((size_t)y * 1024 + x) * 3];
            const bool got_bg = got[0] == 248 && got[1] == 248 && got[2] == 248;
            const bool ref_bg = ref_px[0] == 248 && ref_px[1] == 248 && ref_px[2] == 248;
            coverage_miss += got_bg != ref_bg;
            for (int k = 0; k < 3; k++) {
                const int d = abs(got[k] - ref_px[k]);
                colour_far += d > 16;
                worst = d > worst ? d : worst;
            }
        }
    EXPECT_EQ(coverage_miss, 0u);
    // A few pixels on the steepest colour edges round the other way; one 5-bit step is 8.
    EXPECT_LE(colour_far, 8u);
    EXPECT_LE(worst, 24);
    }
    sw_renderer_set_scale(1);
}

namespace {

// The console's "triangle" scene: light grey VRAM, then its three triangles (blue top, red bottom
// left, green bottom right) by tri(x0, y0, x1, y1, x2, y2), the second with the dither bit set.
void draw_console_triangles(void (*tri)(const int* t)) {
    gp0({0x02F8F8F8u, 0, 0x3F0u | (511u << 16)});
    gp0({0x02F8F8F8u, 1008u, 16u | (511u << 16)});
    gp0({0x02F8F8F8u, 511u << 16, 0x3F0u | (1u << 16)});
    gp0({0x02F8F8F8u, 1008u | (511u << 16), 16u | (1u << 16)});
    const int tris[3][6] = {{160, 16, 40, 223, 280, 223}, {160, 256, 40, 463, 280, 463}, {768, 39, 518, 472, 1018, 472}};
    for (int i = 0; i < 3; i++) {
        sw_set_dither(i == 1);
        tri(tris[i]);
    }
    sw_set_dither(0);
}

}  // namespace

// The same picture pixel for pixel through the 24-bit Gouraud entry: the console drew its second
// triangle with the draw mode's dither bit set (its 4x4 pattern shows) and the others without.
// Each channel follows the console's setup: from the leftmost corner half a level up, by
// gradients truncated to 12 fraction bits (the exact plane misses 2,345 of the 157,440 pixels
// drawn, each by one level). VRAM holds the picture also beside a 2x copy, whose triangles take the rule per
// scaled pixel.
TEST_F(GpuTest, PictureConsoleTrianglesPlaneAndDither) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        sw_renderer_set_scale(scale);
        draw_console_triangles([](const int* t) {
            sw_draw_gouraud_triangle24(t[0], t[1], 0xFF0000u, t[2], t[3], 0x0000FFu, t[4], t[5], 0x00FF00u);
        });
        std::string first;
        EXPECT_EQ(psx_test::console_triangles_differences(gpu_get_vram(), &first), 0) << "first at " << first;
    }
    sw_renderer_set_scale(1);
}

namespace {

std::vector<uint8_t> console_picture(const char* rel) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    const auto path = psx_test::testdata_file(rel);
    EXPECT_TRUE(psx_test::gpu_png_read(path, &rgb, &w, &h)) << path;
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    if (w != 1024 || h != 512) rgb.clear();
    return rgb;
}

uint16_t picture_pixel15(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = &rgb[((size_t)y * 1024 + x) * 3];
    return (uint16_t)(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
}

}  // namespace

// The same picture through shaded textured triangles over one mid-grey texel: 16 times the 8-bit
// colour over 128 is the colour's own 5 bits (kept in 8 bits before the dither), so the console's
// Gouraud picture is also what its texture-times-colour rule gives, pixel for pixel. The colours
// take the console's setup: gradients in 12 fraction bits, truncated, from the leftmost corner,
// half a level up. The texel sits at (1023, 511), the one pixel not compared.
TEST_F(GpuTest, PictureConsoleTrianglesThroughModulatedTexels) {
    std::vector<uint8_t> want;
    ASSERT_NO_FATAL_FAILURE(read_console_triangles_vram(&want));
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        sw_renderer_set_scale(scale);
        draw_console_triangles([](const int* t) {
            sw_vram_write(1023, 511, 16 | 16 << 5 | 16 << 10);
            const int page = 15 | 1 << 4 | 2 << 7;  // (960, 256), 15-bit
            sw_draw_shaded_textured_triangle(t[0], t[1], 63, 255, 0xFF0000u, t[2], t[3], 63, 255, 0x0000FFu, t[4], t[5], 63,
                                             255, 0x00FF00u, 0, 0, page, 0);
        });
        size_t differing = 0;
        const uint16_t* v = gpu_get_vram();
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 1024; x++) {
                if (x == 1023 && y == 511) continue;
                differing += (v[y * 1024 + x] & 0x7FFF) != picture_pixel15(want, x, y);
            }
        EXPECT_EQ(differing, 0u);
    }
    sw_renderer_set_scale(1);
}

// The console's "texture-flip" picture: its 256 x 256 15-bit texture at (640, 0) drawn as
// 256-wide rectangles at (0, 0) plain, (260, 0) mirrored in x, (0, 260) in y (cut by VRAM's
// last row) and (260, 260) in both, and 64 x 64 at (714, 260) in both. The texture is rebuilt from
// the picture; every pixel of the five rectangles must match (black texels are transparent). At
// scale 2 VRAM still matches, and the high-resolution copy shows each pixel as a 2 x 2 block.
TEST_F(GpuTest, PictureConsoleTextureFlip) {
    const std::vector<uint8_t> want = console_picture("ps1-tests/gpu/texture-flip/vram.png");
    ASSERT_FALSE(want.empty());
    for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    sw_renderer_set_scale(scale);
    gp0({0x02F8F8F8u, 0, 0x3F0u | (511u << 16)});
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) {
            // Black is drawn, so it carries bit 15 (which the picture drops) where the plain copy shows it.
            const uint16_t t = picture_pixel15(want, 640 + u, v);
            sw_vram_write(640 + u, v, t == 0 && picture_pixel15(want, u, v) == 0 ? 0x8000 : t);
        }
    struct Sprite { int x, y, w, h, flips; } sprites[] = {
        {0, 0, 256, 256, 0}, {260, 0, 256, 256, 1}, {0, 260, 256, 252, 2}, {260, 260, 256, 252, 3}, {714, 260, 64, 64, 3},
    };
    for (const Sprite& s : sprites) {
        gp0({0xE1000000u | 10u | 2u << 7 | (uint32_t)s.flips << 12});
        gp0({0x65000000u, gpu_vtx(s.x, s.y), 0, (uint32_t)s.w | (uint32_t)s.h << 16});
    }
    for (const Sprite& s : sprites) {
        size_t diff = 0;
        for (int y = s.y; y < s.y + s.h; y++)
            for (int x = s.x; x < s.x + s.w; x++) diff += (px(x, y) & 0x7FFF) != picture_pixel15(want, x, y);
        EXPECT_EQ(diff, 0u) << "sprite at (" << s.x << ", " << s.y << ") flips " << s.flips;
        if (scale == 1) continue;
        int hw = 0, hh = 0;
        const uint16_t* hr = sw_hires_buffer(&hw, &hh);
        ASSERT_NE(hr, nullptr);
        size_t block_diff = 0;
        for (int y = s.y; y < s.y + s.h; y++)
            for (int x = s.x; x < s.x + s.w; x++)
                for (int j = 0; j < 4; j++)
                    block_diff += hr[(size_t)(2 * y + j / 2) * hw + 2 * x + j % 2] != px(x, y);
        EXPECT_EQ(block_diff, 0u) << "high-resolution sprite at (" << s.x << ", " << s.y << ") flips " << s.flips;
    }
    }
    sw_renderer_set_scale(1);
}

// The console's textured pictures through the GPU port (the scenes are described in
// tests/support/gpu_png.h), pixel for pixel at 1x and, in VRAM, from 2x. The uv-interpolation
// rows drawn as upright quads catch a quad that is not one texel a pixel drawn as a scaled
// rectangle: its exact division steps the texels where the console's two triangles do not.
TEST_F(GpuTest, PictureConsoleTexturedScenesThroughTheGpuPort) {
    for (const int scale : {1, 2})
        for (const auto& scene : psx_test::kTexturedConsoleScenes) {
            SCOPED_TRACE(std::string(scene.what) + " at " + std::to_string(scale) + "x");
            sw_renderer_set_scale(scale);
            std::string why;
            ASSERT_TRUE(scene.draw(&why)) << why;
            std::string first;
            EXPECT_EQ(scene.differences(gpu_get_vram(), &first), 0) << "first at " << first;
        }
    sw_renderer_set_scale(1);
}

// The console's "lines" picture, top row: 10 nearly horizontal lines (dy 0..9 over dx 80), 10
// nearly vertical ones and 20 short ones (dx 0..19, dy 1). Each line's end points are read from
// the picture (its first and last pixel along the major axis). The console draws both end points
// (n + 1 pixels for n steps) and so must we: the ink counts match and no pixel lies beyond an end.
// Between the ends this path walks the symmetric integer line and the console rounds its halfway
// steps the other way on some lines, so a pixel may sit one off across the major axis.
TEST_F(GpuTest, PictureConsoleLines) {
    const std::vector<uint8_t> want = console_picture("ps1-tests/gpu/lines/vram.png");
    ASSERT_FALSE(want.empty());
    gp0({0x02F8F8F8u, 0, 0x3F0u | (511u << 16)});
    auto ink = [&](int x, int y) { return picture_pixel15(want, x, y) != 0x7FFF; };
    auto drawn = [&](int x, int y) { return px(x, y) != 0x7FFF; };
    struct Box { int x0, x1, y0, y1; };
    std::vector<Box> boxes;
    for (int k = 0; k < 10; k++) boxes.push_back({16, 96, 16 + 8 * k, 16 + 9 * k});
    for (int k = 1; k <= 10; k++) boxes.push_back({102 + 8 * k, 101 + 9 * k, 16, 96});
    for (int k = 0; k < 20; k++) boxes.push_back({200, 200 + k, 16 + 4 * k, 17 + 4 * k});
    for (const Box& b : boxes) {
        const bool x_major = b.x1 - b.x0 >= b.y1 - b.y0;
        // The first ink on the box's first column (row) and the last on its last: a neighbour's
        // end can share the box's edge, but only before the start or after the end.
        int e[2][2] = {{-1, -1}, {-1, -1}};
        for (int y = b.y0; y <= b.y1; y++)
            for (int x = b.x0; x <= b.x1; x++)
                for (int end = 0; end < 2; end++)
                    if (ink(x, y) && (x_major ? x == (end ? b.x1 : b.x0) : y == (end ? b.y1 : b.y0)) &&
                        (end || e[0][0] < 0)) {
                        e[end][0] = x;
                        e[end][1] = y;
                    }
        gp0({0x40000000u, gpu_vtx(e[0][0], e[0][1]), gpu_vtx(e[1][0], e[1][1])});
        const int bx = x_major ? 1 : 0, by = x_major ? 0 : 1;
        EXPECT_FALSE(drawn(e[0][0] - bx, e[0][1] - by) || drawn(e[1][0] + bx, e[1][1] + by))
            << "a pixel beyond the ends of the line from " << e[0][0] << ", " << e[0][1];
    }
    for (const Box& b : boxes) {
        const bool x_major = b.x1 - b.x0 >= b.y1 - b.y0;
        const int bx = x_major ? 1 : 0, by = x_major ? 0 : 1;
        for (int y = b.y0; y <= b.y1; y++)
            for (int x = b.x0; x <= b.x1; x++)
                if (ink(x, y)) {
                    EXPECT_TRUE(drawn(x, y) || drawn(x - by, y - bx) || drawn(x + by, y + bx)) << x << ", " << y;
                }
    }
    size_t ours = 0, console = 0;
    for (int y = 10; y < 100; y++)
        for (int x = 10; x < 230; x++) {
            ours += drawn(x, y);
            console += ink(x, y);
        }
    EXPECT_EQ(ours, console);
}

namespace {

// Words of a picture pixel as a flat draw colour (the picture keeps 5 bits a channel).
uint32_t picture_colour24(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = &rgb[((size_t)y * 1024 + x) * 3];
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
}

}  // namespace

// The console's "clipping" picture: six 80 x 24 bands at x 120-199, y 24 + 32k on a light grey
// 320 x 240 screen. Each band is a drawing area (120, 24 + 32k)-(199, 47 + 32k) filled by a
// primitive that covers the whole screen: a rectangle, a flat triangle pair, a flat quad, a
// shaded quad of one colour, a textured rectangle and a run of lines. The area's right and bottom
// edges are the last column and row drawn; the picture holds no 81st column or 25th row.
TEST_F(GpuTest, PictureConsoleClipping) {
    const char* picture = "ps1-tests/gpu/clipping/vram.png";
    const std::vector<uint8_t> want = console_picture(picture);
    ASSERT_FALSE(want.empty());
    gp0({0x02F8F8F8u, 0, 320u | (240u << 16)});
    auto texels = [](uint16_t v) {  // the 8 x 8 window tile the textured band repeats
        for (int y = 496; y < 504; y++)
            for (int x = 1000; x < 1008; x++) sw_vram_write(x, y, v);
    };
    for (int k = 0; k < 6; k++) {
        const int top = 24 + 32 * k;
        const uint32_t c = picture_colour24(want, 160, top + 12);
        gp0({0xE3000000u | 120u | (uint32_t)top << 10, 0xE4000000u | 199u | (uint32_t)(top + 23) << 10});
        switch (k) {
        case 0: gp0({0x60000000u | c, gpu_vtx(0, 0), 320u | (240u << 16)}); break;
        case 1:
            gp0({0x20000000u | c, gpu_vtx(0, 0), gpu_vtx(320, 0), gpu_vtx(0, 240)});
            gp0({0x20000000u | c, gpu_vtx(320, 0), gpu_vtx(0, 240), gpu_vtx(320, 240)});
            break;
        case 2: gp0({0x28000000u | c, gpu_vtx(0, 0), gpu_vtx(320, 0), gpu_vtx(0, 240), gpu_vtx(320, 240)}); break;
        case 3: gp0({0x38000000u | c, gpu_vtx(0, 0), c, gpu_vtx(320, 0), c, gpu_vtx(0, 240), c, gpu_vtx(320, 240)}); break;
        case 4:  // raw 15-bit texture of the band's colour, a window repeating one tile
            texels(picture_pixel15(want, 160, top + 12) | 0x8000);
            gp0({0xE1000000u | 15u | 1u << 4 | 2u << 7, 0xE2000000u | 0x1Fu | 0x1Fu << 5 | 5u << 10 | 30u << 15});
            gp0({0x65000000u, gpu_vtx(0, 0), 0, 320u | (240u << 16)});
            gp0({0xE2000000u, 0xE1000000u});
            break;
        default:
            for (int y = 0; y < 240; y++) gp0({0x40000000u | c, gpu_vtx(0, y), gpu_vtx(319, y)});
            break;
        }
    }
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
    texels(0);
    std::string first;
    EXPECT_EQ(psx_test::console_region_differences(gpu_get_vram(), psx_test::testdata_file(picture), 0, 0, 1024, 512, 0, 0, &first), 0)
        << "first at " << first;
}

// The console's "quad" picture: a room seen from inside, five flat quads on a light grey VRAM: a
// grey back wall with corners (48, 48), (176, 32), (64, 144) and (208, 160), and the ceiling, the
// left and right walls and the floor between those corners and the 320 x 240 screen's. Below, a
// strip of 16 x 16 flat quads in the colours the picture shows. Each quad is two triangles split
// on its second and third vertex; the shared edges leave no gap and draw no pixel twice.
TEST_F(GpuTest, PictureConsoleQuad) {
    const char* picture = "ps1-tests/gpu/quad/vram.png";
    const std::vector<uint8_t> want = console_picture(picture);
    ASSERT_FALSE(want.empty());
    gp0({0x02F8F8F8u, 0, 0x3F0u | (511u << 16)});
    gp0({0x02F8F8F8u, 1008u, 16u | (511u << 16)});
    gp0({0x02F8F8F8u, 511u << 16, 0x3F0u | (1u << 16)});
    gp0({0x02F8F8F8u, 1008u | (511u << 16), 16u | (1u << 16)});
    gp0({0xE3000000u, 0xE4000000u | 319u | (239u << 10)});
    const int a[2] = {48, 48}, b[2] = {176, 32}, c[2] = {64, 144}, d[2] = {208, 160};
    const int tl[2] = {0, 0}, tr[2] = {320, 0}, bl[2] = {0, 240}, br[2] = {320, 240};
    struct Quad { const int *p0, *p1, *p2, *p3; int sx, sy; } quads[] = {
        {tl, tr, a, b, 160, 8},      // ceiling
        {tl, a, bl, c, 8, 120},      // left wall
        {b, tr, d, br, 300, 120},    // right wall
        {c, d, bl, br, 160, 180},    // floor
        {a, b, c, d, 120, 100},      // back wall
    };
    for (const Quad& q : quads)
        gp0({0x28000000u | picture_colour24(want, q.sx, q.sy), gpu_vtx(q.p0[0], q.p0[1]), gpu_vtx(q.p1[0], q.p1[1]),
             gpu_vtx(q.p2[0], q.p2[1]), gpu_vtx(q.p3[0], q.p3[1])});
    for (int row = 0; row < 2; row++)
        for (int col = 0; col < 8; col++) {
            const int x = 64 + 16 * col, y = 192 + 16 * row;
            gp0({0x28000000u | picture_colour24(want, x + 8, y + 8), gpu_vtx(x, y), gpu_vtx(x + 16, y),
                 gpu_vtx(x, y + 16), gpu_vtx(x + 16, y + 16)});
        }
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
    std::string first;
    EXPECT_EQ(psx_test::console_region_differences(gpu_get_vram(), psx_test::testdata_file(picture), 0, 0, 1024, 512, 0, 0, &first), 0)
        << "first at " << first;
}

// The console's "texture-overflow" picture (the scene is described in tests/support/gpu_png.h),
// drawn as one rectangle and as two quads.
TEST_F(GpuTest, PictureConsoleTextureOverflow) {
    for (int form = 0; form < psx_test::kTextureOverflowForms; form++) {
        std::string why;
        ASSERT_TRUE(psx_test::draw_texture_overflow(form, &why)) << why;
        std::string first;
        EXPECT_EQ(psx_test::texture_overflow_differences(gpu_get_vram(), &first), 0) << why << ": first at " << first;
    }
}

// A CLUT past VRAM's right edge (the scene is described in tests/support/gpu_png.h).
TEST_F(GpuTest, PictureConsoleClutPastTheRightEdge) {
    std::string why;
    ASSERT_TRUE(psx_test::draw_clut_wrap(&why)) << why;
    std::string first;
    EXPECT_EQ(psx_test::clut_wrap_differences(gpu_get_vram(), &first), 0) << "first at " << first;
}

// Copies onto themselves moved sideways and by a row (the scene is described in
// tests/support/gpu_png.h): a copy one row down repeats its first row, a sideways one keeps its row.
TEST_F(GpuTest, PictureConsoleOverlappingCopies) {
    std::string why;
    ASSERT_TRUE(psx_test::draw_vram_overlap(&why)) << why;
    std::string first;
    EXPECT_EQ(psx_test::vram_overlap_differences(gpu_get_vram(), &first), 0) << "first at " << first;
}

// The mask bit's rules for every kind of write (the scene is described in tests/support/gpu_png.h).
TEST_F(GpuTest, MaskBitRulesForEveryKindOfWrite) {
    psx_test::draw_mask_bit_scene();
    std::string first;
    EXPECT_EQ(psx_test::mask_bit_differences(gpu_get_vram(), &first), 0) << "first at " << first;
}
