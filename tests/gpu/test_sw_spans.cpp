// The software rasteriser's spans against the console's drawing rules, worked out by hand: which
// pixels a triangle covers (32.32 edges, top-left fill with pixel centres on integers), how its
// colours and texture coordinates run along the edges and across a span, how each pixel goes
// through blending and the mask bits, sprites and scaled sprites, in VRAM, the high-resolution
// copy and a wide surface; and the faithful path against the pictures it drew before.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "gpu/gpu_sw_walk.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

using namespace sw_walk;

uint32_t rgb(int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16; }
uint16_t c15(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }

// The texture of the textured cases: a page at VRAM (640, 0) and CLUTs on rows 480 and 481. Read
// through the page's depth, texel (u, v) is a value of its own for every u, v below 32, never 0.
constexpr int kPageX = 640, kClutX = 0, kClut4Y = 480, kClut8Y = 481;
uint16_t texel15(int u, int v) { return c15(u & 31, v & 31, 1); }
uint16_t clut4(int i) { return (uint16_t)(0x1000 + 0x21 * i); }
uint16_t clut8(int i) { return (uint16_t)(0x2000 | i); }
int index4(int u, int v) { return (u + 2 * v) & 15; }
int index8(int u, int v) { return (3 * u + v) & 255; }
// What texel (u, v) reads as at depth 0 (4-bit), 1 (8-bit) or 2 (15-bit).
uint16_t texel_at(int depth, int u, int v) {
    return depth == 0 ? clut4(index4(u, v)) : depth == 1 ? clut8(index8(u, v)) : texel15(u, v);
}
int texpage(int depth) { return kPageX / 64 | depth << 7; }
int clut_y(int depth) { return depth == 1 ? kClut8Y : kClut4Y; }

class SwSpanTest : public GpuTest {
protected:
    static constexpr int kWideW = 424, kWideOff = 52;
    std::vector<uint16_t> noise_, hires_noise_;
    int scale_ = 1;
    bool wide_ = false;

    void SetUp() override {
        GpuTest::SetUp();
        // Noise everywhere (texture pages, CLUTs and destinations, bit 15 in about a quarter of the
        // pixels), with a few transparent texels.
        std::mt19937 rng(26);
        noise_.resize(1024 * 512);
        for (auto& p : noise_) {
            const uint32_t r = rng();
            p = (uint16_t)(r & 0x7FFF);
            if ((r >> 16) % 4 == 0) p |= 0x8000;
            if ((r >> 20) % 16 == 0) p = 0;
        }
    }
    void TearDown() override {
        sw_wide_configure(0, 0);
        sw_renderer_set_scale(1);
        GpuTest::TearDown();
    }
    void targets(int scale, bool wide) {
        scale_ = scale;
        wide_ = wide;
        sw_wide_configure(0, 0);
        sw_renderer_set_scale(scale);
        if (wide) sw_wide_configure(kWideW, kWideOff);
    }
    uint16_t* hires(int* w) {
        int h = 0;
        return const_cast<uint16_t*>(sw_hires_buffer(w, &h));
    }
    // Every target cleared to 0, the wide surface (base 0) current.
    void clear() {
        memset(gpu_get_vram(), 0, 1024 * 512 * 2);
        int w = 0, h = 0;
        if (uint16_t* hr = const_cast<uint16_t*>(sw_hires_buffer(&w, &h)); hr && scale_ > 1)
            memset(hr, 0, (size_t)w * h * 2);
        if (wide_) {
            sw_wide_set_target(0);
            sw_wide_clear(0, 0, 512, 0);
        }
    }
    // The noise in VRAM and the high-resolution copy, grey wide surface with other margins.
    void reset() {
        memcpy(gpu_get_vram(), noise_.data(), noise_.size() * 2);
        int w = 0, h = 0;
        if (uint16_t* hr = const_cast<uint16_t*>(sw_hires_buffer(&w, &h)); hr && scale_ > 1) {
            if (hires_noise_.size() != (size_t)w * h) {
                hires_noise_.resize((size_t)w * h);
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++)
                        hires_noise_[(size_t)y * w + x] = noise_[(size_t)(y * 7 % 512) * 1024 + (x * 3 + y) % 1024];
            }
            memcpy(hr, hires_noise_.data(), hires_noise_.size() * 2);
        }
        if (wide_) {
            sw_wide_set_target(0);
            sw_wide_clear(0, 0, 512, 0x4210);
            sw_wide_clear_margins(0, 0, 512, 0x8C63, 1);
        }
    }
    // The window of `rows.size()` rows at (x0, y0) of a target as '#' (non-zero) and '.', and
    // the count of non-zero pixels of the whole target.
    static std::vector<std::string> ink(const uint16_t* p, int stride, int height, int x0, int y0, int w, int h,
                                        int* total) {
        std::vector<std::string> out;
        for (int y = y0; y < y0 + h; y++) {
            std::string row;
            for (int x = x0; x < x0 + w; x++) row += p[(size_t)y * stride + x] ? '#' : '.';
            out.push_back(row);
        }
        *total = 0;
        for (size_t i = 0; i < (size_t)stride * height; i++) *total += p[i] != 0;
        return out;
    }
    static int count(const std::vector<std::string>& rows) {
        int n = 0;
        for (const std::string& r : rows)
            for (char c : r) n += c == '#';
        return n;
    }
    // A 15-bit page, a 4-bit and an 8-bit one over the same place, and both CLUTs.
    void make_texture() {
        uint16_t* v = gpu_get_vram();
        for (int i = 0; i < 16; i++) v[kClut4Y * 1024 + kClutX + i] = clut4(i);
        for (int i = 0; i < 256; i++) v[kClut8Y * 1024 + kClutX + i] = clut8(i);
    }
    void make_page(int depth) {
        uint16_t* v = gpu_get_vram();
        for (int tv = 0; tv < 64; tv++)
            for (int hw = 0; hw < 64; hw++) {
                uint16_t w = 0;
                if (depth == 0)
                    for (int k = 0; k < 4; k++) w |= (uint16_t)(index4(4 * hw + k, tv) << (4 * k));
                else if (depth == 1)
                    w = (uint16_t)(index8(2 * hw, tv) | index8(2 * hw + 1, tv) << 8);
                else
                    w = texel15(hw, tv);
                v[tv * 1024 + kPageX + hw] = w;
            }
    }
};

