// The OpenGL presenter in a real window: the screenshot of a presented frame against the software
// path's picture of the same VRAM, presents with vsync on and off, skipped presents of an
// unchanged area, the bounded screenshot queue and failed writes, and post-effect chains loaded
// from files, whose output is read back from the window.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "content/texture_image.h"
#include "core/trace_hooks.h"
#include "diag/event_ring.h"
#include "diag/frame_trace.h"
#include "diag/present_image_ring.h"
#include "cop/gte.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_post.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_xr.h"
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
        if (!use_sized_window("gl present", kDispW * scale, kDispH * scale, scale)) GTEST_SKIP() << skip;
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

DecodedImage load_png(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    DecodedImage img;
    std::string err;
    EXPECT_TRUE(texture_image_decode(bytes.data(), bytes.size(), 64u << 20, &img, &err)) << p << ": " << err;
    return img;
}

// What the software path shows for a 15-bit word: each 5-bit channel widened to 8 bits.
uint32_t sw_rgb(uint16_t c) {
    auto e = [](int k) { return (uint32_t)((k << 3) | (k >> 2)); };
    return e(c & 31) << 16 | e((c >> 5) & 31) << 8 | e((c >> 10) & 31);
}

uint32_t rgb_at(const DecodedImage& img, int x, int y) {
    const uint8_t* p = &img.pixels[((size_t)y * img.width + x) * 4];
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
    const DecodedImage img = load_png(path("shot.png"));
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

// What the OpenGL presenter leaves in the diagnostics rings: each present's thumbnail reaches the
// present image ring one present later (top row first, the window's colours), and the frame stage
// trace has one "opengl" record a present, published when it was shown, stale when an unchanged
// picture was skipped, with the primitives drawn since the last present.
TEST_F(GlPresent, PresentsFeedThePresentImageRingAndTheFrameTrace) {
    psx_frame_trace_set_enabled(1);
    psx_frame_trace_reset();
    struct Reset {
        ~Reset() { psx_frame_trace_set_enabled(0), psx_frame_trace_reset(); }
    } reset;
    draw_frame(gl);
    gl->fill_rect(0, 0, kDispW, kDispH / 2, 31);                 // red top half
    gl->fill_rect(0, kDispH / 2, kDispW, kDispH / 2, 31 << 10);  // blue bottom half
    gl->draw_flat_triangle(0, 0, 2, 0, 0, 2, 31);                // two primitives, red on red
    gl->draw_flat_triangle(2, 0, 2, 2, 0, 2, 31);
    uint32_t lo = 0, before = 0;
    present_image_ring_sequence_span(&lo, &before);
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);  // shown: read back, not yet pushed
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);  // unchanged: skipped, nothing read
    gl->fill_rect(0, 0, 4, 4, 31);                         // a change inside the area
    gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);  // shown: the first one's thumbnail pushed
    uint32_t newest = 0;
    present_image_ring_sequence_span(&lo, &newest);
    ASSERT_GT(newest, before);  // (a read an earlier test left waiting is pushed first)
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(present_image_ring_get_sequence_rgb(newest, &rgb, &w, &h, nullptr), 1);
    EXPECT_EQ(w, 160);
    const uint8_t* top = rgb + (20 * w + 80) * 3;
    const uint8_t* bottom = rgb + (100 * w + 80) * 3;
    EXPECT_GE(top[0], 240) << "red at the top: the GL rows were flipped";
    EXPECT_LE(top[2], 16);
    EXPECT_GE(bottom[2], 240);
    EXPECT_LE(bottom[0], 16);
    std::free(rgb);

    FrameTraceRecord rec[4];
    ASSERT_EQ(psx_frame_trace_read(rec, 4), 3u);
    const uint32_t shown[3] = {FT_PUBLISHED, FT_STALE, FT_PUBLISHED};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rec[i].flags & (FT_PUBLISHED | FT_STALE), shown[i]) << "present " << i;
    EXPECT_GE(rec[0].prims, 2u) << "the two triangles of the first picture";
    EXPECT_EQ(rec[1].prims, 0u);
    EXPECT_EQ(rec[2].prims, 0u) << "a fill is no primitive";
    char json[512];
    psx_frame_trace_to_json(json, sizeof json, 0);
    EXPECT_NE(std::string(json).find("\"runtime\":\"opengl\""), std::string::npos) << json;
}

