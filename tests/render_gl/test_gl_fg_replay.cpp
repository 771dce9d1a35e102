// Primitive replay into a recording drawing table: two captured frames of a world the camera
// passes by, replayed at a phase. What the replay draws again (and leaves to the seeded real
// picture) and where it puts the triangles' corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_rec_internal.h"
#include "tests/support/gpu_recording_backend.h"

namespace {

struct Corner {
    int x[3], y[3];
};

struct FgReplay : ::testing::Test {
    GpuRenderBackend table{};

    void SetUp() override {
        unsetenv("PSX_FRAME_GEN_FORCE");
        gpu_init();
        gpu_reset_state(1);
        fg_reset();
        table = *psx_test::gpu_recorder_table();
        if (!table.set_dither) table.set_dither = [](int) {};
        g_rec.direct = &table;
        g_fg.on = 1;
        g_fg.guest_hz = 60.0;
        g_fg.refresh_hz = 120.0;
    }
    void TearDown() override {
        g_fg.on = 0;
        fg_reset();
        g_rec = GlRecLink{};
    }
    bool cars = false;
    int car_x[2][2][1] = {};  // per object and frame, vertex 0's screen x

    void rec(int kind, std::vector<int32_t> a) { gl_fg_capture(kind, a.data(), (uint32_t)(a.size() * 4)); }
    void present(int y) {
        RenderPresentPayload p{};
        const int32_t a[6] = {0, y, 320, 240, 0, 0};
        memcpy(p.args, a, sizeof a);
        p.count = 6;
        gl_fg_present(RCMD_PRESENT_VRAM, &p, sizeof p, 0, [](const void*) {});
    }
    // 40 triangles of a world the camera passes by 6 units a frame, with their GTE sources;
    // before them a frame-clearing fill, after them a fill over the picture, a rectangle in view
    // and one whose drawing area lies right of the display, and a triangle there too.
    std::vector<Corner> frame(int f, int y) {
        std::vector<Corner> out;
        rec(RCMD_FILL_RECT, {0, y, 320, 240, 0x1234});
        rec(RCMD_SET_DRAW_AREA, {0, y, 319, y + 239});
        for (int i = 0; i < 40; i++) {
            std::vector<int32_t> src(21);
            Corner c{};
            for (int v = 0; v < 3; v++) {
                const int k = 3 * i + v;
                const int32_t cam[3] = {(k * 37) % 400 - 200 - 6 * f, (k * 53) % 300 - 150, 600 + (k * 71) % 500};
                c.x[v] = cam[0] * 256 / cam[2] + 160;
                c.y[v] = cam[1] * 256 / cam[2] + 120 + y;
                src[v] = 1 + k;
                src[3 + 2 * v] = c.x[v];
                src[4 + 2 * v] = c.y[v];
                for (int m = 0; m < 3; m++) src[9 + 3 * v + m] = cam[m];
                src[18 + v] = 256;
            }
            rec(kFgKindSource, src);
            rec(RCMD_DRAW_FLAT_TRIANGLE, {c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], 0x7C00});
            out.push_back(c);
        }
        if (cars) {
            // Two objects that move by themselves, 40 units (7 % of their depth) a frame: a
            // 20 x 12 pixel one and one 100 x 20 pixels.
            const int32_t car[2][3][3] = {{{0, 0, 600}, {47, 0, 600}, {0, 28, 600}},
                                          {{-100, 60, 600}, {135, 60, 600}, {-100, 107, 600}}};
            for (int c = 0; c < 2; c++) {
                std::vector<int32_t> src(21);
                int x[3], yy[3];
                for (int v = 0; v < 3; v++) {
                    const int32_t cam[3] = {car[c][v][0] + 40 * f, car[c][v][1], car[c][v][2]};
                    x[v] = cam[0] * 256 / cam[2] + 160;
                    yy[v] = cam[1] * 256 / cam[2] + 120 + y;
                    src[v] = 5000 + 3 * c + v;
                    src[3 + 2 * v] = x[v];
                    src[4 + 2 * v] = yy[v];
                    for (int m = 0; m < 3; m++) src[9 + 3 * v + m] = cam[m];
                    src[18 + v] = 256;
                }
                rec(kFgKindSource, src);
                rec(RCMD_DRAW_FLAT_TRIANGLE, {x[0], yy[0], x[1], yy[1], x[2], yy[2], 0x03E0 + c});
                car_x[c][f][0] = x[0];
            }
        }
        rec(RCMD_FILL_RECT, {10, y + 10, 20, 20, 0x5678});
        rec(RCMD_DRAW_FLAT_RECT, {40, y + 40, 8, 8, 0x03E0});
        rec(RCMD_SET_DRAW_AREA, {400, y, 719, y + 239});
        rec(RCMD_DRAW_FLAT_RECT, {450, y + 40, 8, 8, 0x001F});
        rec(RCMD_DRAW_FLAT_TRIANGLE, {450, y, 460, y, 450, y + 10, 0x001F});
        present(y);
        return out;
    }
    // The two frames; the run planned on them.
    void two_frames(std::vector<Corner>* older, std::vector<Corner>* newer) {
        present(0);
        present(256);
        *older = frame(0, 0);
        *newer = frame(1, 256);
        ASSERT_TRUE(g_fg.pending);
        ASSERT_TRUE(g_fg.fit.ok) << (g_fg.fit.why ? g_fg.fit.why : "");
    }
    std::vector<std::string> replay(double t) {
        psx_test::gpu_recorder_log().clear();
        fg_replay(&g_fg.l[g_fg.pa], &g_fg.l[g_fg.pb], t, 0);
        return psx_test::gpu_recorder_log();
    }
};

