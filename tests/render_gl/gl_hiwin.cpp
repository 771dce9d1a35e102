// The high-resolution window: the scale choice between a full scaled surface and the window, the
// tiles' growth, merging and refusal, what is queued, and that the window's picture equals the
// full surface's at the same scale.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_dynres.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_screenshot.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

// Environment switches for one block, put back as they were.
class Env {
public:
    void set(const char* k, const char* v) {
        const char* old = getenv(k);
        saved_.push_back({k, old ? old : "", old != nullptr});
        if (v) setenv(k, v, 1);
        else unsetenv(k);
    }
    ~Env() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had) setenv(it->k.c_str(), it->v.c_str(), 1);
            else unsetenv(it->k.c_str());
        }
    }

private:
    struct Saved {
        std::string k, v;
        bool had;
    };
    std::vector<Saved> saved_;
};

// Two pictures of `width` sub-pixels a row compared colour for colour: "" when equal, else the
// count and the first differing sub-pixel.
std::string picture_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
    if (a.size() != b.size()) return "sizes differ";
    int differ = 0, first = -1;
    for (size_t i = 0; i < a.size(); i++)
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) {
            if (first < 0) first = (int)i;
            differ++;
        }
    if (!differ) return "";
    return std::to_string(differ) + " differ, first at (" + std::to_string(first % width) + ", " +
           std::to_string(first / width) + ")";
}

TEST(GlScaleChoice, FullSurfaceOrWindowAsTheLimitsAllow) {
    struct Case {
        const char *what, *max_dim, *budget, *window;
        int request, gpu, full, window_scale, hiw, reason;
        uint64_t budget_mib;
        const char* line;
    } cases[] = {
        {"limit 4096, 8x: the window at 8x", nullptr, nullptr, nullptr, 8, 4096, 4, 8, 1, 0, 2048,
         "the full-VRAM surface stops at 4x here (GPU max texture 4096, budget 2048 MiB); keeping VRAM at 1x and "
         "the displayed area at 8x"},
        {"the window forbidden", nullptr, nullptr, "0", 8, 4096, 4, 4, 0, 1, 2048,
         "GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, budget 2048 MiB)"},
        {"64 MiB: full 4x, window 7x", nullptr, "64", nullptr, 8, 16384, 4, 7, 1, 1, 64, "at 7x (high-resolution"},
        {"64 MiB, window forbidden", nullptr, "64", "0", 8, 16384, 4, 4, 0, 2, 64, "clamped to 4x (memory budget ;"},
        {"no budget", nullptr, "0", nullptr, 8, 16384, 8, 8, 0, 0, 0, nullptr},
        {"letters after the digits: 2048 MiB", nullptr, "64abc", nullptr, 8, 16384, 8, 8, 0, 0, 2048, nullptr},
        {"a sign: 2048 MiB", nullptr, "+64", nullptr, 8, 16384, 8, 8, 0, 0, 2048, nullptr},
        {"16 TiB, the most", nullptr, "16777216", nullptr, 8, 16384, 8, 8, 0, 0, 16777216, nullptr},
        {"past 16 TiB: 2048 MiB", nullptr, "16777217", nullptr, 8, 16384, 8, 8, 0, 0, 2048, nullptr},
        {"PSX_GL_MAX_DIM lowers the limit", "2048", nullptr, nullptr, 4, 16384, 2, 4, 1, 0, 2048, "at 4x (high"},
        {"PSX_GL_MAX_DIM never raises it", "8192", nullptr, nullptr, 8, 4096, 4, 8, 1, 0, 2048, nullptr},
        {"forced while the full surface fits", nullptr, nullptr, "1", 2, 16384, 2, 2, 1, 0, 2048, "at 2x (high"},
        {"1x never windows", nullptr, nullptr, "1", 1, 16384, 1, 1, 0, 0, 2048, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        env.set("PSX_GL_MAX_DIM", c.max_dim);
        env.set("PSX_GL_VRAM_BUDGET_MB", c.budget);
        env.set("PSX_GL_HIRES_WINDOW", c.window);
        testing::internal::CaptureStdout();
        const GlScaleChoice k = gl_choose_scale(c.request, c.gpu);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(k.full, c.full);
        EXPECT_EQ(k.window, c.window_scale);
        EXPECT_EQ(k.hiw, c.hiw);
        EXPECT_EQ(k.reason, c.reason);
        EXPECT_EQ(k.budget >> 20, c.budget_mib);
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
    }
}

class GlHiwin : public gl_test::GlWindowTest {
protected:
    // The GPU core through OpenGL at `scale` under the GPU limit `max_dim` (0: the GPU's own).
    const GpuRenderBackend* start(int scale, const char* max_dim) {
        env.set("PSX_GL_MAX_DIM", max_dim);
        env.set("PSX_GL_HIRES_WINDOW", nullptr);
        env.set("PSX_GL_VRAM_BUDGET_MB", nullptr);
        return start_gl(scale);
    }
    Env env;
};

TEST_F(GlHiwin, TilesGrowMergeAndRefuse) {
    struct Step {
        int x0, x1;
        int tiles;            // afterwards
        int got_x0, got_x1;   // the tile returned; -1 none
    };
    struct Case {
        const char* what;
        int scale;
        const char* max_dim;
        std::vector<Step> steps;
        const char* line;
    } cases[] = {
        {"merged when the hull fits", 4, "3072", {{0, 320, 1, 0, 320}, {320, 640, 1, 0, 640}, {100, 200, 1, 0, 640}},
         "ambertide: GL high-resolution window x=[0,640) at 4x: 2560x2048 (40 MiB; 1 tile)"},
        {"a second tile when it does not", 4, "2048", {{0, 320, 1, 0, 320}, {320, 640, 2, 320, 640}}, nullptr},
        {"widened to 64 columns", 4, "2048", {{10, 330, 1, 0, 384}}, nullptr},
        {"a fifth disjoint range is refused", 2, "1024",
         {{0, 64, 1, 0, 64}, {512, 576, 2, 512, 576}, {960, 1024, 3, 960, 1024}, {704, 768, 4, 704, 768},
          {300, 364, 4, -1, -1}},
         "ambertide: GL high-resolution window [256,384) at 2x does not fit beside 4 tiles (GPU limit 1024, 2048 MiB "
         "budget); that display presents at 1x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!start(c.scale, c.max_dim)) GTEST_SKIP() << skip;
        ASSERT_EQ(gl_hiw_on(), 1);
        ASSERT_EQ(gr_scale(), c.scale);
        testing::internal::CaptureStdout();
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "[" << s.x0 << "," << s.x1 << ")");
            const GlHiwTile* t = hiw_ensure(s.x0, s.x1);
            GlHiwTile all[4];
            EXPECT_EQ(gl_hiw_tiles(all, 4), s.tiles);
            if (s.got_x0 < 0) {
                EXPECT_EQ(t, nullptr);
            } else {
                ASSERT_NE(t, nullptr);
                EXPECT_EQ(t->x0, s.got_x0);
                EXPECT_EQ(t->x1, s.got_x1);
            }
        }
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
        gl_renderer_shutdown();
    }
}

