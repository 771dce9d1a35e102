// Software rasteriser: coverage and interpolation, the pixel pipeline, fill/copy, internal scale,
// wide surfaces, the faithful texture cache and display conversion.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gpu/color_lut.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/gpu/gpu_fixture.h"

class SwTest : public GpuTest {
protected:
    uint16_t* v() { return gpu_get_vram(); }
    void set(int x, int y, uint16_t p) { v()[y * 1024 + x] = p; }
    int row_count(int y, int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; x++) n += px(x, y) != 0;
        return n;
    }
    void clear() { memset(v(), 0, 1024 * 512 * 2); }
};

TEST_F(SwTest, TriangleCoverageIsIndependentOfVertexOrder) {
    const int X[3] = {0, 4, 0}, Y[3] = {0, 0, 4};
    int order[3] = {0, 1, 2};
    do {
        clear();
        sw_draw_flat_triangle(X[order[0]], Y[order[0]], X[order[1]], Y[order[1]], X[order[2]], Y[order[2]], 0x7FFF);
        for (int y = 0; y < 6; y++) EXPECT_EQ(row_count(y, 0, 8), y < 4 ? 4 - y : 0) << "row " << y;
        for (int y = 0; y < 4; y++) EXPECT_NE(px(0, y), 0);
    } while (std::next_permutation(order, order + 3));
    clear();
    sw_draw_flat_triangle(0, 5, 10, 5, 20, 5, 0x7FFF);  // all y equal
    EXPECT_EQ(row_count(5, 0, 30), 0);
}

TEST_F(SwTest, ClipRowsAreSkippedWithoutBreakingTheWalk) {
    sw_set_draw_area(0, 2, 1023, 511);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    EXPECT_EQ(row_count(0, 0, 8) + row_count(1, 0, 8), 0);
    EXPECT_EQ(row_count(2, 0, 8), 2);
    EXPECT_EQ(row_count(3, 0, 8), 1);
}

TEST_F(SwTest, GouraudSpanTruncates) {
    sw_draw_gouraud_triangle(0, 0, 0, 10, 0, 31, 0, 10, 0);
    for (int x = 0; x < 10; x++) EXPECT_EQ(px(x, 0) & 31, (31 * x) / 10) << x;
    EXPECT_EQ(px(10, 0), 0);
}

static void make_texture_page(uint16_t* vram) {
    // 15-bit page at (512, 0): texel (u, v) = u | v << 5 (never 0 except at the origin).
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) vram[y * 1024 + 512 + x] = (uint16_t)(x | y << 5 | 0x0400);
}

TEST_F(SwTest, PerspectiveWithEqualWeightsEqualsAffine) {
    make_texture_page(v());
    const int page = 8 | (2 << 7);
    sw_draw_textured_triangle(0, 100, 0, 0, 30, 100, 31, 0, 0, 130, 0, 31, 0, 0, page);
    std::vector<uint16_t> affine(v() + 100 * 1024, v() + 131 * 1024);
    memset(v() + 100 * 1024, 0, 31 * 1024 * 2);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_textured_triangle(0, 100, 0, 0, 30, 100, 31, 0, 0, 130, 0, 31, 0, 0, page);
    EXPECT_EQ(std::vector<uint16_t>(v() + 100 * 1024, v() + 131 * 1024), affine);
    EXPECT_EQ(px(5, 101), (5 | 1 << 5 | 0x400));

    // Affine spans run in steps of eight and four lanes; the per-pixel formulas of equal weights
    // must give the same pixels for every span width (legs 1-40), each depth, shaded or not, at
    // the right edge of VRAM too, in the plain store and in the pixel rules.
    uint32_t seed = 1;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int y = 0; y < 256; y++)
        for (int x = 512; x < 768; x++) set(x, y, (next() >> 16) % 7 == 0 ? 0 : (uint16_t)(next() >> 12));
    for (int x = 0; x < 256; x++) set(x, 300, (uint16_t)(next() >> 10));
    for (int depth = 0; depth < 3; depth++)
        for (int shaded = 0; shaded < 2; shaded++)
            for (int rules = 0; rules < 2; rules++)
                for (int leg = 1; leg <= 40; leg++)
                    for (int x0 : {100, 1024 - leg / 2}) {
                        SCOPED_TRACE("depth " + std::to_string(depth) + (shaded ? " shaded" : " tinted") +
                                     (rules ? " with the pixel rules" : "") + ", leg " + std::to_string(leg) + " at " +
                                     std::to_string(x0));
                        sw_set_semi_transparency(rules, 1);
                        sw_set_mask_bits(rules, 0);
                        sw_set_color_modulation(200, 90, 40, 0);
                        std::vector<uint16_t> want;
                        for (int persp = 0; persp < 2; persp++) {
                            for (int y = 320; y < 361; y++)
                                for (int x = 0; x < 1024; x++) set(x, y, (uint16_t)(x * 3 + y));
                            sw_set_perspective_triangle(persp, 1.0f, 1.0f, 1.0f);
                            const int pg = 8 | depth << 7, u = 3 * leg, w = 255 - 2 * leg;
                            if (shaded)
                                sw_draw_shaded_textured_triangle(x0, 320, u, 7, 0x3050F0, x0 + leg, 320, w, 20, 0xF0A020, x0,
                                                                 320 + leg, 10, w, 0x80FF10, 0, 300, pg, 0);
                            else
                                sw_draw_textured_triangle(x0, 320, u, 7, x0 + leg, 320, w, 20, x0, 320 + leg, 10, w, 0, 300,
                                                          pg);
                            std::vector<uint16_t> got(v() + 320 * 1024, v() + 361 * 1024);
                            if (persp) EXPECT_TRUE(got == want);
                            else want = got;
                        }
                    }
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(0, 0);
}