// The host's images in the composed window: the save-state slot panel covers the picture, the
// rewind strip sits at the bottom edge over the panel, a notice over both, and the host's own GL
// drawing (the in-game menu's picture) comes last, on the presenter's context.
struct OverlayFixture {
    std::vector<uint32_t> panel = std::vector<uint32_t>(640 * 480, 0xFF204060u);
    std::vector<uint32_t> strip = std::vector<uint32_t>(640 * 48, 0xE0C08000u);
    std::vector<uint32_t> notice = std::vector<uint32_t>(40 * 10, 0xFFFFFFFFu);
    bool show_panel = true;
    int draws = 0, draw_w = 0, draw_h = 0;
    SDL_GLContext ctx_in_draw = nullptr;
};
OverlayFixture* g_ov = nullptr;

TEST_F(GlPresent, HostImagesAndGlDrawingReachTheWindow) {
    OverlayFixture ov;
    g_ov = &ov;
    GlPresentHost host{};
    host.overlay_images = [](GlOsdImage out[GL_OSD_IMAGES], float* slide) {
        if (g_ov->show_panel) out[5] = {g_ov->panel.data(), 640, 480};
        out[2] = {g_ov->strip.data(), 640, 48};
        out[0] = {g_ov->notice.data(), 40, 10};
        *slide = 1.0f;
    };
    host.overlay_draw = [](int w, int h) {
        g_ov->draws++, g_ov->draw_w = w, g_ov->draw_h = h;
        g_ov->ctx_in_draw = SDL_GL_GetCurrentContext();
        glEnable(GL_SCISSOR_TEST);
        glScissor(w - 20, h - 20, 10, 10);  // 10 x 10 at the top right, GL rows bottom first
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };
    gl_present_set_host(&host);
    struct Reset {
        ~Reset() { gl_present_set_host(nullptr), g_ov = nullptr; }
    } reset;
    draw_frame(gl);
    gl->fill_rect(0, 0, kDispW, kDispH, 31 << 5);  // green picture
    const struct {
        bool panel;
        uint32_t middle;
    } cases[] = {{true, 0x204060}, {false, 0x00FF00}};
    for (const auto& c : cases) {
        ov.show_panel = c.panel;
        ov.draws = 0;
        const std::string shot = path(c.panel ? "panel.png" : "nopanel.png");
        ASSERT_EQ(gl_renderer_screenshot_request(shot.c_str()), 1);
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
        const DecodedImage img = load_png(shot);
        ASSERT_EQ(img.width, (uint32_t)kDispW);
        ASSERT_EQ(img.height, (uint32_t)kDispH);
        EXPECT_EQ(rgb_at(img, kDispW / 2, kDispH / 2), c.middle) << "panel " << c.panel;
        EXPECT_EQ(rgb_at(img, 5, 5), c.middle) << "panel " << c.panel;  // inside the 8-pixel margin
        EXPECT_EQ(rgb_at(img, 12, 12), 0xFFFFFFu) << "notice over the panel";
        EXPECT_EQ(rgb_at(img, kDispW / 2, kDispH - 4), 0xC08000u) << "rewind strip";
        EXPECT_EQ(rgb_at(img, kDispW - 15, 15), 0xFF00FFu) << "host GL drawing";
        EXPECT_EQ(ov.draws, 1);
        EXPECT_EQ(ov.draw_w, kDispW);
        EXPECT_EQ(ov.draw_h, kDispH);
        EXPECT_EQ(ov.ctx_in_draw, SDL_GL_GetCurrentContext());
        EXPECT_NE(ov.ctx_in_draw, nullptr);
    }
}

// An HD movie source standing in for a 24-bit picture: fitted by its own 2:1 aspect, uploaded
// again only for a new serial, and left alone (and told to forget) for a 15-bit picture.
struct HdFixture {
    std::vector<uint8_t> rgba;
    uint64_t serial = 1;
    int lookups = 0, resets = 0;
    void fill(uint32_t top, uint32_t bottom) {
        rgba.assign(64 * 32 * 4, 0xFF);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 64; x++) {
                const uint32_t c = y < 16 ? top : bottom;
                uint8_t* p = &rgba[(y * 64 + x) * 4];
                p[0] = (uint8_t)(c >> 16), p[1] = (uint8_t)(c >> 8), p[2] = (uint8_t)c;
            }
    }
};
HdFixture* g_hd = nullptr;

