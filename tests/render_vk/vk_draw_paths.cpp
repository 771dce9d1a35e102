// The Vulkan renderer's drawing and coherency paths on a real device, through the GPU core's
// wrappers: batching and flush order, the one-shot sub-pixel positions, read-backs (once per
// change, never while netplay runs), VRAM copies with the mask bit, fills across the VRAM edge,
// 24-bit movie frames, and the widescreen side surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/netplay_probe.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_vk/vk_internal.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/render_vk/vk_fixture.h"
#include "tests/support/gpu_png.h"

namespace {

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00, kWhite = 0x7FFF;

class VkPaths : public vk_test::VkWindowTest {
protected:
    bool start() {
        gpu_init();
        gpu_reset_state(1);
        if (!use_vk(1)) return false;
        gr_fill_rect(0, 0, 1024, 512, 0);
        g_vk_perf_cur = VkPerfRecord{};
        return true;
    }
    void TearDown() override {
        psx_session_set_netplay_probe(nullptr);
        gr_set_mask_bits(0, 0);
        gr_set_semi_transparency(0, 0);
        VkWindowTest::TearDown();
    }
    static uint16_t word(int x, int y) { return gr_vram_read(x, y); }
    // The renderer brought up again at `scale`, the device's stencil export used or refused.
    bool restart(int refuse, int scale) {
        vk_renderer_shutdown();
        vk_renderer_refuse_stencil_export(refuse);
        gpu_init();
        gpu_reset_state(1);
        const bool up = use_vk(scale);
        vk_renderer_refuse_stencil_export(0);
        return up;
    }
    // The words of a region `width` pixels wide that differ from the software rasteriser's (the
    // first five reported).
    static int differing(const std::vector<uint16_t>& vk, const std::vector<uint16_t>& sw, size_t width = 64) {
        int n = 0;
        for (size_t i = 0; i < vk.size(); i++)
            if (vk[i] != sw[i] && n++ < 5)
                ADD_FAILURE() << "pixel " << i % width << "," << i / width << ": software " << std::hex << sw[i]
                              << " Vulkan " << vk[i];
        return n;
    }
};

TEST_F(VkPaths, OneStateSharesADrawAndEveryChangeFlushesInCommandOrder) {
    if (!start()) GTEST_SKIP() << skip;
    gr_draw_flat_triangle(0, 0, 20, 0, 0, 20, kRed);
    gr_draw_flat_triangle(30, 0, 50, 0, 30, 20, kGreen);
    EXPECT_EQ(g_vkb.vcount, 6) << "both triangles wait in one batch";
    EXPECT_EQ(g_vk_perf_cur.geo, 0u);
    // B + F over the red triangle: a new key, so the opaque batch is drawn first.
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_triangle(0, 0, 20, 0, 0, 20, kBlue);
    EXPECT_EQ(g_vk_perf_cur.geo, 1u);
    // A textured sprite after it flushes the untextured batch; a flat one after that the textured.
    gr_set_semi_transparency(0, 0);
    const std::vector<uint16_t> texels(16, kWhite);
    gr_vram_transfer_in(640, 0, 4, 4, texels.data());
    gr_draw_textured_rect(60, 0, 4, 4, 0, 0, 0, 0, 0x10A);
    EXPECT_EQ(g_vk_perf_cur.geo, 2u);
    EXPECT_EQ(g_vk_perf_cur.tex, 0u);
    gr_draw_flat_triangle(60, 0, 62, 0, 60, 2, kRed);
    EXPECT_EQ(g_vk_perf_cur.tex, 1u);
    EXPECT_EQ(word(2, 2), kRed | kBlue) << "blend over what the earlier batch drew";
    EXPECT_EQ(word(32, 2), kGreen);
    EXPECT_EQ(word(63, 3), kWhite) << "the sprite's own texel, the CLUT-less 15-bit page at x 640";
    EXPECT_EQ(word(60, 0), kRed) << "the flat triangle over the sprite";
    // A drawing area set to what it is flushes nothing; another bottom flushes.
    int x1, y1, x2, y2;
    gr_get_draw_area(&x1, &y1, &x2, &y2);
    gr_draw_flat_triangle(100, 100, 110, 100, 100, 110, kRed);
    gr_set_draw_area(x1, y1, x2, y2);
    EXPECT_EQ(g_vkb.vcount, 3);
    gr_set_draw_area(x1, y1, x2, y2 - 1);
    EXPECT_EQ(g_vkb.vcount, 0);
}

// Unfiltered batches draw with pipelines built without the filter: each kind of batch samples as
// its own filter says, whichever was drawn first.
TEST_F(VkPaths, FilteredAndUnfilteredBatchesEachSampleTheirOwnWay) {
    if (!start()) GTEST_SKIP() << skip;
    std::vector<uint16_t> texels(16);
    for (int i = 0; i < 16; i++) texels[i] = (i & 3) < 2 ? kRed : kBlue;
    gr_vram_transfer_in(640, 0, 4, 4, texels.data());
    gr_set_color_modulation(128, 128, 128, 1);
    // Pixel 7 samples u = 1.875 + a bias: 3/8 of the way to the blue texel beside the red one.
    for (int filter : {0, 1, 0}) {
        SCOPED_TRACE(filter);
        gr_set_texture_filter(filter);
        gr_draw_textured_rect_scaled(0, 0, 16, 16, 0, 0, 4, 4, 0, 0, 0x10A);
        const uint16_t w = word(7, 8);
        const int red = w & 31, blue = (w >> 10) & 31;
        if (filter) {
            EXPECT_TRUE(red > 4 && red < 27 && blue > 4 && blue < 27) << "blended: " << red << ", " << blue;
        } else {
            EXPECT_EQ(w, kRed) << "nearest";
        }
    }
    gr_set_texture_filter(0);
}

// Opaque textured batches leave each texel's bit 15 as the mask bit for a later mask-checking
// draw, whether the fragments give the stencil value in the one pass (a device with stencil
// export) or a second, stencil-only pass sets it: both give the software rasteriser's words, at
// 1x (the walked triangle) and 2x; uploads and copies, which take the same one pass or two, keep
// the mask-bit scene's words (tests/support/gpu_png.h).
TEST_F(VkPaths, OpaqueTexelsLockTheirPixelsInOnePassOrTwo) {
    std::vector<uint16_t> texels(16);
    for (int i = 0; i < 16; i++) texels[i] = (i * 7) % 3 == 0 ? (kRed | 0x8000) : kGreen;
    auto draw = [&] {
        gr_fill_rect(0, 0, 64, 16, 0);
        gr_vram_transfer_in(640, 0, 4, 4, texels.data());
        gr_set_color_modulation(128, 128, 128, 1);
        gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0x10A);
        gr_draw_textured_triangle(10, 0, 0, 0, 18, 0, 4, 0, 10, 8, 0, 4, 0, 0, 0x10A);
        gr_set_color_modulation(128, 64, 128, 0);
        gr_draw_textured_triangle(30, 0, 0, 0, 38, 0, 4, 0, 30, 8, 0, 4, 0, 0, 0x10A);
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(0, 0, 64, 16, kBlue);
        gr_set_mask_bits(0, 0);
    };
    auto region = [] {
        std::vector<uint16_t> v(64 * 16);
        gr_vram_transfer_out(0, 0, 64, 16, v.data());
        return v;
    };
    gpu_init();
    gpu_reset_state(1);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gr_set_scale(1);
    gr_init(gpu_get_vram());
    draw();
    const std::vector<uint16_t> sw = region();
    EXPECT_EQ(sw[0], kRed | 0x8000) << "a bit-15 texel holds under the check";
    EXPECT_EQ(sw[1], kBlue) << "a texel without it does not";
    for (int refuse : {0, 1}) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE("stencil export refused " + std::to_string(refuse) + ", " + std::to_string(scale) + "x");
            if (!restart(refuse, scale)) GTEST_SKIP() << skip;
            if (refuse) {
                EXPECT_EQ(g_vk.stencil_export, 0);
            }
            draw();
            EXPECT_EQ(differing(region(), sw), 0);
            for (const auto& scene : psx_test::kCopyAndMaskScenes) {
                SCOPED_TRACE(scene.what);
                gpu_reset_state(1);
                std::string why;
                ASSERT_TRUE(scene.draw(&why)) << why;
                std::vector<uint16_t> v(1024 * 512);
                gr_vram_transfer_out(0, 0, 1024, 512, v.data());
                std::string first;
                EXPECT_EQ(scene.differences(v.data(), &first), 0) << "first at " << first;
            }
        }
    }
}

