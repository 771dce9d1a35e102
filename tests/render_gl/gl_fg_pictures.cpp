// Frame generation's pictures through the real OpenGL renderer: a lit cube that moves one step per
// game frame over a static world whose triangles carry GTE sources, with a HUD rectangle, fed
// to the render thread's replay as recorded frames. Every real frame after the first gives one
// generated picture shown before it; the cube lies half way between its neighbours and the
// HUD stays still in every picture. A scene cut gives no generated picture.
#include <SDL.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/frame/frame_report.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_frame_generation.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_rec_internal.h"
#include "render_gl/gl_ring.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

constexpr int kW = 320, kH = 240;
constexpr int kHud[4] = {8, 8, 48, 12};  // x, y, width, height in display pixels

struct Picture {
    std::vector<uint8_t> rgba;  // window rows, bottom row first
    bool generated;             // drawn by frame generation, else a real frame
    double phase;
    int w, h;
};
std::vector<Picture> s_pics;

void grab(int w, int h) {
    Picture p{std::vector<uint8_t>((size_t)w * h * 4), g_fg.presenting != 0, g_fg.last_phase, w, h};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    s_pics.push_back(std::move(p));
}

// The renderer's clock for these tests: a microsecond per reading, so a generated frame's phase
// is where the schedule puts it however long the machine takes to draw.
std::atomic<uint64_t> s_clock_ns{0};
uint64_t test_clock() { return s_clock_ns += 1000; }

const GlPresentHost kHost = {nullptr, nullptr, nullptr, grab, nullptr, nullptr, nullptr};

void present_recorded(const int32_t a[6], const GlPresentHost* recorded) {
    gl_present_set_host(recorded);
    gl_renderer_present_vram(a[0], a[1], a[2], a[3], a[4], a[5]);
    gl_present_set_host(nullptr);
}
void present_wide_recorded(const int32_t a[4], const GlPresentHost* recorded) {
    gl_present_set_host(recorded);
    EXPECT_EQ(gl_renderer_present_wide_fbo(a[0], a[1], a[2], a[3]), 1) << "no native-wide surface for the display";
    gl_present_set_host(nullptr);
}

bool is_red(const uint8_t* px) { return px[0] > 200 && px[1] < 60 && px[2] < 60; }
bool is_cyan(const uint8_t* px) { return px[0] < 40 && px[1] > 200 && px[2] > 200; }
bool is_white(const uint8_t* px) { return px[0] > 240 && px[1] > 240 && px[2] > 240; }

// Centroid of the pixels `of` picks (the cube's red, the wall's white tile) in window coordinates
// (y up); false when none.
bool centroid(const Picture& p, bool (*of)(const uint8_t*), double* cx, double* cy) {
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++)
            if (of(&p.rgba[((size_t)y * p.w + x) * 4])) sx += x, sy += y, n++;
    if (n == 0) return false;
    *cx = sx / n;
    *cy = sy / n;
    return true;
}
bool cube_centroid(const Picture& p, double* cx, double* cy) { return centroid(p, is_red, cx, cy); }
bool white_centroid(const Picture& p, double* cx, double* cy) { return centroid(p, is_white, cx, cy); }

// Leftmost column of the cube's red pixels; the width when none.
int red_left(const Picture& p) {
    int left = p.w;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < left; x++)
            if (is_red(&p.rgba[((size_t)y * p.w + x) * 4])) left = x;
    return left;
}

// The HUD rectangle's pixels; `dx`: the window column of the display's left edge.
std::vector<uint8_t> hud_pixels(const Picture& p, int dx = 0) {
    std::vector<uint8_t> out;
    for (int y = p.h - kHud[1] - kHud[3]; y < p.h - kHud[1]; y++)
        for (int x = dx + kHud[0]; x < dx + kHud[0] + kHud[2]; x++) {
            const uint8_t* px = &p.rgba[((size_t)y * p.w + x) * 4];
            out.insert(out.end(), px, px + 3);
        }
    return out;
}

// Generated picture f of runs of one frame each (f from 1), with the real pictures shown before
// and after it.
struct Around {
    const Picture& older;
    const Picture& newer;
    const Picture& gen;
};
Around around(int f) { return {s_pics[f == 1 ? 0 : 2 * f - 3], s_pics[2 * f - 1], s_pics[2 * f]}; }