TEST_F(GlPresent, HdMovieFrameReplacesTheMoviePicture) {
    HdFixture hd;
    g_hd = &hd;
    GlFmvHdSource src{};
    src.lookup = [](const uint32_t*, int, int, int, GlFmvHdFrame* out) {
        g_hd->lookups++;
        *out = {g_hd->rgba.data(), 64, 32, g_hd->serial};
        return 1;
    };
    src.reset = [] { g_hd->resets++; };
    gl_renderer_set_fmv_hd_source(&src);
    struct Reset {
        ~Reset() { gl_renderer_set_fmv_hd_source(nullptr), gl_renderer_note_present_depth24(0), g_hd = nullptr; }
    } reset;
    const std::vector<uint32_t> movie(kDispW * kDispH, 0xFF808080u);
    const struct {
        int d24;
        uint32_t top, bottom;  // what the HD source holds
        uint64_t serial;
        uint32_t want_top, want_bottom, want_band;  // rows 60, 180 and 10 of the window
    } cases[] = {
        {1, 0xFF0000, 0x0000FF, 1, 0xFF0000, 0x0000FF, 0x000000},
        {1, 0x00FF00, 0x00FF00, 1, 0xFF0000, 0x0000FF, 0x000000},  // same serial: not uploaded
        {1, 0x00FF00, 0x00FF00, 2, 0x00FF00, 0x00FF00, 0x000000},
        {0, 0x00FF00, 0x00FF00, 3, 0x808080, 0x808080, 0x808080},
    };
    int n = 0;
    for (const auto& c : cases) {
        hd.fill(c.top, c.bottom);
        hd.serial = c.serial;
        gl_renderer_note_present_depth24(c.d24);
        const std::string shot = path(("hd" + std::to_string(n++) + ".png").c_str());
        ASSERT_EQ(gl_renderer_screenshot_request(shot.c_str()), 1);
        gl_renderer_present(movie.data(), kDispW, kDispH, 1, 1, 0);
        const DecodedImage img = load_png(shot);
        ASSERT_EQ(img.height, (uint32_t)kDispH);
        EXPECT_EQ(rgb_at(img, kDispW / 2, 60), c.want_top) << "case " << n;
        EXPECT_EQ(rgb_at(img, kDispW / 2, 180), c.want_bottom) << "case " << n;
        EXPECT_EQ(rgb_at(img, kDispW / 2, 10), c.want_band) << "case " << n;
        GlPresRecord r;
        ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r));
        EXPECT_EQ(r.path, 2);
        EXPECT_EQ(r.src_w, c.d24 ? 64 : kDispW) << "case " << n;
        EXPECT_EQ(r.dst_h, c.d24 ? 160 : kDispH) << "case " << n;
    }
    EXPECT_EQ(hd.lookups, 3);
    EXPECT_EQ(hd.resets, 1);
}

// A local pair without a drawn pair of views: the ordinary picture in both halves of the 8:3
// area (320 x 240: rows 60..179), recorded as the whole area; off again, the picture fills the window.
TEST_F(GlPresent, LocalPairShowsThePictureInBothHalves) {
    struct Reset {
        ~Reset() { gl_renderer_set_local_pair(0); }
    } reset;
    gl->fill_rect(0, 0, kDispW / 2, kDispH, 31);               // red left
    gl->fill_rect(kDispW / 2, 0, kDispW / 2, kDispH, 31 << 10);  // blue right
    const struct {
        int on;
        uint32_t at[4];  // row 120 at x = 40, 120, 200, 280
        uint32_t band;   // row 20
        int dst_y, dst_h;
    } cases[] = {
        {1, {0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF}, 0x000000, 60, 120},
        {0, {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF}, 0xFF0000, 0, kDispH},
    };
    for (const auto& c : cases) {
        gl_renderer_set_local_pair(c.on);
        const std::string shot = path(c.on ? "pair.png" : "single.png");
        ASSERT_EQ(gl_renderer_screenshot_request(shot.c_str()), 1);
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
        const DecodedImage img = load_png(shot);
        ASSERT_EQ(img.width, (uint32_t)kDispW);
        for (int i = 0; i < 4; i++) EXPECT_EQ(rgb_at(img, 40 + 80 * i, 120), c.at[i]) << "on " << c.on << " x " << i;
        EXPECT_EQ(rgb_at(img, 40, 20), c.band) << "on " << c.on;
        GlPresRecord r;
        ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r));
        EXPECT_EQ(r.dst_x, 0);
        EXPECT_EQ(r.dst_y, c.dst_y);
        EXPECT_EQ(r.dst_w, kDispW);
        EXPECT_EQ(r.dst_h, c.dst_h);
    }
}