// Semi-transparent textured batches, in each mode, over a background of many levels (so that
// blends land between 5-bit steps): a sprite, a walked modulated triangle at 1x, two sprites over
// each other (the second blends over the first's cut result) and one that checks the mask over
// locked pixels. Where the fragments weigh their own blend the opaque and the bit-15 texels draw in
// one pass (not B - F, nor under the mask check); without stencil export they take two; both give
// the software rasteriser's words at 1x and 2x.
TEST_F(VkPaths, SemiTransparentTexelsBlendInOnePassOrTwo) {
    std::vector<uint16_t> texels(16), back(64 * 16);
    for (int i = 0; i < 16; i++)
        texels[i] = i == 5 ? 0 : static_cast<uint16_t>(((i * 11) % 32) | ((31 - i) << 5) | ((i * 5 % 32) << 10) | (i % 3 ? 0x8000 : 0));
    for (int i = 0; i < 64 * 16; i++)
        back[i] = static_cast<uint16_t>(((i * 7) % 32) | (((i * 13) % 32) << 5) | (((i / 3) % 32) << 10) | (i % 64 >= 56 ? 0x8000 : 0));
    auto draw = [&](int mode) {
        gr_vram_transfer_in(0, 0, 64, 16, back.data());
        gr_vram_transfer_in(640, 0, 4, 4, texels.data());
        gr_set_semi_transparency(1, mode);
        gr_set_color_modulation(128, 128, 128, 1);
        gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0x10A);
        gr_set_color_modulation(200, 90, 128, 0);
        gr_draw_textured_triangle(8, 0, 0, 0, 16, 0, 4, 0, 8, 8, 0, 4, 0, 0, 0x10A);
        gr_draw_textured_rect(20, 2, 4, 4, 0, 0, 0, 0, 0x10A);
        gr_draw_textured_rect(22, 4, 4, 4, 0, 0, 0, 0, 0x10A);
        gr_set_mask_bits(1, 1);
        gr_draw_textured_rect(54, 4, 4, 4, 0, 0, 0, 0, 0x10A);
        gr_set_mask_bits(0, 0);
        gr_set_semi_transparency(0, 0);
    };
    auto region = [] {
        std::vector<uint16_t> v(64 * 16);
        gr_vram_transfer_out(0, 0, 64, 16, v.data());
        return v;
    };
    std::vector<uint16_t> sw[4];
    gpu_init();
    gpu_reset_state(1);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gr_set_scale(1);
    gr_init(gpu_get_vram());
    for (int mode = 0; mode < 4; mode++) {
        draw(mode);
        sw[mode] = region();
    }
    EXPECT_NE(sw[0][1], back[1]) << "a bit-15 texel blends";
    for (int refuse : {0, 1}) {
        for (int scale : {1, 2}) {
            if (!restart(refuse, scale)) GTEST_SKIP() << skip;
            if (refuse) {
                EXPECT_EQ(g_vk.dual_src, 0);
            }
            for (int mode = 0; mode < 4; mode++) {
                SCOPED_TRACE("stencil export refused " + std::to_string(refuse) + ", " + std::to_string(scale) + "x, mode " +
                             std::to_string(mode));
                draw(mode);
                EXPECT_EQ(differing(region(), sw[mode]), 0);
            }
        }
    }
}

