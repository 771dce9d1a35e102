// The gte_mesh guest program (a far checkered grid the GTE puts on sub-pixel corners, drawn after
// a near band that crosses it) through the machine and OpenGL at 4x with geometry correction on:
// with precise depth and seams the grid shows no background inside it and the band stays in
// front; with depth off the console's drawing order puts the grid over the band.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cop/gte_precision.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_screenshot.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kScale = 4;
constexpr int kDispW = 320, kDispH = 240;
// In VRAM pixels, a pixel inside the grid's outline (x 118..202, y 88.5..151.5 on screen),
// and the rows inside the band (y 110..130).
constexpr int kGridX0 = 119, kGridX1 = 201, kGridY0 = 90, kGridY1 = 150;
constexpr int kBandY0 = 112, kBandY1 = 128;

struct Census {
    int background = 0;  // black samples inside the grid
    int band_blue = 0, band_samples = 0;
};

class GlPgxpMesh : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        gte_geometry_correction_set(0);
        gpu_pgxp_rederive_enable();
        gl_renderer_set_pgxp_seam(0);
        gl_renderer_set_pgxp_depth(0);
        gl_test::GlWindowTest::TearDown();
    }
    bool run(int depth, int seam, Census* out) {
        const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gte_mesh/gte_mesh.exe");
        if (exe.empty()) {
            skip = "guest program gte_mesh not built";
            return false;
        }
        static psx_test::TestCpu cpu;
        gl_renderer_shutdown();
        psx_test::spine_machine_reset(cpu);
        if (!use_gl(kScale)) return false;
        gl_renderer_set_pgxp_depth(depth);
        gl_renderer_set_pgxp_seam(seam);
        gte_geometry_correction_set(1);
        gpu_pgxp_rederive_enable();
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        EXPECT_TRUE(r.exited) << r.stop << "\n" << r.tty;
        EXPECT_EQ(r.tty, "DONE gte_mesh\n");
        const int W = kDispW * kScale, H = kDispH * kScale;
        std::vector<uint32_t> px((size_t)W * H);
        int w = 0, h = 0;
        EXPECT_EQ(gl_renderer_read_display_hires(0, 0, kDispW, kDispH, px.data(), W * H, &w, &h), W * H);
        for (int y = kGridY0 * kScale; y < kGridY1 * kScale; y++)
            for (int x = kGridX0 * kScale; x < kGridX1 * kScale; x++) {
                const uint32_t c = px[(size_t)y * W + x] & 0xFFFFFF;
                out->background += c == 0;
                if (y >= kBandY0 * kScale && y < kBandY1 * kScale) {
                    out->band_samples++;
                    out->band_blue += (c & 0xFF) > 0x80 && (c & 0xFFFF00) == 0;
                }
            }
        return true;
    }
};

TEST_F(GlPgxpMesh, DepthAndSeamsGiveAWholeMeshWithTheNearBandInFront) {
    struct Case {
        const char* name;
        int depth, seam;
        bool band_in_front;
    } cases[] = {
        {"depth off: the later grid covers the band", 0, 0, false},
        {"depth on with wide seams", 1, 2, true},
        {"depth on with fine seams", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Census n;
        if (!run(c.depth, c.seam, &n)) GTEST_SKIP() << skip;
        ASSERT_GT(n.band_samples, 0);
        EXPECT_EQ(n.background, 0) << "no background inside the mesh";
        if (c.band_in_front) EXPECT_EQ(n.band_blue, n.band_samples);
        else EXPECT_EQ(n.band_blue, 0);
    }
}

}  // namespace
