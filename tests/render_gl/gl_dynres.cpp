// Live internal-scale steps through the OpenGL backend: a step keeps the picture (the kept areas
// with their own sub-pixels, the rest as its 1x words), never shows black, keeps VRAM's words,
// draws correctly at the new scale, carries the wide surfaces, and waits for a present when asked
// to.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_dynres.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_screenshot.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

constexpr int kCeiling = 4;

// The scaled picture of a VRAM rectangle, one 0xRRGGBB word per sub-pixel.
struct Hires {
    std::vector<uint32_t> px;
    int w = 0, h = 0, s = 0;
    uint32_t at(int sx, int sy) const { return px[(size_t)sy * w + sx] & 0xFFFFFF; }
};

Hires read(int x, int y, int w, int h) {
    Hires r;
    r.s = gr_scale();
    r.px.assign((size_t)w * h * r.s * r.s, 0);
    EXPECT_EQ(gl_renderer_read_display_hires(x, y, w, h, r.px.data(), (int)r.px.size(), &r.w, &r.h),
              w * h * r.s * r.s);
    return r;
}

std::vector<uint16_t> words(int x, int y, int w, int h) {
    gl_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    std::vector<uint16_t> out;
    for (int r = y; r < y + h; r++)
        for (int c = x; c < x + w; c++) out.push_back(v[r * 1024 + c]);
    return out;
}

using gl_test::g_window;
using gl_test::g_window_h;
using gl_test::g_window_w;
using gl_test::read_window;
using gl_test::window_at;

class GlDynres : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        gl_dynres_fail_allocs_for_test(0);
        gl_renderer_set_wide_fast(fast_default);
        gl_present_set_host(nullptr);
        gl_renderer_set_dynamic_resolution(0);
        gl_test::GlWindowTest::TearDown();
    }
    // Wide-fast as asked and fresh wide surfaces 448 wide with margins of 64; the scale a step
    // from here goes to.
    int fresh_wide(int fast) {
        gl_renderer_set_wide_fast(fast);
        gr_wide_configure(0, 0);
        EXPECT_EQ(gr_wide_configure(448, 64), 1);
        return gr_scale() == kCeiling ? 2 : kCeiling;
    }
    const int fast_default = gl_renderer_get_wide_fast();
    bool start() {
        if (!start_gl(kCeiling)) return false;
        gl_renderer_set_dynamic_resolution(1);
        return true;
    }
    // Armed in a 320x240 window whose composed picture read_window keeps.
    bool start_watched() {
        if (!use_sized_window("dynres", 320, 240, kCeiling)) return false;
        gl_renderer_set_dynamic_resolution(1);
        host.overlay_draw = read_window;
        gl_present_set_host(&host);
        return true;
    }
    GlPresentHost host{};
    // A Gouraud triangle on sub-pixel corners: detail finer than a VRAM pixel.
    static void detail(int ox, int oy) {
        gr_set_precise_triangle(1, (ox + 3) << 16 | 0x4000, (oy + 2) << 16 | 0xC000, (ox + 57) << 16 | 0x8000,
                                (oy + 9) << 16, (ox + 11) << 16 | 0x2000, (oy + 50) << 16 | 0x6000);
        gr_draw_gouraud_triangle(ox + 3, oy + 2, 0x001F, ox + 57, oy + 9, 0x03E0, ox + 11, oy + 50, 0x7C00);
    }
};

TEST_F(GlDynres, StepsClampToTheRangeAndCountOnlyChanges) {
    if (!start()) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), kCeiling);
    struct Case {
        int ask, result, scale;
        uint64_t counted;
    } cases[] = {
        {2, 1, 2, 1}, {2, 1, 2, 0}, {9, 1, 4, 1}, {0, 1, 1, 1}, {-3, 1, 1, 0}, {3, 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step to " << c.ask);
        GlDynresStats before{}, after{};
        gl_renderer_dynres_stats(&before);
        EXPECT_EQ(gl_renderer_step_internal_scale_now(c.ask), c.result);
        gl_renderer_dynres_stats(&after);
        EXPECT_EQ(gr_scale(), c.scale);
        EXPECT_EQ(after.level, c.scale);
        EXPECT_EQ(after.ceiling, kCeiling);
        EXPECT_EQ(after.steps - before.steps, c.counted);
        if (c.counted) {
            EXPECT_EQ(after.last_to, c.scale);
        }
    }
}