TEST_F(GlHiwin, OnlyBatchesMeetingATileAreQueued) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    ASSERT_NE(hiw_ensure(320, 640), nullptr);
    struct Case {
        const char* what;
        int area[4];
        int queued;
    } cases[] = {
        {"area left of every tile", {0, 0, 319, 239}, 0},
        {"area over the tile", {300, 0, 700, 239}, 1},
        {"empty area", {400, 100, 399, 99}, 0},
    };
    uint64_t before = gl_hiw_replayed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gr_set_draw_area(c.area[0], c.area[1], c.area[2], c.area[3]);
        gr_draw_flat_rect(0, 0, 1000, 200, 0x1234);
        gr_set_draw_area(0, 0, 1023, 511);  // the area change draws the batch
        EXPECT_EQ(gl_hiw_queued(), 0) << "replayed with every flush of the batches";
        const uint64_t now = gl_hiw_replayed();
        EXPECT_EQ(now - before, (uint64_t)c.queued);
        before = now;
    }
}

// The picture of a scene at 4x: through the window (the GPU limit keeps the full surface at 2x)
// and through the full 4x surface. Lines, sub-pixel Gouraud, a textured sprite, blending, masked
// drawing, a fill, a CPU upload over drawn pixels and copies (also onto themselves) all give the
// same sub-pixels.
std::vector<uint32_t> scene() {
    gr_fill_rect(0, 0, 1024, 512, 0x0842);
    uint16_t tex[16 * 16];
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) tex[y * 16 + x] = (uint16_t)((x < 8 ? 0x8000 : 0) | (x + 8) | (y + 4) << 5 | 9 << 10);
    gr_vram_transfer_in(640, 256, 16, 16, tex);
    gr_set_draw_area(0, 0, 319, 239);
    gr_set_precise_triangle(1, 3 << 16 | 0x4000, 2 << 16 | 0xC000, 157 << 16 | 0x8000, 19 << 16, 31 << 16 | 0x2000,
                            150 << 16 | 0x6000);
    gr_draw_gouraud_triangle(3, 2, 0x001F, 157, 19, 0x03E0, 31, 150, 0x7C00);
    gr_draw_line(10, 200, 300, 170, 0x7FFF);
    gr_draw_line(300, 170, 200, 230, 0x03FF);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(200, 20, 48, 40, 0, 0, 0, 0, 10 | 1 << 4 | 2 << 7);
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_rect(180, 40, 100, 60, 0x2108);
    gr_set_semi_transparency(0, 0);
    gr_set_mask_bits(0, 1);
    gr_draw_flat_triangle(190, 10, 300, 30, 220, 110, 0x7C1F);
    gr_set_mask_bits(0, 0);
    gr_fill_rect(260, 120, 32, 16, 0x03E0);
    const uint16_t words[8 * 4] = {0x7FFF, 0x001F, 0x7FFF, 0x001F, 0x7FFF, 0x001F, 0x7FFF, 0x001F};
    gr_vram_transfer_in(40, 60, 8, 4, words);
    gr_draw_flat_triangle(30, 50, 70, 55, 35, 90, 0x6318);
    gr_copy_rect(0, 0, 200, 150, 100, 80);  // the Gouraud corner with its sub-pixels, onto the sprite
    gr_copy_rect(190, 150, 195, 155, 40, 40);  // onto itself, a few pixels over
    std::vector<uint32_t> px((size_t)320 * 240 * 16);
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), (int)px.size(), &w, &h), 320 * 240 * 16);
    EXPECT_EQ(w, 1280);
    return px;
}