// Which pixels a triangle covers. Edges are walked in 32.32 fixed point from the upper vertex; a
// row's span runs from the left edge's position up to, not including, the right edge's; the
// bottom row is not drawn. A position between pixel centres rounds up. Each picture is worked out
// by hand from the vertices, drawn at (40, 20), with a border of one pixel around the vertices'
// box (the window starts at x - 1, y - 1). `twice` is the same triangle at scale 2 in the
// high-resolution copy and, 2 x 52 columns to the right, in the wide surface.
struct Coverage {
    const char* name;
    int x[3], y[3];
    std::vector<std::string> once, twice;
};

const Coverage kCoverage[] = {
    {"right angle at the top left: rows shorten from the right", {0, 4, 0}, {0, 0, 4},
     {"......", ".####.", ".###..", ".##...", ".#....", "......"}, {}},
    {"right angle at the top right: rows shorten from the left", {0, 4, 4}, {0, 0, 4},
     {"......", ".####.", "..###.", "...##.", "....#.", "......"}, {}},
    {"flat top, vertex below", {0, 6, 3}, {0, 0, 3}, {"........", ".######.", "..####..", "...##...", "........"}, {}},
    // The apex row holds a span from 3 to 3: empty.
    {"flat bottom, apex above", {3, 0, 6}, {0, 3, 3}, {"........", "........", "...##...", "..####..", "........"},
     {"...............", "...............", "......##.......", ".....####......", "....######.....",
      "...########....", "..##########...", "..............."}},
    // Edge positions: long edge 0, 0.2, 0.4, 0.6, 0.8 (rounded up to 0, 1, 1, 1, 1); upper short
    // edge 0, 1.5 (2); lower short edge 3, 2.33, 1.67 (3, 3, 2).
    {"fractional slopes round up to the next pixel centre", {0, 3, 1}, {0, 2, 5},
     {".....", ".....", "..#..", "..##.", "..##.", "..#..", "....."},
     {"........", "........", "..#.....", "..##....", "..####..", "..#####.", "..#####.", "...###..", "...##...",
      "...##...", "...#....", "........"}},
};

}  // namespace