TEST_F(GlDynres, WithoutArmingNothingSteps) {
    if (!start_gl(kCeiling)) GTEST_SKIP() << skip;
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    EXPECT_EQ(gl_renderer_request_internal_scale(2), 0);
    EXPECT_EQ(gr_scale(), kCeiling);
}

// The drawing area and the display keep their sub-pixels (each new sub-pixel is the old one it
// stretches from); elsewhere a VRAM pixel becomes a block of its 1x colour. Nothing turns black.
TEST_F(GlDynres, AStepKeepsThePictureAndTheWords) {
    if (!start()) GTEST_SKIP() << skip;
    gr_fill_rect(0, 0, 1024, 512, 0x0421);
    detail(0, 0);      // kept: inside the drawing area of the step
    detail(512, 256);  // not kept
    gr_set_draw_area(0, 0, 63, 63);
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    ASSERT_TRUE(di.disabled || di.display_x + di.width <= 512 || di.display_y + di.height <= 256)
        << "the second triangle must lie outside the displayed area";
    const Hires kept4 = read(0, 0, 64, 64), loose4 = read(512, 256, 64, 64);
    const std::vector<uint16_t> before = words(0, 0, 1024, 512);

    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    const Hires kept2 = read(0, 0, 64, 64), loose2 = read(512, 256, 64, 64);
    int kept_diff = 0, loose_diff = 0, black = 0;
    for (int sy = 0; sy < 128; sy++)
        for (int sx = 0; sx < 128; sx++) {
            kept_diff += kept2.at(sx, sy) != kept4.at(2 * sx, 2 * sy);
            loose_diff += loose2.at(sx, sy) != loose4.at(4 * (sx / 2), 4 * (sy / 2));
            black += kept2.at(sx, sy) == 0 || loose2.at(sx, sy) == 0;
        }
    EXPECT_EQ(kept_diff, 0);
    EXPECT_EQ(loose_diff, 0);
    EXPECT_EQ(black, 0);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_GE(st.rects, 1u);
    EXPECT_EQ(words(0, 0, 1024, 512), before) << "VRAM's words are the same at every scale";

    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    EXPECT_EQ(words(0, 0, 1024, 512), before);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    EXPECT_EQ(words(0, 0, 1024, 512), before);
}

// Drawing after a step uses the new scale throughout: the same triangles give the same words
// whatever the scale they were drawn at.
TEST_F(GlDynres, DrawingAfterAStepGivesTheSameWords) {
    if (!start()) GTEST_SKIP() << skip;
    gr_fill_rect(0, 0, 1024, 512, 0);
    auto draw = [](int ox) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        gr_draw_gouraud_triangle(ox + 2, 3, 0x001F, ox + 90, 20, 0x7FE0, ox + 30, 70, 0x7C00);
        gr_draw_flat_rect(ox + 40, 40, 17, 9, 0x5555);
    };
    draw(0);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    draw(256);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(3), 1);
    draw(512);
    const std::vector<uint16_t> a = words(0, 0, 100, 80), b = words(256, 0, 100, 80), c = words(512, 0, 100, 80);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // And the picture at 3x shows the new drawing in 3 x 3 blocks of the rectangle's colour.
    const Hires h = read(512 + 40, 40, 17, 9);
    EXPECT_EQ(h.w, 51);
    EXPECT_NE(h.at(0, 0), 0u);
    EXPECT_EQ(h.at(0, 0), h.at(50, 26));
}

TEST_F(GlDynres, WideSurfacesComeAlong) {
    if (!start()) GTEST_SKIP() << skip;
    // A wide clear VRAM does not have comes along with wide-fast too (nothing was left out).
    for (const int fast : {0, 1}) {
        SCOPED_TRACE(fast ? "wide-fast" : "drawn twice");
        const int from = gr_scale(), to = fresh_wide(fast);
        gr_wide_clear(0, 0, 240, 0x7C1F);
        std::vector<uint32_t> px((size_t)448 * kCeiling * 240 * kCeiling);
        ASSERT_GT(gr_render_wide_display(px.data(), 448 * from * 4, 0, 0, 240), 0);
        const uint32_t colour = px[0] & 0xFFFFFF;
        ASSERT_NE(colour, 0u);
        GlDynresStats before{}, after{};
        gl_renderer_dynres_stats(&before);
        ASSERT_EQ(gl_renderer_step_internal_scale_now(to), 1);
        gl_renderer_dynres_stats(&after);
        EXPECT_EQ(after.wide_reallocs - before.wide_reallocs, 1u);
        std::fill(px.begin(), px.end(), 0);
        ASSERT_EQ(gr_render_wide_display(px.data(), 448 * to * 4, 0, 0, 240), 448 * to * 240 * to);
        int off = 0;
        for (int i = 0; i < 448 * to * 240 * to; i++) off += (px[i] & 0xFFFFFF) != colour;
        EXPECT_EQ(off, 0);
    }
    gr_wide_configure(0, 0);
}