class FgPictures : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        if (IsSkipped()) return;
        unsetenv("PSX_FRAME_GEN_FORCE");
        s_clock_ns = rt_now_ns();
        rt_set_clock(test_clock);
        if (!use_sized_window("fg", kW, kH, 1)) GTEST_SKIP() << skip;
        g_rec.direct = gl_backend_direct();
        g_rec.host = &kHost;
        g_rec.present_vram = present_recorded;
        g_rec.present_wide = present_wide_recorded;
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(1);
        // Two display slots per real frame.
        gl_renderer_frame_gen_configure(2.02, 1.01);
        s_pics.clear();
    }
    void TearDown() override {
        if (wide_w) {
            rec(RCMD_WIDE_CONFIGURE, {0, 0});
            gl_renderer_set_display_aspect(4, 3);
        }
        gl_renderer_set_frame_generation(0);
        fg_reset();
        g_rec = GlRecLink{};
        rt_set_clock(nullptr);
        gl_test::GlWindowTest::TearDown();
    }

    double cube_units = 20.0;
    double cube_x0 = -120.0;  // the cube's left edge in camera units at step 0
    int marker_step = -1;  // the sliding HUD triangle's step in pan frames, -1 none
    int white_gx = 5;      // the pan wall's column of the white tile
    double wall_x0 = -500.0;  // the pan wall's left edge in camera units at step 0
    // Native-wide frames: the surface's width and the 4:3 picture's offset in it (0: 4:3 frames).
    int wide_w = 0, wide_off = 0;
    bool projected = false;  // frames draw a still projected triangle in the left margin

    // A 16 x 16 block of cyan 15-bit texels at VRAM x 640 for the projected triangle.
    void upload_texture() {
        std::vector<int32_t> w = {640, 0, 16, 16};
        for (int i = 0; i < 16 * 16 / 2; i++) w.push_back(0x7FE0 | 0x7FE0 << 16);
        rec(RCMD_VRAM_TRANSFER_IN, w);
    }
    // A textured triangle handed over in clip space (w = 2) at display x -70 to -40, rows 150 to
    // 190 of the buffer at VRAM row y.
    void projected_triangle(int y) {
        const double sx[3] = {-70, -40, -70}, sy[3] = {150, 150, 190}, u[3] = {0, 15, 0}, v[3] = {0, 0, 15};
        double vb[24] = {};
        for (int i = 0; i < 3; i++) {
            const double w = 2.0;
            const double vert[8] = {sx[i] * w, (sy[i] + y) * w, w, u[i], v[i], 1, 1, 1};
            memcpy(vb + 8 * i, vert, sizeof vert);
        }
        std::vector<int32_t> words(216 / 4);
        memcpy(words.data(), vb, sizeof vb);
        const int32_t tail[6] = {0x100 | 10, 0, 0, 1, -1, 0};  // 15-bit page at x 640, raw, opaque
        memcpy(words.data() + 48, tail, sizeof tail);
        rec(RCMD_DRAW_PROJECTED_TRIANGLE, words);
    }

    // A window as wide as a native-wide surface of width w (offset o) shown edge to edge, and
    // frames drawn into that surface and presented from it.
    bool wide_window(int w, int o) {
        if (!use_sized_window("fg wide", w, kH, 1)) return false;
        g_rec.direct = gl_backend_direct();
        gl_renderer_set_display_aspect(w, kH);
        rec(RCMD_WIDE_CONFIGURE, {w, o});
        rec(RCMD_WIDE_SET_TARGET, {0});  // the surface widening both display buffers
        wide_w = w;
        wide_off = o;
        gl_renderer_set_frame_generation(1);
        gl_renderer_frame_gen_configure(2.02, 1.01);
        return true;
    }
    // A frame's start: its drawing area and offset, the wide surface selected, the backdrop
    // across the whole picture.
    void begin(int y) {
        rec(RCMD_SET_DRAW_AREA, {0, y, kW - 1, y + kH - 1});
        rec(RCMD_SET_DRAW_OFFSET, {0, y});
        if (wide_w) rec(RCMD_WIDE_SET_TARGET, {0});
        rec(RCMD_DRAW_FLAT_RECT, {-wide_off, y, kW + 2 * wide_off, kH, 0x0421});
    }

    void rec(int kind, std::vector<int32_t> a) {
        RenderCommandHeader h{};
        h.kind = (uint16_t)kind;
        h.payload = (uint32_t)(a.size() * 4);
        gl_rth_exec(nullptr, &h, a.data());
    }
    // One flat triangle with its GTE source record (distance 250, screen centre 160, 120).
    void sourced(const uint32_t id[3], const double cam[3][3], int y, uint16_t colour) {
        std::vector<int32_t> src(21);
        int sx[3], sy[3];
        for (int v = 0; v < 3; v++) {
            sx[v] = (int)std::lround(cam[v][0] * 250.0 / cam[v][2]) + 160;
            sy[v] = (int)std::lround(cam[v][1] * 250.0 / cam[v][2]) + 120 + y;
            src[v] = (int32_t)id[v];
            src[3 + 2 * v] = sx[v];
            src[4 + 2 * v] = sy[v];
            for (int k = 0; k < 3; k++) src[9 + 3 * v + k] = (int32_t)std::lround(cam[v][k]);
            src[18 + v] = 250;
        }
        rec(kFgKindSource, src);
        rec(RCMD_DRAW_FLAT_TRIANGLE, {sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], colour});
    }
    // A frame into the buffer at VRAM row y: backdrop, a static world of 48 triangles (ids from
    // `world`), the cube `step` steps along, the HUD; then its present.
    void frame(int y, int step, uint32_t world = 1) {
        begin(y);
        for (int i = 0; i < 48; i++) {
            const int gx = i % 8, gz = i / 8;
            uint32_t id[3];
            double cam[3][3];
            for (int v = 0; v < 3; v++) {
                id[v] = world * 1000 + (uint32_t)(3 * i + v);
                cam[v][0] = -280 + 70 * gx + (v == 1 ? 50 : 0) + (world - 1) * 23;
                cam[v][1] = 60 + 8 * gz + (v == 2 ? 6 : 0);
                cam[v][2] = 400 + 60 * gz + (v == 2 ? 30 : 0);
            }
            sourced(id, cam, y, (uint16_t)(0x0200 + 0x21 * (i % 7)));
        }
        // The cube's front face `cube_units` camera units further each frame (20: 10 pixels).
        cube(y, cube_x0 + cube_units * step, 500);
        if (projected) projected_triangle(y);
        rec(RCMD_DRAW_FLAT_RECT, {kHud[0], y + kHud[1], kHud[2], kHud[3], 0x03FF});
        present(y);
    }
    // A frame of a wall that fills the view, the camera `step` steps (20 camera units, about
    // 8 pixels) to the left, with a white tile near the middle and the HUD.
    void pan_frame(int y, int step, int cube_step = -1) {
        begin(y);
        static const uint16_t kTile[6] = {0x03E0, 0x7C00, 0x7FE0, 0x7C1F, 0x03FF, 0x4210};
        auto point = [&](int gx, int gy, double cam[3]) {
            cam[0] = wall_x0 + 100.0 * gx + 20.0 * step;
            cam[1] = -300.0 + 75.0 * gy;
            cam[2] = 500.0 + 20.0 * gy + 10.0 * (gx % 2);
        };
        for (int gy = 0; gy < 8; gy++)
            for (int gx = 0; gx < 10; gx++) {
                const int corner[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
                const uint16_t colour = gx == white_gx && gy == 4 ? 0x7FFF : kTile[(gx * 3 + gy * 5) % 6];
                for (const auto& t : corner) {
                    uint32_t id[3];
                    double cam[3][3];
                    for (int v = 0; v < 3; v++) {
                        id[v] = 1u + (uint32_t)((gy + t[v][1]) * 11 + gx + t[v][0]);
                        point(gx + t[v][0], gy + t[v][1], cam[v]);
                    }
                    sourced(id, cam, y, colour);
                }
            }
        if (cube_step >= 0) cube(y, -100.0 + 30.0 * cube_step, 400);
        if (marker_step >= 0) {
            // A pink HUD triangle without GTE sources sliding 12 pixels a frame.
            const int x = 150 + 12 * marker_step;
            rec(RCMD_DRAW_FLAT_TRIANGLE, {x, y + 170, x + 16, y + 170, x, y + 186, 0x421F});
        }
        rec(RCMD_DRAW_FLAT_RECT, {kHud[0], y + kHud[1], kHud[2], kHud[3], 0x03FF});
        present(y);
    }
    // The cube's front face (two red triangles, 80 camera units wide) with its left edge at x0.
    void cube(int y, double x0, double z) {
        const double c[4][2] = {{x0, -60}, {x0 + 80, -60}, {x0, 20}, {x0 + 80, 20}};
        const int tri[2][3] = {{0, 1, 2}, {1, 3, 2}};
        for (const auto& t : tri) {
            uint32_t id[3];
            double cam[3][3];
            for (int v = 0; v < 3; v++) {
                id[v] = 900000u + (uint32_t)t[v];
                cam[v][0] = c[t[v]][0];
                cam[v][1] = c[t[v]][1];
                cam[v][2] = z;
            }
            sourced(id, cam, y, 0x001F);
        }
    }
    // The present of the buffer at VRAM row y: of its VRAM area, or of the wide surface.
    void present(int y) {
        RenderPresentPayload p{};
        const int32_t a[6] = {0, y, kW, kH, 0, 0};
        const int32_t w[4] = {0, y, kH, 0};
        if (wide_w) memcpy(p.args, w, sizeof w);
        else memcpy(p.args, a, sizeof a);
        p.count = wide_w ? 4 : 6;
        std::vector<int32_t> words(sizeof p / 4);
        memcpy(words.data(), &p, sizeof p);
        rec(wide_w ? RCMD_PRESENT_WIDE_FBO : RCMD_PRESENT_VRAM, words);
    }
    // Depth reprojection with three display slots (two generated frames a run), forced so that
    // runs fill both (the cost tracker would plan one frame until it has learnt the cost).
    void forced_reprojection() {
        gl_renderer_set_frame_generation_method(1);
        gl_renderer_frame_gen_configure(3.03, 1.01);
        warm_up();
        setenv("PSX_FRAME_GEN_FORCE", "1", 1);
        gl_renderer_set_frame_generation(1);
        unsetenv("PSX_FRAME_GEN_FORCE");
    }
    // Both display buffers presented once, so that frames drawn into them are told apart.
    void warm_up() {
        present(0);
        present(256);
        s_pics.clear();
    }
    // `frames` real frames drawn by `draw` (given the frame's number) and the last run ended:
    // every real frame after the first has had its generated frame shown before it.
    // Whether a run fits its slot depends on the generation cost, whose GPU part comes from the
    // driver's timer: on a loaded machine a software GPU measures too slow and the plan makes
    // fewer frames. The pictures are what these tests judge, so the plan is held at the one frame
    // a run that it gives on an idle machine.
    struct HeldPlan {
        HeldPlan() { g_fg.force.store(1); }
        ~HeldPlan() { g_fg.force.store(0); }
    };
    void expect_generated_each(int frames, const std::function<void(int)>& draw) {
        HeldPlan held;
        for (int f = 0; f < frames; f++) draw(f);
        fg_tick(nullptr, g_fg.due);
        uint64_t generated = 0;
        gl_renderer_frame_gen_counts(&generated, nullptr);
        ASSERT_EQ(generated, (uint64_t)frames - 1)
            << "reject: " << g_fg.reject_why << " noplan: " << g_fg.noplan_why << " rejected " << g_fg.rejected
            << " skipped_plan " << g_fg.skipped_plan << " stale " << g_fg.np_stale << " end_bp " << g_fg.end_bp
            << " end_ahead " << g_fg.end_ahead << " end_phase " << g_fg.end_phase;
        ASSERT_EQ(s_pics.size(), 2u * frames - 1);
    }
};

