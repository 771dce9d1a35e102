// Untextured triangles and lines through OpenGL word for word against the software rasteriser:
// thin slivers, fans sharing edges, long shallow and steep edges and many random Gouraud triangles,
// at 1x and read back from 4x (where only the sample the pack reads is walked). The drawn area
// each primitive is grown by is small, so a miss at an edge shows here as a missing pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

constexpr int kW = 1024, kH = 512;
using Table = const GpuRenderBackend*;

class GlWalk : public gl_test::GlWindowTest {
protected:
    // The words after `ops` through the table, from a black VRAM and a clean drawing state.
    static std::vector<uint16_t> run(Table t, bool gl, const std::function<void(Table)>& ops) {
        uint16_t* v = gpu_get_vram();
        std::fill(v, v + kW * kH, 0);
        t->init(v);
        t->set_draw_area(0, 0, 1023, 511);
        t->set_draw_offset(0, 0);
        t->set_mask_bits(0, 0);
        ops(t);
        if (gl) gl_renderer_sync_cpu();
        return std::vector<uint16_t>(v, v + kW * kH);
    }
};

struct Case {
    const char* what;
    bool lines;  // above 1x lines are quads, not walked: compared at 1x only
    std::function<void(Table)> ops;
};

// Random Gouraud triangles of every size, some of them slivers, with random corner colours.
void random_triangles(Table t, uint32_t seed, int count, int reach) {
    std::mt19937 rng(seed);
    for (int i = 0; i < count; i++) {
        const int cx = (int)(rng() % 900) + 60, cy = (int)(rng() % 400) + 50;
        int x[3], y[3];
        uint16_t c[3];
        for (int k = 0; k < 3; k++) {
            x[k] = cx + (int)(rng() % (2 * reach + 1)) - reach;
            y[k] = cy + (int)(rng() % (2 * reach + 1)) - reach;
            c[k] = (uint16_t)(rng() & 0x7FFF);
        }
        t->draw_gouraud_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]);
    }
}