// A field draws exactly the rows of the other parity, each as the whole picture has it: triangles
// of one to three rows and a taller one, from even and odd rows, cut by the clip's top row.
TEST_F(SwTest, FieldRowsAreTheWholePicturesRowsOfTheOtherParity) {
    make_texture_page(v());
    struct Case {
        const char* what;
        int top, rows, clip_top;
    };
    const Case cases[] = {
        {"one row from an even row", 40, 1, 0},  {"one row from an odd row", 41, 1, 0},
        {"two rows from an even row", 40, 2, 0}, {"three rows from an odd row", 41, 3, 0},
        {"sixteen rows", 40, 16, 0},             {"clip top on an odd row", 40, 16, 43},
        {"clip top on an even row", 41, 16, 44},
    };
    static int parity;
    sw_set_row_skip_source([] { return parity; });
    for (const Case& c : cases)
        for (int shaded = 0; shaded < 2; shaded++) {
            std::vector<uint16_t> whole;
            for (int field = -1; field < 2; field++) {
                SCOPED_TRACE(std::string(c.what) + (shaded ? ", shaded" : "") + ", field " + std::to_string(field));
                parity = field;
                for (int y = 30; y < 70; y++)
                    for (int x = 0; x < 64; x++) set(x, y, (uint16_t)(x + y * 64));
                sw_set_draw_area(0, c.clip_top, 1023, 511);
                const int b = c.top + c.rows, page = 8 | 2 << 7;
                if (shaded)
                    sw_draw_shaded_textured_triangle(2, c.top, 0, 0, 0x3050F0, 30, c.top, 31, 0, 0xF0A020, 2, b, 0, 31,
                                                     0x80FF10, 0, 0, page, 0);
                else
                    sw_draw_textured_triangle(2, c.top, 0, 0, 30, c.top, 31, 0, 2, b, 0, 31, 0, 0, page);
                sw_set_draw_area(0, 0, 1023, 511);
                if (field < 0) {
                    whole.assign(v(), v() + 70 * 1024);
                    continue;
                }
                for (int y = 30; y < 70; y++)
                    for (int x = 0; x < 64; x++) {
                        const uint16_t want = (y & 1) == field ? (uint16_t)(x + y * 64) : whole[y * 1024 + x];
                        if (px(x, y) != want) FAIL() << "pixel " << x << ", " << y;
                    }
            }
        }
    sw_set_row_skip_source(nullptr);
}

// A span that stores over texels or CLUT entries it reads later keeps the per-pixel order (the
// lanes fetch eight texels before they store): the affine walk must draw what the per-pixel
// formulas of equal weights draw. Each pixel reads around its left neighbour's texel.
TEST_F(SwTest, SpansOverTheirOwnTexelsKeepThePixelOrder) {
    struct Case {
        const char* what;
        int depth, x0, x1;  // the triangle's columns; rows 10..40
        int clut_x, clut_y;
    };
    const Case cases[] = {
        {"15-bit, inside its page", 2, 520, 560, 0, 0},
        {"15-bit, its right part over the page's first columns", 2, 490, 530, 0, 0},
        {"4-bit, over its CLUT row", 0, 100, 140, 112, 20},
        {"8-bit, over its CLUT row", 1, 100, 140, 96, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> want;
        for (int persp = 0; persp < 2; persp++) {
            // 8-bit indices below 16, so that some land on CLUT entries the span has just stored.
            const uint16_t keep = c.depth == 1 ? 0x0F0F : 0xFFFF;
            uint32_t seed = 3;
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 1024; x++)
                    set(x, y, (uint16_t)(((seed = seed * 1103515245u + 12345u) >> 16 | 1) & keep));
            sw_set_perspective_triangle(persp, 1.0f, 1.0f, 1.0f);
            const int per = c.depth == 0 ? 4 : (c.depth == 1 ? 2 : 1);
            // u past 255 wraps: column x reads texel column x - 1 of the page.
            const int u0 = (c.x0 - 512 - 1) * per & 255, u1 = u0 + (c.x1 - c.x0) * per;
            sw_draw_textured_triangle(c.x0, 10, u0, 10, c.x1, 10, u1, 10, c.x0, 40, u0, 40, c.clut_x, c.clut_y,
                                      8 | c.depth << 7);
            std::vector<uint16_t> got(v(), v() + 64 * 1024);
            if (persp) {
                int diff = 0;
                for (size_t i = 0; i < got.size(); i++) diff += got[i] != want[i];
                EXPECT_EQ(diff, 0);
            } else want = got;
        }
    }
    sw_set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
}

// A triangle whose texels fit a small block reads them from a copy of that block. Against the
// per-pixel path (equal perspective weights, which read VRAM): texels at the page's edges (u or v 0
// and 255), blocks ending on VRAM's last column, minified and magnified, every depth, shaded or
// tinted, spans wider than the lane path's runs of 64 pixels, and at scale 2 a triangle drawing
// over its own texels (the scaled pass must read what the VRAM pass left).
TEST_F(SwTest, TrianglesFromACopiedTexelBlockEqualThePerPixelPath) {
    struct Case {
        const char* what;
        int page, scale;
        int x[3], y[3], u[3], v[3];
    };
    const Case cases[] = {
        {"15-bit, magnified, rotated", 8 | 2 << 7, 1, {300, 420, 330}, {300, 330, 420}, {5, 40, 12}, {9, 20, 50}},
        {"15-bit, page corner u 0 v 0", 8 | 2 << 7, 1, {300, 400, 300}, {300, 300, 400}, {0, 30, 0}, {0, 0, 30}},
        {"15-bit, u 255 v 255 on VRAM's last column", 12 | 2 << 7, 1, {300, 400, 310}, {300, 300, 400}, {255, 220, 240}, {255, 255, 200}},
        {"15-bit, minified", 8 | 2 << 7, 1, {300, 360, 310}, {300, 310, 360}, {0, 60, 20}, {0, 10, 70}},
        {"8-bit, rotated", 8 | 1 << 7, 1, {300, 420, 330}, {300, 330, 420}, {0, 90, 30}, {7, 30, 80}},
        {"4-bit, u 255 on VRAM's last column", 15, 1, {300, 400, 310}, {300, 300, 400}, {255, 200, 230}, {140, 140, 100}},
        {"15-bit over its own texels, scale 2", 8 | 2 << 7, 2, {520, 600, 530}, {10, 20, 90}, {0, 50, 10}, {0, 5, 60}},
    };
    for (const Case& c : cases)
        for (int shaded = 0; shaded < 2; shaded++) {
            SCOPED_TRACE(std::string(c.what) + (shaded ? ", shaded" : ", tinted"));
            sw_renderer_set_scale(c.scale);
            std::vector<uint16_t> want, want_hr;
            for (int persp = 0; persp < 2; persp++) {
                uint32_t seed = 5;
                for (int i = 0; i < 1024 * 512; i++) {
                    seed = seed * 1103515245u + 12345u;
                    v()[i] = (seed >> 16) % 9 == 0 ? 0 : (uint16_t)(seed >> 8);
                }
                int w = 0, h = 0;
                if (uint16_t* hr = const_cast<uint16_t*>(sw_hires_buffer(&w, &h))) memset(hr, 0, (size_t)w * h * 2);
                sw_set_color_modulation(200, 90, 40, 0);
                sw_set_perspective_triangle(persp, 1.0f, 1.0f, 1.0f);
                if (shaded)
                    sw_draw_shaded_textured_triangle(c.x[0], c.y[0], c.u[0], c.v[0], 0x3050F0, c.x[1], c.y[1], c.u[1],
                                                     c.v[1], 0xF0A020, c.x[2], c.y[2], c.u[2], c.v[2], 0x80FF10, 0,
                                                     500, c.page, 0);
                else
                    sw_draw_textured_triangle(c.x[0], c.y[0], c.u[0], c.v[0], c.x[1], c.y[1], c.u[1], c.v[1], c.x[2],
                                              c.y[2], c.u[2], c.v[2], 0, 500, c.page);
                std::vector<uint16_t> got(v(), v() + 1024 * 512), got_hr;
                if (const uint16_t* hr = sw_hires_buffer(&w, &h)) got_hr.assign(hr, hr + (size_t)w * h);
                if (persp) {
                    EXPECT_TRUE(got == want);
                    EXPECT_TRUE(got_hr == want_hr);
                } else {
                    want = got;
                    want_hr = got_hr;
                }
            }
        }
    sw_set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
    sw_renderer_set_scale(1);
}