TEST_F(FgPictures, CubeHalfWayAndHudStillInEveryGeneratedFrame) {
    warm_up();
    const HeldPlan held;  // the count below is the plan an idle machine gives (see above)
    const uint64_t swaps0 = gl_renderer_swaps_total();
    constexpr int kFrames = 6;
    for (int f = 0; f < kFrames; f++) frame((f & 1) * 256, f);
    fg_tick(nullptr, g_fg.due);  // the last run ends: its real frame is shown
    uint64_t generated = 0, real = 0;
    gl_renderer_frame_gen_counts(&generated, &real);
    ASSERT_EQ(generated, (uint64_t)kFrames - 1) << "reject: " << g_fg.reject_why << " noplan: " << g_fg.noplan_why;
    EXPECT_EQ(real, (uint64_t)kFrames - 1);  // every real frame after the first waited for its generated one
    // The host frame's report counts the same frames.
    FrameReportSample report{};
    host_frame_report_sample(&report);
    EXPECT_EQ(report.generated, generated);
    EXPECT_EQ(report.real, real);
    // Twice the frames: one generated picture for every real frame but the first.
    EXPECT_EQ(gl_renderer_swaps_total() - swaps0, 2u * kFrames - 1);
    // Pictures as drawn: R0, then per run the kept real frame and its generated frame.
    ASSERT_EQ(s_pics.size(), 2u * kFrames - 1);
    const std::vector<uint8_t> hud = hud_pixels(s_pics[0]);
    for (size_t i = 0; i < s_pics.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s_pics[i].generated, i >= 2 && i % 2 == 0);
        EXPECT_TRUE(hud_pixels(s_pics[i]) == hud) << "the HUD rectangle moved or changed";
    }
    for (int f = 1; f < kFrames; f++) {
        SCOPED_TRACE(f);
        const auto [older, newer, gen] = around(f);
        double ox, oy, nx, ny, gx, gy;
        ASSERT_TRUE(cube_centroid(older, &ox, &oy) && cube_centroid(newer, &nx, &ny) && cube_centroid(gen, &gx, &gy));
        EXPECT_NEAR(nx - ox, 10.0, 1.0);
        // The phase follows the clock from the real frame's arrival: half way plus the readings
        // the present step took (a microsecond each of the 0.99 s interval).
        EXPECT_GE(gen.phase, 0.5);
        EXPECT_LT(gen.phase, 0.51);
        // Within a pixel at 1x of the cube's place at that phase.
        EXPECT_NEAR(gx, ox + gen.phase * (nx - ox), 1.0);
        EXPECT_NEAR(gy, oy, 0.5);
    }
}