TEST_F(SwSpanTest, TriangleCoverageFollowsTheFillRule) {
    constexpr int ox = 40, oy = 20;
    for (const int scale : {1, 2}) {
        targets(scale, scale > 1);
        for (const Coverage& c : kCoverage) {
            SCOPED_TRACE(std::string(c.name) + ", scale " + std::to_string(scale));
            clear();
            sw_draw_flat_triangle(ox + c.x[0], oy + c.y[0], ox + c.x[1], oy + c.y[1], ox + c.x[2], oy + c.y[2], 0x7FFF);
            int total = 0;
            const int w = (int)c.once[0].size(), h = (int)c.once.size();
            EXPECT_EQ(ink(gpu_get_vram(), 1024, 512, ox - 1, oy - 1, w, h, &total), c.once) << "VRAM";
            EXPECT_EQ(total, count(c.once)) << "VRAM pixels outside the window";
            if (scale == 1 || c.twice.empty()) continue;
            const int w2 = (int)c.twice[0].size(), h2 = (int)c.twice.size();
            int hw = 0;
            const uint16_t* hr = hires(&hw);
            EXPECT_EQ(ink(hr, hw, 1024, 2 * ox - 1, 2 * oy - 1, w2, h2, &total), c.twice) << "high-resolution copy";
            EXPECT_EQ(total, count(c.twice)) << "high-resolution pixels outside the window";
            const uint16_t* wide = sw_wide_set_target(0);
            EXPECT_EQ(ink(wide, 2 * kWideW, 1024, 2 * (ox + kWideOff) - 1, 2 * oy - 1, w2, h2, &total), c.twice)
                << "wide surface";
            EXPECT_EQ(total, count(c.twice)) << "wide pixels outside the window";
        }
    }
}

// A triangle reaching past VRAM's left and top edges is cut there; nothing wraps to the far side.
TEST_F(SwSpanTest, TrianglesStopAtTheVramEdges) {
    targets(1, false);
    clear();
    // Left edge at x -4, right edge from 4 down to -4: rows 0..3 keep columns 0..3-y.
    sw_draw_flat_triangle(-4, 0, 4, 0, -4, 8, 0x7FFF);
    int total = 0;
    EXPECT_EQ(ink(gpu_get_vram(), 1024, 512, 0, 0, 5, 5, &total),
              (std::vector<std::string>{"####.", "###..", "##...", "#....", "....."}));
    EXPECT_EQ(total, 10);
    clear();
    // Rows -3..-1 lie above VRAM; rows 0..2 of the triangle from (10, -3) keep the bottom three.
    sw_draw_flat_triangle(10, -3, 16, -3, 10, 3, 0x7FFF);
    EXPECT_EQ(ink(gpu_get_vram(), 1024, 512, 10, 0, 4, 4, &total),
              (std::vector<std::string>{"###.", "##..", "#...", "...."}));
    EXPECT_EQ(total, 6);
}

// Gouraud colours: along each edge c_P + trunc((c_Q - c_P) x f), across a span
// c_L + trunc((c_R - c_L) x (x - L) / (R - L)), each channel alone; no dithering.
TEST_F(SwSpanTest, GouraudColoursTruncateOnTheEdgesAndAcrossTheSpan) {
    targets(2, false);
    clear();
    // Red 0 at the top, 31 at the bottom row, on both edges: row y is trunc(31 y / 8) all across.
    // Green and blue stay where they are.
    sw_draw_gouraud_triangle(100, 100, c15(0, 10, 20), 108, 108, c15(31, 10, 20), 100, 108, c15(31, 10, 20));
    const int down[8] = {0, 3, 7, 11, 15, 19, 23, 27};
    for (int y = 1; y < 8; y++)
        for (int x = 0; x < y; x++) EXPECT_EQ(px(100 + x, 100 + y), c15(down[y], 10, 20)) << x << ", " << y;
    // Red 31 at the top right only: the right edge falls 31 - trunc(31 y / 8) (16 on row 4, 8 on
    // row 6), and across a row of width 8 - y red is trunc(c_R x / (8 - y)).
    sw_draw_gouraud_triangle(200, 100, c15(0, 10, 20), 208, 100, c15(31, 10, 20), 200, 108, c15(0, 10, 20));
    const std::vector<int> rows[8] = {{0, 3, 7, 11, 15, 19, 23, 27}, {}, {}, {}, {0, 4, 8, 12}, {}, {0, 4}, {0}};
    for (int y = 0; y < 8; y++)
        for (size_t x = 0; x < rows[y].size(); x++)
            EXPECT_EQ(px(200 + (int)x, 100 + y), c15(rows[y][x], 10, 20)) << x << ", " << y;
    // At scale 2 the copy draws the triangle twice as large: 16 columns on its top row run
    // trunc(31 x / 16), and row 8 (right edge 31 - trunc(15.5) = 16, width 8) runs 2 x.
    int hw = 0;
    const uint16_t* hr = hires(&hw);
    for (int x = 0; x < 16; x++) EXPECT_EQ(hr[200 * hw + 400 + x], c15(31 * x / 16, 10, 20)) << "top row " << x;
    for (int x = 0; x < 8; x++) EXPECT_EQ(hr[208 * hw + 400 + x], c15(2 * x, 10, 20)) << "row 8, " << x;
    EXPECT_EQ(hr[208 * hw + 408], 0u);
}