// Sprite rows of one texel a pixel run eight lanes a step. A replacement picture that covers no
// texel sends a draw down the per-pixel rule instead, which must give the same pixels: every
// depth, widths around the lane count, the clip's left edge and the right edge of VRAM, a texture
// window, u wrapping past 255, tinted or neutral modulation, the mask and blending rules.
TEST_F(SwTest, SpriteRowsInLanesEqualThePerPixelRule) {
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int y = 0; y < 256; y++)
        for (int x = 512; x < 768; x++) set(x, y, (next() >> 16) % 5 == 0 ? 0 : (uint16_t)(next() >> 12));
    for (int x = 0; x < 256; x++) set(x, 300, (uint16_t)(next() >> 10));
    const GpuHdReplacement none{0, 0, 0, 0, 1, 1, nullptr};
    struct Case {
        int x, clip_x1, u;
        uint32_t window;
        int tint, rules;
    };
    const Case cases[] = {
        {100, 0, 3, 0, 1, 0},     {100, 0, 250, 0, 0, 0},  {100, 105, 17, 0, 1, 0}, {1010, 0, 40, 0, 1, 0},
        {100, 0, 9, 0x0421, 1, 0}, {100, 0, 60, 0x7FFF, 0, 0}, {100, 0, 5, 0, 1, 1},  {1012, 0, 200, 0x0421, 1, 1},
    };
    for (const Case& c : cases)
        for (int depth = 0; depth < 3; depth++)
            for (int w = 1; w <= 20; w++) {
                SCOPED_TRACE("depth " + std::to_string(depth) + ", width " + std::to_string(w) + " at " +
                             std::to_string(c.x) + ", u " + std::to_string(c.u) + ", window " + std::to_string(c.window) +
                             (c.rules ? ", with the pixel rules" : ""));
                sw_set_draw_area(c.clip_x1, 0, 1023, 511);
                sw_set_texture_window(c.window);
                sw_set_semi_transparency(c.rules, 1);
                sw_set_mask_bits(c.rules, c.rules);
                if (c.tint) sw_set_color_modulation(200, 90, 40, 0);
                else sw_set_color_modulation(128, 128, 128, 0);
                std::vector<uint16_t> want;
                for (int lanes = 0; lanes < 2; lanes++) {
                    for (int y = 320; y < 324; y++)
                        for (int x = 0; x < 1024; x++) set(x, y, (uint16_t)(x * 3 + y * 0x1111));
                    g_sw.g_hd_replacement = lanes ? nullptr : &none;
                    sw_draw_textured_rect(c.x, 320, w, 3, c.u, 11, 0, 300, 8 | depth << 7);
                    g_sw.g_hd_replacement = nullptr;
                    std::vector<uint16_t> got(v() + 320 * 1024, v() + 324 * 1024);
                    if (lanes) EXPECT_TRUE(got == want);
                    else want = got;
                }
            }
    sw_set_draw_area(0, 0, 1023, 511);
    sw_set_texture_window(0);
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(0, 0);
}

TEST_F(SwTest, CollinearTexturedTriangleDrawsNothingAndConsumesHints) {
    make_texture_page(v());
    sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
    sw_draw_textured_triangle(0, 0, 0, 0, 5, 5, 5, 5, 10, 10, 10, 10, 0, 0, 8 | (2 << 7));
    EXPECT_EQ(row_count(1, 0, 20), 0);
    sw_set_perspective_triangle(1, 0.5f, 0.0f, 1.0f);
    const uint32_t n = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), n);
}

TEST_F(SwTest, SemiTransparencyModes) {
    struct Case { int mode; uint16_t dst, src, out; } cases[] = {
        {0, 0x0014, 0x000A, 0x000F}, {1, 0x0014, 0x0014, 0x001F}, {2, 0x0005, 0x000A, 0x0000},
        {3, 0x0004, 0x7FFF, (uint16_t)(11 | 7 << 5 | 7 << 10)}, {2, 0x7FFF, 0x0421, 0x7BDE}};
    for (const Case& c : cases) {
        set(0, 0, c.dst);
        sw_set_semi_transparency(1, c.mode);
        sw_draw_flat_rect(0, 0, 1, 1, c.src);
        EXPECT_EQ(px(0, 0), c.out) << "mode " << c.mode;
    }
}