// In the high-resolution window the tiles would keep showing the last real picture in place of a
// generated one: no frame is made there.
TEST_F(FgPictures, TheHighResolutionWindowMakesNoGeneratedFrame) {
    struct MaxDim {
        MaxDim() { setenv("PSX_GL_MAX_DIM", "2048", 1); }  // 4x of VRAM does not fit: the window mode
        ~MaxDim() { unsetenv("PSX_GL_MAX_DIM"); }
    } max_dim;
    if (!use_sized_window("fg hiw", kW, kH, 4)) GTEST_SKIP() << skip;
    g_rec.direct = gl_backend_direct();
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(2.02, 1.01);
    ASSERT_TRUE(gl_hiw_on());
    warm_up();
    const uint64_t skipped = g_fg.skipped;
    for (int f = 0; f < 4; f++) frame((f & 1) * 256, f);
    fg_tick(nullptr, g_fg.due);
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, 0u);
    EXPECT_GT(g_fg.skipped, skipped) << "the frames were due and refused";
}

TEST_F(FgPictures, SceneCutMakesNoGeneratedFrame) {
    warm_up();
    frame(0, 0);
    frame(256, 1);
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    ASSERT_EQ(generated, 1u);
    const uint64_t rejected = g_fg.rejected;
    frame(0, 2, 2);  // another world: no vertex pairs with the frame before
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, 1u);
    EXPECT_EQ(g_fg.rejected, rejected + 1);
    EXPECT_FALSE(g_fg.pending);
    // The frames after the cut pair again: a run is planned (its frame is due on the cadence
    // the last run left, at the tick).
    frame(256, 3, 2);
    EXPECT_TRUE(g_fg.pending);
    EXPECT_TRUE(g_fg.fit.ok);
    EXPECT_EQ(g_fg.rejected, rejected + 1);
}

}  // namespace