// A pair of views: side by side in the 8:3 area (rows 60..179 of 320 x 240), or, while a
// headset session runs, the desktop mirror's left eye alone over the whole window.
TEST_F(GlPresent, ViewPairSideBySideAndDesktopMirror) {
    auto solid = [](uint32_t rgb) {
        const std::vector<uint32_t> px(32 * 24, 0xFF000000u | rgb);
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 24, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        return t;
    };
    const GLuint left = solid(0xFF0000), right = solid(0x0000FF);
    static int running = 0;
    GlXrLayer headset{};
    headset.stats = [](GlXrStatus* st) { *st = GlXrStatus{}, st->compiled = 1, st->running = (uint32_t)running; };
    gl_xr_set_layer(&headset);
    struct Reset {
        GLuint t[2];
        ~Reset() { gl_xr_set_layer(nullptr), glDeleteTextures(2, t); }
    } reset{{left, right}};
    ASSERT_EQ(gl_renderer_xr_mirror_mode(), 1) << "PSX_VR_DESKTOP_MIRROR must be unset";
    const struct {
        int local, session;
        uint32_t at_left, at_right, band;  // row 120 at x = 80 and 240, row 20
        int dst_y, dst_h;
    } cases[] = {
        {0, 0, 0xFF0000, 0x0000FF, 0x000000, 60, 120},
        {1, 0, 0xFF0000, 0x0000FF, 0x000000, 60, 120},
        {1, 1, 0xFF0000, 0x0000FF, 0x000000, 60, 120},  // two players: no mirror
        {0, 1, 0xFF0000, 0xFF0000, 0xFF0000, 0, kDispH},
    };
    int n = 0;
    for (const auto& c : cases) {
        running = c.session;
        const std::string shot = path(("pair" + std::to_string(n++) + ".png").c_str());
        ASSERT_EQ(gl_renderer_screenshot_request(shot.c_str()), 1);
        const GlViewPair pair{left, right, 32, 24, c.local, 0, 0, 32, 24};
        ASSERT_EQ(gl_renderer_present_pair(&pair), 1);
        const DecodedImage img = load_png(shot);
        ASSERT_EQ(img.width, (uint32_t)kDispW);
        EXPECT_EQ(rgb_at(img, 80, 120), c.at_left) << "case " << n;
        EXPECT_EQ(rgb_at(img, 240, 120), c.at_right) << "case " << n;
        EXPECT_EQ(rgb_at(img, 80, 20), c.band) << "case " << n;
        GlPresRecord r;
        ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r));
        EXPECT_EQ(r.path, 5);
        EXPECT_EQ(r.dst_y, c.dst_y) << "case " << n;
        EXPECT_EQ(r.dst_h, c.dst_h) << "case " << n;
    }
    const GlViewPair empty{0, right, 32, 24, 0, 0, 0, 32, 24};
    EXPECT_EQ(gl_renderer_present_pair(&empty), 0);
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

// Where the picture lands in the 320 x 240 window, by present path and picture height; the
// software presenter's placement test holds the same figures.
TEST_F(GlPresent, PictureFillsTheFitExceptShortCpuImages) {
    draw_frame(gl);
    const std::vector<uint32_t> image(kDispW * kDispH, 0xFF808080u);
    const struct {
        int cpu, lines;
        int x, y, w, h;  // recorded destination, y from the bottom edge
    } cases[] = {
        {0, 232, 0, 0, 320, 240},  // the demo disc's display fills every row
        {0, 160, 0, 0, 320, 240},
        {1, 232, 0, 0, 320, 240},
        {1, 192, 0, 0, 320, 240},
        {1, 160, 0, 40, 320, 160},  // a short CPU-side image keeps a 240-line pitch
    };
    for (const auto& c : cases) {
        gl_renderer_invalidate_present();
        if (c.cpu) gl_renderer_present(image.data(), kDispW, c.lines, 0, 1, 0);
        else gl_renderer_present_vram(0, 0, kDispW, c.lines, 0, 1);
        GlPresRecord r;
        ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r));
        EXPECT_EQ(r.path, c.cpu ? 2 : 0);
        EXPECT_EQ(r.dst_x, c.x) << c.cpu << " " << c.lines;
        EXPECT_EQ(r.dst_y, c.y) << c.cpu << " " << c.lines;
        EXPECT_EQ(r.dst_w, c.w) << c.cpu << " " << c.lines;
        EXPECT_EQ(r.dst_h, c.h) << c.cpu << " " << c.lines;
    }
}