TEST_F(SwTest, MaskBitsAndTexelSemiTransparencyFlag) {
    set(0, 0, 0x8000);
    sw_set_mask_bits(1, 1);
    sw_draw_flat_rect(0, 0, 2, 1, 0x001F);
    EXPECT_EQ(px(0, 0), 0x8000);
    EXPECT_EQ(px(1, 0), 0x801F);
    sw_set_mask_bits(0, 0);
    // Texels 0x8001 and 0x0001 in a 15-bit page at (512, 0); destination 0x0003.
    set(512, 0, 0x8001);
    set(513, 0, 0x0001);
    set(0, 10, 3);
    set(1, 10, 3);
    sw_set_semi_transparency(1, 0);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect(0, 10, 2, 1, 0, 0, 0, 0, 8 | (2 << 7));
    EXPECT_EQ(px(0, 10), 0x8002);  // blended (3 + 1) / 2, bit 15 kept
    EXPECT_EQ(px(1, 10), 0x0001);  // opaque texel, bit 15 clear
    set(514, 0, 0);
    set(2, 10, 0x1234);
    sw_draw_textured_rect(2, 10, 1, 1, 2, 0, 0, 0, 8 | (2 << 7));
    EXPECT_EQ(px(2, 10), 0x1234);  // texel 0 is transparent
}

TEST_F(SwTest, TexelFetchDepthsClutAndWindow) {
    // 4-bit page 0 at (0, 256): halfword 0 holds indices 1, 2, 3, 15.
    set(0, 256, 0xF321);
    for (int i = 0; i < 16; i++) set(1008 + i, 500, (uint16_t)(0x100 + i));
    set(11, 500, 0x7777);  // a CLUT at x 1020 wraps index 15 to column 11 of its row
    const int page4 = 0 | 1 << 4;
    EXPECT_EQ(texel_fetch(0, 0, page4, 1008, 500), 0x101);
    EXPECT_EQ(texel_fetch(3, 0, page4, 1008, 500), 0x10F);
    EXPECT_EQ(texel_fetch(3, 0, page4, 1020, 500), 0x7777);
    set(0, 256, 0x0A05);
    const int page8 = 1 << 4 | 1 << 7;
    EXPECT_EQ(texel_fetch(0, 0, page8, 1008, 500), 0x105);
    EXPECT_EQ(texel_fetch(1, 0, page8, 1008, 500), 0x10A);
    set(1012, 0, 0x4321);  // 15-bit page 15 at x 960: u 52
    EXPECT_EQ(texel_fetch(52, 0, 15 | 2 << 7, 0, 0), 0x4321);
    sw_set_texture_window(0x1F);  // mask x 31, offset 0: u repeats every 8 texels
    EXPECT_EQ(texel_fetch(52, 0, 15 | 2 << 7, 0, 0), px(960 + (52 & 7), 0));
    sw_set_texture_window(0);
}

// The draw mode's dither bit reaches Gouraud triangles drawn through the port (the same red ramp
// as below, one level per pixel) and leaves flat ones alone.
TEST_F(SwTest, GpuDitherBitDithersGouraudTrianglesOnly) {
    using psx_test::gp0;
    static const int kPattern[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    for (const uint32_t e1 : {0xE1000000u, 0xE1000200u}) {
        SCOPED_TRACE(e1);
        clear();
        gp0({e1, 0x30000000u, gpu_vtx(0, 0), 0x000000FFu, gpu_vtx(255, 0), 0x00000000u, gpu_vtx(0, 40)});
        gp0({e1, 0x20FFFFFFu, gpu_vtx(300, 0), gpu_vtx(340, 0), gpu_vtx(300, 40)});
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 200; x++) {
                const int r = x + (e1 & 0x200 ? kPattern[y & 3][x & 3] : 0);
                ASSERT_EQ(px(x, y), (r < 0 ? 0 : r > 255 ? 255 : r) >> 3) << x << "," << y;
            }
        EXPECT_EQ(v()[5 * 1024 + 310], 0x7FFF) << "flat triangles keep their colour";
    }
    gp0({0xE1000000u});
}

// The 24-bit Gouraud entry on a red ramp of one level per pixel (0 at x 0, 255 at x 255, the
// same on every row): each pixel is its own x cut to 5 bits, so a row reaches level 31 and steps
// at the same columns as every other row; with dithering the 4x4 pattern is added first.
TEST_F(SwTest, GouraudRampStepsAlikeOnEveryRowAndDithersOnTheBit) {
    static const int kPattern[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        clear();
        sw_set_dither(dither);
        sw_draw_gouraud_triangle24(0, 0, 0x000000u, 255, 0, 0x0000FFu, 0, 40, 0x000000u);
        int drawn = 0, top = 0;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 255 - 255 * y / 40; x++) {
                const int r = x + (dither ? kPattern[y & 3][x & 3] : 0);
                const int want = (r < 0 ? 0 : r > 255 ? 255 : r) >> 3;
                ASSERT_EQ(px(x, y), want) << x << "," << y;
                ++drawn;
                if (y == 0) top = px(x, y) > top ? px(x, y) : top;
            }
        EXPECT_GT(drawn, 5000);
        EXPECT_EQ(top, 31) << "the ramp reaches its last level";
    }
    sw_set_dither(0);
}

// A 32 x 16 quad drawn as two triangles over a texture whose every texel names its own u and v,
// mapped 1:1 and mirrored (u 40 at the left edge down to 8 at the right): every pixel samples the
// texel the mapping gives, in every span path. A coordinate stepped in float across a span lands
// a hair under a whole texel part-way along (row 5, column 13 of the dithered quad took texel 12).
TEST_F(SwTest, TexturedQuadsSampleTheTexelsTheirMappingGives) {
    clear();
    for (int v = 0; v < 32; v++)
        for (int u = 0; u < 64; u++) set(512 + u, v, (uint16_t)(u | v << 6 | 0x0800));
    const int page = 8 | (2 << 7), X = 100, Y = 100;
    struct Case {
        const char* what;
        int raw, dither, shaded;
        float q;  // perspective weight of every corner, 0 for none
    } cases[] = {
        {"raw", 1, 0, 0, 0}, {"tinted by 128", 0, 0, 0, 0}, {"dithered", 0, 1, 0, 0},
        {"equal perspective weights", 0, 0, 0, 0.5f}, {"shaded and dithered", 0, 1, 1, 0},
    };
    for (const Case& c : cases)
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (mirrored ? ", mirrored" : ""));
            const int ul = mirrored ? 40 : 0, ur = mirrored ? 8 : 32;
            sw_set_color_modulation(128, 128, 128, c.raw);
            sw_set_dither(c.dither);
            auto tri = [&](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2) {
                if (c.q > 0) sw_set_perspective_triangle(1, c.q, c.q, c.q);
                if (c.shaded)
                    sw_draw_shaded_textured_triangle(x0, y0, u0, v0, 0x808080, x1, y1, u1, v1, 0x808080, x2, y2, u2, v2,
                                                     0x808080, 0, 0, page, 0);
                else
                    sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, 0, 0, page);
            };
            tri(X, Y, ul, 0, X + 32, Y, ur, 0, X, Y + 16, ul, 16);
            tri(X + 32, Y, ur, 0, X, Y + 16, ul, 16, X + 32, Y + 16, ur, 16);
            int bad = 0;
            for (int y = Y; y < Y + 16; y++)
                for (int x = X; x < X + 32; x++) {
                    const int u = mirrored ? 40 - (x - X) : x - X;
                    const uint16_t texel = (uint16_t)(u | (y - Y) << 6 | 0x0800);
                    const uint16_t want = c.dither ? sw_modulate_dithered(texel, 128, 128, 128, sw_dither_offset(x, y)) : texel;
                    if (px(x, y) != want && ++bad <= 3)
                        ADD_FAILURE() << "at " << x - X << "," << y - Y << " " << std::hex << px(x, y) << " for " << want;
                }
            EXPECT_EQ(bad, 0);
        }
    sw_set_color_modulation(128, 128, 128, 0);
    sw_set_dither(0);
}