TEST_F(GlHiwin, TheWindowDrawsWhatTheFullSurfaceDraws) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_hiw_on(), 1);
    ASSERT_NE(hiw_ensure(0, 320), nullptr) << "the display's tile, made at its first present";
    const std::vector<uint32_t> window = scene();
    EXPECT_GT(gl_hiw_replayed(), 0u);
    GlScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.windowed, 1);
    EXPECT_EQ(info.hr_scale, 1);
    EXPECT_EQ(info.out_scale, 4);
    EXPECT_EQ(info.hires_window_w, 320);
    EXPECT_EQ(info.hires_fbo_w, 1280);
    EXPECT_EQ(info.hires_window_tiles, 1u);
    gl_renderer_shutdown();

    if (!start(4, nullptr)) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_hiw_on(), 0);
    const std::vector<uint32_t> full = scene();
    EXPECT_EQ(picture_difference(full, window, 1280), "");
}

// Precise depth reaches the tiles: a far triangle drawn after a near one stays behind it there
// too, and a fill owes a fresh depth pass that the tiles take as well.
TEST_F(GlHiwin, TilesKeepTheDepthOrder) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    gl_renderer_set_pgxp_depth(1);
    auto tri = [](int dx, uint16_t c, float z) {
        const int xs[3] = {8 + dx, 120 + dx, 8 + dx}, ys[3] = {8 + dx, 8 + dx, 120 + dx};
        gr_set_precise_triangle(1, xs[0] << 16, ys[0] << 16, xs[1] << 16, ys[1] << 16, xs[2] << 16, ys[2] << 16);
        gr_set_depth_triangle(1, z, z, z);
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], c);
    };
    auto at = [](int x, int y) {
        std::vector<uint32_t> px(16);
        int w = 0, h = 0;
        EXPECT_EQ(gl_renderer_read_display_hires(x, y, 1, 1, px.data(), (int)px.size(), &w, &h), 16);
        return gl_test::narrow(px[5]);
    };
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round ? "after a fill" : "first pass");
        gr_fill_rect(0, 0, 320, 240, 0);
        tri(0, 31, 3000);
        tri(16, 31 << 10, 5000);
        EXPECT_EQ(at(40, 40), 31) << "the far triangle stays behind";
        EXPECT_EQ(at(130, 28), 31 << 10) << "where nothing is nearer";
    }
    gl_renderer_set_pgxp_depth(0);
}