TEST_F(VkPaths, SubPixelPositionsServeOneTriangle) {
    if (!start()) GTEST_SKIP() << skip;
    // 16.16 positions ten pixels right of the integer ones.
    const int32_t o = 10 << 16;
    gr_set_precise_triangle(1, o, 0, o + (20 << 16), 0, o, 20 << 16);
    gr_draw_flat_triangle(0, 0, 20, 0, 0, 20, kRed);
    gr_draw_flat_triangle(0, 30, 20, 30, 0, 50, kGreen);
    EXPECT_EQ(word(11, 1), kRed);
    EXPECT_EQ(word(1, 1), 0u);
    EXPECT_EQ(word(1, 31), kGreen) << "the next triangle drawn at its integer corners";
}

// 15-bit Gouraud triangles on the dither bit, shaded in 8 bits and dithered, word for word with
// the software rasteriser (which Vulkan's 1x picture follows), and without the bit in 5 bits.
TEST_F(VkPaths, FifteenBitGouraudTrianglesFollowTheDitherBitAsTheSoftwareRasteriser) {
    auto draw = [](const GpuRenderBackend* t) {
        for (const int dither : {0, 1}) {
            t->set_dither(dither);
            const int o = 200 * dither;
            t->draw_gouraud_triangle(0, o, 0x0000, 255, o, 0x001F, 0, o + 40, 0x0000);
            t->draw_gouraud_triangle(300, o + 10, 0x7C1F, 700, o + 60, 0x03E0, 420, o + 190, 0x1234);
        }
        t->set_dither(0);
    };
    uint16_t* v = gpu_get_vram();
    std::fill(v, v + 1024 * 512, 0);
    SW_BACKEND.init(v);
    SW_BACKEND.set_draw_area(0, 0, 1023, 511);
    draw(&SW_BACKEND);
    const std::vector<uint16_t> want(v, v + 1024 * 512);
    if (!start()) GTEST_SKIP() << skip;
    draw(gr_current_table());
    std::vector<uint16_t> got(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, got.data());
    EXPECT_EQ(differing(got, want, 1024), 0);
    // The ramp's column 7 is 8-bit level 7: 0 plain; dithered, row 200's pattern adds 1 there.
    EXPECT_EQ(got[7], 0);
    EXPECT_EQ(got[200 * 1024 + 7], 1);
}