// The presenter's entries in the GPU timeline: a shown VRAM picture ("present", value 2, its origin
// packed x | y << 16), the same picture unchanged ("present_skip", same values) and the hold-last
// picture (value 4).
TEST_F(GlPresent, PresentsAndSkipsReachTheGpuTimeline) {
    struct Wired {
        CoreTraceHooks saved = *core_trace_hooks_get();
        Wired() {
            CoreTraceHooks hooks = saved;
            hooks.gpu_timeline = gpu_timeline_append;  // as the diagnostics' session start wires it
            core_trace_set_hooks(&hooks);
            gpu_timeline_set_frozen(0);
            gpu_timeline_clear();
        }
        ~Wired() {
            core_trace_set_hooks(&saved);
            gpu_timeline_clear();
        }
    } wired;
    draw_frame(gl);
    gl_renderer_present_vram(16, 8, kDispW, kDispH, 0, 1);
    gl_renderer_present_vram(16, 8, kDispW, kDispH, 0, 1);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    std::vector<std::string> seen;
    for (uint64_t seq = 0; seq < gpu_timeline_total(); ++seq) {
        GpuTimelineEntry e{};
        ASSERT_EQ(gpu_timeline_get(seq, &e), 1);
        if (e.kind == GPU_TIMELINE_PRESENT || e.kind == GPU_TIMELINE_PRESENT_SKIP)
            seen.push_back(std::string(gpu_timeline_kind_name(e.kind)) + " " + std::to_string(e.a) + " " +
                           std::to_string(e.b));
    }
    const uint32_t origin = 16u | 8u << 16;
    EXPECT_EQ(seen, (std::vector<std::string>{"present 2 " + std::to_string(origin),
                                              "present_skip 2 " + std::to_string(origin), "present 4 0"}));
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
        const DecodedImage img = load_png(path("g.png"));
        ASSERT_EQ(img.width, (uint32_t)kDispW);
        EXPECT_NEAR((int)(rgb_at(img, 5, 5) & 255), c.want, 1) << "gamma " << c.gamma;
    }
    // The last drawn window comes back as it was; nothing is held after an invalidation.
    gl->fill_rect(0, 0, kDispW, kDispH, 0);
    ASSERT_EQ(gl_renderer_screenshot_request(path("h.png").c_str()), 1);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    const DecodedImage held = load_png(path("h.png"));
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
    const DecodedImage img = load_png(path("s2.png"));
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
    const DecodedImage img = load_png(path("fx.png"));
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

// The composed window, read through the host's drawing hook just before the swap.
std::vector<uint32_t> g_win;
void keep_window(int w, int h) {
    g_win.assign(static_cast<size_t>(w) * h, 0);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, g_win.data());
}

class GlPostMaps : public GlPresent {
protected:
    void SetUp() override {
        GlPresent::SetUp();
        if (IsSkipped()) return;
        host.overlay_draw = keep_window;
        gl_present_set_host(&host);
    }
    void TearDown() override {
        gl_present_set_host(nullptr);
        gl_renderer_set_bloom(0.0f);
        GlPresent::TearDown();
    }
    std::vector<uint32_t> present() {
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, kDispW, kDispH, 0, 1);
        return g_win;
    }
    static int green(uint32_t rgba) { return (rgba >> 8) & 255; }
    GlPresentHost host{};
};