// A step carries a wide slot's rows shown so far; with wide-fast, a slot whose centre comes from
// VRAM carries only its margins (the centre is copied in again at the next read), drawn twice it
// carries its whole width.
TEST_F(GlDynres, WideSlotsCarryTheirShownRowsAndAMirroredCentreNot) {
    if (!start()) GTEST_SKIP() << skip;
    constexpr int W = 448, M = 64;
    constexpr uint16_t kBlue = 20 << 10, kGreen = 24 << 5, kRed = 28, kYellow = 28 | 28 << 5;
    // A pixel of the slot as its surface holds it (no centre copy), as a 15-bit colour.
    const auto held = [&](int x, int y) {
        GlWideSource src{};
        EXPECT_TRUE(gl_wide_present_source(0, &src));
        const int s = gr_scale();
        uint32_t p = 0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
        glReadPixels(s * x, s * y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return (uint16_t)((p >> 3 & 31) | (p >> 11 & 31) << 5 | (p >> 19 & 31) << 10);
    };
    for (const int fast : {1, 0}) {
        SCOPED_TRACE(fast ? "wide-fast" : "drawn twice");
        const int from = gr_scale(), to = fresh_wide(fast);
        ASSERT_EQ(gr_wide_set_target(0), 1);
        gr_set_draw_area(0, 0, 319, 511);
        gr_set_draw_offset(0, 0);
        gr_draw_flat_rect(0, 0, 320, 240, kBlue);
        gr_draw_flat_rect(20, 30, 16, 16, kGreen);  // inside the centre: left out with wide-fast
        gr_wide_disable_target();
        ASSERT_EQ(gr_wide_set_target(0), 1);
        gr_draw_flat_rect(-40, 300, 16, 16, kRed);  // in the margin, below the shown rows
        gr_wide_disable_target();
        std::vector<uint32_t> px((size_t)W * kCeiling * 240 * kCeiling);
        ASSERT_GT(gr_render_wide_display(px.data(), W * from * 4, 0, 0, 240), 0);  // rows 0..239 shown
        gr_wide_clear(0, 100, 10, kYellow);  // across the whole width, VRAM keeps its blue
        ASSERT_EQ(held(M - 30, 305), kRed);
        ASSERT_EQ(gl_renderer_step_internal_scale_now(to), 1);
        EXPECT_EQ(held(M - 35, 105), kYellow) << "the margins come along";
        EXPECT_EQ(held(M + 100, 105), fast ? 0 : kYellow) << "the centre only when it is not VRAM's";
        EXPECT_EQ(held(M - 30, 305), 0) << "rows never shown stay behind";
        ASSERT_EQ(gr_render_wide_display(px.data(), W * to * 4, 0, 0, 240), W * to * 240 * to);
        const auto read = [&](int x, int y) { return gl_test::narrow(px[(size_t)to * y * W * to + to * x]); };
        EXPECT_EQ(read(M + 100, 105), fast ? kBlue : kYellow);
        EXPECT_EQ(read(M + 25, 35), kGreen);
        EXPECT_EQ(read(M - 35, 105), kYellow);
    }
    gr_wide_configure(0, 0);
}

// A step down whose smaller surface cannot be made keeps the larger one and draws at the new scale
// in its lower left part: the picture, the words and the presented window are as after a normal
// step. A step up beyond the kept allocation is refused with the log line.
TEST_F(GlDynres, AStepDownThatCannotAllocateKeepsTheLargerSurface) {
    if (!start_watched()) GTEST_SKIP() << skip;
    gr_set_draw_area(0, 0, 63, 63);
    gr_fill_rect(0, 0, 1024, 512, 0x03E0);  // green outside the picture
    gr_fill_rect(0, 0, 160, 240, 0x001F);   // red left half
    gr_fill_rect(160, 0, 160, 240, 0x7C00);  // blue right half
    detail(0, 0);
    const Hires kept4 = read(0, 0, 64, 64);
    const std::vector<uint16_t> before = words(0, 0, 1024, 512);
    struct Case {
        const char* what;
        int fail, ask, result, scale;
        uint64_t reallocs, refused;
    } cases[] = {
        {"down to 2x in the 4x surface", GL_DYNRES_FAIL_SURFACE, 2, 1, 2, 0, 0},
        {"up to 3x, still inside it", GL_DYNRES_FAIL_SURFACE, 3, 1, 3, 0, 0},
        {"down to 2x, made", 0, 2, 1, 2, 1, 0},
        {"up to 4x beyond the 2x surface", GL_DYNRES_FAIL_SURFACE, 4, 0, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gl_dynres_fail_allocs_for_test(c.fail);
        GlDynresStats st0{}, st1{};
        gl_renderer_dynres_stats(&st0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(gl_renderer_step_internal_scale_now(c.ask), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        gl_renderer_dynres_stats(&st1);
        EXPECT_EQ(gr_scale(), c.scale);
        EXPECT_EQ(st1.hr_reallocs - st0.hr_reallocs, c.reallocs);
        EXPECT_EQ(st1.refused - st0.refused, c.refused);
        EXPECT_EQ(out.find("refused (the surface could not be allocated)") != std::string::npos, c.refused != 0)
            << out;
        EXPECT_EQ(words(0, 0, 1024, 512), before);
        // The drawing area keeps its sub-pixels, stretched nearest from 4x.
        if (st0.level == 4 && c.scale == 2) {
            const Hires k = read(0, 0, 64, 64);
            int diff = 0;
            for (int sy = 0; sy < 128; sy++)
                for (int sx = 0; sx < 128; sx++) diff += k.at(sx, sy) != kept4.at(2 * sx, 2 * sy);
            EXPECT_EQ(diff, 0);
        }
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        ASSERT_FALSE(g_window.empty());
        const uint32_t left = window_at(g_window_w / 4, g_window_h / 2);
        const uint32_t right = window_at(3 * g_window_w / 4, g_window_h / 2);
        EXPECT_EQ(left, 0x0000FFu) << std::hex << left;
        EXPECT_EQ(right, 0xFF0000u) << std::hex << right;
    }
    // Drawing goes on at the new scale on whatever surface holds it.
    gl_dynres_fail_allocs_for_test(GL_DYNRES_FAIL_SURFACE);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 0);
    gl_dynres_fail_allocs_for_test(0);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    gl_dynres_fail_allocs_for_test(GL_DYNRES_FAIL_SURFACE);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_flat_rect(300, 300, 17, 9, 0x5555);
    const Hires h = read(300, 300, 17, 9);
    EXPECT_EQ(h.w, 34);
    EXPECT_EQ(h.at(0, 0), h.at(33, 17));
    EXPECT_NE(h.at(0, 0), 0u);
}

// A wide slot that cannot be made again at the new scale is rescaled in place when its objects
// are large enough (in 64-row bands, each read before anything covers it, both ways) and dropped
// when they are not.
TEST_F(GlDynres, WideSlotsThatCannotBeRemadeAreRescaledInPlaceOrDropped) {
    if (!start_watched()) GTEST_SKIP() << skip;
    constexpr int W = 448;
    ASSERT_EQ(gr_wide_configure(W, 64), 1);
    // Stripes of 8 rows, each its own colour: a band read after it was covered shows as a wrong row.
    for (int k = 0; k < 64; k++)
        gr_wide_clear(0, 8 * k, 8, (uint16_t)(((k % 31) + 1) | ((k / 31 + 1) << 5)));
    auto rows = [&](int s) {
        std::vector<uint32_t> px((size_t)W * s * 512 * s, 0);
        EXPECT_EQ(gr_render_wide_display(px.data(), W * s * 4, 0, 0, 512), W * s * 512 * s);
        std::vector<uint32_t> first(512);  // the first and last column of each VRAM row's first sub-row
        int uneven = 0;
        for (int r = 0; r < 512; r++) {
            const uint32_t* row = &px[(size_t)r * s * W * s];
            first[r] = row[0] & 0xFFFFFF;
            uneven += (row[W * s - 1] & 0xFFFFFF) != first[r];
        }
        EXPECT_EQ(uneven, 0);
        return first;
    };
    const std::vector<uint32_t> at4 = rows(4);
    struct Case {
        const char* what;
        int fail, ask;
        uint64_t remade;
        bool kept;
    } cases[] = {
        {"down to 2x in place", GL_DYNRES_FAIL_WIDE, 2, 0, true},
        {"up to 3x in place", GL_DYNRES_FAIL_WIDE, 3, 0, true},
        {"down to 2x, made", 0, 2, 1, true},
        {"up to 4x, too small: dropped", GL_DYNRES_FAIL_WIDE, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gl_dynres_fail_allocs_for_test(c.fail);
        GlDynresStats st0{}, st1{};
        gl_renderer_dynres_stats(&st0);
        ASSERT_EQ(gl_renderer_step_internal_scale_now(c.ask), 1);
        gl_renderer_dynres_stats(&st1);
        EXPECT_EQ(st1.wide_reallocs - st0.wide_reallocs, c.remade);
        if (!c.kept) {
            std::vector<uint32_t> px((size_t)W * 4 * 512 * 4);
            EXPECT_EQ(gr_render_wide_display(px.data(), W * 4 * 4, 0, 0, 240), 0) << "no slot";
            continue;
        }
        EXPECT_EQ(rows(c.ask), at4);
        // Presented, the picture's rows come from the slot's lower left part.
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        ASSERT_FALSE(g_window.empty());
        const uint32_t shown = window_at(g_window_w / 2, (228 * g_window_h + 120) / 240);
        const uint32_t want = ((at4[228] & 0xFF) << 16) | (at4[228] & 0xFF00) | ((at4[228] >> 16) & 0xFF);
        EXPECT_EQ(shown, want) << std::hex << shown;
    }
    gr_wide_configure(0, 0);
}

// With the render thread replaying the drawing, a step goes to it as a record between the draws:
// what came before is kept, what follows is drawn at the new scale.
TEST_F(GlDynres, AStepWithTheRenderThreadRunning) {
    if (!start()) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gr_fill_rect(0, 0, 256, 256, 0);
    gr_draw_flat_rect(10, 10, 20, 20, 0x7C1F);
    gl_renderer_render_thread_frame_boundary();
    GlDynresStats before{}, after{};
    gl_renderer_dynres_stats(&before);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1) << "handed to the thread as a record";
    EXPECT_EQ(gr_scale(), 2) << "the scale the queued records end at";
    gr_draw_flat_rect(40, 10, 20, 20, 0x03FF);
    gl_renderer_render_thread_frame_boundary();
    const Hires h = read(0, 0, 64, 32);
    EXPECT_EQ(h.s, 2);
    gl_renderer_dynres_stats(&after);
    EXPECT_EQ(after.steps - before.steps, 1u);
    EXPECT_EQ(after.last_to, 2);
    EXPECT_NE(h.at(2 * 20, 2 * 20), 0u) << "drawn before the step";
    EXPECT_NE(h.at(2 * 50, 2 * 20), 0u) << "drawn after it";
    EXPECT_NE(h.at(2 * 20, 2 * 20), h.at(2 * 50, 2 * 20));
    EXPECT_EQ(h.at(2 * 35, 2 * 20), 0u);
    gl_renderer_render_thread_stop();
}

// A requested step waits for the next present; switching off goes back to the ceiling there.
TEST_F(GlDynres, RequestsWaitForThePresent) {
    if (!use_sized_window("dynres", 320, 240, kCeiling)) GTEST_SKIP() << skip;
    gl_renderer_set_dynamic_resolution(1);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_fill_rect(0, 0, 320, 240, 0x3DEF);
    ASSERT_EQ(gl_renderer_request_internal_scale(2), 1);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.pending, 2);
    EXPECT_EQ(gr_scale(), kCeiling);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gr_scale(), 2);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.pending, 0);
    gl_renderer_set_dynamic_resolution(0);
    EXPECT_EQ(gr_scale(), 2);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gr_scale(), kCeiling);
}