TEST_F(VkPaths, ReadBackRunsOncePerChangeAndNeverUnderNetplay) {
    if (!start()) GTEST_SKIP() << skip;
    gr_set_mask_bits(1, 0);
    gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x1234);
    gr_set_mask_bits(0, 0);
    const uint32_t packs = g_vk_perf_cur.pack;
    EXPECT_EQ(word(1, 1), 0x1234 | 0x8000) << "the colour packed to 15 bits, bit 15 the mask-set state";
    EXPECT_EQ(word(2, 1), 0x1234 | 0x8000);
    EXPECT_EQ(g_vk_perf_cur.pack, packs + 1) << "two reads, one read-back";
    psx_session_set_netplay_probe([] { return 1; });
    gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, kGreen);
    EXPECT_EQ(word(1, 1), 0x1234 | 0x8000) << "the CPU side is current under netplay";
}

TEST_F(VkPaths, CopiesGoRowByRowHonourTheMaskAndMirrorOnTheCpuSide) {
    if (!start()) GTEST_SKIP() << skip;
    const uint16_t column[4] = {0x0001, 0x0002, 0x0003, 0x0004};
    gr_vram_transfer_in(0, 0, 1, 4, column);
    gr_copy_rect(0, 0, 0, 1, 1, 4);
    // Row by row, as the console copies: each row reads the one the copy wrote just before, on
    // the CPU side before a read-back and on the device after it.
    const uint16_t* cpu = gpu_get_vram();
    for (int y = 0; y < 5; y++) EXPECT_EQ(cpu[y * 1024], 0x0001) << y;
    for (int y = 0; y < 5; y++) EXPECT_EQ(word(0, y), 0x0001) << y;
    // Sideways within a row reads the row as it was.
    const uint16_t row[4] = {0x0011, 0x0012, 0x0013, 0x0014};
    gr_vram_transfer_in(300, 50, 4, 1, row);
    gr_copy_rect(300, 50, 301, 50, 4, 1);
    const uint16_t want[5] = {0x0011, 0x0011, 0x0012, 0x0013, 0x0014};
    for (int x = 0; x < 5; x++) EXPECT_EQ(cpu[50 * 1024 + 300 + x], want[x]) << x;
    for (int x = 0; x < 5; x++) EXPECT_EQ(word(300 + x, 50), want[x]) << x;
    // Past the right and bottom edges source and destination wrap, nothing is lost.
    const uint16_t edge[8] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
    gr_vram_transfer_in(1020, 60, 4, 1, edge);
    gr_vram_transfer_in(0, 60, 4, 1, edge + 4);
    gr_copy_rect(1020, 60, 1022, 60, 8, 1);
    for (int i = 0; i < 8; i++) EXPECT_EQ(word((1022 + i) & 1023, 60), edge[i]) << i;
    gr_vram_transfer_in(700, 510, 1, 2, edge);
    gr_vram_transfer_in(700, 0, 1, 2, edge + 2);
    gr_copy_rect(700, 510, 710, 200, 1, 4);
    gr_copy_rect(700, 510, 720, 511, 1, 4);
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(word(710, 200 + j), edge[j]) << j;
        EXPECT_EQ(word(720, (511 + j) & 511), edge[j]) << j;
    }
    // Mask-checked copy onto a masked pixel leaves it; the unmasked neighbour takes the source.
    const uint16_t dst[2] = {0x8000 | kRed, kGreen};
    gr_vram_transfer_in(100, 100, 2, 1, dst);
    const uint16_t src[2] = {kBlue, kBlue};
    gr_vram_transfer_in(200, 100, 2, 1, src);
    gr_set_mask_bits(0, 1);
    gr_copy_rect(200, 100, 100, 100, 2, 1);
    gr_set_mask_bits(0, 0);
    EXPECT_EQ(word(100, 100), 0x8000 | kRed);
    EXPECT_EQ(word(101, 100), kBlue);
}