const Case kCases[] = {
    {"slivers, shallow and steep", false, [](Table t) {
         t->draw_gouraud_triangle(10, 10, 0x001F, 700, 13, 0x7C00, 20, 11, 0x03E0);
         t->draw_gouraud_triangle(30, 40, 0x7FFF, 33, 500, 0x0000, 31, 45, 0x1234);
         t->draw_flat_triangle(100, 100, 900, 101, 500, 102, 0x7C1F);
         t->draw_gouraud_triangle(200, 200, 0x03FF, 201, 460, 0x7C00, 202, 201, 0x001F);
     }},
    {"a fan sharing its edges", false, [](Table t) {
         const int cx = 500, cy = 250, px[6] = {400, 520, 640, 610, 450, 380}, py[6] = {150, 120, 230, 380, 400, 290};
         for (int i = 0; i < 6; i++) {
             const int j = (i + 1) % 6;
             t->draw_gouraud_triangle(cx, cy, 0x7FFF, px[i], py[i], (uint16_t)(0x0421 * (i + 3)), px[j], py[j],
                                      (uint16_t)(0x1084 * (j + 1)));
         }
     }},
    {"large Gouraud triangles", false, [](Table t) {
         t->draw_gouraud_triangle(0, 0, 0x001F, 1023, 7, 0x03E0, 300, 511, 0x7C00);
         t->draw_gouraud_triangle(1023, 511, 0x7FFF, 5, 480, 0x0000, 900, 2, 0x5294);
     }},
    {"random small triangles", false, [](Table t) { random_triangles(t, 7, 400, 12); }},
    {"random large triangles", false, [](Table t) { random_triangles(t, 11, 60, 150); }},
    // 24-bit corners: exact 8-bit planes (the first pair lands on exact half levels), plain and
    // with the dither bit, which OpenGL follows under the player's dithering setting "on" (the
    // default; the fixture turns it off for the other cases).
    {"24-bit Gouraud triangles, plain and dithered", false, [](Table t) {
         gl_renderer_set_dithering(1);
         for (int d = 0; d < 2; d++) {
             t->set_dither(d);
             const int o = 256 * d;
             t->draw_gouraud_triangle24(0, o, 0x000000u, 255, o, 0x0000FFu, 0, o + 40, 0x000000u);
             t->draw_gouraud_triangle24(300, o + 10, 0x10F080u, 1000, o + 30, 0x80FF00u, 420, o + 250, 0x0004FFu);
             std::mt19937 rng(5 + d);
             for (int i = 0; i < 80; i++) {
                 const int cx = (int)(rng() % 200) + 30, cy = o + (int)(rng() % 150) + 60;
                 int x[3], y[3];
                 uint32_t c[3];
                 for (int k = 0; k < 3; k++) {
                     x[k] = cx + (int)(rng() % 61) - 30;
                     y[k] = cy + (int)(rng() % 61) - 30;
                     c[k] = rng() & 0xFFFFFFu;
                 }
                 t->draw_gouraud_triangle24(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]);
             }
         }
         t->set_dither(0);
         gl_renderer_set_dithering(0);
     }},
    {"shaded lines in every octant", true, [](Table t) {
         for (int i = 0; i < 16; i++) {
             const int dx[16] = {300, 300, 120, 0, -120, -300, -300, -300, -300, -120, 0, 120, 300, 300, 7, 1};
             const int dy[16] = {0, 120, 300, 300, 300, 120, 0, -120, -300, -300, -300, -300, -120, 1, 200, 3};
             t->draw_shaded_line(500, 250, (uint16_t)(0x0842 * (i % 15 + 1)), 500 + dx[i], 250 + dy[i],
                                 (uint16_t)(0x7FFF - 0x0421 * i));
         }
     }},
    // 8-bit end colours stepped in 12-bit fraction from a half (the 13-pixel line lands on exact
    // half levels), plain and with the dither bit.
    {"24-bit shaded lines in every octant, plain and dithered", true, [](Table t) {
         gl_renderer_set_dithering(1);
         for (int d = 0; d < 2; d++) {
             t->set_dither(d);
             const int o = 256 * d, dx[8] = {200, 200, 80, -80, -200, -200, 12, 1}, dy[8] = {0, 80, 200, 200, 80, -1, 0, 120};
             for (int i = 0; i < 8; i++)
                 t->draw_shaded_line24(500, o + 120, 0x0000FFu + 0x1F00u * (uint32_t)i, 500 + dx[i], o + 120 + dy[i] / 2,
                                       0xFF8000u - 0x10u * (uint32_t)i);
         }
         t->set_dither(0);
         gl_renderer_set_dithering(0);
     }},
    // 5-bit corners on the dither bit: shaded in 8 bits as a 24-bit triangle is, the pattern on
    // the same levels (walked in 5 bits, the pattern fell a level off in places).
    {"5-bit Gouraud triangles on the dither bit", false, [](Table t) {
         gl_renderer_set_dithering(1);
         t->set_dither(1);
         random_triangles(t, 13, 200, 40);
         t->draw_gouraud_triangle(0, 0, 0x0000, 255, 0, 0x001F, 0, 40, 0x0000);
         t->set_dither(0);
         gl_renderer_set_dithering(0);
     }},
    // One-colour primitives first (written in the 24-bit form), then a 5-bit Gouraud triangle over
    // them (the batch turns to the 5-bit form), a 24-bit one (the other form: a batch of its own),
    // one-colour ones of both kinds between, overlapping so that an order changed shows. The 5-bit
    // Gouraud primitives are drawn without the dither bit (with it they take the 24-bit form).
    {"one-colour primitives beside both colour forms", false, [](Table t) {
         gl_renderer_set_dithering(1);
         for (int d = 0; d < 2; d++) {
             t->set_dither(d);
             const int o = 256 * d;
             t->draw_flat_triangle(10, o + 10, 300, o + 20, 40, o + 200, 0x4A52);
             t->draw_gouraud_triangle24(50, o + 30, 0x123456u, 120, o + 30, 0x123456u, 60, o + 150, 0x123456u);
             t->set_dither(0);
             t->draw_gouraud_triangle(30, o + 5, 0x001F, 250, o + 60, 0x7C00, 90, o + 220, 0x03E0);
             t->set_dither(d);
             t->draw_flat_triangle(100, o + 40, 400, o + 50, 150, o + 230, 0x03E0);
             t->draw_gouraud_triangle24(200, o + 20, 0x0000FFu, 600, o + 40, 0xFF8000u, 300, o + 240, 0x10F080u);
             t->draw_gouraud_triangle24(350, o + 30, 0x08F810u, 420, o + 30, 0x08F810u, 380, o + 200, 0x08F810u);
             t->draw_gouraud_triangle24(500, o + 10, 0x806040u, 900, o + 90, 0x204080u, 620, o + 250, 0xF0F0F0u);
             t->set_dither(0);
             t->draw_gouraud_triangle(560, o + 60, 0x1111, 700, o + 60, 0x1111, 600, o + 200, 0x1111);
         }
         t->set_dither(0);
         gl_renderer_set_dithering(0);
     }},
    {"one-colour lines beside both colour forms", true, [](Table t) {
         gl_renderer_set_dithering(1);
         for (int d = 0; d < 2; d++) {
             t->set_dither(d);
             const int o = 256 * d;
             t->draw_line(10, o + 10, 400, o + 100, 0x7C1F);
             t->draw_shaded_line24(10, o + 20, 0x0000FFu, 400, o + 110, 0xFF8000u);
             t->draw_shaded_line24(10, o + 15, 0x123456u, 400, o + 105, 0x123456u);
             t->set_dither(0);
             t->draw_shaded_line(10, o + 12, 0x001F, 400, o + 200, 0x7C00);
             t->set_dither(d);
             t->draw_flat_triangle(5, o + 5, 100, o + 8, 20, o + 120, 0x2108);
             t->draw_shaded_line24(0, o + 30, 0x40C0F0u, 300, o + 30, 0x40C0F0u);
         }
         t->set_dither(0);
         gl_renderer_set_dithering(0);
     }},
};

TEST_F(GlWalk, TrianglesAndLinesGiveTheSoftwareWords) {
    for (int scale : {1, 4}) {
        SCOPED_TRACE(scale);
        Table gl = start_gl(scale);
        if (!gl) GTEST_SKIP() << skip;
        for (const Case& c : kCases) {
            if (c.lines && scale > 1) continue;
            SCOPED_TRACE(c.what);
            const std::vector<uint16_t> want = run(&SW_BACKEND, false, c.ops);
            const std::vector<uint16_t> got = run(gl, true, c.ops);
            int bad = 0, drawn = 0;
            for (int i = 0; i < kW * kH; i++) {
                drawn += want[i] != 0;
                if (got[i] != want[i] && bad++ < 4)
                    ADD_FAILURE() << "at " << i % kW << "," << i / kW << ": " << std::hex << got[i] << " want "
                                  << want[i];
            }
            EXPECT_EQ(bad, 0) << "of " << drawn << " drawn words";
            EXPECT_GT(drawn, 100) << "the case drew something";
        }
        gl_renderer_shutdown();
    }
}

}  // namespace
