// The gpu_prims guest program drawn through the Vulkan renderer against the same program drawn by
// the software rasteriser: the VRAM a save state reads back at 1x, and the scaled VRAM image at
// 2x and 4x.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render_vk/vk_fixture.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 1024, kH = 512;

class VkPrims : public vk_test::VkWindowTest {
protected:
    // The words that differ, the first few reported.
    static int differing_words(const std::vector<uint16_t>& sw, const std::vector<uint16_t>& vk) {
        int differing = 0;
        for (int i = 0; i < kW * kH; i++)
            if (sw[i] != vk[i] && differing++ < 5)
                ADD_FAILURE() << "pixel " << i % kW << "," << i / kW << ": software " << std::hex << sw[i] << " Vulkan "
                              << vk[i];
        return differing;
    }
    // The program's VRAM as a save state reads it (the whole VRAM through the table), drawn
    // through Vulkan at `scale` when vk is set, else by the software rasteriser.
    std::vector<uint16_t> run(bool vk, int scale, const std::string& prog = "gpu_prims",
                              const std::string& done = "DONE gpu_prims\n") {
        const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + prog + "/" + prog + ".exe");
        if (exe.empty()) {
            skip = "guest program " + prog + " not built";
            return {};
        }
        static psx_test::TestCpu cpu;
        psx_test::spine_machine_reset(cpu);
        if (vk && !use_vk(scale)) return {};
        psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        if (!r.exited || r.tty.size() < done.size() || r.tty.compare(r.tty.size() - done.size(), done.size(), done) != 0) {
            ADD_FAILURE() << "guest run failed: " << r.stop << r.tty;
            return {};
        }
        std::vector<uint16_t> v(kW * kH);
        gr_vram_transfer_out(0, 0, kW, kH, v.data());
        return v;
    }
    // The samples of the scaled VRAM rectangle (x, y, w, h) at `scale` unlike their VRAM pixel's
    // colour in v, the first few reported: none where every primitive steps one texel a pixel and
    // its edges lie on pixel boundaries.
    static int scaled_samples_off(const std::vector<uint16_t>& v, int x, int y, int w, int h, int scale) {
        const int W = w * scale;
        std::vector<uint8_t> img(static_cast<size_t>(W) * h * scale * 4);
        if (!vk_renderer_peek_scaled(x, y, w, h, img.data())) {
            ADD_FAILURE() << "no scaled picture";
            return -1;
        }
        int off = 0;
        for (int j = 0; j < h * scale; j++)
            for (int i = 0; i < W; i++) {
                uint32_t got;
                memcpy(&got, &img[(static_cast<size_t>(j) * W + i) * 4], 4);
                const int px = x + i / scale, py = y + j / scale;
                if (got != vk_test::rgba_of(v[py * kW + px]) && off++ < 4)
                    ADD_FAILURE() << "sample " << i % scale << "," << j % scale << " of pixel " << px << "," << py << ": " << std::hex
                                  << got;
            }
        return off;
    }
    // A scene through the GPU port on a reset GPU through Vulkan at `scale`, as a save state reads
    // it back, against its rule; false (the reason in skip) without Vulkan.
    bool check_scene(const psx_test::VramRuleScene& scene, int scale) {
        vk_renderer_shutdown();
        gpu_init();
        gpu_reset_state(1);
        if (!use_vk(scale)) return false;
        std::string why;
        EXPECT_TRUE(scene.draw(&why)) << why;
        std::vector<uint16_t> v(kW * kH);
        gr_vram_transfer_out(0, 0, kW, kH, v.data());
        std::string first;
        EXPECT_EQ(scene.differences(v.data(), &first), 0) << "first at " << first;
        return true;
    }
};

