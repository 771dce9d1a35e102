// GP0 drawing dispatch through a recording backend: which backend calls each command makes,
// after size rejection, draw offset and draw-area tests; and the backend table's fallbacks.
#include "tests/gpu/gpu_fixture.h"

using psx_test::gp0;
using Calls = std::vector<std::string>;
// Filter for `calls`: it lists the drawing primitives and leaves out hints and state such as
// persp, precise, mod or semi, so a rejected command shows up as a missing entry.
static const char* kDraw = "flat_tri gouraud_tri tex_tri shtex_tri flat_rect tex_rect tex_rect_scaled line shaded_line fill copy";

// The corner (12, 12) keeps the quad from being an axis-aligned rectangle. The second triangle
// takes the vertices in the order 2, 1, 3. The last figure of each call is the 15-bit colour: red
// 0x1F >> 3 = 3.
TEST_F(GpuTest, QuadSplitsIntoTwoTrianglesSharingTheSecondEdge) {
    gp0({0x2800001Fu, gpu_vtx(0, 0), gpu_vtx(10, 0), gpu_vtx(0, 10), gpu_vtx(12, 12)});
    EXPECT_EQ(calls(kDraw), (Calls{"flat_tri 0 0 10 0 0 10 3", "flat_tri 0 10 10 0 12 12 3"}));
    // Both hints are cleared for each half, so neither half can inherit the other's.
    EXPECT_EQ(calls("precise persp"), (Calls{"persp 0", "precise 0", "persp 0", "precise 0"}));
}

// The widest span accepted is 1023 and the tallest 511. The second command spans -1 to 1023, which
// is 1024, and the fourth spans 512 rows, so neither reaches the backend.
TEST_F(GpuTest, TriangleSizeLimitAndPerTriangleRejection) {
    gp0({0x20000000u, gpu_vtx(0, 0), gpu_vtx(1023, 0), gpu_vtx(0, 10)});
    gp0({0x20000000u, gpu_vtx(-1, 0), gpu_vtx(1023, 0), gpu_vtx(0, 10)});
    gp0({0x20000000u, gpu_vtx(0, 0), gpu_vtx(10, 511), gpu_vtx(0, 10)});
    gp0({0x20000000u, gpu_vtx(0, -1), gpu_vtx(10, 511), gpu_vtx(0, 10)});
    // First half 600 rows tall, second 100: only the second is drawn.
    gp0({0x28000000u, gpu_vtx(0, -500), gpu_vtx(10, 100), gpu_vtx(0, 100), gpu_vtx(10, 200)});
    EXPECT_EQ(calls(kDraw), (Calls{"flat_tri 0 0 1023 0 0 10 0", "flat_tri 0 0 10 511 0 10 0",
                                   "flat_tri 0 100 10 100 10 200 0"}));
}

// With offset (100, 50) the first triangle's corner (100, 150) lands on (200, 200), the area's
// inclusive top left pixel. The second covers x 100 to 110 and is dropped. Both sprites land at
// (100, 50), outside the area, and only the 16x16 one is passed on.
TEST_F(GpuTest, OffsetAndDrawAreaApplyBeforeTheBackend) {
    gp0({0xE5000000u | 100u | (50u << 11)});
    gp0({0xE3000000u | 200u | (200u << 10), 0xE4000000u | 300u | (300u << 10)});
    psx_test::gpu_recorder_log().clear();
    gp0({0x20000000u, gpu_vtx(100, 150), gpu_vtx(110, 150), gpu_vtx(100, 160)});  // touches (200,200)
    gp0({0x20000000u, gpu_vtx(0, 0), gpu_vtx(10, 0), gpu_vtx(0, 10)});            // outside
    gp0({0x78000000u, gpu_vtx(0, 0)});  // 16x16 mono sprites have no draw-area test
    gp0({0x70000000u, gpu_vtx(0, 0)});  // 8x8 ones do
    EXPECT_EQ(calls(kDraw), (Calls{"flat_tri 200 200 210 200 200 210 0", "flat_rect 100 50 16 16 0"}));
}

TEST_F(GpuTest, DrawOffsetSignExtension) {
    // Each offset is 11 bits, signed: x in bits 0-10, y in bits 11-21. 0xFFF gives x 0x7FF = -1
    // and leaves bit 11 as y = 1; the other two words hold the extremes 0x400 = -1024 and 0x3FF =
    // 1023 in both fields.
    struct Case { uint32_t word; int x, y; } cases[] = {{0x00000FFFu, -1, 1}, {0x00200400u, -1024, -1024}, {0x001FFBFFu, 1023, 1023}};
    for (const Case& c : cases) {
        gp0({0xE5000000u | c.word});
        GpuDrawAreaRecord r;
        gpu_get_draw_area(&r);
        EXPECT_EQ(r.offset_x, c.x);
        EXPECT_EQ(r.offset_y, c.y);
    }
}