// With bloom sources marked, the tiles' stencil carries them as the scaled surface's does: an
// additive rectangle marks its pixels, an opaque one over part of it clears them again.
TEST_F(GlHiwin, TilesCarryTheBloomSources) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    const GlHiwTile* t = hiw_ensure(0, 320);
    ASSERT_NE(t, nullptr);
    const GLuint fbo = t->fbo;
    g_gl_bloom_mark = 1;
    gr_fill_rect(0, 0, 320, 240, 0);
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_rect(10, 10, 40, 40, 0x2108);
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(30, 10, 40, 40, 0x7FFF);
    gl_renderer_sync_cpu();  // the batches and the queue drawn
    g_gl_bloom_mark = 0;
    auto stencil_at = [&](int x, int y) {
        uint8_t v = 0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(4 * x + 1, 4 * y + 1, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return v & 2;
    };
    EXPECT_EQ(stencil_at(15, 20), 2) << "the additive rectangle is a source";
    EXPECT_EQ(stencil_at(40, 20), 0) << "the opaque one over it hides it";
    EXPECT_EQ(stencil_at(100, 100), 0);
}

// A render pass that is thrown away leaves the tiles as it found them.
TEST_F(GlHiwin, ADiscardedRenderPassLeavesTheTilesAsBefore) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    gr_set_draw_area(0, 0, 319, 239);
    gr_fill_rect(0, 0, 320, 240, 20 << 10);
    auto at = [](int x, int y) {
        std::vector<uint32_t> px(16);
        int w = 0, h = 0;
        EXPECT_EQ(gl_renderer_read_display_hires(x, y, 1, 1, px.data(), (int)px.size(), &w, &h), 16);
        return gl_test::narrow(px[5]);
    };
    ASSERT_EQ(at(50, 50), 20 << 10);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 320, 240, 0), 1);
    gr_draw_flat_rect(40, 40, 30, 30, 31);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    EXPECT_EQ(at(50, 50), 20 << 10);
}

// Recorded for the render thread and replayed there, the window's picture is the direct one.
TEST_F(GlHiwin, TheRenderThreadDrawsTheSameWindowPicture) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    const std::vector<uint32_t> direct = scene();
    gl_renderer_shutdown();
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const std::vector<uint32_t> ring = scene();
    gl_renderer_render_thread_stop();
    EXPECT_EQ(picture_difference(direct, ring, 1280), "");
}

// A later draw into an area the tile missed while it did not exist shows its detail; what came
// before the tile is its 1x picture.
TEST_F(GlHiwin, ATileStartsFromTheOneXPictureAndTakesDetailFromThenOn) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    gr_fill_rect(0, 0, 320, 240, 0);
    gr_draw_line(0, 0, 100, 33, 0x7FFF);  // before the tile: 1x blocks
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    gr_draw_line(0, 100, 100, 133, 0x7FFF);  // after: a line one sub-pixel row thick per step
    std::vector<uint32_t> px((size_t)320 * 240 * 16);
    int w = 0, h = 0;
    ASSERT_GT(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), (int)px.size(), &w, &h), 0);
    auto lit_rows_at = [&](int vx, int y0, int y1) {
        int n = 0;
        for (int sy = 4 * y0; sy < 4 * y1; sy++) n += (px[(size_t)sy * 1280 + 4 * vx + 1] & 0xFFFFFF) != 0;
        return n;
    };
    EXPECT_EQ(lit_rows_at(50, 0, 40), 4) << "a 1x pixel is a 4x4 block";
    EXPECT_EQ(lit_rows_at(50, 100, 140), 4) << "the scaled line is as thick as one VRAM pixel";
    // The scaled line's rows step within a VRAM pixel: its lit sub-rows at two columns of the same
    // VRAM pixel differ somewhere along the line, which 1x blocks never do.
    int split = 0;
    for (int vx = 1; vx < 99; vx++)
        for (int sy = 400; sy < 540; sy++)
            split += ((px[(size_t)sy * 1280 + 4 * vx] ^ px[(size_t)sy * 1280 + 4 * vx + 3]) & 0xFFFFFF) != 0;
    EXPECT_GT(split, 0);
}

