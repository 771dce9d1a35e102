// The gpu_prims guest program drawn through the OpenGL renderer against the same program drawn by
// the software rasteriser, at 1x (the VRAM words) and at 2x and 4x (the scaled picture).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 1024, kH = 512;

class GlPrims : public gl_test::GlWindowTest {
protected:
    // The program's VRAM through OpenGL at `scale`, with the scaled display rectangle in *hires.
    std::vector<uint16_t> gl_run(int scale, std::vector<uint32_t>* hires = nullptr) {
        std::string why;
        auto v = run_prims(this, scale, &why);
        if (v.empty()) {
            if (skip.empty()) skip = why;
            return v;
        }
        if (hires) {
            hires->assign((size_t)640 * scale * 480 * scale, 0);
            rendered = gr_render_display_hires(hires->data(), 640 * scale * 4, 0, 0, 640, 480);
        }
        return v;
    }
    static std::vector<uint16_t> run_prims(GlPrims* gl, int scale, std::string* why);
    // A guest program that checks its own pixels, through OpenGL at `scale` with the player's
    // default dithering (follow the draw mode's bit): every check passes. False when OpenGL is
    // missing.
    bool run_checking(const std::string& prog, const std::string& done, int scale = 1) {
        const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + prog + "/" + prog + ".exe");
        EXPECT_FALSE(exe.empty()) << "guest program " << prog << " not built";
        static psx_test::TestCpu cpu;
        psx_test::spine_machine_reset(cpu);
        if (exe.empty() || !use_gl(scale)) return false;
        gl_renderer_set_dithering(1);
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        EXPECT_TRUE(r.exited) << r.stop << r.tty;
        EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
        EXPECT_NE(r.tty.find(done), std::string::npos) << r.tty;
        return true;
    }
    // The samples of the scaled VRAM rectangle (x, y, w, h) at `scale` unlike their VRAM pixel's
    // colour, the first few reported: none where every primitive steps one texel a pixel and its
    // edges lie on pixel boundaries.
    static int scaled_samples_off(int x, int y, int w, int h, int scale) {
        const int W = w * scale;
        std::vector<uint32_t> hires((size_t)W * h * scale);
        if (gr_render_display_hires(hires.data(), W * 4, x, y, w, h) != W * h * scale) {
            ADD_FAILURE() << "no scaled picture";
            return -1;
        }
        int off = 0;
        for (int j = 0; j < h * scale; j++)
            for (int i = 0; i < W; i++) {
                const int px = x + i / scale, py = y + j / scale;
                const uint16_t p = gpu_get_vram()[py * kW + px];
                const uint32_t r = (p & 31) << 3 | (p & 31) >> 2, g = (p >> 5 & 31) << 3 | (p >> 5 & 31) >> 2,
                               b = (p >> 10 & 31) << 3 | (p >> 10 & 31) >> 2;
                const uint32_t got = hires[(size_t)j * W + i];
                if (got != (0xFF000000u | r << 16 | g << 8 | b) && off++ < 4)
                    ADD_FAILURE() << "sample " << i % scale << "," << j % scale << " of pixel " << px << "," << py << ": " << std::hex
                                  << got;
            }
        return off;
    }
    int rendered = 0;
};


// gpu_prims on a fresh machine, through OpenGL when gl is given (else the software rasteriser).
std::vector<uint16_t> GlPrims::run_prims(GlPrims* gl, int scale, std::string* why) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gpu_prims/gpu_prims.exe");
    if (exe.empty()) {
        *why = "guest program gpu_prims not built";
        return {};
    }
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu);
    if (gl && !gl->use_gl(scale)) return {};
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    if (!r.exited || r.tty != "DONE gpu_prims\n") {
        *why = "guest run failed: " + r.stop + r.tty;
        return {};
    }
    if (gl) gl_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + kW * kH);
}