namespace {

// Depth reprojection warps the real picture by the camera's motion instead of drawing it again:
// the white tile of a panning wall lies half way between its places in the real frames, as
// primitive replay puts it, and the HUD stays still.
TEST_F(FgPictures, ReprojectionMovesTheWallHalfWayAndKeepsTheHud) {
    gl_renderer_set_frame_generation_method(1);
    warm_up();
    const FgReprojectStats before = rp_stats();
    constexpr int kFrames = 4;
    ASSERT_NO_FATAL_FAILURE(expect_generated_each(kFrames, [&](int f) { pan_frame((f & 1) * 256, f); }));
    EXPECT_EQ(rp_stats().frames - before.frames, (uint64_t)kFrames - 1) << "a generated frame was not reprojected";
    EXPECT_EQ(rp_stats().fallback, before.fallback);
    EXPECT_GT(rp_stats().zn, 0u);
    const std::vector<uint8_t> hud = hud_pixels(s_pics[0]);
    for (size_t i = 0; i < s_pics.size(); i++) EXPECT_TRUE(hud_pixels(s_pics[i]) == hud) << i;
    for (int f = 1; f < kFrames; f++) {
        SCOPED_TRACE(f);
        const auto [older, newer, gen] = around(f);
        ASSERT_TRUE(gen.generated);
        double ox, oy, nx, ny, gx, gy;
        ASSERT_TRUE(white_centroid(older, &ox, &oy) && white_centroid(newer, &nx, &ny) &&
                    white_centroid(gen, &gx, &gy));
        EXPECT_GT(nx - ox, 6.0);
        // Within a pixel at 1x of the tile's place at the frame's phase: the warp moves whole
        // pixels of the real picture, so its edges round by up to half a pixel on either side.
        EXPECT_NEAR(gx, ox + gen.phase * (nx - ox), 1.0);
        EXPECT_NEAR(gy, oy, 1.0);
    }
}

// Over the reprojected picture the cube, which moves by itself (15 pixels, 6 % of its depth, a
// frame), is drawn again at its in-between place: its leading edge is where the phase puts it.
// (Over the flat backdrop nothing is warped, so the real frame's cube stays where it was and the
// trailing edge is not checked.)
TEST_F(FgPictures, ReprojectionDrawsTheMovingCubeAgainAtItsInBetweenPlace) {
    cube_units = 30.0;
    gl_renderer_set_frame_generation_method(1);
    warm_up();
    const FgReprojectStats before = rp_stats();
    constexpr int kFrames = 4;
    for (int f = 0; f < kFrames; f++) frame((f & 1) * 256, f);
    fg_tick(nullptr, g_fg.due);
    ASSERT_EQ(rp_stats().frames - before.frames, (uint64_t)kFrames - 1) << "reject: " << g_fg.reject_why;
    ASSERT_EQ(s_pics.size(), 2u * kFrames - 1);
    const std::vector<uint8_t> hud = hud_pixels(s_pics[0]);
    for (int f = 1; f < kFrames; f++) {
        SCOPED_TRACE(f);
        const auto [older, newer, gen] = around(f);
        EXPECT_TRUE(hud_pixels(gen) == hud);
        const int o = red_left(older), n = red_left(newer), g = red_left(gen);
        ASSERT_GT(n - o, 8);
        EXPECT_NEAR(g, o + gen.phase * (n - o), 1.0);
    }
}

// Every generated frame of a run is warped from one depth pass of its real frame.
TEST_F(FgPictures, ReprojectionBuildsOneDepthPassPerRun) {
    forced_reprojection();
    const FgReprojectStats before = rp_stats();
    constexpr int kFrames = 4;
    for (int f = 0; f < kFrames; f++) {
        pan_frame((f & 1) * 256, f);
        while (g_fg.pending) fg_tick(nullptr, g_fg.due);
    }
    uint64_t generated = 0, real = 0;
    gl_renderer_frame_gen_counts(&generated, &real);
    ASSERT_EQ(real, (uint64_t)kFrames - 1) << "reject: " << g_fg.reject_why << " noplan: " << g_fg.noplan_why;
    ASSERT_GT(generated, real) << "no run made two frames";
    EXPECT_EQ(rp_stats().frames - before.frames, generated);
    EXPECT_EQ(rp_stats().depth_passes - before.depth_passes, real);
}

}  // namespace

namespace {

int count_of(const Picture& p, bool (*of)(const uint8_t*)) {
    int n = 0;
    for (int i = 0; i < p.w * p.h; i++) n += of(&p.rgba[(size_t)i * 4]);
    return n;
}
int red_count(const Picture& p) { return count_of(p, is_red); }

// With the older real frame kept too, the wall the cube uncovers comes from the frame that saw
// it: the generated pictures show the cube once, at its in-between place, with no trace of it
// at the newer place (below 0.5 the older frame is warped first, above it the newer).
TEST_F(FgPictures, ReprojectionFillsWhatTheCubeUncoversFromTheOtherFrame) {
    forced_reprojection();
    const FgReprojectStats before = rp_stats();
    constexpr int kFrames = 5;
    for (int f = 0; f < kFrames; f++) {
        // Each frame comes after the last run's cadence has lapsed, so every run starts afresh
        // with its frames at phases 1/3 and 2/3.
        s_clock_ns += 4000000000ull;
        pan_frame((f & 1) * 256, 0, f);
        while (g_fg.pending) fg_tick(nullptr, g_fg.due);
    }
    ASSERT_EQ(rp_stats().fallback, before.fallback);
    // Every run but the first has the older frame's picture (the first run's older frame was not
    // planned, so nothing kept it).
    const uint64_t runs = g_fg.real_presented.load();
    ASSERT_EQ(runs, (uint64_t)kFrames - 1) << "reject: " << g_fg.reject_why << " noplan: " << g_fg.noplan_why;
    EXPECT_EQ(rp_stats().older_frames - before.older_frames, rp_stats().frames - before.frames - 2);
    // Pictures as drawn: R0, then per run its real frame and its generated frames.
    std::vector<size_t> real;
    for (size_t i = 0; i < s_pics.size(); i++)
        if (!s_pics[i].generated) real.push_back(i);
    ASSERT_EQ(real.size(), (size_t)kFrames);
    int checked = 0, below = 0;
    real.push_back(s_pics.size());
    for (int f = 2; f < kFrames; f++) {
        const Picture& older = s_pics[real[f - 1]];
        const Picture& newer = s_pics[real[f]];
        double ox, oy, nx, ny;
        ASSERT_TRUE(cube_centroid(older, &ox, &oy) && cube_centroid(newer, &nx, &ny));
        ASSERT_GT(nx - ox, 15.0);
        for (size_t i = real[f] + 1; i < real[f + 1]; i++) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " picture " << i << " phase " << s_pics[i].phase);
            const Picture& gen = s_pics[i];
            double gx, gy;
            ASSERT_TRUE(cube_centroid(gen, &gx, &gy));
            // The in-between cube is drawn with sub-pixel corners: its area may differ from the
            // real frame's by a column and a row of pixels (100 of about 2500); a trace of the
            // cube at its newer place would add 18 columns.
            EXPECT_NEAR(red_count(gen), red_count(newer), 0.06 * red_count(newer)) << "a second cube shows";
            EXPECT_NEAR(gx, ox + gen.phase * (nx - ox), 1.0);
            EXPECT_NEAR(gy, oy, 1.0);
            below += gen.phase < 0.5;
            checked++;
        }
    }
    EXPECT_EQ(checked, 2 * (kFrames - 2));
    EXPECT_EQ(below, kFrames - 2);
    // The report counts the reprojections from the older frame and, where the context has timer
    // queries, the GPU time of the generated frames the present steps collected.
    char json[4096];
    ASSERT_LT(gl_renderer_frame_gen_json(json, sizeof json), (int)sizeof json);
    const std::string j(json);
    const std::string older = "\"rp_older\":" + std::to_string(rp_stats().older_frames) + ",";
    EXPECT_NE(j.find(older), std::string::npos) << j;
    if (g_fg.qok == 1) {
        EXPECT_GT(g_fg.gen_gpu_ms, 0.0);
        EXPECT_EQ(j.find("\"gen_gpu_ms\":0.000,"), std::string::npos) << j;
    }
    // The last run's two frames again, at other phases: up to 0.999 the older frame fills in
    // (from the depth pass the run already made); a picture kept at another scale is refused.
    const FgCapture* newer = &g_fg.l[g_fg.pb];
    const FgCapture* other = &g_fg.l[g_fg.pa];
    int x, y, w, h;
    ASSERT_TRUE(fg_visible_area(newer, &x, &y, &w, &h));
    struct Case {
        double t;
        int scale;
        int made, used_other;
    };
    const int S = g_fg.hr_S;
    const Case cases[] = {{0.4, S, 1, 1}, {0.6, S, 1, 1}, {0.9995, S, 1, 0}, {0.6, 2 * S, 0, 0}};
    const uint64_t passes = rp_stats().depth_passes + rp_stats().depth_passes_older;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.t << " scale " << c.scale);
        const uint64_t fallback = rp_stats().fallback;
        EXPECT_EQ(fg_reproject(newer, other, c.t, g_fg.hr_fbo, x, y, w, h, 0, c.scale), c.made);
        EXPECT_EQ(rp_stats().fallback, fallback + (c.made ? 0 : 1));
        if (c.made) {
            EXPECT_EQ(rp_stats().used_other, c.used_other);
        }
    }
    EXPECT_EQ(rp_stats().depth_passes + rp_stats().depth_passes_older, passes);
}