// The built-in bloom glows only over bloom sources: pixels of additive primitives (modes 1 and
// 3; for textures only their blended texels) that nothing opaque covered since. Frames without
// sources come out of the bloom preset unchanged, word for word.
TEST_F(GlPostMaps, BloomGlowsOnlyOverAdditiveSources) {
    const auto rgb = [](int k) { return static_cast<uint16_t>(k | k << 5 | k << 10); };
    const uint16_t grey = rgb(24);
    // A 15-bit texture at VRAM (512, 0): blended texels (bit 15) in its top half only.
    std::vector<uint16_t> tex(128 * 128);
    for (int i = 0; i < 128 * 128; i++) tex[i] = grey | (i < 64 * 128 ? 0x8000 : 0);
    enum Draw { kFlat, kTextured, kTexturedLower };
    const struct {
        const char* what;
        int semi;  // -1 opaque
        Draw draw;
        uint16_t colour, background;
        bool cover;  // an opaque rectangle over it afterwards
        bool glow;
    } kCases[] = {
        {"additive flat", 1, kFlat, grey, 0, false, true},
        {"quarter-additive flat", 3, kFlat, rgb(31), rgb(18), false, true},
        {"average flat", 0, kFlat, rgb(31), rgb(18), false, false},
        {"opaque flat", -1, kFlat, grey, 0, false, false},
        {"additive flat covered by an opaque one", 1, kFlat, grey, 0, true, false},
        {"additive texture, blended texels", 1, kTextured, 0, 0, false, true},
        {"additive texture, unblended texels", 1, kTexturedLower, 0, 0, false, false},
        {"average texture, blended texels", 0, kTextured, 0, rgb(31), false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        gl_renderer_set_bloom(2.0f);
        gl->set_draw_area(0, 0, 1023, 511);
        gl->set_draw_offset(0, 0);
        gl->set_mask_bits(0, 0);
        gl->fill_rect(0, 0, kDispW, kDispH, c.background);
        gl->vram_transfer_in(512, 0, 128, 128, tex.data());
        gl->set_color_modulation(128, 128, 128, 1);
        gl->set_semi_transparency(c.semi >= 0, c.semi >= 0 ? c.semi : 0);
        if (c.draw == kFlat) gl->draw_flat_rect(100, 70, 120, 100, c.colour);
        else gl->draw_textured_rect(100, 70, 120, 100, 0, c.draw == kTextured ? 0 : 64, 0, 0, 0x108);
        gl->set_semi_transparency(0, 0);
        if (c.cover) gl->draw_flat_rect(100, 70, 120, 100, grey);
        const std::vector<uint32_t> bloomed = present();
        gl_renderer_set_bloom(0.0f);
        const std::vector<uint32_t> plain = present();
        ASSERT_EQ(bloomed.size(), plain.size());
        const size_t centre = static_cast<size_t>(kDispH - 1 - 100) * kDispW + 150, outside = 5 * kDispW + 5;
        if (c.glow) {
            EXPECT_GT(green(bloomed[centre]), green(plain[centre]) + 8)
                << std::hex << bloomed[centre] << " plain " << plain[centre];
            EXPECT_EQ(bloomed[outside], plain[outside]) << "no glow outside the sources";
        } else {
            EXPECT_EQ(bloomed, plain);
            EXPECT_NE(green(plain[centre]), 0);
        }
    }
    GlPostStats ps;
    gl_renderer_post_stats(&ps);
    EXPECT_GE(ps.bloom_runs, 7u);
}

// Precise 3D primitives (corners and depths from the GTE) are bloom sources whatever their blend,
// as additive ones are; the mask a chain reads shows them. A 2D primitive drawn right after them
// in the same state is not one, nor is a precise one without depths, nor one covered since.
TEST_F(GlPostMaps, PreciseThreeDimensionalPrimitivesAreBloomSources) {
    write(dir / "mask.pfx", "pfx 1\npass m\nshader m.glsl\ninput u_mask mask\n");
    write(dir / "m.glsl", "void main() { float m = texture(u_mask, v_uv).r; o = vec4(m, m, m, 1.0); }\n");
    gl_renderer_set_post_shader((dir / "mask.pfx").c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    // A 15-bit texture at VRAM (512, 0) of unblended texels: never a 2D source.
    const std::vector<uint16_t> tex(128 * 128, 24 | 24 << 5 | 24 << 10);
    enum Draw { kFlat, kTextured };
    const struct {
        const char* what;
        Draw draw;
        bool precise, depths;
        int semi;  // -1 opaque
        bool cover;  // an opaque 2D rectangle over it afterwards
        bool source;
    } kCases[] = {
        {"opaque 3D flat", kFlat, true, true, -1, false, true},
        {"average-blended 3D flat", kFlat, true, true, 0, false, true},
        {"opaque 3D textured", kTextured, true, true, -1, false, true},
        {"opaque 2D flat", kFlat, false, false, -1, false, false},
        {"precise flat without depths", kFlat, true, false, -1, false, false},
        {"opaque 3D flat covered by a 2D one", kFlat, true, true, -1, true, false},
    };
    // The two triangles of the quad (40, 60)..(100, 120).
    const int qx[2][3] = {{40, 100, 40}, {100, 40, 100}}, qy[2][3] = {{60, 60, 120}, {60, 120, 120}};
    const int qu[2][3] = {{0, 60, 0}, {60, 0, 60}}, qv[2][3] = {{64, 64, 124}, {64, 124, 124}};
    const auto mask_at = [](const std::vector<uint32_t>& win, int x, int y) {
        return (win[static_cast<size_t>(kDispH - 1 - y) * kDispW + x] >> 8) & 255;
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        gl->set_draw_area(0, 0, 1023, 511);
        gl->set_draw_offset(0, 0);
        gl->set_mask_bits(0, 0);
        gl->fill_rect(0, 0, kDispW, kDispH, 0);
        gl->vram_transfer_in(512, 0, 128, 128, tex.data());
        gl->set_color_modulation(128, 128, 128, 1);
        gl->set_semi_transparency(c.semi >= 0, c.semi >= 0 ? c.semi : 0);
        for (int t = 0; t < 2; t++) {
            const int *x = qx[t], *y = qy[t];
            gl->set_precise_triangle(c.precise, x[0] << 16, y[0] << 16, x[1] << 16, y[1] << 16, x[2] << 16, y[2] << 16);
            if (c.depths) gl->set_depth_triangle(1, 900.0f, 900.0f, 900.0f);
            if (c.draw == kFlat) gl->draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], 0x7FFF);
            else
                gl->draw_textured_triangle(x[0], y[0], qu[t][0], qv[t][0], x[1], y[1], qu[t][1], qv[t][1], x[2], y[2],
                                           qu[t][2], qv[t][2], 0, 0, 0x108);
        }
        gl->set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        gl->set_semi_transparency(0, 0);
        gl->draw_flat_rect(200, 60, 60, 60, 0x7FFF);  // would join a batch that took it
        if (c.cover) gl->draw_flat_rect(40, 60, 60, 60, 0x7FFF);
        const std::vector<uint32_t> win = present();
        EXPECT_EQ(mask_at(win, 70, 90), c.source ? 255u : 0u);
        EXPECT_EQ(mask_at(win, 230, 90), 0u) << "the 2D rectangle after it";
        EXPECT_EQ(mask_at(win, 150, 200), 0u) << "nothing drawn";
    }
}