// Every word the same as the software picture: fills, uploads, copies, flat and Gouraud triangles
// and quads, lines and polylines, textured triangles (raw, modulated and Gouraud-modulated, whose
// texels and colours both take the console's setup), rectangles and sprites, blending and the
// mask bit.
TEST_F(GlPrims, OneXMatchesTheSoftwarePicture) {
    std::string why;
    const auto sw = run_prims(nullptr, 1, &why);
    ASSERT_FALSE(sw.empty()) << why;
    const auto gl = gl_run(1);
    if (gl.empty()) GTEST_SKIP() << skip;
    int differing = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            if (sw[y * kW + x] != gl[y * kW + x] && ++differing <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": software " << std::hex << sw[y * kW + x] << " OpenGL "
                              << gl[y * kW + x];
    EXPECT_EQ(differing, 0);
    // The mask bit of the masked square survives the mask-checking quad, as in the software picture.
    EXPECT_EQ(gl[310 * kW + 340], 0xFFFFu);
    EXPECT_EQ(gl[350 * kW + 380] & 0x8000u, 0u);
}

// tex_modulate through OpenGL at 1x: the program reads back textures modulated by 8-bit colours,
// flat and shaded, plain and dithered, and finds the rule's figures in every check.
TEST_F(GlPrims, ModulatedTexturesAtOneXAreTheRulesFigures) {
    if (!run_checking("tex_modulate", "DONE 9 checks, 0 failed")) GTEST_SKIP() << skip;
}

// tex_modulate's flat textured triangles, plain, dithered and raw, and its 1:1 quad on the dither
// bit (drawn as its two triangles) through OpenGL at 1x are the software rasteriser's words: both
// take each texel from the triangle's texture planes and walk the same pixels. So are its shaded
// triangles' colours, from the colour planes.
TEST_F(GlPrims, FlatTexturedTrianglesAtOneXAreTheSoftwareWords) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/tex_modulate/tex_modulate.exe");
    ASSERT_FALSE(exe.empty()) << "guest program tex_modulate not built";
    auto run = [&](bool gl) -> std::vector<uint16_t> {
        static psx_test::TestCpu cpu;
        psx_test::spine_machine_reset(cpu);
        if (gl) {
            if (!use_gl(1)) return {};
            gl_renderer_set_dithering(1);  // the player's default: follow the draw mode's bit
        }
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        EXPECT_TRUE(r.exited && r.tty.find("DONE 9 checks, 0 failed") != std::string::npos) << r.stop << r.tty;
        if (gl) gl_renderer_sync_cpu();
        const uint16_t* v = gpu_get_vram();
        return std::vector<uint16_t>(v, v + kW * kH);
    };
    const std::vector<uint16_t> sw = run(false);
    const std::vector<uint16_t> gl = run(true);
    if (gl.empty()) GTEST_SKIP() << skip;
    struct Box {
        const char* what;
        int x1, y1, x2, y2;  // inclusive
        bool both_drawn;
    } boxes[] = {
        {"modulated triangle", 16, 16, 80, 80, false},
        {"dithered and raw triangles", 16, 100, 164, 164, false},
        {"1:1 quad", 240, 11, 271, 26, false},
        {"shaded triangles, plain and dithered", 16, 200, 424, 300, false}};
    const uint16_t fill = 0x2108;  // the program's 0x404040
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.what);
        int differing = 0, compared = 0;
        for (int y = b.y1; y <= b.y2; y++)
            for (int x = b.x1; x <= b.x2; x++) {
                if (b.both_drawn && (sw[y * kW + x] == fill || gl[y * kW + x] == fill)) continue;
                compared++;
                if (sw[y * kW + x] != gl[y * kW + x] && ++differing <= 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": software " << std::hex << sw[y * kW + x] << " OpenGL "
                                  << gl[y * kW + x];
            }
        EXPECT_EQ(differing, 0);
        if (b.both_drawn) {
            EXPECT_GT(compared, 10000) << "the shaded triangles drawn";
        }
    }
}

// clip_quad through OpenGL at 1x: the console's quad and clipping scenes, pixel for pixel with the
// console's pictures as read back; the program checks some pixels itself.
TEST_F(GlPrims, QuadsAndDrawingAreaEdgesAtOneXAreTheConsolesPixels) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/clip_quad/clip_quad.exe");
    ASSERT_FALSE(exe.empty()) << "guest program clip_quad not built";
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu);
    if (!use_gl(1)) GTEST_SKIP() << skip;
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << r.tty;
    EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
    EXPECT_NE(r.tty.find("DONE 13 checks, 0 failed"), std::string::npos) << r.tty;
    gl_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    std::string first;
    EXPECT_EQ(psx_test::clip_quad_differences(v, &first), 0) << "first at " << first;
}

// uv_interp through OpenGL at 1x: the console's "uv-interpolation" rows (texels and shaded colours
// stepped by the console's truncated gradients), pixel for pixel with the console's picture as
// read back; the rows one pixel high are walked as the rasteriser walks them, to their last pixel.
// The program checks some pixels itself.
TEST_F(GlPrims, TexelAndColourStepsAreTheConsoles) {
    if (!run_checking("uv_interp", "DONE 9 checks, 0 failed")) GTEST_SKIP() << skip;
    gl_renderer_sync_cpu();
    std::string first;
    EXPECT_EQ(psx_test::uv_interp_differences(gpu_get_vram(), &first), 0) << "first at " << first;
}

// gouraud_tri through OpenGL: the console's "triangle" picture (Gouraud triangles stepped by the
// console's truncated gradients, the second dithered), pixel for pixel as read back at 1x and
// from 4x, where the sample the read-back packs takes the 1x rule; the program checks some pixels
// itself.
TEST_F(GlPrims, GouraudTrianglesAreTheConsolesPicture) {
    for (const int scale : {1, 4}) {
        SCOPED_TRACE(scale);
        if (!run_checking("gouraud_tri", "DONE 10 checks, 0 failed", scale)) GTEST_SKIP() << skip;
        gl_renderer_sync_cpu();
        std::string first;
        EXPECT_EQ(psx_test::console_triangles_differences(gpu_get_vram(), &first), 0) << "first at " << first;
        gl_renderer_shutdown();
    }
}