// A native-wide target in the window mode is at the output scale and takes the queued batches:
// its picture is the full 4x surface's wide picture, margins and centre.
std::vector<uint32_t> wide_scene() {
    EXPECT_TRUE(gr_wide_configure(426, 53));
    EXPECT_TRUE(gr_wide_set_target(0));
    gr_set_draw_area(0, 0, 319, 239);
    gr_set_draw_offset(0, 0);
    gr_fill_rect(0, 0, 320, 240, 0x0842);
    gr_wide_clear(0, 0, 240, 0x0842);
    uint16_t tex[16 * 16];
    for (int i = 0; i < 256; i++) tex[i] = (uint16_t)((i & 8 ? 0x8000 : 0) | (i & 15) << 1 | (i >> 4) << 6 | 9 << 10);
    gr_vram_transfer_in(640, 256, 16, 16, tex);
    gr_draw_flat_rect(0, 0, 320, 240, 20 << 10);  // a background: it covers the margins too
    gr_set_precise_triangle(1, -40 << 16 | 0x4000, 2 << 16 | 0xC000, 157 << 16 | 0x8000, 19 << 16, 31 << 16 | 0x2000,
                            150 << 16 | 0x6000);
    gr_draw_gouraud_triangle(-40, 2, 0x001F, 157, 19, 0x03E0, 31, 150, 0x7C00);
    gr_draw_line(-30, 200, 350, 170, 0x7FFF);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(300, 20, 48, 40, 0, 0, 0, 0, 10 | 1 << 4 | 2 << 7);
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_rect(-50, 40, 120, 60, 0x2108);
    gr_set_semi_transparency(0, 0);
    gr_set_mask_bits(0, 1);
    gr_draw_flat_triangle(290, 10, 360, 30, 320, 110, 0x7C1F);
    gr_set_mask_bits(0, 0);
    const int W = 4 * 426, H = 4 * 240;
    std::vector<uint32_t> px((size_t)W * H);
    EXPECT_GT(gr_render_wide_display(px.data(), W * 4, 0, 0, 240), 0);
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
    return px;
}

TEST_F(GlHiwin, NativeWideMatchesTheFullSurface) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_hiw_on(), 1);
    const std::vector<uint32_t> window = wide_scene();
    EXPECT_GT(gl_hiw_replayed(), 0u);
    gl_renderer_shutdown();
    if (!start(4, nullptr)) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_hiw_on(), 0);
    const std::vector<uint32_t> full = wide_scene();
    EXPECT_EQ(picture_difference(full, window, 4 * 426), "");
    EXPECT_NE(full[(size_t)100 * 4 * 426 + 10] & 0xFFFFFF, 0u) << "the margins hold the background";
}

// With wide-fast in the window mode, a batch inside the 4:3 centre goes to the tiles only and the
// wide target's centre is copied from the tile at the output scale: the picture is the one drawn
// twice, sub-pixels included.
TEST_F(GlHiwin, WideFastTakesTheCentreFromTheTile) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_hiw_on(), 1);
    ASSERT_NE(hiw_ensure(0, 320), nullptr);  // as the first present of the display makes it
    const int fast_default = gl_renderer_get_wide_fast();
    std::vector<uint32_t> pictures[2];
    for (const int fast : {0, 1}) {
        SCOPED_TRACE(fast ? "wide-fast" : "drawn twice");
        gl_renderer_set_wide_fast(fast);
        ASSERT_TRUE(gr_wide_configure(426, 53));
        ASSERT_TRUE(gr_wide_set_target(0));
        gr_set_draw_area(0, 0, 319, 239);
        gr_set_draw_offset(0, 0);
        gr_draw_flat_rect(0, 0, 320, 240, 20 << 10);
        gr_set_precise_triangle(1, 20 << 16 | 0x4000, 12 << 16 | 0xC000, 157 << 16 | 0x8000, 19 << 16,
                                31 << 16 | 0x2000, 150 << 16 | 0x6000);
        gr_draw_gouraud_triangle(20, 12, 0x001F, 157, 19, 0x03E0, 31, 150, 0x7C00);  // inside the centre
        gr_wide_disable_target();
        ASSERT_TRUE(gr_wide_set_target(0));
        gr_draw_flat_rect(-40, 160, 30, 20, 0x7FFF);  // in the left margin
        const int W = 4 * 426, H = 4 * 240;
        pictures[fast].assign((size_t)W * H, 0);
        EXPECT_GT(gr_render_wide_display(pictures[fast].data(), W * 4, 0, 0, 240), 0);
        int stale[4] = {0, 0, 0, 0};
        EXPECT_EQ(gl_wide_stale_for_test(0, stale), fast == 1) << "the copied centre's stencil is out of date";
        if (fast) {
            EXPECT_TRUE(stale[0] == 53 && stale[2] == 426 - 53) << stale[0] << ".." << stale[2];
        }
        gr_wide_disable_target();
        gr_wide_configure(0, 0);
    }
    gl_renderer_set_wide_fast(fast_default);
    EXPECT_EQ(picture_difference(pictures[0], pictures[1], 4 * 426), "");
}

