// Frame generation's renderer state without OpenGL: captures closed into primitive lists, the
// slot rotation around a pending run, the tick's end conditions, the switches and holds, the
// breaker trips, and a real plan made from two captured frames whose triangles carry GTE
// sources of a camera that moved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_frame_generation.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_ring.h"

namespace {

struct Fg : ::testing::Test {
    void SetUp() override {
        unsetenv("PSX_FRAME_GEN_FORCE");
        g_fg.on = 0;
        g_fg.reproject = 0;
        fg_reset();
        g_fg.guest_hz = 60.0;
        g_fg.refresh_hz = 120.0;
    }
    void TearDown() override {
        unsetenv("PSX_FRAME_GEN_FORCE");
        g_fg.on = 0;
        g_fg.reproject = 0;
        fg_reset();
    }
    void rec(int kind, std::vector<int32_t> a) { gl_fg_capture(kind, a.data(), (uint32_t)(a.size() * 4)); }
    void area(int x1, int y1, int x2, int y2) { rec(RCMD_SET_DRAW_AREA, {x1, y1, x2, y2}); }
    void flat(int x0, int y0, int x1, int y1, int x2, int y2) { rec(RCMD_DRAW_FLAT_TRIANGLE, {x0, y0, x1, y1, x2, y2, 0x7C00}); }
    // A triangle with its GTE source record: ids, camera-space corners and distance 256.
    void sourced(const uint32_t id[3], const int32_t cam[3][3], int y) {
        std::vector<int32_t> src(21);
        int sx[3], sy[3];
        for (int v = 0; v < 3; v++) {
            sx[v] = cam[v][0] * 256 / cam[v][2];
            sy[v] = cam[v][1] * 256 / cam[v][2];
            src[v] = (int32_t)id[v];
            src[3 + 2 * v] = sx[v] + 160;
            src[4 + 2 * v] = sy[v] + 120 + y;
            for (int k = 0; k < 3; k++) src[9 + 3 * v + k] = cam[v][k];
            src[18 + v] = 256;
        }
        gl_fg_capture(kFgKindSource, src.data(), 84);
        flat(sx[0] + 160, sy[0] + 120 + y, sx[1] + 160, sy[1] + 120 + y, sx[2] + 160, sy[2] + 120 + y);
    }
    GlFgExit present(int x, int y, int wd, int ht) {
        RenderPresentPayload p{};
        const int32_t a[6] = {x, y, wd, ht, 0, 0};
        memcpy(p.args, a, sizeof a);
        p.count = 6;
        return gl_fg_present(RCMD_PRESENT_VRAM, &p, sizeof p, 0, [](const void*) {});
    }
};

TEST_F(Fg, ClosedCaptureHoldsPrimitivesRelativeToTheDisplay) {
    present(0, 256, 320, 240);  // both draw buffers become known
    present(0, 0, 320, 240);
    area(0, 256, 319, 495);
    flat(10, 266, 20, 266, 10, 276);
    area(400, 256, 500, 300);  // wholly right of the displayed rectangle
    flat(410, 266, 420, 266, 410, 276);
    const int slot = g_fg.cur;
    present(0, 256, 320, 240);
    const FgCapture& l = g_fg.l[slot];
    ASSERT_EQ(l.valid, 1);
    ASSERT_EQ(l.prims.count, 1u);
    const FgPrim& p = l.prims.items[0];
    EXPECT_FLOAT_EQ(p.sx[1], 20.0f);
    EXPECT_FLOAT_EQ(p.sy[0], 10.0f);
    EXPECT_FLOAT_EQ(p.area[3], 239.0f);
    const uint32_t rel[4] = {0, 0, 319, 239};
    EXPECT_EQ(p.view, fg_hash(kFgHashBasis, rel, 4));
    const uint32_t key[2] = {RCMD_DRAW_FLAT_TRIANGLE, 0x7C00};  // the command's own hash, chained
    EXPECT_EQ(p.hash, fg_hash(fg_hash(kFgHashBasis, key, 2), rel, 4));
    ASSERT_EQ(l.count, 3);  // the triangle opened the list; the second area and triangle follow
    EXPECT_EQ(l.map[0], 0);
    EXPECT_EQ(l.map[2], -1);
}

TEST_F(Fg, NextSlotAvoidsTheCapturesAndARunningPair) {
    // Initially the current slot is 2, newer 1 and older 0.
    EXPECT_EQ(g_fg.cur, 2);
    fg_rotate();
    EXPECT_EQ(g_fg.older, 1);
    EXPECT_EQ(g_fg.newer, 2);
    EXPECT_EQ(g_fg.cur, 0);
    // A run on slots 0 and 3 leaves nothing free after the next rotation: it is flushed first.
    g_fg.pending = 1;
    g_fg.pa = 0;
    g_fg.pb = 3;
    g_fg.k = 1;
    g_fg.n = 2;
    g_fg.older = 0;
    g_fg.newer = 1;
    g_fg.cur = 2;
    fg_rotate();
    EXPECT_EQ(g_fg.pending, 0);
    EXPECT_EQ(g_fg.flushed, 1u);
    EXPECT_EQ(g_fg.older, 1);
    EXPECT_EQ(g_fg.newer, 2);
    EXPECT_EQ(g_fg.cur, 0);
}

TEST_F(Fg, TickEndsRunsAndKeepsItsCadence) {
    const uint64_t t0 = 1000000000ull, step = 8000000ull, flip = 33000000ull;
    auto open = [&](int n, int k) {
        g_fg.pending = 1;
        g_fg.n = n;
        g_fg.k = k;
        g_fg.t0 = t0;
        g_fg.step_ns = step;
        g_fg.flip_ns = flip;
        g_fg.due = t0 + step;
        g_fg.bp_mark = rt_backpressure_events();
    };
    EXPECT_EQ(fg_tick(nullptr, t0), 0u);  // no run

    open(3, 1);
    EXPECT_EQ(fg_tick(nullptr, t0 + 10), t0 + step);  // before the due time: nothing happens
    EXPECT_EQ(g_fg.k, 1);
    EXPECT_EQ(fg_tick(nullptr, t0 + step), t0 + 2 * step);  // a skipped frame still uses its slot
    EXPECT_EQ(g_fg.k, 2);
    EXPECT_EQ(g_fg.flushed, 0u);

    open(3, 4);  // k past n: ends without a flush
    EXPECT_EQ(fg_tick(nullptr, t0 + step), 0u);
    EXPECT_EQ(g_fg.pending, 0);
    EXPECT_EQ(g_fg.flushed, 0u);

    open(5, 4);  // (3 + 1) steps of 8 ms in 33 ms: 0.97 < 0.985 goes
    g_fg.due = t0 + 3 * step;
    EXPECT_NE(fg_tick(nullptr, t0 + 3 * step), 0u);
    const uint64_t late = t0 + 3 * step + 600000;  // (24.6 + 8) / 33 ms is past 0.985
    g_fg.due = late;
    EXPECT_EQ(fg_tick(nullptr, late), 0u);
    EXPECT_EQ(g_fg.end_phase, 1u);
    EXPECT_EQ(g_fg.flushed, 1u);
    EXPECT_EQ(g_fg.pending, 0);
}

TEST_F(Fg, SwitchesForceAndMethod) {
    struct Case {
        const char* value;
        int forced;
    } cases[] = {{"1x", 1}, {"0", 0}, {"true", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        if (c.value) setenv("PSX_FRAME_GEN_FORCE", c.value, 1);
        else unsetenv("PSX_FRAME_GEN_FORCE");
        gl_renderer_set_frame_generation(1);
        EXPECT_EQ(g_fg.force.load(), c.forced) << (c.value ? c.value : "unset");
        EXPECT_EQ(gl_renderer_frame_generation(), 1);
    }
    gl_renderer_set_frame_generation(0);
    EXPECT_EQ(gl_renderer_frame_generation(), 0);

    g_fg.l[1].valid = 1;
    gl_renderer_set_frame_generation_method(0);  // the current method: captures stay
    EXPECT_EQ(g_fg.l[1].valid, 1);
    gl_renderer_set_frame_generation_method(1);
    EXPECT_EQ(gl_renderer_frame_generation_method(), 1);
    EXPECT_EQ(g_fg.l[1].valid, 0);
    gl_renderer_set_frame_generation_method(2);  // anything but 1 is primitive replay
    EXPECT_EQ(gl_renderer_frame_generation_method(), 0);
}

TEST_F(Fg, ConfigureKeepsUsableRates) {
    struct Case {
        double display, guest;
        double want_display, want_guest;
    } cases[] = {
        {144.0, 30.0, 144.0, 30.0},
        {0.0, 59.94, 60.0, 59.94},  // a display that reports no rate counts as 60 Hz
        {75.0, 1.0, 75.0, 59.94},   // a guest rate of 1 or less keeps the one before
    };
    for (const Case& c : cases) {
        g_fg.guest_hz = 59.94;
        gl_renderer_frame_gen_configure(c.display, c.guest);
        EXPECT_EQ(g_fg.refresh_hz.load(), c.want_display) << c.display;
        EXPECT_EQ(g_fg.guest_hz.load(), c.want_guest) << c.guest;
    }
}

TEST_F(Fg, HoldsOnlyExtend) {
    struct Case {
        int reproject, kind;
        double seconds, lasts;  // 0: no hold
        const char* why;
    } cases[] = {
        {0, 0, 0.0, 0.1, "dynres stepped down"}, {0, 1, 0.25, 0.25, "dynres over budget"},
        {1, 0, 0.25, 0.05, "dynres stepped down"}, {1, 1, 0.25, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        g_fg.on = 1;
        g_fg.reproject = c.reproject;
        g_fg.hold_until_ns = 0;
        g_fg.hold_reason = nullptr;
        const uint64_t before = rt_now_ns();
        gl_renderer_frame_gen_hold(c.kind, c.seconds);
        const uint64_t after = rt_now_ns(), until = g_fg.hold_until_ns.load();
        if (!c.why) {
            EXPECT_EQ(until, 0u);
            continue;
        }
        EXPECT_GE(until, before + (uint64_t)(c.lasts * 1e9)) << c.why;
        EXPECT_LE(until, after + (uint64_t)(c.lasts * 1e9)) << c.why;
        EXPECT_STREQ(g_fg.hold_reason.load(), c.why);
    }
    g_fg.reproject = 0;
    gl_renderer_frame_gen_hold(0, 5.0);
    const uint64_t longer = g_fg.hold_until_ns.load();
    gl_renderer_frame_gen_hold(0, 0.2);
    EXPECT_EQ(g_fg.hold_until_ns.load(), longer);
    g_fg.on = 0;
    g_fg.hold_until_ns = 0;
    gl_renderer_frame_gen_hold(0, 1.0);  // nothing while off
    EXPECT_EQ(g_fg.hold_until_ns.load(), 0u);
}

TEST_F(Fg, TripsCountByReasonAndLowerTheCeiling) {
    g_fg.last_n = 6;
    fg_trip("guest late");
    EXPECT_EQ(g_fg.trip_late, 1u);
    EXPECT_EQ(g_fg.brk.trips, 1);
    EXPECT_DOUBLE_EQ(g_fg.brk.backoff_s, 0.5);
    EXPECT_EQ(g_fg.ceil.value, 5);
    g_fg.pending = 1;
    g_fg.n = 3;
    fg_trip("queue backed up");
    EXPECT_EQ(g_fg.trip_bp, 1u);
    EXPECT_EQ(g_fg.ceil.value, 2);
    // A method change sets the breaker up again with reprojection's constants.
    g_fg.reproject = 1;
    fg_trip("guest late");
    EXPECT_EQ(g_fg.brk.trips, 1);
    EXPECT_DOUBLE_EQ(g_fg.brk.backoff_s, 0.1);
}

TEST_F(Fg, TwoSourcedFramesOfAMovingCameraMakeAPlan) {
    g_fg.on = 1;
    // 40 triangles of a world the camera passes by 6 units per frame.
    auto draw = [&](int frame, int y) {
        area(0, y, 319, y + 239);
        for (int i = 0; i < 40; i++) {
            uint32_t id[3];
            int32_t cam[3][3];
            for (int v = 0; v < 3; v++) {
                const int k = 3 * i + v;
                id[v] = 1 + (uint32_t)k;
                cam[v][0] = (k * 37) % 400 - 200 - 6 * frame;
                cam[v][1] = (k * 53) % 300 - 150;
                cam[v][2] = 600 + (k * 71) % 500;
            }
            sourced(id, cam, y);
        }
        return present(0, y, 320, 240);
    };
    present(0, 0, 320, 240);
    present(0, 256, 320, 240);
    EXPECT_EQ(draw(0, 0), kFgPresent);
    EXPECT_EQ(draw(1, 256), kFgHold);
    EXPECT_EQ(g_fg.n, 1);
    ASSERT_TRUE(g_fg.fit.ok) << (g_fg.fit.why ? g_fg.fit.why : "");
    EXPECT_NEAR(g_fg.fit.v[0].t[0], -6.0, 0.05);
    // The first triangle of each frame opens its capture list, which drops the source record
    // sent just before it: 39 sourced triangles pair.
    EXPECT_EQ(g_fg.fit.placed[0], 117u);
    EXPECT_EQ(g_fg.fit.placed[3], 3u);
    EXPECT_EQ(g_fg.rejected, 0u);
    char json[4096];
    const int len = gl_renderer_frame_gen_json(json, sizeof json);
    ASSERT_GT(len, 0);
    ASSERT_LT(len, (int)sizeof json);
    const std::string j(json);
    EXPECT_NE(j.find("\"enabled\":1,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"pairs\":117,\"inliers\":117,\"src_triangles\":80,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"verdict_ok\":1,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"cam_shift\":6.0,"), std::string::npos) << j;
}

}  // namespace