// rectangles through OpenGL: the console's "rectangles" picture (every rectangle variant and size,
// flat, blended and textured, under four blending modes), pixel for pixel as read back at 1x and
// from 2x to 4x; above 1x every sample of the scaled cells is its VRAM pixel's colour, since a
// rectangle steps one texel a VRAM pixel. The program checks its cells' sums itself.
TEST_F(GlPrims, RectanglesAreTheConsolesPicture) {
    for (const int scale : {1, 2, 3, 4}) {
        SCOPED_TRACE(scale);
        if (!run_checking("rectangles", "DONE 17 checks, 0 failed", scale)) GTEST_SKIP() << skip;
        gl_renderer_sync_cpu();
        std::string first;
        EXPECT_EQ(psx_test::console_rectangles_differences(gpu_get_vram(), &first), 0) << "first at " << first;
        if (scale > 1) {
            EXPECT_EQ(scaled_samples_off(0, 0, 320, 240, scale), 0) << "the cells' scaled samples";
        }
        gl_renderer_shutdown();
    }
}

// Above 1x, the drawing area's last column and row and mirrored rectangles keep the 1x rule in
// every sample: the console's clipping bands (clip_quad: a rectangle, triangles, quads, a
// textured rectangle and lines each cut by an 80 x 24 area) and its texture-flip rectangles
// (mirrored in x, y and both, one cut by VRAM's last row) read back as the console's pictures,
// and every sample of their scaled pixels is the pixel's colour (no extra sample column or row
// past an edge, none shifted by a mirror).
TEST_F(GlPrims, DrawingAreaEdgesAndMirroredRectanglesKeepTheirPixelsAboveOneX) {
    for (const int scale : {2, 4}) {
        SCOPED_TRACE(scale);
        gl_renderer_shutdown();
        if (!run_checking("clip_quad", "DONE 13 checks, 0 failed", scale)) GTEST_SKIP() << skip;
        gl_renderer_sync_cpu();
        std::string first;
        EXPECT_EQ(psx_test::clip_quad_differences(gpu_get_vram(), &first), 0) << "first at " << first;
        EXPECT_EQ(scaled_samples_off(0, 256, 320, 240, scale), 0) << "the clipping bands' scaled samples";
        gl_renderer_shutdown();
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        gpu_init();
        gpu_reset_state(1);
        if (!use_gl(scale)) GTEST_SKIP() << skip;
        std::string why;
        ASSERT_TRUE(psx_test::draw_texture_flip(&why)) << why;
        gl_renderer_sync_cpu();
        EXPECT_EQ(psx_test::texture_flip_differences(gpu_get_vram(), &first), 0) << "first at " << first;
        EXPECT_EQ(scaled_samples_off(0, 0, 516, 512, scale), 0) << "the mirrored rectangles' scaled samples";
    }
    gl_renderer_shutdown();
}

// At 2x and 4x the scaled picture keeps the layout: the top-left sample of every block is the 1x
// picture (the VRAM words read back are the same; triangles decide coverage at the same points at
// every scale) but for pixels along lines, whose one-pixel quads GL samples at the finer grid's
// centres, and the texel boundaries of the 8-bit quad stretched to 60 pixels over 16 texels (the
// console's two triangles: at 1x their truncated gradients step its texels, above 1x GL's finer
// interpolation does, some 260 words apart), while edges gain blocks that are not one colour,
// i.e. detail finer than a pixel.
TEST_F(GlPrims, ScaledPictureIsTheUpscaledOne) {
    const auto one = gl_run(1);
    if (one.empty()) GTEST_SKIP() << skip;
    for (int scale : {2, 4}) {
        gl_renderer_shutdown();
        std::vector<uint32_t> hires;
        const auto v = gl_run(scale, &hires);
        ASSERT_FALSE(v.empty()) << skip;
        ASSERT_EQ(gr_scale(), scale);
        ASSERT_EQ(rendered, 640 * scale * 480 * scale);
        int mismatched = 0;
        for (int i = 0; i < kW * kH; i++) mismatched += v[i] != one[i];
        EXPECT_LT(mismatched, 800) << "VRAM at " << scale << "x differs from 1x";
        const int W = 640 * scale;
        int mixed = 0, corner_bad = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                const uint32_t* b = &hires[(size_t)y * scale * W + (size_t)x * scale];
                const uint16_t p = one[y * kW + x];
                const uint32_t r = (p & 31) << 3 | (p & 31) >> 2, g = (p >> 5 & 31) << 3 | (p >> 5 & 31) >> 2,
                               bl = (p >> 10 & 31) << 3 | (p >> 10 & 31) >> 2;
                corner_bad += b[0] != (0xFF000000u | r << 16 | g << 8 | bl);
                bool uniform = true;
                for (int j = 0; j < scale && uniform; j++)
                    for (int i = 0; i < scale; i++)
                        if (b[(size_t)j * W + i] != b[0]) uniform = false;
                mixed += !uniform;
            }
        EXPECT_LT(corner_bad, 800) << "block corners at " << scale << "x";
        EXPECT_GT(mixed, 500) << "no finer edges at " << scale << "x";
    }
}

}  // namespace
