// The gte_subpixel guest program (one flat triangle whose corners the GTE puts on half pixels)
// through OpenGL: with PGXP off the scaled picture is the integer one; on, its edges move by the
// half pixel exactly as the software rasteriser's scaled picture moves them, while the words read
// back stay the console's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cop/gte_precision.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_screenshot.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 1024, kH = 512;
constexpr int kDispW = 320, kDispH = 240;  // the area the guest clears and draws in

// A scaled-picture pixel (0xAARRGGBB) back to its 15-bit colour.
uint16_t narrow(uint32_t p) {
    return (uint16_t)(((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10);
}

struct GuestRun {
    std::vector<uint16_t> vram;
    std::vector<uint16_t> picture;  // 15-bit colours, (kDispW * scale) x (kDispH * scale)
};

class GlPgxp : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        gte_geometry_correction_set(0);
        gpu_pgxp_rederive_enable();
        sw_renderer_set_scale(1);
        gl_renderer_set_cpu_auth_dual(0);
        gl_test::GlWindowTest::TearDown();
    }
    // The guest through OpenGL at scale (through the software rasteriser when gl is false), with
    // geometry correction on or off and the dual-raster exact copy on or off.
    GuestRun run(bool gl, int scale, bool precise, bool dual = false) {
        GuestRun out;
        const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gte_subpixel/gte_subpixel.exe");
        EXPECT_FALSE(exe.empty()) << "guest program gte_subpixel not built";
        if (exe.empty()) return out;
        static psx_test::TestCpu cpu;
        gl_renderer_shutdown();
        psx_test::spine_machine_reset(cpu);
        if (gl) {
            if (!use_gl(scale)) return out;
            gl_renderer_set_cpu_auth_dual(dual ? 1 : 0);
        } else {
            sw_renderer_set_scale(scale);
        }
        gte_geometry_correction_set(precise);
        gpu_pgxp_rederive_enable();
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        EXPECT_TRUE(r.exited) << r.stop << "\n" << r.tty;
        EXPECT_EQ(r.tty, "DONE gte_subpixel\n");
        const int W = kDispW * scale, H = kDispH * scale;
        out.picture.assign((size_t)W * H, 0);
        if (gl) {
            gl_renderer_sync_cpu();
            int w = 0, h = 0;
            std::vector<uint32_t> argb((size_t)W * H);
            EXPECT_EQ(gl_renderer_read_display_hires(0, 0, kDispW, kDispH, argb.data(), W * H, &w, &h), W * H);
            for (size_t i = 0; i < argb.size(); i++) out.picture[i] = narrow(argb[i]);
        } else {
            int w = kW, h = kH;
            const uint16_t* hr = scale > 1 ? sw_hires_buffer(&w, &h) : gpu_get_vram();
            EXPECT_TRUE(hr && w == kW * scale);
            if (hr)
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++) out.picture[(size_t)y * W + x] = hr[(size_t)y * w + x] & 0x7FFF;
        }
        const uint16_t* v = gpu_get_vram();
        out.vram.assign(v, v + kW * kH);
        gte_geometry_correction_set(0);
        gpu_pgxp_rederive_enable();
        return out;
    }
    static int differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
        return n + (int)(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }
};

// At 2x: off draws the integer picture the software rasteriser draws; on moves the edges and
// lands on the software rasteriser's precise picture pixel for pixel (both round the 16.16
// corners to the nearest point of the finer grid and test coverage with the same edge rule).
TEST_F(GlPgxp, ScaledPictureFollowsTheSubPixelCornersLikeTheSoftwareRasteriser) {
    const GuestRun gl_off = run(true, 2, false);
    if (gl_off.picture.empty() || gl_off.vram.empty()) GTEST_SKIP() << skip;
    const GuestRun gl_on = run(true, 2, true);
    const GuestRun sw_off = run(false, 2, false);
    const GuestRun sw_on = run(false, 2, true);
    ASSERT_FALSE(gl_on.vram.empty() || sw_off.vram.empty() || sw_on.vram.empty());

    EXPECT_EQ(differing(gl_off.picture, sw_off.picture), 0) << "integer picture";
    const int moved = differing(gl_on.picture, gl_off.picture);
    EXPECT_GT(moved, 100) << "the half pixel moves every edge by a pixel at 2x";
    EXPECT_EQ(differing(sw_on.picture, sw_off.picture), moved) << "as many pixels move in both";
    EXPECT_EQ(differing(gl_on.picture, sw_on.picture), 0) << "precise picture";
    // Inside and outside the triangle nothing changes.
    EXPECT_EQ(gl_on.picture[(size_t)260 * 640 + 340], 0x7FFF);
    EXPECT_EQ(gl_on.picture[(size_t)20 * 640 + 20], 0);
}

// The words stay the console's: at 1x the surface is VRAM and draws the integer corners; at 2x
// the exact copy (dual raster, or taken over for precise corners) is drawn from them.
TEST_F(GlPgxp, WordsReadBackStayTheConsoles) {
    const GuestRun off = run(true, 1, false);
    if (off.vram.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(off.vram[130 * kW + 170] & 0x7FFF, 0x7FFF);
    EXPECT_EQ(off.vram[10 * kW + 10] & 0x7FFF, 0);
    const GuestRun sw = run(false, 1, false);
    ASSERT_FALSE(sw.vram.empty());
    EXPECT_EQ(off.vram, sw.vram) << "console words at 1x";

    struct Case {
        const char* what;
        int scale;
        bool dual;
    };
    // At 2x without dual raster the moved edges stay on the scaled surface: the software
    // rasteriser keeps the words while precise corners are drawn.
    for (const Case& c : {Case{"1x", 1, false}, Case{"1x dual raster", 1, true}, Case{"2x dual raster", 2, true},
                          Case{"2x", 2, false}}) {
        SCOPED_TRACE(c.what);
        const GuestRun on = run(true, c.scale, true, c.dual);
        ASSERT_FALSE(on.vram.empty());
        EXPECT_EQ(on.vram, off.vram);
        if (c.scale == 1) {
            EXPECT_EQ(on.picture, off.picture) << "no sub-pixel detail at 1x";
        }
    }
}

}  // namespace
