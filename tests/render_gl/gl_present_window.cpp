// The OpenGL presenter in a real window: the screenshot of a presented frame against the software
// path's picture of the same VRAM, presents with vsync on and off, skipped presents of an
// unchanged area, the bounded screenshot queue and failed writes, and post-effect chains loaded
// from files, whose output is read back from the window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "content/texture_image.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_post.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_screenshot.h"
#include "tests/render_gl/gl_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDispW = 320, kDispH = 240;

class GlPresent : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        if (IsSkipped()) return;
        // Made at its final size: a resized window's back buffer may keep its old size until
        // the driver hears of the change, which a loaded X server can delay past the first frame.
        SDL_DestroyWindow(win);
        win = SDL_CreateWindow("gl present", 0, 0, kDispW * scale, kDispH * scale, SDL_WINDOW_OPENGL);
        if (!win) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
        gpu_init();
        gpu_reset_state(1);
        if (!use_gl(scale)) GTEST_SKIP() << skip;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(win, &w, &h);
        if (w != kDispW * scale || h != kDispH * scale) GTEST_SKIP() << "window came up " << w << "x" << h;
        gl = gr_current_table();
        dir = fs::temp_directory_path() / ("gl_present_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        gl_renderer_set_post_shader(nullptr);
        gl_renderer_set_swap_interval(1);
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
        gl_test::GlWindowTest::TearDown();
    }
    // Random words over the display area (some with the mask bit), then fills and a copy: the
    // same frame for both tables, which draw it word for word alike.
    void draw_frame(const GpuRenderBackend* t) {
        std::mt19937 rng(40);
        uint16_t* v = gpu_get_vram();
        for (int i = 0; i < 1024 * 512; i++) v[i] = (uint16_t)(rng() & 0xFFFF);
        t->init(v);
        t->set_draw_area(0, 0, 1023, 511);
        t->set_draw_offset(0, 0);
        t->set_mask_bits(0, 0);
        t->fill_rect(16, 16, 96, 64, 0x7FFF);
        t->fill_rect(200, 100, 64, 80, 0x001F);
        t->copy_rect(0, 0, 120, 150, 64, 48);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    int scale = 1;
    const GpuRenderBackend* gl = nullptr;
    fs::path dir;
};

DecodedTextureImage load_png(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    DecodedTextureImage img;
    std::string err;
    EXPECT_TRUE(texture_image_decode(bytes.data(), bytes.size(), 64u << 20, &img, &err)) << p << ": " << err;
    return img;
}

// What the software path shows for a 15-bit word: each 5-bit channel widened to 8 bits.
uint32_t sw_rgb(uint16_t c) {
    auto e = [](int k) { return (uint32_t)((k << 3) | (k >> 2)); };
    return e(c & 31) << 16 | e((c >> 5) & 31) << 8 | e((c >> 10) & 31);
}

uint32_t rgb_at(const DecodedTextureImage& img, int x, int y) {
    const uint8_t* p = &img.rgba[((size_t)y * img.width + x) * 4];
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

TEST_F(GlPresent, ScreenshotEqualsTheSoftwarePicture) {
    const GpuRenderBackend* sw = &SW_BACKEND;
    draw_frame(sw);
    std::vector<uint16_t> want(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    draw_frame(gl);
    GlShotStats before, st;
    gl_renderer_screenshot_stats(&before);
    ASSERT_EQ(gl_renderer_screenshot_request(path("shot.png").c_str()), 1);
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
    gl_renderer_screenshot_stats(&st);
    EXPECT_EQ(st.written - before.written, 1u) << st.last_error;
    const DecodedTextureImage img = load_png(path("shot.png"));
    ASSERT_EQ(img.width, (uint32_t)kDispW);
    ASSERT_EQ(img.height, (uint32_t)kDispH);
    int bad = 0;
    for (int y = 0; y < kDispH; y++)
        for (int x = 0; x < kDispW; x++)
            if (rgb_at(img, x, y) != sw_rgb(want[y * 1024 + x]) && bad++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << rgb_at(img, x, y) << " want "
                              << sw_rgb(want[y * 1024 + x]);
    EXPECT_EQ(bad, 0);
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().extension(), ".png") << e.path();
}

TEST_F(GlPresent, VsyncOnAndOffBothPresent) {
    draw_frame(gl);
    for (int interval : {1, 0, 1}) {
        gl_renderer_set_swap_interval(interval);
        // Mesa on Xvfb may keep interval 0 whatever is asked; the frames must come either way.
        const int got = gl_renderer_get_swap_interval();
        EXPECT_TRUE(got == interval || got == 0) << "interval " << interval << " reads " << got;
        const uint64_t before = gl_renderer_swaps_total();
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
        EXPECT_EQ(gl_renderer_swaps_total(), before + 1) << "interval " << interval;
        const uint64_t n = gl_renderer_pres_total();
        GlPresRecord r;
        ASSERT_TRUE(gl_renderer_pres_get(n - 1, &r));
        EXPECT_EQ(r.path, 0);
        EXPECT_EQ(r.dst_w, kDispW);
        EXPECT_EQ(r.dst_h, kDispH);
    }
    EXPECT_EQ(gl_renderer_vsync_disabled(), 0);
}

TEST_F(GlPresent, UnchangedAreaIsSkippedUntilInvalidated) {
    draw_frame(gl);
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
    gl_renderer_present_probe_reset();
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
    uint64_t skips = 0, swaps = 0;
    int32_t forced = 0;
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, &forced);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(swaps, 0u);
    // A draw inside the area makes the next present draw; one outside it does not.
    gl->fill_rect(600, 300, 16, 16, 0x1234);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, kDispW, kDispH), 0);
    gl->fill_rect(10, 10, 4, 4, 0x1234);
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, &forced);
    EXPECT_EQ(skips, 0u);
    EXPECT_EQ(swaps, 1u);
    gl_renderer_invalidate_present();
    for (int i = 0; i < 9; i++) gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, &forced);
    EXPECT_EQ(swaps, 8u);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(forced, 0);
}