// The x position is rounded down to 16 and the width up. Width 0x3F1 = 1009 becomes 1024; in the
// second fill x 31 becomes 16 and width 1 becomes 16. The offset of 5 set first appears in neither
// result.
TEST_F(GpuTest, FillRoundsWidthAndIgnoresOffset) {
    gp0({0xE5000000u | 5u});
    gp0({0x02FFFFFFu, 0x00000000u, 0x000103F1u});
    gp0({0x02000000u, 0x0010001Fu, 0x00020001u});
    EXPECT_EQ(calls("fill"), (Calls{"fill 0 0 1024 1 7fff", "fill 16 16 16 2 0"}));
}

// A size of 0 stands for the full dimension, 1024 across and 512 down, rather than for an empty
// copy.
TEST_F(GpuTest, CopyWithZeroSizeIsWholeVram) {
    gp0({0x80000000u, 0, 0, 0});
    EXPECT_EQ(calls("copy"), Calls{"copy 0 0 0 0 1024 512"});
}

// The size word asks for 1024 x 512. The untextured rectangle clamps it to 1023 x 511, while the
// textured one masks it to 0 x 0 and draws nothing, hence a single call.
TEST_F(GpuTest, RectangleSizesClampOrMask) {
    gp0({0x60000000u, gpu_vtx(0, 0), 0x02000400u});
    gp0({0x64000000u, gpu_vtx(0, 0), 0, 0x02000400u});
    EXPECT_EQ(calls(kDraw), Calls{"flat_rect 0 0 1023 511 0"});
}

TEST_F(GpuTest, SpritesUseEnvironmentTexturePage) {
    gp0({0xE1000000u | 0xA5u});  // page x 5, y 0, semi 1, 8-bit
    gp0({0x7D808080u, gpu_vtx(10, 20), 0x00413322u});
    // The sprite carries no page of its own, so a5 comes from E1. The word 0x00413322 splits into
    // u 0x22 = 34, v 0x33 = 51 and clut 0x41, which is x 1 * 16 = 16, y 1. The last figure of mod
    // is the raw bit of opcode 0x7D.
    EXPECT_EQ(calls("mod semi tex_rect"), (Calls{"mod 128 128 128 1", "semi 0 1", "tex_rect 10 20 16 16 34 51 16 1 a5"}));
}

// Lines keep the triangles' limits: 1023 across and 511 down pass, 1024 across is dropped. The
// shaded line's end colour is green 0xFF >> 3 = 31, shifted to 0x3e0.
TEST_F(GpuTest, LineLengthLimit) {
    gp0({0x40000000u, gpu_vtx(0, 0), gpu_vtx(1023, 0)});
    gp0({0x40000000u, gpu_vtx(-1, 0), gpu_vtx(1023, 0)});
    gp0({0x50000000u, gpu_vtx(0, 0), 0x0000FF00u, gpu_vtx(0, 511)});
    EXPECT_EQ(calls(kDraw), (Calls{"line 0 0 1023 0 0", "shaded_line 0 0 0 0 511 3e0"}));
}

TEST_F(GpuTest, TexturedPolygonStoresItsPageAndPassesItsCoordinates) {
    // clut (x 2*16, y 3); page 0x18A: x 10, semi 0, 15-bit (bits 7-8 = 3), bit 9 dropped.
    gp0({0x24808080u, gpu_vtx(0, 0), 0x00C20201u, gpu_vtx(20, 0), 0x038A0403u, gpu_vtx(0, 20), 0x00000605u});
    EXPECT_EQ(calls("tex_tri"), Calls{"tex_tri 0 0 1 2 20 0 3 4 0 20 5 6 32 3 18a"});
    // The page attribute also replaces the low nine bits of the draw mode, so what is drawn next
    // from the environment's page uses the polygon's.
    EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, 0x18Au);
}

TEST_F(GpuTest, UnrotatedTexturedQuadOneTexelAPixelBecomesARectangle) {
    // Page 0x100 has bits 7-8 = 2, a 15-bit texture at page x 0.
    const uint32_t clut = 0u << 16, page = 0x100u << 16;
    gp0({0x2C808080u, gpu_vtx(10, 10), clut | 0x0000u, gpu_vtx(26, 10), page | 0x0010u, gpu_vtx(10, 26),
         0x1000u, gpu_vtx(26, 26), 0x1010u});
    // Mirrored horizontally: the left edge (x 10) carries u 16, so it is drawn scaled.
    gp0({0x2C808080u, gpu_vtx(10, 10), clut | 0x0010u, gpu_vtx(26, 10), page | 0x0000u, gpu_vtx(10, 26),
         0x1010u, gpu_vtx(26, 26), 0x1000u});
    // Two pixels a texel across: the console's two triangles, whose stepping a rectangle's does not follow.
    gp0({0x2C808080u, gpu_vtx(10, 10), clut | 0x0000u, gpu_vtx(26, 10), page | 0x0008u, gpu_vtx(10, 26),
         0x1000u, gpu_vtx(26, 26), 0x1008u});
    // The plain rectangle carries one starting texel; the scaled one carries both ends, u running
    // from 16 to 0 and v from 0 to 16.
    EXPECT_EQ(calls("tex_rect tex_rect_scaled tex_tri"),
              (Calls{"tex_rect 10 10 16 16 0 0 0 0 100", "tex_rect_scaled 10 10 16 16 16 0 0 16 0 0 100",
                     "tex_tri 10 10 0 0 26 10 8 0 10 26 0 16 0 0 100", "tex_tri 10 26 0 16 26 10 8 0 26 26 8 16 0 0 100"}));
}