// Texture coordinates run along the edges and across each span without rounding and are cut to
// whole texels at the pixel: one texel a pixel shows texel (x, y) at pixel (x, y), two texels a
// pixel texel (2x, 2y), at every depth through its CLUT.
TEST_F(SwSpanTest, TexturedTrianglesMapTexelsOntoPixels) {
    targets(1, false);
    sw_set_color_modulation(128, 128, 128, 0);  // 128: the texel as it is
    for (int depth = 0; depth < 3; depth++)
        for (int per_pixel : {1, 2}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", texels per pixel " + std::to_string(per_pixel));
            clear();
            make_texture();
            make_page(depth);
            const int t = 8 * per_pixel;
            sw_draw_textured_triangle(100, 200, 0, 0, 108, 200, t, 0, 100, 208, 0, t, kClutX, clut_y(depth),
                                      texpage(depth));
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8 - y; x++)
                    EXPECT_EQ(px(100 + x, 200 + y), texel_at(depth, per_pixel * x, per_pixel * y)) << x << ", " << y;
            EXPECT_EQ(px(108, 200), 0u);
        }
}

// A shaded textured triangle modulates each texel channel T by its vertex colour's 5-bit value c
// (the colour byte >> 3): min((c x T) >> 4, 31); 16 keeps the texel, raw ignores the colours.
TEST_F(SwSpanTest, ShadedTexturedTrianglesModulateByTheVertexColour) {
    struct Case {
        const char* name;
        uint32_t colour;
        int raw;
        uint16_t texel, want;
    } cases[] = {
        {"16 keeps the texel", rgb(128, 128, 128), 0, c15(31, 7, 1), c15(31, 7, 1)},
        {"8 halves it, truncating", rgb(64, 64, 64), 0, c15(31, 7, 1), c15(15, 3, 0)},
        {"31 nearly doubles it, up to 31", rgb(255, 255, 255), 0, c15(31, 7, 1), c15(31, 13, 1)},
        {"a colour byte of 255 is 31, not less", rgb(255, 255, 255), 0, c15(16, 9, 2), c15(31, 17, 3)},
        {"each channel by its own", rgb(0, 128, 255), 0, c15(20, 20, 20), c15(0, 20, 31)},
        {"raw keeps the texel", rgb(0, 0, 0), 1, c15(31, 7, 1), c15(31, 7, 1)},
        {"the texel's bit 15 goes through", rgb(64, 64, 64), 0, (uint16_t)(0x8000 | c15(10, 10, 10)),
         (uint16_t)(0x8000 | c15(5, 5, 5))},
    };
    targets(1, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        for (int v = 0; v < 8; v++)
            for (int u = 0; u < 8; u++) gpu_get_vram()[v * 1024 + kPageX + u] = c.texel;
        sw_draw_shaded_textured_triangle(300, 300, 0, 0, c.colour, 308, 300, 8, 0, c.colour, 300, 308, 0, 8, c.colour,
                                         0, 0, texpage(2), c.raw);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8 - y; x++) EXPECT_EQ(px(300 + x, 300 + y), c.want) << x << ", " << y;
    }
}