// A chain reads the GTE's projection as the game last set it, and the depth map (cleared here:
// nothing draws precise depth yet, so every pixel is 2D, depth 0) instead of being skipped.
TEST_F(GlPostMaps, ChainReadsTheProjectionAndTheDepthMap) {
    CPUState cpu{};
    write(dir / "proj.pfx", "pfx 1\npass p\nshader p.glsl\ninput u_tex source\n");
    write(dir / "p.glsl", "void main() { o = vec4(u_proj.xyz, 1.0); }\n");
    write(dir / "depth.pfx", "pfx 1\npass d\nshader d.glsl\ninput u_depth depth\n");
    write(dir / "d.glsl",
          "void main() { float d = texture(u_depth, v_uv).r; o = vec4(d == 0.0 ? 0.25 : 1.0, d, 0.0, 1.0); }\n");
    const struct {
        const char* chain;
        int want[3];
    } kCases[] = {
        // H 480, OFX 200, OFY 100 at 4:3: (240 / 480, 0.5 + 40 / 320, 1 - 100 / 240).
        {"proj.pfx", {128, 159, 149}},
        {"depth.pfx", {64, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.chain);
        gl_renderer_set_post_shader((dir / c.chain).c_str());
        ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
        // The projection is published as the game projects with it, once the capture runs.
        gte_write_ctrl(&cpu, 24, 200u << 16);
        gte_write_ctrl(&cpu, 25, 100u << 16);
        gte_write_ctrl(&cpu, 26, 480);
        psx_hle_gte_execute(&cpu, 0x01 | 1u << 19);
        gl->fill_rect(0, 0, kDispW, kDispH, 31);
        const std::vector<uint32_t> win = present();
        ASSERT_EQ(win.size(), static_cast<size_t>(kDispW) * kDispH);
        const uint32_t got = win[static_cast<size_t>(kDispH / 2) * kDispW + kDispW / 2];
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(static_cast<int>(got >> (8 * k) & 255), c.want[k], 1) << "channel " << k << std::hex << " " << got;
    }
}

}  // namespace
