// The gpu_prims guest program drawn through the Vulkan renderer against the same program drawn by
// the software rasteriser: the VRAM a save state reads back at 1x, and the scaled VRAM image at
// 2x and 4x.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render_gl/gl_fixture.h"
#include "tests/render_vk/vk_fixture.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 1024, kH = 512;

class VkPrims : public vk_test::VkWindowTest {
protected:
    // The program's VRAM as a save state reads it (the whole VRAM through the table), drawn
    // through Vulkan at `scale` when vk is set, else by the software rasteriser.
    std::vector<uint16_t> run(bool vk, int scale) {
        const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gpu_prims/gpu_prims.exe");
        if (exe.empty()) {
            skip = "guest program gpu_prims not built";
            return {};
        }
        static psx_test::TestCpu cpu;
        psx_test::spine_machine_reset(cpu);
        if (vk && !use_vk(scale)) return {};
        psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        if (!r.exited || r.tty != "DONE gpu_prims\n") {
            ADD_FAILURE() << "guest run failed: " << r.stop << r.tty;
            return {};
        }
        std::vector<uint16_t> v(kW * kH);
        gr_vram_transfer_out(0, 0, kW, kH, v.data());
        return v;
    }
};

// Where the picture may differ from the software one, and why (inclusive VRAM boxes of the
// program's primitives). Everything else (fills, uploads, copies, flat and Gouraud triangles and
// quads, lines and polylines, rectangles and sprites, blending and the mask bit) must be word for
// word the same.
struct Allowance {
    const char* what;
    int x1, y1, x2, y2;
    int max_step;    // largest channel difference in 5-bit steps of most differing pixels
    int max_pixels;  // how many pixels may differ at all
    int max_picks;   // how many of them may differ by more (another texel, or covered by one only)
};
// Textured triangles only: the device interpolates texture coordinates and colours per fragment in
// its own floating point and decides coverage with its own edge rule, where the rasteriser steps
// them along edges and spans; where a coordinate lands on a texel boundary the two pick
// neighbouring texels, and a Gouraud-modulated one also steps its 5-bit colours with other
// rounding (by a step, rarely two).
const Allowance kAllowed[] = {
    {"4-bit textured triangle", 10, 90, 70, 150, 0, 40, 40},
    {"Gouraud textured triangle", 330, 90, 390, 150, 2, 200, 40},
};

TEST_F(VkPrims, SaveStateReadBackAtOneXIsTheSoftwarePicture) {
    const auto sw = run(false, 1);
    if (sw.empty()) GTEST_SKIP() << skip;
    const auto vk = run(true, 1);
    if (vk.empty()) GTEST_SKIP() << skip;
    int differing[std::size(kAllowed)] = {}, picks[std::size(kAllowed)] = {};
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const int d = gl_test::chan_diff(sw[y * kW + x], vk[y * kW + x]);
            if (d == 0) continue;
            const Allowance* a = nullptr;
            for (const Allowance& c : kAllowed)
                if (x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2) a = &c;
            ASSERT_TRUE(a) << "pixel " << x << "," << y << ": software " << std::hex << sw[y * kW + x] << " Vulkan "
                           << vk[y * kW + x];
            differing[a - kAllowed]++;
            picks[a - kAllowed] += d > a->max_step;
        }
    for (size_t i = 0; i < std::size(kAllowed); i++) {
        EXPECT_LE(differing[i], kAllowed[i].max_pixels) << kAllowed[i].what;
        EXPECT_LE(picks[i], kAllowed[i].max_picks) << kAllowed[i].what;
    }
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