TEST_F(VkPaths, FillAcrossTheRightEdgeReachesBothSidesOfTheDevice) {
    if (!start()) GTEST_SKIP() << skip;
    gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, kRed);  // the device copy is newer: a read-back follows
    gr_fill_rect(1008, 16, 32, 2, kGreen);
    EXPECT_EQ(word(1010, 16), kGreen);
    EXPECT_EQ(word(10, 17), kGreen) << "the wrapped part was not lost at the read-back";
    EXPECT_EQ(word(1, 1), kRed);
}

// A fill is done on the device, with no upload of the CPU side's words: it clears the mask bits
// it covers (a mask-checking draw then replaces those pixels), a texture drawn from it samples
// its colour, and the device image shows it on both sides of the right edge, at 1x and 2x.
TEST_F(VkPaths, FillsClearTheDeviceImageItsMaskBitsAndWhatTexturesSample) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        vk_renderer_shutdown();
        gpu_init();
        gpu_reset_state(1);
        if (!use_vk(scale)) GTEST_SKIP() << skip;
        gr_fill_rect(0, 0, 1024, 512, 0);
        gr_set_mask_bits(1, 0);
        gr_draw_flat_rect(0, 0, 8, 1, kRed);
        gr_set_mask_bits(0, 0);
        vk_up_flush();
        const uint32_t uploads = g_vk_perf_cur.upload;
        gr_fill_rect(1020, 0, 8, 1, kGreen);
        gr_fill_rect(640, 0, 4, 4, kWhite);
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(0, 0, 8, 1, kBlue);
        gr_set_mask_bits(0, 0);
        gr_set_color_modulation(128, 128, 128, 1);
        gr_draw_textured_rect(100, 0, 4, 4, 0, 0, 0, 0, 0x10A);
        vk_up_flush();
        EXPECT_EQ(g_vk_perf_cur.upload, uploads) << "nothing went through the upload list";
        for (int x = 0; x < 4; x++) {
            EXPECT_EQ(word(x, 0), kBlue) << x << ": the fill cleared the mask bit";
            EXPECT_EQ(word(4 + x, 0), 0x8000 | kRed) << 4 + x;
            EXPECT_EQ(word(1020 + x, 0), kGreen) << 1020 + x;
            EXPECT_EQ(word(100 + x, 3), kWhite) << 100 + x;
        }
        uint8_t img[4 * 4];
        ASSERT_TRUE(vk_renderer_peek_rgba(1020, 0, 4, 1, img));
        for (int x = 0; x < 4; x++) {
            uint32_t got;
            memcpy(&got, img + 4 * x, 4);
            EXPECT_EQ(got, vk_test::rgba_of(kGreen)) << 1020 + x;
        }
    }
}