// The second quad's last corner is at x 31 instead of 30, so it falls back to two triangles: one
// rectangle plus two triangles make the three calls.
TEST_F(GpuTest, SemiTransparentAxisAlignedQuadIsOneRectangle) {
    gp0({0x2A000000u, gpu_vtx(10, 10), gpu_vtx(30, 10), gpu_vtx(10, 20), gpu_vtx(30, 20)});
    gp0({0x2A000000u, gpu_vtx(10, 10), gpu_vtx(30, 10), gpu_vtx(10, 20), gpu_vtx(31, 20)});
    const Calls c = calls(kDraw);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], "flat_rect 10 10 20 10 0");
}

// The displayed picture is (0xC60 - 0x260) / 10 = 256 wide and 256 - 16 = 240 high, exactly the
// quad. The draw area starts at x 500, so an area test would have dropped it.
TEST_F(GpuTest, MonoQuadOverWholePictureIsOneRectangleWithoutAreaTest) {
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));  // 256 wide at hres1 0 (10 cycles)
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    gp0({0xE3000000u | 500u, 0xE4000000u | 600u | (100u << 10)});
    psx_test::gpu_recorder_log().clear();
    gp0({0x28000010u, gpu_vtx(0, 0), gpu_vtx(256, 0), gpu_vtx(0, 240), gpu_vtx(256, 240)});
    EXPECT_EQ(calls(kDraw), Calls{"flat_rect 0 0 256 240 2"});
}

TEST_F(GpuTest, InterlacedFillSkipsTheDisplayedField) {
    gpu_write_gp1(0x08000024u);  // 480 lines, interlaced; field 0 with display y 0 -> skip even rows
    psx_test::gpu_recorder_log().clear();
    gp0({0x02000000u, 0, 16u | (16u << 16)});
    const Calls c = calls("fill");
    // Sixteen rows with the even ones skipped leave eight fills, each one row high, at y 1, 3 and
    // so on up to 15.
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], "fill 0 1 16 1 0");
    EXPECT_EQ(c[7], "fill 0 15 16 1 0");
}

TEST_F(GpuTest, EnvironmentCommandsReachBackend) {
    gp0({0xE1000E00u, 0xE2012345u, 0xE6000003u});
    EXPECT_EQ(calls("texwin mask"), (Calls{"texwin 12345", "mask 1 1"}));
    const uint32_t stat = gpu_read_gpustat();
    EXPECT_EQ(stat & (1u << 15), 0u);  // bit 11 of E1 is ignored until GP1(09h) allows it
    EXPECT_TRUE(stat & (1u << 9));
    EXPECT_TRUE(stat & (1u << 10));
    // E6 bits 0 and 1, set mask and check mask, read back as GPUSTAT bits 11 and 12.
    EXPECT_EQ((stat >> 11) & 3u, 3u);
}

// An unavailable backend is reported on stdout and replaced, so `gr_backend` answers with the one
// in use, not the one requested.
TEST(GpuBackendTable, VulkanWithoutTableFallsBackToSoftware) {
    testing::internal::CaptureStdout();
    gr_set_backend(GPU_BACKEND_VULKAN);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "ambertide: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");
    EXPECT_EQ(gr_backend(), GPU_BACKEND_SOFTWARE);
    EXPECT_EQ(gr_current_table(), &SW_BACKEND);
    testing::internal::CaptureStdout();
    gr_set_backend(GPU_BACKEND_OPENGL);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("opengl requested but unavailable"), std::string::npos);
    EXPECT_EQ(gr_set_dither(1), 1) << "the software table follows the dither bit";
    gr_set_dither(0);
    EXPECT_TRUE(gr_wide_supported());
    EXPECT_EQ(gr_vram_upload_set_open(1), 0);
    EXPECT_STREQ(SW_BACKEND.name, "software");
    EXPECT_EQ(SW_BACKEND.set_dither, &sw_set_dither);
    // The software table leaves these entries null, so a caller has to test them before use;
    // opening an upload above returned 0 with its entry null.
    EXPECT_EQ(SW_BACKEND.set_depth_triangle, nullptr);
    EXPECT_EQ(SW_BACKEND.hd_texture_note, nullptr);
    EXPECT_EQ(SW_BACKEND.vram_upload_open, nullptr);
    EXPECT_EQ(SW_BACKEND.display_mode_changed, nullptr);
}