// With bloom sources being marked, wide-fast's centre copy takes the tile's sources along: a
// source drawn inside the centre reaches the tile only, and the wide surface still has it.
TEST_F(GlHiwin, WideFastCentreCarriesTheBloomSources) {
    if (!start(4, "2048")) GTEST_SKIP() << skip;
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    const int fast_default = gl_renderer_get_wide_fast();
    gl_renderer_set_wide_fast(1);
    ASSERT_TRUE(gr_wide_configure(426, 53));
    ASSERT_TRUE(gr_wide_set_target(0));
    gr_set_draw_area(0, 0, 319, 239);
    gr_set_draw_offset(0, 0);
    g_gl_bloom_mark = 1;
    gr_fill_rect(0, 0, 320, 240, 0);
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_rect(10, 10, 40, 40, 0x2108);  // inside the centre: left out of the wide target
    gr_set_semi_transparency(0, 0);
    std::vector<uint32_t> px((size_t)4 * 426 * 4 * 240);
    EXPECT_GT(gr_render_wide_display(px.data(), 4 * 426 * 4, 0, 0, 240), 0);  // the centre copied in
    g_gl_bloom_mark = 0;
    const GLuint fbo = gl_wide_fbo_for_test(0);
    ASSERT_NE(fbo, 0u);
    auto source_at = [&](int x, int y) {  // VRAM coordinates; the wide surface is shifted by the margin
        uint8_t v = 0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(4 * (x + 53) + 1, 4 * y + 1, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return v & 2;
    };
    EXPECT_EQ(source_at(20, 20), 2) << "the additive rectangle is a source on the wide surface too";
    EXPECT_EQ(source_at(100, 100), 0);
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
    gl_renderer_set_wide_fast(fast_default);
}

// Outside the window mode the wide target's batches wait in the queue unless PSX_GL_WIDE_QUEUE
// is "0"; either way the wide picture is the same.
TEST_F(GlHiwin, WideBatchesWaitInTheQueueUnlessSwitchedOff) {
    std::vector<uint32_t> pictures[2];
    for (const int queue : {1, 0}) {
        SCOPED_TRACE(queue);
        env.set("PSX_GL_WIDE_QUEUE", queue ? nullptr : "0");
        if (!start(4, nullptr)) GTEST_SKIP() << skip;
        ASSERT_EQ(gl_hiw_on(), 0);
        EXPECT_EQ(gl_hiw_wide_queue(), queue);
        pictures[queue] = wide_scene();
        if (queue) {
            EXPECT_GT(gl_hiw_replayed(), 0u);
        } else {
            EXPECT_EQ(gl_hiw_replayed(), 0u);
        }
        gl_renderer_shutdown();
    }
    EXPECT_EQ(picture_difference(pictures[0], pictures[1], 4 * 426), "");
}

TEST_F(GlHiwin, CapturesNeverExceedTheWindow) {
    env.set("PSX_GL_MAX_DIM", "2048");
    if (!use_sized_window("hiw", 1000, 600, 4)) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_hiw_on(), 1);
    gl_renderer_set_display_aspect(16, 9);
    struct Case {
        int w, h, force_4_3, ow, oh;
    } cases[] = {
        {1280, 960, 1, 800, 600},   // 4:3 in a 1000x600 window: the height bounds it
        {640, 480, 1, 640, 480},    // smaller than the window: as asked
        {1280, 960, 0, 1000, 562},  // the display aspect 16:9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " 4:3 " << c.force_4_3);
        int ow = 0, oh = 0;
        hiw_capture_size(c.w, c.h, c.force_4_3, &ow, &oh);
        EXPECT_EQ(ow, c.ow);
        EXPECT_EQ(oh, c.oh);
    }
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_shutdown();
    env.set("PSX_GL_MAX_DIM", nullptr);
    if (!use_sized_window("full", 1000, 600, 4)) GTEST_SKIP() << skip;
    int ow = 0, oh = 0;
    hiw_capture_size(1280, 960, 1, &ow, &oh);
    EXPECT_EQ(ow, 1280) << "outside the window mode a capture keeps its size";
    EXPECT_EQ(oh, 960);
}

}  // namespace