// A present leaves its frame to the device and the next frame is recorded beside it, in the other
// half of each vertex buffer: each frame copies the block the frame before drew (a device-side
// read of work still in flight) and then draws its own, one frame with more vertices than its half
// holds. Read back at the end, every frame's words are there, none drawn from another's vertices.
TEST_F(VkPaths, FramesInFlightKeepTheirVerticesAndWhatTheyReadWaitsForThem) {
    if (!start()) GTEST_SKIP() << skip;
    constexpr int kFrames = 6;
    const uint16_t colour[kFrames] = {kRed, kGreen, kBlue, kWhite, 0x1234, 0x4321};
    for (int f = 0; f < kFrames; f++) {
        if (f) gr_draw_textured_rect(0, 8 * f, 8, 8, 0, 0, 0, 0, 0x10A);  // the block at x 640
        const int triangles = f == 3 ? VK_GEO_CAP / 3 + 100 : 200;
        for (int i = 0; i < triangles; i++) gr_draw_flat_triangle(640, 0, 648, 0, 640, 8, colour[f]);
        gr_draw_flat_triangle(100, 8 * f, 108, 8 * f, 100, 8 * f + 8, colour[f]);
        const int slot = g_vk.work_slot;
        ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
        EXPECT_NE(g_vk.work_slot, slot) << "the next frame is recorded in the other slot, frame " << f;
        EXPECT_EQ(g_vk.work_inflight[slot], 1) << "the present did not wait for the frame's work, frame " << f;
    }
    for (int f = 0; f < kFrames; f++) {
        EXPECT_EQ(word(101, 8 * f + 1), colour[f]) << "frame " << f;
        if (f) {
            EXPECT_EQ(word(1, 8 * f + 1), colour[f - 1]) << "the block as the frame before left it, frame " << f;
        }
    }
    EXPECT_EQ(g_vk.work_inflight[0] | g_vk.work_inflight[1], 0) << "the read-back waited for all of it";

    // The same with the device held at the start of a frame until the next one is recorded: the
    // held frame's triangle must still be drawn from its own vertices, which the next frame's
    // would overwrite if they shared a buffer half.
    const auto create = reinterpret_cast<PFN_vkCreateEvent>(g_vkfn.vkGetDeviceProcAddr(g_vk.dev, "vkCreateEvent"));
    const auto set = reinterpret_cast<PFN_vkSetEvent>(g_vkfn.vkGetDeviceProcAddr(g_vk.dev, "vkSetEvent"));
    const auto wait = reinterpret_cast<PFN_vkCmdWaitEvents>(g_vkfn.vkGetDeviceProcAddr(g_vk.dev, "vkCmdWaitEvents"));
    const auto destroy = reinterpret_cast<PFN_vkDestroyEvent>(g_vkfn.vkGetDeviceProcAddr(g_vk.dev, "vkDestroyEvent"));
    ASSERT_TRUE(create && set && wait && destroy);
    const auto eci = vk_info<VkEventCreateInfo>(VK_STRUCTURE_TYPE_EVENT_CREATE_INFO);
    VkEvent hold = VK_NULL_HANDLE;
    ASSERT_EQ(create(g_vk.dev, &eci, nullptr, &hold), VK_SUCCESS);
    wait(vk_work_cb(), 1, &hold, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0,
         nullptr, 0, nullptr);
    g_vk.work_pending = 1;
    // The frame ends as a present ends it, short of the swapchain, which a software device's
    // window system fills only once the frame is drawn.
    gr_draw_flat_triangle(200, 0, 208, 0, 200, 8, kRed);
    vk_flush_batches();
    vk_frame_submit();
    gr_draw_flat_triangle(200, 20, 208, 20, 200, 28, kGreen);
    set(g_vk.dev, hold);
    vk_flush_batches();
    vk_frame_submit();
    EXPECT_EQ(word(201, 1), kRed) << "the held frame's own triangle";
    EXPECT_EQ(word(201, 21), kGreen);
    destroy(g_vk.dev, hold, nullptr);
}