// Each covered pixel of any triangle kind goes through the pixel rules: a destination with bit 15
// is kept while the mask test is on; otherwise mode 0 gives (B + F) >> 1, for textured pixels only
// where the texel has bit 15, which the written pixel keeps; mask set adds bit 15 to all.
TEST_F(SwSpanTest, TrianglePixelsFollowTheBlendAndMaskRules) {
    enum Kind { FLAT, GOURAUD, TEXTURED, SHADED_TEXTURED };
    targets(1, false);
    const uint16_t bg = c15(10, 20, 30), fg = c15(20, 0, 31);
    for (Kind kind : {FLAT, GOURAUD, TEXTURED, SHADED_TEXTURED})
        for (const uint16_t texel_bit : {(uint16_t)0, (uint16_t)0x8000})
            for (int mask_set : {0, 1}) {
                SCOPED_TRACE("kind " + std::to_string(kind) + " texel bit " + std::to_string(texel_bit) + " mask set " +
                             std::to_string(mask_set));
                clear();
                for (int v = 0; v < 8; v++)
                    for (int u = 0; u < 8; u++) gpu_get_vram()[v * 1024 + kPageX + u] = (uint16_t)(fg | texel_bit);
                // Every other pixel of the destination carries bit 15.
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++) gpu_get_vram()[(400 + y) * 1024 + 100 + x] = (uint16_t)(bg | ((x + y) & 1) << 15);
                sw_set_semi_transparency(1, 0);
                sw_set_mask_bits(mask_set, 1);
                sw_set_color_modulation(128, 128, 128, 0);
                const int X[3] = {100, 108, 100}, Y[3] = {400, 400, 408};
                switch (kind) {
                case FLAT: sw_draw_flat_triangle(X[0], Y[0], X[1], Y[1], X[2], Y[2], fg); break;
                case GOURAUD: sw_draw_gouraud_triangle(X[0], Y[0], fg, X[1], Y[1], fg, X[2], Y[2], fg); break;
                case TEXTURED:
                    sw_draw_textured_triangle(X[0], Y[0], 0, 0, X[1], Y[1], 8, 0, X[2], Y[2], 0, 8, 0, 0, texpage(2));
                    break;
                case SHADED_TEXTURED:
                    sw_draw_shaded_textured_triangle(X[0], Y[0], 0, 0, rgb(128, 128, 128), X[1], Y[1], 8, 0,
                                                     rgb(128, 128, 128), X[2], Y[2], 0, 8, rgb(128, 128, 128), 0, 0,
                                                     texpage(2), 0);
                    break;
                }
                sw_set_semi_transparency(0, 0);
                sw_set_mask_bits(0, 0);
                const bool textured = kind == TEXTURED || kind == SHADED_TEXTURED;
                const bool blends = !textured || texel_bit;
                const uint16_t mixed = c15(15, 10, 30);  // (10 + 20) / 2, (20 + 0) / 2, (30 + 31) / 2
                uint16_t want = blends ? mixed : fg;
                if (textured) want |= texel_bit;
                if (mask_set) want |= 0x8000;
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8 - y; x++) {
                        const uint16_t keep = (uint16_t)(bg | 0x8000);
                        EXPECT_EQ(px(100 + x, 400 + y), (x + y) & 1 ? keep : want) << x << ", " << y;
                    }
            }
}

// A sprite scaled to w x h columns and rows takes column j from u0 + trunc(j x (u1 - u0) / w)
// (rows likewise), either way round.
TEST_F(SwSpanTest, ScaledSpritesStepTheirTexelsByWholeDivisions) {
    targets(1, false);
    clear();
    make_page(2);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect_scaled(50, 50, 8, 3, 0, 0, 4, 6, 0, 0, texpage(2));
    sw_draw_textured_rect_scaled(50, 60, 8, 1, 7, 0, 3, 1, 0, 0, texpage(2));
    const int up[8] = {0, 0, 1, 1, 2, 2, 3, 3}, down[8] = {7, 7, 6, 6, 5, 5, 4, 4}, rows[3] = {0, 2, 4};
    for (int j = 0; j < 8; j++) {
        for (int i = 0; i < 3; i++) EXPECT_EQ(px(50 + j, 50 + i), texel15(up[j], rows[i])) << j << ", " << i;
        EXPECT_EQ(px(50 + j, 60), texel15(down[j], 0)) << "backwards " << j;
    }
    EXPECT_EQ(px(58, 50), 0u);
    EXPECT_EQ(px(50, 53), 0u);
}