// Fills and flat spans store long runs in pairs of pixels: an odd start or an odd length must
// still cover exactly its pixels.
TEST_F(SwTest, LongFillsCoverExactlyTheirPixels) {
    for (int x : {100, 101})
        for (int w : {63, 64, 65, 66, 127, 320}) {
            SCOPED_TRACE("x " + std::to_string(x) + ", width " + std::to_string(w));
            clear();
            sw_fill_rect(x, 20, w, 1, 0x1234);
            sw_draw_flat_rect(x, 30, w, 1, 0x0567);
            for (int k = x - 2; k < x + w + 2; k++) {
                const bool in = k >= x && k < x + w;
                ASSERT_EQ(px(k, 20), in ? 0x1234 : 0) << k;
                ASSERT_EQ(px(k, 30), in ? 0x0567 : 0) << k;
            }
        }
}

TEST_F(SwTest, FillWrapsButRectanglesClip) {
    sw_fill_rect(1020, 0, 10, 1, 0x1111);
    EXPECT_EQ(px(1023, 0), 0x1111);
    EXPECT_EQ(px(5, 0), 0x1111);
    EXPECT_EQ(px(6, 0), 0);
    sw_draw_flat_rect(1020, 2, 10, 1, 0x2222);
    EXPECT_EQ(px(1023, 2), 0x2222);
    EXPECT_EQ(px(0, 2), 0);
    sw_set_draw_area(0, 0, 0, 0);
    sw_set_mask_bits(1, 1);
    set(100, 4, 0x8000);
    sw_fill_rect(96, 4, 16, 1, 0x3333);  // fills ignore clip and mask
    EXPECT_EQ(px(100, 4), 0x3333);
}

TEST_F(SwTest, OverlappingCopyOneRightDoesNotSmear) {
    for (int x = 0; x < 8; x++) set(x, 0, (uint16_t)(x + 1));
    sw_copy_rect(0, 0, 1, 0, 8, 1);
    for (int x = 1; x < 9; x++) EXPECT_EQ(px(x, 0), x);
    set(20, 1, 0x8000);
    sw_set_mask_bits(0, 1);
    sw_copy_rect(0, 0, 19, 1, 4, 1);
    EXPECT_EQ(px(20, 1), 0x8000);
    EXPECT_EQ(px(21, 1), 2);
}

TEST_F(SwTest, ScaleClampsAndSpritesScaleUp) {
    struct Case { int req, scale; } cases[] = {{0, 1}, {-3, 1}, {2, 2}, {7, 4}};
    int w, h;
    for (const Case& c : cases) {
        sw_renderer_set_scale(c.req);
        EXPECT_EQ(sw_renderer_scale(), c.scale);
        EXPECT_EQ(sw_hires_buffer(&w, &h) != nullptr, c.scale > 1);
        EXPECT_EQ(w, 1024 * c.scale);
        EXPECT_EQ(h, 512 * c.scale);
    }
    sw_renderer_set_scale(3);
    make_texture_page(v());
    sw_draw_textured_rect(10, 10, 16, 16, 0, 0, 0, 0, 8 | (2 << 7));
    const uint16_t* hr = sw_hires_buffer(&w, &h);
    int covered = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++) covered += hr[y * w + x] != 0;
    EXPECT_EQ(covered, 48 * 48);
    EXPECT_EQ(hr[(30 + 2) * w + 30 + 2], px(512, 0));  // each texel is a 3 x 3 block
    EXPECT_EQ(hr[(30 + 3) * w + 30 + 5], px(513, 1));
    sw_renderer_set_scale(1);
}

TEST_F(SwTest, ShadedLineStepsThroughEveryValue) {
    sw_draw_shaded_line(0, 0, 0, 31, 0, 31);
    for (int x = 0; x <= 31; x++) EXPECT_EQ(px(x, 0), x);
}

// A line is walked from its left end whichever way it is given: the same pixels and levels both
// ways (halfway steps and half levels included), plain and dithered; a point takes its first colour.
TEST_F(SwTest, LinesWalkFromTheirLeftEnd) {
    const int ends[][4] = {{10, 10, 90, 11}, {10, 30, 11, 110}, {20, 200, 100, 160}, {40, 300, 37, 380}, {5, 400, 29, 413}};
    for (int dither = 0; dither < 2; dither++) {
        sw_set_dither(dither);
        for (const auto& e : ends) {
            SCOPED_TRACE(e[0]);
            clear();
            sw_draw_shaded_line24(e[0], e[1], 0x1080F0u, e[2], e[3], 0xF00810u);
            const std::vector<uint16_t> forward(v(), v() + 1024 * 512);
            clear();
            sw_draw_shaded_line24(e[2], e[3], 0xF00810u, e[0], e[1], 0x1080F0u);
            EXPECT_TRUE(std::equal(forward.begin(), forward.end(), v()));
        }
    }
    sw_set_dither(0);
    clear();
    sw_draw_shaded_line24(7, 7, 0x000000u, 7, 7, 0x0000FFu);
    EXPECT_EQ(px(7, 7), 0);
}