std::vector<std::string> starting(const std::vector<std::string>& log, const char* word) {
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.rfind(word, 0) == 0) out.push_back(l);
    return out;
}

TEST_F(FgReplay, DrawsWhatLiesInTheDisplayAfterTheFirstPrimitive) {
    std::vector<Corner> a, b;
    two_frames(&a, &b);
    const std::vector<std::string> log = replay(1.0);
    // The frame-clearing fill stays out (the seeded picture survives); the later one is drawn.
    EXPECT_EQ(starting(log, "fill"), std::vector<std::string>{"fill 10 266 20 20 5678"});
    // The rectangle whose drawing area lies outside the display is skipped.
    EXPECT_EQ(starting(log, "flat_rect"), std::vector<std::string>{"flat_rect 40 296 8 8 3e0"});
    // One triangle per primitive: the one outside the display has none.
    EXPECT_EQ(starting(log, "flat_tri").size(), b.size());
    // The frame's starting state comes first.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind("semi", 0), 0u) << log[0];
}

TEST_F(FgReplay, CornersSitAtThePhaseOfTheCameraMotion) {
    std::vector<Corner> a, b;
    two_frames(&a, &b);
    struct Case {
        double t;
        double share_of_newer;
    } cases[] = {{1.0, 1.0}, {0.5, 0.5}, {0.25, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const std::vector<std::string> tris = starting(replay(c.t), "flat_tri");
        ASSERT_EQ(tris.size(), b.size());
        for (size_t i = 0; i < tris.size(); i++) {
            int x[3], y[3];
            unsigned col;
            ASSERT_EQ(sscanf(tris[i].c_str(), "flat_tri %d %d %d %d %d %d %x", &x[0], &y[0], &x[1], &y[1], &x[2], &y[2],
                             &col),
                          7);
            for (int v = 0; v < 3; v++) {
                // The older frame's corner moved into the newer frame's buffer (256 rows down).
                const double ox = a[i].x[v], nx = b[i].x[v];
                const double want = ox + c.share_of_newer * (nx - ox);
                if (c.t == 1.0) {
                    EXPECT_EQ(x[v], b[i].x[v]);  // the newer frame's own corners, exactly
                    EXPECT_EQ(y[v], b[i].y[v]);
                } else {
                    // The sources' screen positions are whole pixels, the placement is not:
                    // a pixel of rounding on each side.
                    EXPECT_NEAR(x[v], want, 1.5) << tris[i];
                    EXPECT_NEAR(y[v], b[i].y[v], 1.0) << tris[i];
                }
            }
        }
    }
}

// Over a reprojected picture only what moves by itself is drawn again, along its own motion and
// whatever its size: no world triangle (it follows the camera), rectangle or fill.
TEST_F(FgReplay, ObjectsOnlyDrawsTheObjectsThatMoveByThemselves) {
    cars = true;
    std::vector<Corner> a, b;
    two_frames(&a, &b);
    g_fg.replay_objects_only = 1;
    const std::vector<std::string> log = replay(0.5);
    g_fg.replay_objects_only = 0;
    EXPECT_TRUE(starting(log, "fill").empty());
    EXPECT_TRUE(starting(log, "flat_rect").empty());
    const std::vector<std::string> tris = starting(log, "flat_tri");
    ASSERT_EQ(tris.size(), 2u);
    for (int c = 0; c < 2; c++) {
        int x0 = 0;
        ASSERT_EQ(sscanf(tris[c].c_str(), "flat_tri %d", &x0), 1);
        // Half way along its own motion (a pixel of rounding).
        EXPECT_NEAR(x0, (car_x[c][0][0] + car_x[c][1][0]) / 2.0, 1.0) << tris[c];
    }
}

}  // namespace