// A step asked for while a render pass is open would swap the surface under the pass's backups:
// it waits, counted, and the first present after the pass applies it.
TEST_F(GlDynres, AStepDuringARenderPassWaitsForThePresentAfterIt) {
    if (!use_sized_window("dynres", 320, 240, kCeiling)) GTEST_SKIP() << skip;
    gl_renderer_set_dynamic_resolution(1);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_fill_rect(0, 0, 320, 240, 0x3DEF);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 320, 240, 0), 1);
    GlDynresStats before{}, st{};
    gl_renderer_dynres_stats(&before);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.deferred - before.deferred, 1u);
    EXPECT_EQ(st.steps, before.steps);
    EXPECT_EQ(st.pending, 2);
    EXPECT_EQ(gr_scale(), kCeiling);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gr_scale(), 2);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.pending, 0);
    EXPECT_EQ(st.steps - before.steps, 1u);
}

}  // namespace

namespace {

// The host ledger counts swaps and their time, and the time in render passes, only while dynamic
// resolution is on.
// The internal scale changes while the game runs, armed for steps or not: VRAM's words stay, the
// surface and the picture are at the new scale, the GPU budget limits it, the new scale becomes the
// ceiling of steps; where the scale is not the renderer's to change (dual raster, a render pass)
// or the surface cannot be made, nothing changes.
TEST_F(GlDynres, LiveScaleChangesKeepTheWordsWithinTheLimits) {
    setenv("PSX_GL_VRAM_BUDGET_MB", "64", 1);  // at most 4x: 16 x 4 MiB
    const bool up = use_sized_window("live", 320, 240, 2);
    unsetenv("PSX_GL_VRAM_BUDGET_MB");
    if (!up) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_fill_rect(0, 0, 1024, 512, 0x0421);
    gr_draw_flat_rect(10, 10, 20, 20, 0x7C1F);
    const std::vector<uint16_t> before = words(0, 0, 1024, 512);
    struct Case {
        int ask, scale;
    } cases[] = {{4, 4}, {1, 1}, {0, 1}, {40, 4}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "live " << c.ask);
        EXPECT_EQ(gl_renderer_set_internal_scale_live(c.ask), c.scale);
        EXPECT_EQ(gr_scale(), c.scale);
        GlScaleInfo info{};
        ASSERT_EQ(gl_renderer_scale_info(&info), 1);
        EXPECT_EQ(info.fbo_w, 1024 * c.scale);
        const Hires h = read(10, 10, 20, 20);
        EXPECT_EQ(h.w, 20 * c.scale);
        EXPECT_EQ(h.at(0, 0), h.at(h.w - 1, h.h - 1));
        EXPECT_NE(h.at(0, 0), 0u);
        EXPECT_EQ(words(0, 0, 1024, 512), before);
    }
    gl_renderer_set_dynamic_resolution(1);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 3) << "the live scale is the steps' ceiling";
    gl_renderer_set_dynamic_resolution(0);

    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 0);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 0);
    gl_renderer_set_cpu_auth_dual(0);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 320, 240, 0), 1);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 0);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    EXPECT_EQ(gr_scale(), 3);
    gl_dynres_fail_allocs_for_test(GL_DYNRES_FAIL_SURFACE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_set_internal_scale_live(4), 0) << "a larger surface cannot be made";
    testing::internal::GetCapturedStdout();
    gl_dynres_fail_allocs_for_test(0);
    EXPECT_EQ(gr_scale(), 3);
    EXPECT_EQ(words(0, 0, 1024, 512), before);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 2);
}

