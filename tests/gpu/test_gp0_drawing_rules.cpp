// Drawing rules of the GP0 path that the console defines and the rasteriser alone cannot see: the
// draw-mode flip bits of textured rectangles (GP0 E1 bits 12 and 13), kept in the environment and
// applied as mirrored texel stepping, at native and internal scale.
#include "tests/gpu/gpu_fixture.h"

using psx_test::gp0;

namespace {

// A 15-bit texture page at x 768 (page 12) whose texel (u, v) holds red u & 31 and green v & 31.
constexpr uint32_t kPage15 = 12 | 2u << 7;
uint16_t texel(int u, int v) { return (uint16_t)((u & 31) | (v & 31) << 5 | 1 << 10); }

void load_texture() {
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) sw_vram_write(768 + u, v, texel(u, v));
}

}  // namespace

TEST_F(GpuTest, TexturedRectanglesFollowTheFlipBits) {
    load_texture();
    struct Case {
        const char* what;
        uint32_t e1;                      // draw mode bits
        std::vector<uint32_t> words;      // the rectangle command at (100, 100)
        int w, h, u0, du, v0, dv;         // texel of pixel (k, i) = (u0 + du k, v0 + dv i)
    } cases[] = {
        {"no flip", kPage15, {0x7D000000u, gpu_vtx(100, 100), 0x0A04u}, 16, 16, 4, 1, 10, 1},
        {"x: from u | 1", kPage15 | 1u << 12, {0x7D000000u, gpu_vtx(100, 100), 0x0A04u}, 16, 16, 5, -1, 10, 1},
        {"x from an odd u", kPage15 | 1u << 12, {0x75000000u, gpu_vtx(100, 100), 0x0A07u}, 8, 8, 7, -1, 10, 1},
        {"y", kPage15 | 1u << 13, {0x75000000u, gpu_vtx(100, 100), 0x0A04u}, 8, 8, 4, 1, 10, -1},
        {"both, v wraps", kPage15 | 3u << 12, {0x75000000u, gpu_vtx(100, 100), 0x0204u}, 8, 8, 5, -1, 2, -1},
        {"1 x 1", kPage15 | 1u << 12, {0x6D000000u, gpu_vtx(100, 100), 0x0A04u}, 1, 1, 5, -1, 10, 1},
        {"variable 12 x 3", kPage15 | 3u << 12, {0x65000000u, gpu_vtx(100, 100), 0x0A04u, 12u | 3u << 16}, 12, 3, 5,
         -1, 10, -1},
        // Modulated (not raw) by 0x80: the texel passes unchanged.
        {"modulated", kPage15 | 1u << 12, {0x74808080u, gpu_vtx(100, 100), 0x0A04u}, 8, 8, 5, -1, 10, 1},
    };
    for (const Case& c : cases) {
        gp0({0x02000000u, 96u | (96u << 16), 32u | (32u << 16)});
        gp0({0xE1000000u | c.e1});
        for (uint32_t word : c.words) gpu_write_gp0(word);
        for (int i = 0; i < c.h; i++)
            for (int k = 0; k < c.w; k++)
                ASSERT_EQ(px(100 + k, 100 + i), texel(c.u0 + c.du * k, c.v0 + c.dv * i))
                    << c.what << " at (" << k << ", " << i << ")";
        EXPECT_EQ(px(100 + c.w, 100), 0u) << c.what;
        EXPECT_EQ(px(100, 100 + c.h), 0u) << c.what;
    }
}

TEST_F(GpuTest, FlipBitsStayOutOfGpustatAndPolygonsAndClearOnReset) {
    load_texture();
    gp0({0xE1000000u | kPage15});
    const uint32_t plain = gpu_read_gpustat() & 0x87FFu;
    gp0({0xE1000000u | kPage15 | 3u << 12});
    EXPECT_EQ(gpu_read_gpustat() & 0x87FFu, plain);
    // A textured polygon sets the page from its own attribute but leaves the flip bits.
    gp0({0x25000000u, gpu_vtx(0, 300), 0x0000u, gpu_vtx(8, 300), (kPage15 << 16) | 0x0008u, gpu_vtx(0, 308),
         0x0800u});
    for (int k = 0; k < 8; k++) EXPECT_EQ(px(k, 300), texel(k, 0)) << "the triangle runs forwards";
    gp0({0x75000000u, gpu_vtx(100, 100), 0x0000u});
    EXPECT_EQ(px(100, 100), texel(1, 0));
    EXPECT_EQ(px(101, 101), texel(0, 255));
    gpu_write_gp1(0x00000000u);  // reset clears the draw mode, flips included
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE1000000u | kPage15});
    gp0({0x75000000u, gpu_vtx(200, 100), 0x0000u});
    EXPECT_EQ(px(201, 101), texel(1, 1));
}

TEST_F(GpuTest, FlippedSpriteAtScaleTwoMirrorsWholeTexelBlocks) {
    sw_renderer_set_scale(2);
    load_texture();
    gp0({0xE1000000u | kPage15 | 1u << 12, 0x75000000u, gpu_vtx(100, 100), 0x0A04u});
    int w = 0, h = 0;
    const uint16_t* hr = sw_hires_buffer(&w, &h);
    ASSERT_NE(hr, nullptr);
    for (int k = 0; k < 16; k++)
        for (int i = 0; i < 16; i++)
            ASSERT_EQ(hr[(200 + i) * w + 200 + k], texel(5 - k / 2, 10 + i / 2)) << k << ", " << i;
    sw_renderer_set_scale(1);
}