// Every word the same: fills, uploads, copies, flat and Gouraud triangles and quads, lines and
// polylines, textured triangles and quads (modulated, raw and Gouraud-modulated; 4-, 8- and
// 15-bit), textured rectangles and sprites, blending and the mask bit.
TEST_F(VkPrims, SaveStateReadBackAtOneXIsTheSoftwarePicture) {
    const auto sw = run(false, 1);
    if (sw.empty()) GTEST_SKIP() << skip;
    const auto vk = run(true, 1);
    if (vk.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(differing_words(sw, vk), 0);
    // The masked square keeps its mask bit under the mask-checking quad.
    EXPECT_EQ(vk[310 * kW + 340], 0xFFFFu);
    EXPECT_EQ(vk[350 * kW + 380] & 0x8000u, 0u);
    // The device image shows the words read back.
    std::vector<uint8_t> img(640 * 480 * 4);
    ASSERT_TRUE(vk_renderer_peek_rgba(0, 0, 640, 480, img.data()));
    int shown_wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint32_t got;
            memcpy(&got, &img[(static_cast<size_t>(y) * 640 + x) * 4], 4);
            shown_wrong += got != vk_test::rgba_of(vk[y * kW + x]);
        }
    EXPECT_EQ(shown_wrong, 0);
}