// A long run of frames, some read back mid-way (a sync point retires both slots), records into
// one command buffer per slot: a pool's reset recycles the buffers made from it but frees none, so
// a buffer made per frame piles up, and with it the cost of every later reset.
TEST_F(VkPaths, EachSlotRecordsEveryFrameIntoItsOneCommandBuffer) {
    if (!start()) GTEST_SKIP() << skip;
    constexpr int kFrames = 64;
    const auto colour = [](int f) { return static_cast<uint16_t>(0x0421 * (f % 31 + 1)); };
    for (int f = 0; f < kFrames; f++) {
        const int x = 8 * (f % 32), y = 300 + 8 * (f / 32);
        gr_draw_flat_triangle(x, y, x + 8, y, x, y + 8, colour(f));
        ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
        if (f % 5 == 4) {
            EXPECT_EQ(word(x + 1, y + 1), colour(f)) << "read back after frame " << f;
        }
    }
    for (int f = 0; f < kFrames; f++) {
        EXPECT_EQ(word(8 * (f % 32) + 1, 300 + 8 * (f / 32) + 1), colour(f)) << "frame " << f;
    }
    EXPECT_LE(g_vk.work_cbs_made, VK_FRAMES) << "over " << kFrames << " frames";
}

// 24-bit movie frames over the displayed band stay off the device (the picture is built on the CPU
// side) without being lost: neither a read-back nor a switch of the display depth drops a write.
TEST_F(VkPaths, MovieFramesIn24BitAreKeptOffTheDevice) {
    if (!start()) GTEST_SKIP() << skip;
    gpu_write_gp1(0x05000000u);          // display at VRAM (0, 0)
    gpu_write_gp1(0x08000011u);          // 320 wide, 240 lines, 24-bit
    gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);
    std::vector<uint16_t> frame(480 * 240, 0x1111);
    struct Case {
        int w, h;
        bool uploaded;
    } cases[] = {{480, 240, false}, {24, 240, true}, {16, 16, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        vk_up_clear();
        gr_vram_transfer_in(0, 0, c.w, c.h, frame.data());
        int32_t q[4 * 64];
        EXPECT_EQ(vk_up_pending(q, 64) > 0, c.uploaded);
    }
    const auto device = [](int x, int y) {
        uint32_t px = 0;
        EXPECT_TRUE(vk_renderer_peek_rgba(x, y, 1, 1, reinterpret_cast<uint8_t*>(&px)));
        return px;
    };
    EXPECT_EQ(device(300, 100), vk_test::rgba_of(0)) << "the movie frame never reached the device";
    // A read-back after drawing leaves the movie frame as the CPU side has it.
    gr_draw_flat_triangle(600, 0, 610, 0, 600, 10, kRed);
    EXPECT_EQ(word(300, 100), 0x1111);
    EXPECT_EQ(word(601, 1), kRed);
    // Leaving 24-bit keeps the writes queued while it was on, and the device catches up with the
    // movie frame it skipped.
    gr_vram_write(700, 300, kBlue);
    gpu_write_gp1(0x08000001u);
    gr_vram_write(500, 500, kWhite);
    EXPECT_EQ(device(700, 300), vk_test::rgba_of(kBlue));
    EXPECT_EQ(device(500, 500), vk_test::rgba_of(kWhite));
    EXPECT_EQ(device(300, 100), vk_test::rgba_of(0x1111));
    EXPECT_EQ(word(300, 100), 0x1111);
}