TEST_F(GlDynres, TheHostLedgerCountsSwapsAndPassesWhileArmed) {
    if (!use_sized_window("ledger", 320, 240, 2)) GTEST_SKIP() << skip;
    struct Case {
        bool armed;
        uint64_t swaps, passes;
    } cases[] = {{false, 0, 0}, {true, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.armed ? "armed" : "off");
        gl_renderer_set_dynamic_resolution(c.armed ? 1 : 0);
        GlHostLedger before{}, after{};
        gl_renderer_host_ledger(&before);
        gr_fill_rect(0, 0, 320, 240, (uint16_t)(c.armed ? 0x001F : 0x03E0));
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 320, 240, 0), 1);
        gr_draw_flat_rect(10, 10, 20, 20, 0x7FFF);
        EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
        gr_fill_rect(0, 0, 320, 240, 0x7C00);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_host_ledger(&after);
        EXPECT_EQ(after.swaps - before.swaps, c.swaps);
        if (c.passes) {
            EXPECT_GT(after.pass_ticks, before.pass_ticks);
            EXPECT_GT(after.swap_ticks, before.swap_ticks);
        } else {
            EXPECT_EQ(after.pass_ticks, before.pass_ticks);
            EXPECT_EQ(after.swap_ticks, before.swap_ticks);
        }
    }
    gl_renderer_host_ledger(nullptr);  // nothing to fill: no fault
}

}  // namespace