TEST_F(SwTest, WideSurfaces) {
    sw_wide_configure(424, 52);
    ASSERT_NE(sw_wide_set_target(0), nullptr);
    sw_draw_flat_rect(0, 0, 320, 1, 0x1F);  // covers the 4:3 picture: margins too
    sw_draw_flat_rect(0, 1, 319, 1, 0x1F);  // one pixel narrower: no margins
    uint32_t out[424 * 512];
    int w = 0, h = 0;
    ASSERT_EQ(sw_wide_dump_full(out, 424 * 512, &w, &h, 0), 424 * 512);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[423], 0xFFFF0000u);
    EXPECT_EQ(out[424 + 51], 0xFF000000u);
    EXPECT_EQ(out[424 + 52], 0xFFFF0000u);
    sw_wide_configure(424, 52);  // same width keeps pixels
    ASSERT_EQ(sw_wide_dump_full(out, 424 * 512, &w, &h, 0), 424 * 512);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    for (int base : {320, 640, 960}) EXPECT_NE(sw_wide_set_target(base), nullptr);
    EXPECT_EQ(sw_wide_set_target(100), nullptr);  // a fifth frame buffer gets none
    EXPECT_EQ(sw_wide_set_view(0, 30, 5, 5), 0);
    sw_wide_configure(400, 0);
    sw_wide_clear(0, 0, 512, 0x7FFF);
    sw_wide_clear_margins(0, 0, 512, 0, 3);  // no margins with offset 0
    ASSERT_EQ(sw_wide_dump_full(out, 424 * 512, &w, &h, 0), 400 * 512);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    sw_wide_configure(0, 0);
}

// A wide tile lands at the surface's own column (view shift, offset and base counted), its rows
// cut to the 240 from row base and its columns to the whole surface: neither the draw area nor
// the view pads clip it. Its modulation, raw flag and blending stay in force after it; without a
// current surface nothing is drawn anywhere.
TEST_F(SwTest, WideTileClipsToItsRowsAndTheWholeSurface) {
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) set(640 + x, y, (uint16_t)(0x0400 | x | y << 5));
    const int page = 0x100 | 10;  // 15-bit texels of page 10
    sw_wide_configure(424, 52);
    sw_wide_set_view(1, 4, 60, 60);
    uint16_t* wide = sw_wide_set_target(320);
    ASSERT_NE(wide, nullptr);
    sw_set_draw_area(100, 100, 200, 200);
    const auto texel = [](int u, int v) { return (uint16_t)(0x0400 | u | v << 5); };
    // Column 260 + 4 + 52 - 320 = -4: the tile's first four columns fall off the left edge.
    sw_wide_emit_tile(10, 260, 2, 0, 0, 0, 0, page, 0x808080u, 0, 0, 0);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 14; x++) {
            const bool in = y >= 10 && y < 18 && x < 12;
            ASSERT_EQ(wide[y * 424 + x], in ? texel(x + 4, y - 2) : 0) << x << "," << y;
        }
    // Half modulation, then raw over it; the last tile's settings are what stays.
    sw_wide_emit_tile(0, 300, 20, 0, 0, 0, 0, page, 0x404040u, 0, 0, 0);
    EXPECT_EQ(wide[20 * 424 + 36 + 6], 6 >> 1);  // red 6 halved; blue 1 halved to 0
    sw_wide_emit_tile(0, 300, 40, 0, 0, 0, 0, page, 0x404040u, 1, 5, 1);
    EXPECT_EQ(wide[41 * 424 + 36 + 3], texel(3, 1));
    EXPECT_EQ(g_sw.g_mod_r, 0x40);
    EXPECT_EQ(g_sw.g_raw_texture, 1);
    EXPECT_EQ(g_sw.g_semi_trans_enabled, 1);
    EXPECT_EQ(g_sw.g_semi_trans_mode, 1);
    EXPECT_EQ(px(100, 100), 0);  // VRAM is not drawn
    sw_wide_disable_target();
    const std::vector<uint16_t> before(wide, wide + 424 * 512);
    sw_wide_emit_tile(0, 300, 60, 0, 0, 0, 0, page, 0x808080u, 0, 0, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), wide));
    sw_wide_set_view(0, 0, 0, 0);
    sw_wide_configure(0, 0);
}

// Backdrop stretch on a 424-wide surface with 52-column margins (4:3 picture 320 wide, centre
// 160, automatic factor 1.325): the left edge of a backdrop at x 80 lands on wide column 106 with
// the automatic factor, 52 at 200 percent, and at 80 + 52 unstretched. The stretch comes from the
// widescreen layer's switch and classification, or from a wired source in their place; every
// primitive kind that reaches the wide target takes it. A switch of -1 leaves the power-on one.
int s_in_backdrop = 0;
int in_backdrop() { return s_in_backdrop; }
int s_source_pct = -1;
int source_pct() { return s_source_pct; }