class VkWide : public VkPaths {
protected:
    // A W-wide surface row as 15-bit words.
    std::vector<uint16_t> row(int base, int y) {
        std::vector<uint32_t> px(static_cast<size_t>(g_vkw.w) * 512);
        std::vector<uint16_t> out;
        if (gr_render_wide_display(px.data(), g_vkw.w * 4, base, y, 1) != g_vkw.w) return out;
        for (int x = 0; x < g_vkw.w; x++) out.push_back(gl_test::narrow(px[x]));
        return out;
    }
};

TEST_F(VkWide, BatchesAreMirroredShiftedAndSurfacesKeepTheirSlots) {
    if (!start()) GTEST_SKIP() << skip;
    gr_wide_configure(400, 40);
    gr_wide_set_target(0);
    ASSERT_EQ(g_vkw.cur, 0);
    gr_draw_flat_triangle(0, 0, 20, 0, 0, 20, kRed);
    auto r = row(0, 1);
    ASSERT_EQ(r.size(), 400u);
    EXPECT_EQ(r[41], kRed) << "drawn 40 pixels right, past the left margin";
    EXPECT_EQ(r[1], 0u);
    EXPECT_EQ(word(1, 1), kRed) << "and into VRAM as well";
    // A backdrop rectangle over the whole 4:3 centre stays out of the surface.
    gr_draw_flat_rect(0, 100, 320, 10, kGreen);
    gr_draw_flat_triangle(0, 200, 20, 200, 0, 220, kBlue);  // shares its batch
    EXPECT_EQ(row(0, 101)[50], 0u);
    EXPECT_EQ(row(0, 201)[41], 0u);
    EXPECT_EQ(word(50, 101), kGreen);
    // Margins: both cleared with flags 3; a masked band keeps a mask-checked primitive out.
    gr_wide_clear_margins(0, 300, 2, kWhite, 3);
    r = row(0, 300);
    EXPECT_EQ(r[0], kWhite);
    EXPECT_EQ(r[399], kWhite);
    EXPECT_EQ(r[200], 0u);
    gr_wide_clear(0, 400, 20, 0x8000);
    gr_set_mask_bits(0, 1);
    gr_draw_flat_triangle(0, 400, 30, 400, 0, 430, kRed);
    gr_set_mask_bits(0, 0);
    EXPECT_EQ(row(0, 401)[41], 0u) << "black with the mask bit, stencil 1";
    // Rows past the bottom are not read.
    std::vector<uint32_t> px(400 * 100);
    EXPECT_EQ(gr_render_wide_display(px.data(), 400 * 4, 0, 500, 100), 12 * 400);
    EXPECT_EQ(gr_render_wide_display(px.data(), 400 * 4, 7, 0, 1), 0) << "no surface for that base";
    // Four bases get surfaces; a fifth gets none and batches go to VRAM only.
    for (int base : {320, 640, 960}) {
        gr_wide_set_target(base);
        EXPECT_GE(g_vkw.cur, 0) << base;
    }
    gr_wide_set_target(100);
    EXPECT_EQ(g_vkw.cur, -1);
    // The same width keeps the surfaces and their content; width 0 frees them.
    gr_wide_configure(400, 30);
    EXPECT_EQ(row(0, 1)[41], kRed);
    gr_wide_configure(0, 0);
    gr_wide_set_target(0);
    EXPECT_EQ(g_vkw.cur, -1);
    EXPECT_EQ(vk_wide_slot_for_base(0), -1);
}

}  // namespace