// The per-span reciprocal gives the correctly rounded quotient for every span position.
TEST(SwSpanFrac, EqualsSinglePrecisionDivision) {
    for (int w = 1; w <= 4096; w++) {
        const SpanFrac f(w);
        for (int i = 0; i < w; i++)
            if (f.at(i) != (float)i / (float)w) FAIL() << i << " / " << w;
    }
    std::mt19937 rng(24);
    for (int n = 0; n < 200000; n++) {
        const int w = 4097 + (int)(rng() % ((1u << 24) - 4096)), i = (int)(rng() % (uint32_t)w);
        if (SpanFrac(w).at(i) != (float)i / (float)w) FAIL() << i << " / " << w;
    }
}

// A shaded line steps each channel from c0 by trunc(n x (c1 - c0) / l) at its n-th point, falling or
// rising.
TEST_F(SwSpanTest, ShadedLinesStepTheirColoursByWholeDivisions) {
    targets(1, false);
    memset(gpu_get_vram(), 0, 1024 * 512 * 2);
    const uint16_t c0 = 31 | 3 << 5 | 17 << 10, c1 = 0 | 29 << 5 | 17 << 10;
    sw_draw_shaded_line(900, 10, c0, 10, 23, c1);
    for (int n = 0; n <= 890; n++) {
        const int x = 900 - n, y = 10 + (n * 13 + 445) / 890;  // the walk's row at column x
        uint16_t p = 0;
        for (int dy = -1; dy <= 1 && !p; dy++) p = px(x, y + dy);
        const int r = 31 + n * -31 / 890, g = 3 + n * 26 / 890;
        EXPECT_EQ(p, (uint16_t)(r | g << 5 | 17 << 10)) << "point " << n;
    }
}


// The faithful path (the only one that dithers) against pictures recorded before its spans and
// lines stepped their gradients: FNV-1a of the whole VRAM after each case, drawn on the noise.
TEST_F(SwSpanTest, FaithfulTrianglesLinesAndFillsKeepTheirPictures) {
    struct Case {
        const char* name;
        int kind;  // 0 triangle, 1 line, 2 fill
        int gouraud, dither, depth, raw, semi;
        int x[3], y[3];
        uint32_t c[3], uv[3];
        uint64_t want;
    };
    const Case cases[] = {
        {"gouraud dithered", 0, 1, 1, -1, 0, -1, {3, 250, 40}, {2, 30, 200}, {0x0000FF, 0x00FF00, 0xFF8040}, {}, 0xdda3bf32236fcae5ull},
        {"gouraud plain", 0, 1, 0, -1, 0, -1, {250, 3, 140}, {2, 60, 210}, {0x102030, 0xF0E0D0, 0x808080}, {}, 0xe1784ab9d063c38aull},
        {"flat dithered semi", 0, 0, 1, -1, 0, 1, {10, 300, 100}, {10, 90, 250}, {0x7F3F1F, 0, 0}, {}, 0xc7614107b7301491ull},
        {"textured 4-bit dithered", 0, 1, 1, 0, 0, -1, {20, 280, 60}, {5, 40, 240}, {0xFF8000, 0x80FF80, 0x2040FF},
         {0x0000, 0x10F0, 0xF020}, 0xa8d0bba96282fa67ull},
        {"textured 8-bit dithered semi", 0, 0, 1, 1, 0, 2, {20, 280, 60}, {5, 40, 240}, {0x909090, 0, 0},
         {0x0508, 0x30E0, 0xE510}, 0x3240d62213357edfull},
        {"textured 15-bit raw", 0, 0, 0, 2, 1, 0, {400, 20, 300}, {5, 100, 300}, {0x808080, 0, 0},
         {0x0000, 0xFFFF, 0x00FF}, 0x9c89638f138a87beull},
        {"line shaded dithered", 1, 1, 1, -1, 0, -1, {900, 10, 0}, {10, 301, 0}, {0x00FF10, 0xFF0080, 0}, {}, 0xa20de6954e347b00ull},
        {"line steep", 1, 1, 0, -1, 0, 3, {100, 140, 0}, {5, 500, 0}, {0x2040F0, 0xF04020, 0}, {}, 0x7a986f10ec5439d4ull},
        {"fill wrapping", 2, 0, 0, -1, 0, -1, {1008, 0, 0}, {500, 0, 0}, {0x4080C0, 0, 0}, {}, 0xf1065543c26fa5d6ull},
    };
    auto vram_hash = [] {
        uint64_t h = 1469598103934665603ull;
        for (int i = 0; i < 1024 * 512; i++) {
            const uint16_t p = gpu_get_vram()[i];
            h = (h ^ (p & 255)) * 1099511628211ull;
            h = (h ^ (p >> 8)) * 1099511628211ull;
        }
        return h;
    };
    targets(1, false);
    reset();
    const uint64_t base = vram_hash();
    for (const Case& c : cases) {
        reset();
        sw_source_texture_control(0, 0);
        sw_set_semi_transparency(c.semi >= 0, c.semi < 0 ? 0 : c.semi);
        sw_set_mask_bits(0, 0);
        if (c.kind == 0) {
            SwSourceTexture tex{};
            tex.uv[0] = c.uv[0];
            tex.uv[1] = c.uv[1];
            tex.uv[2] = c.uv[2];
            tex.texpage = (uint16_t)(10 | 1 << 4 | (c.depth < 0 ? 0 : c.depth) << 7);
            tex.clut = (uint16_t)(256 / 16 | 300 << 6);
            tex.raw = c.raw;
            tex.clut_load = 1;
            ASSERT_EQ(sw_draw_source_triangle(c.x, c.y, c.c, c.gouraud, c.dither, 0, 0, c.depth < 0 ? nullptr : &tex,
                                              nullptr),
                      1);
        } else {
            std::vector<uint32_t> words;
            if (c.kind == 1)
                words = {0x50000000u | c.c[0], 0, c.c[1], ((uint32_t)(c.y[1] - c.y[0]) & 0x7FF) << 16 |
                                                              ((uint32_t)(c.x[1] - c.x[0]) & 0x7FF)};
            else
                words = {0x02000000u | c.c[0], (uint32_t)c.y[0] << 16 | (uint32_t)c.x[0], 12u << 16 | 100u};
            SwSourceBlock b{};
            b.words = words.data();
            b.draw_mode = (uint32_t)c.dither << 9;
            b.x = c.x[0];
            b.y = c.y[0];
            b.clip_x2 = 1023;
            b.clip_y2 = 511;
            ASSERT_EQ(sw_draw_source_block(&b, nullptr), 1);
        }
        const uint64_t h = vram_hash();
        EXPECT_EQ(h, c.want) << c.name;
        EXPECT_NE(h, base) << c.name << " drew nothing";
    }
}