TEST_F(GlPresent, ScreenshotBurstIsBoundedAndFailuresReported) {
    draw_frame(gl);
    GlShotStats before;
    gl_renderer_screenshot_stats(&before);
    int queued = 0;
    for (int i = 0; i < 3 * GL_SHOT_QUEUE; i++)
        queued += gl_renderer_screenshot_request(path(("b" + std::to_string(i) + ".png").c_str()).c_str());
    EXPECT_EQ(queued, GL_SHOT_QUEUE);
    GlShotStats st;
    gl_renderer_screenshot_stats(&st);
    EXPECT_EQ(st.refused - before.refused, 2u * GL_SHOT_QUEUE);
    EXPECT_EQ(st.pending, GL_SHOT_QUEUE);
    gl_renderer_present_blank();
    gl_renderer_screenshot_stats(&st);
    EXPECT_EQ(st.pending, 0);
    EXPECT_EQ(st.written - before.written, (uint64_t)GL_SHOT_QUEUE);
    EXPECT_TRUE(fs::exists(path("b7.png")));
    EXPECT_FALSE(fs::exists(path("b8.png")));

    // A folder that does not exist: reported, nothing left behind.
    ASSERT_EQ(gl_renderer_screenshot_request(path("missing/shot.png").c_str()), 1);
    ASSERT_EQ(gl_renderer_screenshot_request(std::string(600, 'x').c_str()), 0);
    gl_renderer_present_blank();
    gl_renderer_screenshot_stats(&st);
    EXPECT_EQ(st.failed - before.failed, 1u);
    EXPECT_NE(std::string(st.last_error).find("missing/shot.png"), std::string::npos) << st.last_error;
}