// line_rules: the console's line stepping and 8-bit shaded lines, plain and dithered, one word
// apart from none; the program checks the console's pixels itself (every check passes).
TEST_F(VkPrims, LineRulesAtOneXAreTheSoftwareWords) {
    const std::string done = "DONE 10 checks, 0 failed\n";
    const auto sw = run(false, 1, "line_rules", done);
    if (sw.empty()) GTEST_SKIP() << skip;
    const auto vk = run(true, 1, "line_rules", done);
    if (vk.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(differing_words(sw, vk), 0);
}

// tex_modulate: textures modulated by 8-bit colours, flat and shaded, plain and dithered, word for
// word; the program checks the rule's figures itself (every check passes).
TEST_F(VkPrims, ModulatedTexturesAtOneXAreTheSoftwareWords) {
    const std::string done = "DONE 9 checks, 0 failed\n";
    const auto sw = run(false, 1, "tex_modulate", done);
    if (sw.empty()) GTEST_SKIP() << skip;
    const auto vk = run(true, 1, "tex_modulate", done);
    if (vk.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(differing_words(sw, vk), 0);
}

// gpu_texflip: textured rectangles and sprites mirrored in x, y and both (and one cut by the drawing
// area's bottom row) sample the software rasteriser's texels, in place, every row kept.
TEST_F(VkPrims, MirroredRectanglesAtOneXAreTheSoftwareWords) {
    const auto sw = run(false, 1, "gpu_texflip", "DONE gpu_texflip\n");
    if (sw.empty()) GTEST_SKIP() << skip;
    const auto vk = run(true, 1, "gpu_texflip", "DONE gpu_texflip\n");
    if (vk.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(differing_words(sw, vk), 0);
}

// clip_quad: the console's quad and clipping scenes, word for word with the software rasteriser
// and pixel for pixel with the console's pictures; the program checks some pixels itself.
TEST_F(VkPrims, QuadsAndDrawingAreaEdgesAtOneXAreTheConsolesPixels) {
    const std::string done = "DONE 13 checks, 0 failed\n";
    const auto sw = run(false, 1, "clip_quad", done);
    if (sw.empty()) GTEST_SKIP() << skip;
    const auto vk = run(true, 1, "clip_quad", done);
    if (vk.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(differing_words(sw, vk), 0);
    std::string first;
    EXPECT_EQ(psx_test::clip_quad_differences(vk.data(), &first), 0) << "first at " << first;
}

// uv_interp: the console's "uv-interpolation" rows (texels and shaded colours stepped by the
// console's truncated gradients) at 1x, pixel for pixel with the console's picture and word for
// word with the software rasteriser; the program checks some pixels itself.
TEST_F(VkPrims, TexelAndColourStepsAtOneXAreTheConsoles) {
    const std::string done = "DONE 9 checks, 0 failed\n";
    const auto sw = run(false, 1, "uv_interp", done);
    if (sw.empty()) GTEST_SKIP() << skip;
    const auto vk = run(true, 1, "uv_interp", done);
    if (vk.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(differing_words(sw, vk), 0);
    std::string first;
    EXPECT_EQ(psx_test::uv_interp_differences(vk.data(), &first), 0) << "first at " << first;
}

// gouraud_tri: the console's "triangle" picture (Gouraud triangles stepped by the console's
// truncated gradients, the second dithered) at 1x, pixel for pixel with the console's picture and
// word for word with the software rasteriser; the program checks some pixels itself.
TEST_F(VkPrims, GouraudTrianglesAtOneXAreTheConsolesPicture) {
    const std::string done = "DONE 10 checks, 0 failed\n";
    const auto sw = run(false, 1, "gouraud_tri", done);
    if (sw.empty()) GTEST_SKIP() << skip;
    const auto vk = run(true, 1, "gouraud_tri", done);
    if (vk.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(differing_words(sw, vk), 0);
    std::string first;
    EXPECT_EQ(psx_test::console_triangles_differences(vk.data(), &first), 0) << "first at " << first;
}

// rectangles: the console's "rectangles" picture (every rectangle variant and size, flat, blended
// and textured, under four blending modes) word for word with the software rasteriser and pixel
// for pixel with the console's picture as a save state reads it back, at 1x and from 2x to 4x;
// above 1x every sample of the scaled cells is its VRAM pixel's colour, since a rectangle steps
// one texel a VRAM pixel. The program checks its cells' sums itself.
TEST_F(VkPrims, RectanglesAreTheConsolesPicture) {
    const std::string done = "DONE 17 checks, 0 failed\n";
    const auto sw = run(false, 1, "rectangles", done);
    if (sw.empty()) GTEST_SKIP() << skip;
    for (const int scale : {1, 2, 3, 4}) {
        SCOPED_TRACE(scale);
        vk_renderer_shutdown();
        const auto vk = run(true, scale, "rectangles", done);
        if (vk.empty()) GTEST_SKIP() << skip;
        EXPECT_EQ(differing_words(sw, vk), 0);
        std::string first;
        EXPECT_EQ(psx_test::console_rectangles_differences(vk.data(), &first), 0) << "first at " << first;
        if (scale > 1) {
            EXPECT_EQ(scaled_samples_off(sw, 0, 0, 320, 240, scale), 0) << "the cells' scaled samples";
        }
    }
}

// Above 1x, the drawing area's last column and row and mirrored rectangles keep the 1x rule in
// every sample: the console's clipping bands (clip_quad: a rectangle, triangles, quads, a
// textured rectangle and lines each cut by an 80 x 24 area) and its texture-flip rectangles
// (mirrored in x, y and both, one cut by VRAM's last row) read back as the console's pictures,
// and every sample of their scaled pixels is the pixel's colour (no extra sample column or row
// past an edge, none shifted by a mirror).
TEST_F(VkPrims, DrawingAreaEdgesAndMirroredRectanglesKeepTheirPixelsAboveOneX) {
    for (const int scale : {2, 4}) {
        SCOPED_TRACE(scale);
        vk_renderer_shutdown();
        const auto clip = run(true, scale, "clip_quad", "DONE 13 checks, 0 failed\n");
        if (clip.empty()) GTEST_SKIP() << skip;
        std::string first;
        EXPECT_EQ(psx_test::clip_quad_differences(clip.data(), &first), 0) << "first at " << first;
        EXPECT_EQ(scaled_samples_off(clip, 0, 256, 320, 240, scale), 0) << "the clipping bands' scaled samples";
        if (!check_scene({"texture flips", psx_test::draw_texture_flip, psx_test::texture_flip_differences}, scale))
            GTEST_SKIP() << skip;
        std::vector<uint16_t> flips(kW * kH);
        gr_vram_transfer_out(0, 0, kW, kH, flips.data());
        EXPECT_EQ(scaled_samples_off(flips, 0, 0, 516, 512, scale), 0) << "the mirrored rectangles' scaled samples";
    }
}

// The console's "texture-overflow" scene through the GPU port: texels past VRAM's right edge wrap
// to column 0, pixel for pixel with the console's picture as a save state reads it back.
TEST_F(VkPrims, TexelsPastVramsRightEdgeWrapAsOnTheConsole) {
    for (int form = 0; form < psx_test::kTextureOverflowForms; form++) {
        gpu_init();
        gpu_reset_state(1);
        if (!use_vk(1)) GTEST_SKIP() << skip;
        std::string why;
        ASSERT_TRUE(psx_test::draw_texture_overflow(form, &why)) << why;
        std::vector<uint16_t> v(kW * kH);
        gr_vram_transfer_out(0, 0, kW, kH, v.data());
        std::string first;
        EXPECT_EQ(psx_test::texture_overflow_differences(v.data(), &first), 0) << why << ": first at " << first;
    }
}

// A CLUT whose entries lie past VRAM's right edge (from the console's "clut-cache" picture) read
// through the wrap, as a save state reads it back.
TEST_F(VkPrims, ClutEntriesPastVramsRightEdgeWrapAsOnTheConsole) {
    gpu_init();
    gpu_reset_state(1);
    if (!use_vk(1)) GTEST_SKIP() << skip;
    std::string why;
    ASSERT_TRUE(psx_test::draw_clut_wrap(&why)) << why;
    std::vector<uint16_t> v(kW * kH);
    gr_vram_transfer_out(0, 0, kW, kH, v.data());
    std::string first;
    EXPECT_EQ(psx_test::clut_wrap_differences(v.data(), &first), 0) << "first at " << first;
}

// The console's textured pictures (the scenes are described in tests/support/gpu_png.h) at 1x, as
// a save state reads them back: a scaled upright quad as the console's two triangles, the
// triangle picture's texels modulated and dithered, and rectangles mirrored in x, y and both in
// place with every row.
TEST_F(VkPrims, TexturedConsoleScenesAtOneXAreTheConsoles) {
    for (const auto& scene : psx_test::kTexturedConsoleScenes) {
        SCOPED_TRACE(scene.what);
        if (!check_scene(scene, 1)) GTEST_SKIP() << skip;
    }
}

// Copies onto themselves moved sideways and by a row (from the console's "vram-to-vram-overlap"
// picture: one row down must repeat the first row, as the console's row order gives) and the mask
// bit's rules for every kind of write, as a save state reads them back, at 1x and from 2x (the
// scenes are described in tests/support/gpu_png.h).
TEST_F(VkPrims, OverlappingCopiesAndTheMaskBitAreTheConsoles) {
    for (int scale : {1, 2}) {
        for (const auto& scene : psx_test::kCopyAndMaskScenes) {
            SCOPED_TRACE(std::string(scene.what) + " at " + std::to_string(scale) + "x");
            if (!check_scene(scene, scale)) GTEST_SKIP() << skip;
        }
    }
}

// At 2x and 4x the picture keeps its layout: the top-left sample of every block is the 1x word
// (what the read-back packs), while edges gain blocks that are not one colour, detail finer than
// a VRAM pixel.
TEST_F(VkPrims, ScaledPictureIsTheUpscaledOne) {
    const auto one = run(true, 1);
    if (one.empty()) GTEST_SKIP() << skip;
    for (int scale : {2, 4}) {
        SCOPED_TRACE(scale);
        vk_renderer_shutdown();
        const auto v = run(true, scale);
        ASSERT_FALSE(v.empty()) << skip;
        ASSERT_EQ(gr_scale(), scale);
        int mismatched = 0;
        for (int i = 0; i < kW * kH; i++) mismatched += v[i] != one[i];
        EXPECT_LT(mismatched, 500) << "VRAM read back at " << scale << "x differs from 1x";
        const int W = 640 * scale;
        std::vector<uint8_t> img(static_cast<size_t>(W) * 480 * scale * 4);
        ASSERT_TRUE(vk_renderer_peek_scaled(0, 0, 640, 480, img.data()));
        auto at = [&](int x, int y) {
            uint32_t p;
            memcpy(&p, &img[(static_cast<size_t>(y) * W + x) * 4], 4);
            return p;
        };
        int corner_bad = 0, mixed = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                const uint32_t c = at(x * scale, y * scale);
                corner_bad += c != vk_test::rgba_of(one[y * kW + x]);
                bool uniform = true;
                for (int j = 0; j < scale && uniform; j++)
                    for (int i = 0; i < scale; i++) uniform = uniform && at(x * scale + i, y * scale + j) == c;
                mixed += !uniform;
            }
        EXPECT_LT(corner_bad, 500) << "block corners at " << scale << "x";
        EXPECT_GT(mixed, 500) << "no finer edges at " << scale << "x";
    }
}

}  // namespace
