// The triangle log and seam expansion through the OpenGL backend. The log's line format is what
// a developer reads to see which triangles the depth test took.
//
// Seam expansion at 4x: a mesh of precise depth-tested triangles whose
// shared corners do not quite meet (each triangle pulled 0.15 pixel towards its centre, as
// independently projected corners drift) shows the background through its cracks without seams,
// and none with either seam mode; triangles the depth test leaves out are never expanded.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_screenshot.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// The log's path is read once per process: set before any test draws (and inert until the
// switch file exists). Its folder goes when the process ends.
std::string log_path() {
    static const psx_test::TempDir dir;
    static const std::string path = [] {
        const std::string p = (dir / "tri.log").string();
        setenv("PSX_PGXP_TRI_LOG", p.c_str(), 1);
        return p;
    }();
    return path;
}
const std::string kLogPath = log_path();

constexpr int kScale = 4;
constexpr int kX0 = 16, kY0 = 16, kCell = 24, kCells = 5;

class GlPgxpSeam : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        gl_renderer_set_pgxp_seam(0);
        gl_renderer_set_pgxp_depth(0);
        gl_test::GlWindowTest::TearDown();
    }
    // One triangle pulled towards its centre by `pull` pixels, with a depth for every corner.
    static void tri(const float* x, const float* y, uint16_t c, int semi) {
        const float cx = (x[0] + x[1] + x[2]) / 3, cy = (y[0] + y[1] + y[2]) / 3;
        int32_t p[6];
        int ix[3], iy[3];
        for (int i = 0; i < 3; i++) {
            const float dx = cx - x[i], dy = cy - y[i], len = std::hypot(dx, dy);
            const float px = x[i] + 0.15f * dx / len, py = y[i] + 0.15f * dy / len;
            p[2 * i] = (int32_t)std::lround(px * 65536.0f);
            p[2 * i + 1] = (int32_t)std::lround(py * 65536.0f);
            ix[i] = (int)std::lround(px);
            iy[i] = (int)std::lround(py);
        }
        gr_set_precise_triangle(1, p[0], p[1], p[2], p[3], p[4], p[5]);
        gr_set_depth_triangle(1, 3000, 3100, 3200);
        gr_set_semi_transparency(semi >= 0, semi >= 0 ? semi : 0);
        gr_draw_flat_triangle(ix[0], iy[0], ix[1], iy[1], ix[2], iy[2], c);
    }
    // The mesh, then how many background samples lie inside it (a pixel in from its outline).
    static int cracks(int semi) {
        gr_fill_rect(0, 0, 256, 256, 0);
        for (int j = 0; j < kCells; j++)
            for (int i = 0; i < kCells; i++) {
                const float x0 = kX0 + i * kCell, y0 = kY0 + j * kCell, x1 = x0 + kCell, y1 = y0 + kCell;
                const float ax[3] = {x0, x1, x0}, ay[3] = {y0, y0, y1};
                const float bx[3] = {x1, x1, x0}, by[3] = {y0, y1, y1};
                tri(ax, ay, 0x001F, semi);
                tri(bx, by, 0x03E0, semi);
            }
        const int n = kCells * kCell;
        std::vector<uint32_t> px((size_t)n * n * kScale * kScale);
        int w = 0, h = 0;
        EXPECT_EQ(gl_renderer_read_display_hires(kX0, kY0, n, n, px.data(), (int)px.size(), &w, &h),
                  (int)px.size());
        int bg = 0;
        for (int y = kScale; y < h - kScale; y++)
            for (int x = kScale; x < w - kScale; x++) bg += (px[(size_t)y * w + x] & 0xFFFFFF) == 0;
        return bg;
    }
};

TEST_F(GlPgxpSeam, NoBackgroundInsideTheMeshWithSeams) {
    if (!start_gl(kScale)) GTEST_SKIP() << skip;
    gr_set_draw_offset(0, 0);
    gr_set_mask_bits(0, 0);
    gl_renderer_set_pgxp_depth(1);
    struct Case {
        const char* name;
        int seam, semi;
        bool want_cracks;
        uint64_t expanded;
    } cases[] = {
        {"seams off: the drift shows", 0, -1, true, 0},
        {"fine seams close it", 1, -1, false, 2 * kCells * kCells},
        {"wide seams close it", 2, -1, false, 2 * kCells * kCells},
        {"semi-transparent triangles are not depth-tested, so not expanded", 2, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_renderer_set_pgxp_seam(c.seam);
        EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
        uint64_t before = 0, after = 0;
        gl_renderer_pgxp_render_stats(nullptr, nullptr, &before);
        const int bg = cracks(c.semi);
        gl_renderer_pgxp_render_stats(nullptr, nullptr, &after);
        if (c.want_cracks) EXPECT_GT(bg, 0);
        else EXPECT_EQ(bg, 0);
        EXPECT_EQ(after - before, c.expanded);
    }
}

TEST_F(GlPgxpSeam, TheTriangleLogWritesWhileItsSwitchFileExists) {
    ASSERT_FALSE(kLogPath.empty());
    if (!start_gl(2)) GTEST_SKIP() << skip;
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_draw_offset(0, 0);
    gl_renderer_set_pgxp_depth(1);
    const std::string on = kLogPath + ".on";
    auto draw = [](int semi) {
        gr_set_precise_triangle(1, 8 << 16, 8 << 16 | 0x8000, 40 << 16, 8 << 16, 8 << 16, 40 << 16);
        gr_set_depth_triangle(1, 2000, 2000, 2000);
        gr_set_semi_transparency(semi >= 0, semi >= 0 ? semi : 0);
        gr_draw_flat_triangle(8, 8, 40, 8, 8, 40, 0x7FFF);
    };
    draw(-1);
    EXPECT_FALSE(std::filesystem::exists(kLogPath)) << "no switch file: no log";
    { std::ofstream(on.c_str()) << ""; }
    gl_renderer_set_pgxp_depth(1);  // owes a clear, so the next tested triangle logs one
    draw(-1);
    draw(1);
    std::filesystem::remove(on);
    draw(-1);  // closes the log
    std::ifstream in(kLogPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "G 1 -1 1 8.000 8.500 2000.0 40.000 8.000 2000.0 8.000 40.000 2000.0 area 0 0 1023 511\n"
              "C\n"
              "G 0 1 1 8.000 8.500 2000.0 40.000 8.000 2000.0 8.000 40.000 2000.0 area 0 0 1023 511\n");
}

TEST_F(GlPgxpSeam, TheSeamModeIsClamped) {
    struct Case {
        int set, got;
    } cases[] = {{5, 2}, {-3, 0}, {1, 1}};
    for (const Case& c : cases) {
        gl_renderer_set_pgxp_seam(c.set);
        EXPECT_EQ(gl_renderer_get_pgxp_seam(), c.got) << c.set;
    }
}

}  // namespace