TEST_F(SwTest, BackdropStretchComesFromTheSwitchAndClassificationOrTheSource) {
    struct Case {
        const char* what;
        int on, backdrop, pct;
        bool wired;
        int source;  // the wired source's answer
        int left;    // first lit wide column of the row
    };
    const Case kCases[] = {
        {"backdrop, switch as at power-on", -1, 1, 0, false, 0, 106},
        {"not a backdrop, switch as at power-on", -1, 0, 0, false, 0, 132},
        {"switch off", 0, 1, 0, false, 0, 132},
        {"not a backdrop", 1, 0, 0, false, 0, 132},
        {"automatic factor", 1, 1, 0, false, 0, 106},
        {"below one percent is automatic", 1, 1, -5, false, 0, 106},
        {"200 percent", 1, 1, 200, false, 0, 52},
        {"source says none over a live stretch", 1, 1, 200, true, -1, 132},
        {"source's 200 percent over a live none", 0, 0, 0, true, 200, 52},
        {"source's automatic factor", 0, 0, 0, true, 0, 106},
    };
    enum Kind { kFlatRect, kTexRect, kScaledRect, kFlatTriangle, kTexTriangle };
    const char* kKinds[] = {"flat rectangle", "textured rectangle", "scaled rectangle", "flat triangle",
                            "textured triangle"};
    const int power_on = g_ws_params.g_ws_bd_stretch_on, power_on_pct = g_ws_params.g_ws_bd_stretch_pct;
    GpuWsHooks hooks{};
    hooks.prim_in_backdrop = in_backdrop;
    gpu_set_ws_hooks(&hooks);
    for (int y = 0; y < 64; y++)
        for (int x = 640; x < 640 + 128; x++) set(x, y, 0x7FFF);  // 15-bit texels of page 10
    const int page = 0x100 | 10;
    sw_wide_configure(424, 52);
    for (const Case& c : kCases)
        for (int k = kFlatRect; k <= kTexTriangle; k++) {
            SCOPED_TRACE(std::string(c.what) + ", " + kKinds[k]);
            g_ws_params.g_ws_bd_stretch_on = c.on < 0 ? power_on : c.on;
            g_ws_params.g_ws_bd_stretch_pct = c.pct;
            s_in_backdrop = c.backdrop;
            s_source_pct = c.source;
            sw_set_backdrop_source(c.wired ? source_pct : nullptr);
            uint16_t* wide = sw_wide_set_target(0);
            ASSERT_NE(wide, nullptr);
            sw_wide_clear(0, 0, 512, 0);
            switch (k) {
            case kFlatRect: sw_draw_flat_rect(80, 10, 80, 40, 0x1F); break;
            case kTexRect: sw_draw_textured_rect(80, 10, 80, 40, 0, 0, 0, 0, page); break;
            case kScaledRect: sw_draw_textured_rect_scaled(80, 10, 80, 40, 0, 0, 40, 20, 0, 0, page); break;
            case kFlatTriangle: sw_draw_flat_triangle(80, 10, 160, 10, 80, 50, 0x1F); break;
            default: sw_draw_textured_triangle(80, 10, 0, 0, 160, 10, 63, 0, 80, 50, 0, 39, 0, 0, page); break;
            }
            int left = -1;
            for (int x = 0; x < 424 && left < 0; x++)
                if (wide[20 * 424 + x]) left = x;
            EXPECT_EQ(left, c.left);
        }
    sw_set_backdrop_source(nullptr);
    g_ws_params.g_ws_bd_stretch_on = power_on, g_ws_params.g_ws_bd_stretch_pct = power_on_pct;
    gpu_set_ws_hooks(nullptr);
    sw_wide_configure(0, 0);
}

TEST_F(SwTest, FaithfulTextureCacheRules) {
    uint32_t loads = 0;
    sw_source_texture_control(0, 0);
    sw_source_texture_control(5, 1u << 7);  // 8-bit page 0
    sw_source_texel(0, 0, 0, 0, 0, 1, &loads);
    EXPECT_EQ(loads, 4u);
    sw_source_texture_control(5, 2u << 7);  // 15-bit, same position: lines kept
    sw_source_texel(0, 0, 0, 0, 0, 1, &loads);
    EXPECT_EQ(loads, 4u);
    sw_source_texture_control(5, 0u << 7);  // to 4-bit: invalidated
    sw_source_texel(0, 0, 0, 0, 0, 1, &loads);
    EXPECT_EQ(loads, 8u);
    loads = 0;
    source_texture_palette(0x1234, 0, &loads);
    source_texture_palette(0x1234, 0, &loads);
    EXPECT_EQ(loads, 16u);
    std::vector<uint8_t> snap(sw_source_texture_snapshot_bytes());
    ASSERT_EQ(sw_source_texture_snapshot_write(snap.data()), 1);
    EXPECT_EQ(sw_source_texture_snapshot_read(snap.data(), snap.size(), 1), 1);
    std::vector<uint8_t> bad = snap;
    bad[4612] = 32;
    EXPECT_EQ(sw_source_texture_snapshot_read(bad.data(), bad.size(), 0), 0);
    bad = snap;
    bad[4621] = 2;  // control page 0x200
    EXPECT_EQ(sw_source_texture_snapshot_read(bad.data(), bad.size(), 0), 0);
    EXPECT_EQ(sw_source_texture_snapshot_read(snap.data(), snap.size() - 1, 0), 0);
}

TEST_F(SwTest, DisplayConversion) {
    set(0, 0, 0x7FFF);
    set(1, 0, 0x801F);
    set(2, 0, 0x0421);
    uint32_t out[3];
    EXPECT_EQ(sw_render_display(out, sizeof out, 0, 0, 3, 1), 3);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
    EXPECT_EQ(out[2], 0xFF080808u);
    GpuDisplayInfo info{};
    info.display_x = 2;
    gpu_set_screen_kind(0);
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&info, 0, 0, &r, &g, &b);
    EXPECT_EQ(r + g + b, 24);
}

TEST_F(SwTest, ScreenColourTablesBuild) {
    for (int kind = 1; kind <= 3; kind++) {
        ColorLutParams p{kind, -1.0, 0};
        ColorLut* t = color_lut_create(&p);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(t), 0);
        uint8_t r, g, b, r2, g2, b2;
        color_lut_map555(t, 0, &r, &g, &b);
        EXPECT_GT(r, 0);  // black lift
        color_lut_map555(t, 0x7FFF, &r2, &g2, &b2);
        EXPECT_GT(r2, 200);
        EXPECT_LE(r2, 255);
        color_lut_map555(t, 0x0010, &r, &g, &b);
        color_lut_map555(t, 0x001F, &r2, &g2, &b2);
        EXPECT_LT(r, r2);
        color_lut_destroy(t);
    }
    ColorLut* raw = color_lut_create(nullptr);
    EXPECT_EQ(color_lut_is_passthrough(raw), 1);
    color_lut_destroy(raw);
    const ColorMat3 m = rgb_to_xyz(&kSrgb);
    EXPECT_NEAR(m.m[1][0] + m.m[1][1] + m.m[1][2], 1.0, 1e-9);  // white has Y = 1
    int kind = -1;
    EXPECT_TRUE(screen_kind_from_name("aperture", &kind));
    EXPECT_EQ(kind, 3);
    EXPECT_FALSE(screen_kind_from_name("plasma", &kind));
}

TEST_F(SwTest, Depth24RowsConvertUpToTheRowEnd) {
    uint8_t* bytes = (uint8_t*)v();
    for (int i = 0; i < 2048; i++) bytes[i] = (uint8_t)i;
    GpuDisplayInfo info{};
    uint32_t row[320];
    info.display_x = 1023;
    gpu_depth24_present_row(&info, 0, row, 320);
    EXPECT_EQ(row[0], 0xFF000000u);
    info.display_x = 1022;
    gpu_depth24_present_row(&info, 0, row, 320);
    EXPECT_EQ(row[0], 0xFF000000u | (uint32_t)(2044 & 255) << 16 | (2045 & 255) << 8 | (2046 & 255));
    EXPECT_EQ(row[1], 0xFF000000u);
    info.display_x = 1021;
    gpu_depth24_present_row(&info, 0, row, 320);
    EXPECT_NE(row[1], 0xFF000000u);
    EXPECT_EQ(row[2], 0xFF000000u);
    info.display_x = 0;
    gpu_depth24_present_row(&info, 0, row, 2);
    EXPECT_EQ(row[1], 0xFF030405u);
}