// The warp's and the resolve's debug pictures: PSX_RP_DEBUG=2 paints the classes, so the still
// HUD (class 0) turns magenta and the warped wall (class 1) black; =1 paints the warped grid
// (blue one half where the wall was warped) and leaves the HUD as it is.
TEST_F(FgPictures, ReprojectionDebugPicturesShowTheClassesAndTheGrid) {
    struct Case {
        const char* value;
        bool (*hud)(const uint8_t*);
        bool (*wall)(const uint8_t*);
    };
    const Case cases[] = {
        {"2", [](const uint8_t* p) { return p[0] > 250 && p[1] < 5 && p[2] > 120 && p[2] < 135; },
         [](const uint8_t* p) { return p[0] < 5 && p[1] < 5 && p[2] < 5; }},
        {"1", [](const uint8_t* p) { return p[0] > 240 && p[1] > 240 && p[2] < 10; },
         [](const uint8_t* p) { return p[2] > 120 && p[2] < 135; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("PSX_RP_DEBUG", c.value, 1);
        gl_renderer_set_frame_generation(0);  // the settings are read when the programs are made
        gl_renderer_set_frame_generation_method(1);
        gl_renderer_set_frame_generation(1);
        warm_up();
        for (int f = 0; f < 3; f++) pan_frame((f & 1) * 256, f);
        fg_tick(nullptr, g_fg.due);
        unsetenv("PSX_RP_DEBUG");
        const Picture* gen = nullptr;
        for (const Picture& p : s_pics)
            if (p.generated) gen = &p;
        ASSERT_NE(gen, nullptr);
        const uint8_t* hud = &gen->rgba[((size_t)(kH - kHud[1] - 2) * kW + kHud[0] + 4) * 4];
        const uint8_t* wall = &gen->rgba[((size_t)(kH / 2 + 40) * kW + kW / 2 + 60) * 4];
        EXPECT_TRUE(c.hud(hud)) << (int)hud[0] << "," << (int)hud[1] << "," << (int)hud[2];
        EXPECT_TRUE(c.wall(wall)) << (int)wall[0] << "," << (int)wall[1] << "," << (int)wall[2];
    }
    gl_renderer_set_frame_generation(0);
}

}  // namespace

namespace {

bool is_pink(const uint8_t* p) { return p[0] > 235 && p[1] > 118 && p[1] < 145 && p[2] > 118 && p[2] < 145; }
int pink_count(const Picture& p) {
    int n = 0;
    for (int i = 0; i < kW * kH; i++) n += is_pink(&p.rgba[(size_t)i * 4]);
    return n;
}

// A HUD element that moved is drawn again at its in-between place; where it stood in the newer
// frame the older frame's picture shows (the wall), so it shows once. With PSX_RP_NOPREV the
// newer frame's picture stays there and the element shows at both places.
TEST_F(FgPictures, ReprojectionShowsAMovedHudElementOnceUnlessTheOtherFrameIsOff) {
    int counts[2] = {};
    for (int noprev = 0; noprev < 2; noprev++) {
        SCOPED_TRACE(noprev ? "PSX_RP_NOPREV=1" : "other frame allowed");
        if (noprev) setenv("PSX_RP_NOPREV", "1", 1);
        gl_renderer_set_frame_generation(0);  // the settings are read when the programs are made
        gl_renderer_set_frame_generation_method(1);
        setenv("PSX_FRAME_GEN_FORCE", "1", 1);  // the cost learnt in the first pass plans no fewer
        gl_renderer_set_frame_generation(1);
        unsetenv("PSX_FRAME_GEN_FORCE");
        warm_up();
        const FgReprojectStats before = rp_stats();
        constexpr int kFrames = 4;
        for (int f = 0; f < kFrames; f++) {
            s_clock_ns += 4000000000ull;  // every run starts afresh: one frame at phase 0.5
            marker_step = f;
            pan_frame((f & 1) * 256, f);
            while (g_fg.pending) fg_tick(nullptr, g_fg.due);
        }
        unsetenv("PSX_RP_NOPREV");
        ASSERT_EQ(rp_stats().frames - before.frames, (uint64_t)kFrames - 1) << "reject: " << g_fg.reject_why;
        ASSERT_GT(rp_stats().older_frames, before.older_frames);
        const Picture& real = s_pics[0];
        const Picture& gen = s_pics.back().generated ? s_pics.back() : s_pics[s_pics.size() - 2];
        ASSERT_TRUE(gen.generated);
        ASSERT_GT(pink_count(real), 100);
        counts[noprev] = pink_count(gen);
        if (!noprev) {
            EXPECT_NEAR(counts[0], pink_count(real), 0.15 * pink_count(real));
        }
    }
    EXPECT_GT(counts[1], counts[0] + 30) << "with the other frame off the element's newer place stays";
    gl_renderer_set_frame_generation(0);
}

}  // namespace

namespace {

// Primitive replay draws the backdrop again and the world placed at the phase; where the placed
// world leaves a gap at the border of the view (the camera turning toward the left edge), the
// real frame's own border shows instead of the backdrop.
TEST_F(FgPictures, ReplayFillsTheGapAtTheViewBorderFromTheRealFrame) {
    warm_up();
    constexpr int kFrames = 3;
    for (int f = 0; f < kFrames; f++) {
        const int y = (f & 1) * 256;
        rec(RCMD_SET_DRAW_AREA, {0, y, kW - 1, y + kH - 1});
        rec(RCMD_SET_DRAW_OFFSET, {0, y});
        rec(RCMD_DRAW_FLAT_RECT, {0, y, kW, kH, 0x0421});
        // A wall at depth 500 whose left edge comes to the display's left edge in the last frame,
        // moving 8 pixels left each frame.
        const double shift = 16.0 * (kFrames - 1 - f);
        for (int gy = 0; gy < 6; gy++)
            for (int gx = 0; gx < 8; gx++) {
                const int corner[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
                for (const auto& t : corner) {
                    uint32_t id[3];
                    double cam[3][3];
                    for (int v = 0; v < 3; v++) {
                        id[v] = 1u + (uint32_t)((gy + t[v][1]) * 9 + gx + t[v][0]);
                        cam[v][0] = -320.0 + 80.0 * (gx + t[v][0]) + shift;
                        cam[v][1] = -240.0 + 80.0 * (gy + t[v][1]);
                        cam[v][2] = 500.0;
                    }
                    sourced(id, cam, y, (uint16_t)(0x03E0 + 0x1F * ((gx + gy) & 1)));
                }
            }
        present(y);
    }
    fg_tick(nullptr, g_fg.due);
    const Picture* gen = nullptr;
    for (const Picture& p : s_pics)
        if (p.generated) gen = &p;
    ASSERT_NE(gen, nullptr) << "reject: " << g_fg.reject_why << " noplan: " << g_fg.noplan_why;
    EXPECT_GT(g_fg.margin.gap[0][0], 2.0f);
    // The leftmost columns of the generated picture hold the wall (green or yellow), not the
    // backdrop's dark grey.
    for (int x = 0; x < 3; x++) {
        const uint8_t* px = &gen->rgba[((size_t)(kH / 2) * kW + x) * 4];
        EXPECT_GT(px[1], 200) << "column " << x << ": " << (int)px[0] << "," << (int)px[1] << "," << (int)px[2];
    }
}

}  // namespace

namespace {

constexpr int kWideW = 480, kWideOff = 80;  // a 2:1 native-wide surface: 80-column margins

// Native-wide frames: the real frames are drawn into a wide surface and presented from it, and so
// are the generated ones. The cube slides through the left margin into the 4:3 picture; every
// generated picture shows it half way between its places in the real frames, margins included,
// and the HUD stays still. A projected triangle (the widescreen layer's re-projection of one cut
// at the near plane) is drawn again as well, not left to the backdrop drawn again over it.
TEST_F(FgPictures, NativeWideFramesShowTheCubeHalfWayAlsoInTheMargins) {
    if (!wide_window(kWideW, kWideOff)) GTEST_SKIP() << skip;
    cube_x0 = -460.0;  // the cube's left edge 70 columns into the left margin at step 0
    upload_texture();
    projected = true;
    warm_up();
    constexpr int kFrames = 6;
    ASSERT_NO_FATAL_FAILURE(expect_generated_each(kFrames, [&](int f) { frame((f & 1) * 256, f); }));
    EXPECT_NE(g_fg.w_fbo, 0u);
    EXPECT_EQ(g_fg.w_w, kWideW);
    const std::vector<uint8_t> hud = hud_pixels(s_pics[0], kWideOff);
    int in_margin = 0;
    for (int f = 1; f < kFrames; f++) {
        SCOPED_TRACE(f);
        const auto [older, newer, gen] = around(f);
        ASSERT_TRUE(gen.generated);
        ASSERT_EQ(gen.w, kWideW);
        EXPECT_TRUE(hud_pixels(gen, kWideOff) == hud && hud_pixels(newer, kWideOff) == hud) << "the HUD moved";
        double ox, oy, nx, ny, gx, gy;
        ASSERT_TRUE(cube_centroid(older, &ox, &oy) && cube_centroid(newer, &nx, &ny) && cube_centroid(gen, &gx, &gy));
        EXPECT_NEAR(nx - ox, 10.0, 1.0);
        EXPECT_NEAR(gx, ox + gen.phase * (nx - ox), 1.0);
        EXPECT_NEAR(gy, oy, 0.5);
        // The same pixel count: the cube is not cut at the margin, nor shown twice.
        EXPECT_NEAR(red_count(gen), red_count(newer), 0.06 * red_count(newer));
        ASSERT_GT(count_of(newer, is_cyan), 400);
        EXPECT_EQ(count_of(gen, is_cyan), count_of(newer, is_cyan)) << "the projected triangle";
        in_margin += gx + 20 < kWideOff;  // its centre 20 columns or more inside the margin
    }
    EXPECT_GE(in_margin, 3) << "the cube did not cross the margin";
    // The generated frames went to a surface of their own: presented again, the real one shows
    // the last real picture as it was.
    const Picture last = s_pics[s_pics.size() - 2];
    ASSERT_FALSE(last.generated);
    gl_present_set_host(&kHost);
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, ((kFrames - 1) & 1) * 256, kH, 0), 1);
    gl_present_set_host(nullptr);
    EXPECT_TRUE(s_pics.back().rgba == last.rgba) << "the real native-wide surface changed";
}

// Depth reprojection of native-wide frames warps the whole wide picture: a white tile in the
// left margin of a panning wall lies half way between its places in the real frames.
TEST_F(FgPictures, NativeWideReprojectionMovesTheMarginHalfWay) {
    if (!wide_window(kWideW, kWideOff)) GTEST_SKIP() << skip;
    gl_renderer_set_frame_generation_method(1);
    wall_x0 = -700.0;  // the wall reaches past the surface's left edge
    white_gx = 2;
    warm_up();
    const FgReprojectStats before = rp_stats();
    constexpr int kFrames = 3;
    for (int f = 0; f < kFrames; f++) pan_frame((f & 1) * 256, -f);
    fg_tick(nullptr, g_fg.due);
    ASSERT_EQ(rp_stats().frames - before.frames, (uint64_t)kFrames - 1)
        << "reject: " << g_fg.reject_why << " noplan: " << g_fg.noplan_why << " fallbacks "
        << rp_stats().fallback - before.fallback;
    ASSERT_EQ(s_pics.size(), 2u * kFrames - 1);
    const std::vector<uint8_t> hud = hud_pixels(s_pics[0], kWideOff);
    for (int f = 1; f < kFrames; f++) {
        SCOPED_TRACE(f);
        const auto [older, newer, gen] = around(f);
        ASSERT_TRUE(gen.generated);
        EXPECT_TRUE(hud_pixels(gen, kWideOff) == hud);
        double ox, oy, nx, ny, gx, gy;
        ASSERT_TRUE(white_centroid(older, &ox, &oy) && white_centroid(newer, &nx, &ny) &&
                    white_centroid(gen, &gx, &gy));
        EXPECT_LT(nx, kWideOff - 20.0) << "the tile is not in the margin";
        EXPECT_LT(nx - ox, -6.0);
        // As for 4:3 frames: whole pixels of the real picture move, so edges round by half a pixel.
        EXPECT_NEAR(gx, ox + gen.phase * (nx - ox), 1.0);
        EXPECT_NEAR(gy, oy, 1.0);
    }
}

// A wide frame due after the wide width changed is skipped, not drawn from a surface of another
// width; the run goes on to its next frame at the next due time.
TEST_F(FgPictures, ANativeWideFrameAfterTheWideWidthChangedIsSkipped) {
    if (!wide_window(kWideW, kWideOff)) GTEST_SKIP() << skip;
    gl_renderer_frame_gen_configure(3.03, 1.01);  // two generated frames a run, forced
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    unsetenv("PSX_FRAME_GEN_FORCE");
    warm_up();
    frame(0, 0);
    frame(256, 1);
    ASSERT_TRUE(g_fg.pending) << "reject: " << g_fg.reject_why << " noplan: " << g_fg.noplan_why;
    ASSERT_EQ(g_fg.n, 2);
    ASSERT_EQ(g_fg.k, 2) << "the first frame is made with the present";
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    ASSERT_EQ(generated, 1u);
    rec(RCMD_WIDE_CONFIGURE, {kWideW + 8, kWideOff + 4});
    rec(RCMD_WIDE_SET_TARGET, {0});  // a surface widens the display again, at the new width
    const uint64_t skipped = g_fg.skipped, due = g_fg.due;
    EXPECT_EQ(fg_tick(nullptr, due), due + g_fg.step_ns);
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, 1u);
    EXPECT_EQ(g_fg.skipped, skipped + 1);
    EXPECT_EQ(g_fg.k, 3);
}

// A 4:3 frame generated while the game keeps a wide surface selected is drawn 4:3 only, and the
// real frame's drawing after it goes on into that surface as before.
TEST_F(FgPictures, A43FrameKeepsTheWideSurfaceSelected) {
    rec(RCMD_WIDE_CONFIGURE, {kWideW, kWideOff});
    rec(RCMD_WIDE_SET_TARGET, {0});
    warm_up();
    const HeldPlan held;  // the count below is the plan an idle machine gives (see above)
    for (int f = 0; f < 3; f++) frame((f & 1) * 256, f);
    fg_tick(nullptr, g_fg.due);
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, 2u) << "reject: " << g_fg.reject_why << " noplan: " << g_fg.noplan_why;
    int base = -1, width = 0, margin = 0, shift = 0;
    EXPECT_TRUE(gl_wide_current(&base, &width, &margin, &shift)) << "the wide target was dropped";
    EXPECT_EQ(base, 0);
    rec(RCMD_WIDE_CONFIGURE, {0, 0});
}

}  // namespace