// At scale 2, a copy and a display read that wrap past the right edge move and show the
// high-resolution blocks taken modulo the copy's width (rows modulo its height).
TEST_F(SwSpanTest, HighResolutionCopyAndDisplayWrap) {
    targets(2, false);
    reset();
    int W = 0, H = 0;
    const uint16_t* hr = sw_hires_buffer(&W, &H);
    ASSERT_EQ(W, 2048);
    const std::vector<uint16_t> before(hr, hr + (size_t)W * H);
    const std::vector<uint16_t> vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    sw_set_mask_bits(1, 1);
    sw_copy_rect(1000, 500, 1010, 20, 40, 16);  // source rows wrap to 0..3, columns to 0..15
    for (int n = 0; n < 16; n++)
        for (int k = 0; k < 40; k++) {
            const int sx = (1000 + k) & 1023, sy = (500 + n) & 511, dx = (1010 + k) & 1023, dy = 20 + n;
            const bool kept = vram[(size_t)dy * 1024 + dx] & 0x8000;
            for (int j = 0; j < 2; j++)
                for (int l = 0; l < 2; l++) {
                    const size_t d = (size_t)(dy * 2 + j) * W + dx * 2 + l, s = (size_t)(sy * 2 + j) * W + sx * 2 + l;
                    ASSERT_EQ(hr[d], kept ? before[d] : (uint16_t)(before[s] | 0x8000)) << k << ", " << n;
                }
        }
    std::vector<uint32_t> out(200 * 4);
    ASSERT_EQ(sw_render_display_hires(out.data(), 200 * 4, 980, 511, 100, 2), 200 * 4);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 200; k++)
            ASSERT_EQ(out[(size_t)i * 200 + k], sw_argb(hr[(size_t)((1022 + i) % 1024) * W + (1960 + k) % 2048]))
                << k << ", " << i;
}