TEST_F(SwTest, SettingsClampAndFaithfulAuthority) {
    int a, b, c, d;
    sw_set_draw_area(-5, 600, 2000, -1);
    sw_get_draw_area(&a, &b, &c, &d);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 511);
    EXPECT_EQ(c, 1023);
    EXPECT_EQ(d, 0);
    sw_set_color_modulation(128, 255, 0, 0);
    EXPECT_EQ(g_sw.g_mod_r, 128);  // kept in 8 bits: the product with the texel is cut once
    EXPECT_EQ(g_sw.g_mod_g, 255);
    EXPECT_EQ(g_sw.g_mod_b, 0);
    sw_set_faithful_authority(1);
    sw_set_texture_filter(1);
    EXPECT_EQ(sw_texture_filter(), 0);
    const uint32_t n = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), n + 1);  // counted, but refused
    EXPECT_EQ(g_sw.g_perspective_valid, 0);
    EXPECT_EQ(sw_set_faithful_authority(0), 1);
    EXPECT_EQ(sw_texture_filter(), 1);
    sw_set_texture_filter(0);
}

TEST_F(SwTest, PreciseVerticesRoundHalvesAwayFromZeroAtScale) {
    sw_renderer_set_scale(2);
    int w, h;
    const uint16_t* hr = sw_hires_buffer(&w, &h);
    // x 10.5 -> 21 and 30.25 -> 60.5 -> 61 at scale 2; y 0 and 20.
    sw_set_precise_triangle(1, 688128, 0, 30 * 65536 + 16384, 0, 688128, 20 * 65536);
    sw_draw_flat_triangle(10, 0, 30, 0, 10, 20, 0x7FFF);
    EXPECT_EQ(hr[1 * w + 20], 0);
    EXPECT_NE(hr[1 * w + 21], 0);
    EXPECT_NE(hr[0 * w + 60], 0);
    EXPECT_EQ(hr[0 * w + 61], 0);
    EXPECT_EQ(g_sw.g_precise_valid, 0);  // consumed by the triangle
    sw_renderer_set_scale(1);
}

TEST_F(SwTest, BilinearSkipsTransparentNearestTexelAndClampsTriangleRange) {
    set(512, 0, 0);
    set(513, 0, 0x7FFF);
    set(512, 1, 0x7FFF);
    EXPECT_EQ(texel_fetch_bilinear(0.484375f, 0.484375f, 8 | 2 << 7, 0, 0), 0);
    const int xs[3] = {0, 64, 0}, ys[3] = {0, 0, 64}, us[3] = {0, 64, 0}, vs[3] = {0, 0, 0};
    sw_tri_uv_limits(xs, ys, us, vs);
    int lim[4];
    sw_uv_limits(lim);
    EXPECT_EQ(lim[0], 0);
    EXPECT_EQ(lim[2], 63);
}

TEST_F(SwTest, OverhangingPolygonsStampSustainedFrames) {
    using psx_test::gp0;
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    gpu_write_gp1(0x08000001u);  // 320 wide
    const uint32_t f0 = psx_video_timing_frame_count();
    gp0({0x20000000u, gpu_vtx(-24, 0), gpu_vtx(10, 0), gpu_vtx(0, 10)});
    EXPECT_NE(g_gpu_scratch.ws_ovh_frame, f0);  // x = -24 does not overhang
    for (int frame = 0; frame < 2; frame++) {
        for (int i = 0; i < 4; i++) gp0({0x20000000u, gpu_vtx(-25, 0), gpu_vtx(10, 0), gpu_vtx(0, 10)});
        if (frame == 0) gpu_vblank_tick();
    }
    EXPECT_EQ(g_gpu_scratch.ws_ovh_count, 4u);
    EXPECT_EQ(g_gpu_scratch.ws_ovh_prev, 4u);
    EXPECT_EQ(g_gpu_scratch.ws_sust_ovh_stamp, f0 + 1);
}

TEST_F(SwTest, Depth24StagingPaintsFrameAndCropsUnuploadedColumns) {
    uint8_t* bytes = (uint8_t*)v();
    for (int i = 0; i < 2048 * 4; i++) bytes[i] = 0x55;
    GpuDisplayInfo info{};
    info.width = 16;
    info.height = 2;
    info.screen_height = 4;
    info.screen_origin_y = 1;
    std::vector<uint32_t> out(16 * 4);
    EXPECT_EQ(gpu_depth24_stage_scanout(&info, out.data(), 16, 0), 2);
    EXPECT_EQ(out[0], 0xFF000000u);         // above the picture
    EXPECT_EQ(out[16 + 15], 0xFF555555u);   // margin 0, crop off: every column as drawn
    gpu_write_gp1(0x08000010u);             // 24-bit mode
    psx_test::gp0({0xA0000000u, 0, 6u | (1u << 16), 0, 0, 0});  // uploads cover 6 columns = 4 pixels
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 16), 4);
    EXPECT_EQ(gpu_depth24_stage_scanout(&info, out.data(), 16, 8), 2);
    EXPECT_EQ(out[2 * 16 + 3], 0xFF555555u);
    EXPECT_EQ(out[2 * 16 + 4], 0xFF000000u);
}

TEST_F(SwTest, ScreenKindFromEnvironmentOnlyWhenItNamesOne) {
    set(0, 0, 0x0421);
    GpuDisplayInfo info{};
    uint8_t r, g, b;
    setenv("PSX_SCREEN", "plasma", 1);
    gpu_set_screen_kind(1);
    gpu_display_pixel_rgb(&info, 0, 0, &r, &g, &b);
    EXPECT_NE(r, 8);  // the configured crt table is in force
    setenv("PSX_SCREEN", "raw", 1);
    gpu_set_screen_kind(0);
    gpu_set_screen_kind(1);  // a change rebuilds; the environment names raw
    gpu_display_pixel_rgb(&info, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 8);
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(0);
}