TEST_F(GlPresent, GammaAndHoldLast) {
    gl->fill_rect(0, 0, kDispW, kDispH, 8 | 8 << 5 | 8 << 10);  // 0x42 grey
    const struct {
        float gamma;
        int want;
    } kCases[] = {{2.0f, 130}, {0.5f, 17}, {1.0f, 0x42}};
    for (const auto& c : kCases) {
        gl_renderer_set_post_gamma(c.gamma);
        ASSERT_EQ(gl_renderer_screenshot_request(path("g.png").c_str()), 1);
        gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
        const DecodedTextureImage img = load_png(path("g.png"));
        ASSERT_EQ(img.width, (uint32_t)kDispW);
        EXPECT_NEAR((int)(rgb_at(img, 5, 5) & 255), c.want, 1) << "gamma " << c.gamma;
    }
    // The last drawn window comes back as it was; nothing is held after an invalidation.
    gl->fill_rect(0, 0, kDispW, kDispH, 0);
    ASSERT_EQ(gl_renderer_screenshot_request(path("h.png").c_str()), 1);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    const DecodedTextureImage held = load_png(path("h.png"));
    ASSERT_EQ(held.width, (uint32_t)kDispW);
    EXPECT_EQ(rgb_at(held, 5, 5), 0x424242u);
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

// At 2x the window shows the scaled surface texel for texel: the screenshot is the high-resolution
// read of the same area, widened from 5 to 8 bits per channel.
class GlPresentScaled : public GlPresent {
protected:
    GlPresentScaled() { scale = 2; }
};

TEST_F(GlPresentScaled, WindowAtInternalScaleIsTheHighResolutionRead) {
    draw_frame(gl);
    const GpuRenderBackend* t = gl;
    const int32_t xs[3] = {20, 300, 150}, ys[3] = {30, 60, 230};
    t->draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], 0x7C00);
    std::vector<uint32_t> hires(kDispW * 2 * kDispH * 2);
    int w = 0, h = 0;
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, kDispW, kDispH, hires.data(), (int)hires.size() - 1, &w, &h), 0);
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, kDispW, kDispH, hires.data(), (int)hires.size(), &w, &h),
              (int)hires.size());
    ASSERT_EQ(w, kDispW * 2);
    ASSERT_EQ(gl_renderer_screenshot_request(path("s2.png").c_str()), 1);
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
    const DecodedTextureImage img = load_png(path("s2.png"));
    ASSERT_EQ(img.width, (uint32_t)w);
    ASSERT_EQ(img.height, (uint32_t)h);
    auto widen = [](uint32_t argb) {
        uint32_t out = 0;
        for (int s = 0; s < 24; s += 8) {
            const uint32_t k = ((argb >> s) & 255) >> 3;  // the stored 5-bit value
            out |= ((k << 3) | (k >> 2)) << s;
        }
        return out;
    };
    int bad = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (rgb_at(img, x, y) != widen(hires[(size_t)y * w + x]) && bad++ < 5)
                ADD_FAILURE() << x << "," << y << std::hex << ": " << rgb_at(img, x, y) << " want "
                              << widen(hires[(size_t)y * w + x]);
    EXPECT_EQ(bad, 0);
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST_F(GlPresent, TwoPassChainFromFilesRenders) {
    // Pass one inverts the picture at half size; pass two swaps red and blue and scales by a
    // uniform. A uniform grey-blue picture makes the expected window colour plain arithmetic.
    write(dir / "chain.pfx",
          "pfx 1\n# ours\npass invert\nshader invert.glsl\ninput u_tex source\nscale 0.5\n"
          "pass swap\nshader swap.glsl\ninput u_prev previous\nuniform u_gain 0.5\n");
    write(dir / "invert.glsl", "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n");
    write(dir / "swap.glsl", "void main() { o = vec4(texture(u_prev, v_uv).bgr * u_gain, 1.0); }\n");
    gl_renderer_set_post_shader((dir / "chain.pfx").c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    // 5-bit channels 4, 8, 16 show as 0x21, 0x42, 0x84.
    gl->fill_rect(0, 0, kDispW, kDispH, 4 | 8 << 5 | 16 << 10);
    // Read the composed window through a screenshot, taken after the chain, before the swap.
    ASSERT_EQ(gl_renderer_screenshot_request(path("fx.png").c_str()), 1);
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
    const DecodedTextureImage img = load_png(path("fx.png"));
    ASSERT_EQ(img.width, (uint32_t)kDispW);
    const int want[3] = {(255 - 0x84) / 2, (255 - 0x42) / 2, (255 - 0x21) / 2};
    for (int y : {1, kDispH / 2, kDispH - 2}) {
        const uint32_t got = rgb_at(img, kDispW / 2, y);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR((int)(got >> (16 - 8 * c) & 255), want[c], 1) << "row " << y << std::hex << " got " << got;
    }
    GlPostStats ps;
    gl_renderer_post_stats(&ps);
    EXPECT_GE(ps.builds, 2u);
    EXPECT_GE(ps.user_runs, 1u);
    char json[512];
    ASSERT_GT(gl_renderer_post_shader_debug(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("parsed: 2 passes"), std::string::npos) << json;
}

TEST_F(GlPresent, ChainThatDoesNotCompileSwitchesOnlyItselfOff) {
    write(dir / "bad.pfx", "pfx 1\npass a\nshader a.glsl\ninput u_tex source\n");
    write(dir / "a.glsl", "void main() { o = undefined_thing; }\n");
    gl_renderer_set_post_shader((dir / "bad.pfx").c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    gl_renderer_set_post_aa(1);
    draw_frame(gl);
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
    gl_renderer_set_post_aa(0);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    char json[512];
    ASSERT_GT(gl_renderer_post_shader_debug(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("did not compile"), std::string::npos) << json;
    EXPECT_GE(gl_renderer_post_aa_passes(), 2u);  // FXAA kept running
}

}  // namespace
