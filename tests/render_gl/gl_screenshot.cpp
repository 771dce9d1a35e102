// Screenshot bursts and generated-only shots in a real window: each burst file holds its own
// frame under a name carrying its index, kind and flip count, nothing is written until the last
// frame, a resize ends the burst with the frames so far, the switches' limits, a generated-only
// request waiting (the host's too) until a generated frame, and the high-resolution capture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/texture_image.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_screenshot.h"
#include "tests/render_gl/gl_fixture.h"

namespace fs = std::filesystem;

namespace {

// The window and the presented area share this size, and `frame` splits it into rows 0 to 59 in
// colour and rows 60 to 119 in black.
constexpr int kW = 160, kH = 120;

// These are globals because the captureless lambdas in `kFrames` read them. A test must set them
// before it calls `frame`.
int g_generated = 0;
uint64_t g_flips = 0;
const GlShotFrameSource kFrames = {[] { return g_generated; }, [] { return g_flips; }};

// `active` becomes true only at the end of `SetUp`, so a skipped test leaves `TearDown` with
// nothing but the base class's work.
class GlShot : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        // A skip inside the base `SetUp` returns only from that function, so it has to be checked
        // again here.
        if (IsSkipped()) return;
        if (!use_sized_window("gl shot", kW, kH, 1)) GTEST_SKIP() << skip;
        gl = gr_current_table();
        // The process id keeps test processes running at the same time out of each other's
        // folders, which matters because `pngs` counts every PNG in it.
        dir = fs::temp_directory_path() / ("gl_shot_" + std::to_string(getpid()));
        fs::create_directories(dir);
        gl_renderer_set_shot_frame_source(&kFrames);
        g_generated = 0;
        g_flips = 0;
        active = true;
    }
    void TearDown() override {
        if (active) {
            // A host table installed by a test is a local of the test body, which has ended by
            // now, so it is detached before the blank present below.
            gl_present_set_host(nullptr);
            unsetenv("PSX_PRESENT_SHOT_BURST");
            unsetenv("PSX_PRESENT_SHOT_GENERATED");
            gl_renderer_present_blank();  // ends a burst still running
            // The reread comes after both `unsetenv` calls, so the next test starts with the
            // switches unset.
            gl_renderer_shot_reread_switches();
            gl_renderer_set_shot_frame_source(nullptr);
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
        gl_test::GlWindowTest::TearDown();
    }
    // Null removes a variable, while an empty string sets it to empty;
    // `SwitchesAreClampedAndParsed` uses both. The reread must stay last so that it picks up the
    // new values.
    void switches(const char* burst, const char* generated) {
        if (burst) setenv("PSX_PRESENT_SHOT_BURST", burst, 1);
        else unsetenv("PSX_PRESENT_SHOT_BURST");
        if (generated) setenv("PSX_PRESENT_SHOT_GENERATED", generated, 1);
        else unsetenv("PSX_PRESENT_SHOT_GENERATED");
        gl_renderer_shot_reread_switches();
    }
    // One frame: the top half a 15-bit colour, the bottom half black; presented.
    void frame(uint16_t colour) {
        gl->fill_rect(0, 0, kW, kH / 2, colour);
        gl->fill_rect(0, kH / 2, kW, kH / 2, 0);
        gl_renderer_present_vram(0, 0, kW, kH, 0, 1);
    }
    GlShotStats stats() {
        GlShotStats st;
        gl_renderer_screenshot_stats(&st);
        return st;
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    int pngs() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".png";
        return n;
    }
    const GpuRenderBackend* gl = nullptr;
    fs::path dir;
    bool active = false;
};

// The pixel a quarter down the middle of a PNG as 0xRRGGBB (a frame's colour), 0x000000 three
// quarters down, or ~0u when it does not decode or is upside down.
uint32_t frame_rgb(const std::string& p) {
    // A file that is missing yields no bytes, so a wrong name shows up as a colour mismatch rather
    // than a crash.
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    DecodedImage img;
    std::string err;
    if (!texture_image_decode(bytes.data(), bytes.size(), 64u << 20, &img, &err)) return ~0u;
    auto rgb = [&](uint32_t y) {
        // The decoded pixels are four bytes each, red first. For a 160 x 120 image the colour is
        // read at row 30, column 80, byte offset (30 * 160 + 80) * 4 = 19520, and the black check
        // at row 90.
        const uint8_t* c = &img.pixels[((size_t)y * img.width + img.width / 2) * 4];
        return (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
    };
    return rgb(img.height * 3 / 4) == 0 ? rgb(img.height / 4) : ~0u;
}

TEST_F(GlShot, BurstWritesEachFrameUnderItsIndexKindAndFlip) {
    switches("4", nullptr);
    const GlShotStats before = stats();
    ASSERT_EQ(gl_renderer_screenshot_request(path("shot.png").c_str()), 1);
    // Red is in the low five bits of a 15-bit colour, then green, then blue, so 31 << 5 is full
    // green and appears in the PNG as 0x00FF00.
    const struct {
        uint16_t colour;
        uint32_t rgb;
        int generated;
    } kFrames4[] = {{31, 0xFF0000, 0}, {31 << 5, 0x00FF00, 1}, {31 << 10, 0x0000FF, 0}, {0x7FFF, 0xFFFFFF, 1}};
    // The requested `shot.png` loses its ending before the suffix is added: frame 1, generated, at
    // flip 13 becomes `shot_01_g_f13.png`. The letter is r for a frame that is not generated.
    const char* kNames[] = {"shot_00_r_f12.png", "shot_01_g_f13.png", "shot_02_r_f14.png", "shot_03_g_f15.png"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pngs(), 0) << "written before the burst's last frame";
        g_generated = kFrames4[i].generated;
        g_flips = 12 + i;
        frame(kFrames4[i].colour);
    }
    GlShotStats st = stats();
    EXPECT_EQ(st.burst_len, 4);
    // The counters are compared with `before` rather than with zero. A whole burst adds one to
    // `written` and four to `burst_frames`.
    EXPECT_EQ(st.written - before.written, 1u) << st.last_error;
    EXPECT_EQ(st.burst_frames - before.burst_frames, 4u);
    EXPECT_EQ(st.pending, 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(frame_rgb(path(kNames[i])), kFrames4[i].rgb) << kNames[i];
    EXPECT_EQ(pngs(), 4);
    frame(0);
    EXPECT_EQ(pngs(), 4) << "no request, no burst";

    // A resize ends the next burst after two frames: those are written, the burst reported failed.
    g_generated = 0;
    g_flips = 0;
    ASSERT_EQ(gl_renderer_screenshot_request(path("cut").c_str()), 1);
    frame(31);
    frame(31 << 5);
    // The window system may refuse or delay the new size, so the drawable is measured afterwards
    // and the test skips if nothing changed.
    SDL_SetWindowSize(win, kW + 40, kH + 30);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(win, &w, &h);
    if (w == kW && h == kH) GTEST_SKIP() << "the window did not take the new size";
    // This third frame meets the new size and ends the burst. It is not written itself, so the
    // folder grows from four files to six.
    frame(31 << 10);
    st = stats();
    EXPECT_EQ(st.failed - before.failed, 1u);
    EXPECT_NE(std::string(st.last_error).find("2 of 4"), std::string::npos) << st.last_error;
    // The flip count stays 0 here, so only the index keeps the two names apart.
    EXPECT_EQ(frame_rgb(path("cut_00_r_f0.png")), 0xFF0000u);
    EXPECT_EQ(frame_rgb(path("cut_01_r_f0.png")), 0x00FF00u);
    EXPECT_EQ(pngs(), 6);
}

TEST_F(GlShot, SwitchesAreClampedAndParsed) {
    // Burst lengths are held to 0 to 240, and text that is no number gives 0. For the generated
    // switch, empty text and text beginning with 0 mean off, so "09" is off while "yes" is on.
    const struct {
        const char *burst, *generated;
        int len, gen;
    } kCases[] = {
        {nullptr, nullptr, 0, 0}, {"500", "0", 240, 0}, {"-3", "1", 0, 1}, {"7", "", 7, 0},
        {"abc", "yes", 0, 1},     {"240", "09", 240, 0},
    };
    for (const auto& c : kCases) {
        switches(c.burst, c.generated);
        gl_renderer_present_blank();
        const GlShotStats st = stats();
        EXPECT_EQ(st.burst_len, c.len) << (c.burst ? c.burst : "(unset)");
        EXPECT_EQ(st.generated_only, c.gen) << (c.generated ? c.generated : "(unset)");
    }
}

// Generated-only shots wait for a generated frame; so does the host's request, left with the host.
int g_host_takes = 0, g_host_done = -1;
TEST_F(GlShot, GeneratedOnlyShotWaitsForAGeneratedFrame) {
    switches(nullptr, "1");
    GlPresentHost host{};
    // The lambda cannot capture and still be a plain function pointer, so it rebuilds the folder
    // path that `SetUp` made. It offers a shot only while `g_host_done` is -1; once `shot_done`
    // has stored a result it returns 0, so the host asks for one picture only.
    host.shot_take = [](char* buf, int size) {
        g_host_takes++;
        snprintf(buf, size, "%s", (fs::temp_directory_path() / ("gl_shot_" + std::to_string(getpid())) / "host.png").c_str());
        return g_host_done < 0 ? 1 : 0;
    };
    host.shot_done = [](int ok) { g_host_done = ok; };
    gl_present_set_host(&host);
    g_host_takes = 0, g_host_done = -1;
    ASSERT_EQ(gl_renderer_screenshot_request(path("gen.png").c_str()), 1);
    for (int i = 0; i < 3; i++) frame((uint16_t)(i + 1));
    EXPECT_EQ(stats().pending, 1);
    EXPECT_EQ(g_host_takes, 0) << "the host's request is taken only when it can be served";
    EXPECT_EQ(pngs(), 0);
    // One generated frame serves both waiting requests, so `gen.png` and `host.png` must both show
    // its green.
    g_generated = 1;
    frame(31 << 5);
    EXPECT_EQ(stats().pending, 0);
    EXPECT_EQ(g_host_done, 1);
    EXPECT_EQ(frame_rgb(path("gen.png")), 0x00FF00u);
    EXPECT_EQ(frame_rgb(path("host.png")), 0x00FF00u);
}

TEST_F(GlShot, HighResolutionCaptureHonoursTheStride) {
    gl->fill_rect(0, 0, kW, kH, 31);
    gl->fill_rect(8, 4, 16, 8, 31 << 10);
    // Each row of `got` has three spare pixels filled with a marker value, so a write past column
    // 39 can be noticed.
    const int w = 40, h = 20, stride_px = w + 3;
    std::vector<uint32_t> want(w * h), got(stride_px * h, 0x12345678u);
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, w, h, want.data(), w * h, nullptr, nullptr), w * h);
    // The stride is in bytes: 156 is one pixel short of the 160 a row needs, and the call must
    // return 0. The next call passes 43 * 4 = 172.
    EXPECT_EQ(gl_renderer_capture_display_hires(got.data(), w * 4 - 4, 0, 0, w, h), 0) << "stride too small";
    ASSERT_EQ(gl_renderer_capture_display_hires(got.data(), stride_px * 4, 0, 0, w, h), w * h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) ASSERT_EQ(got[y * stride_px + x], want[y * w + x]) << x << "," << y;
        EXPECT_EQ(got[y * stride_px + w], 0x12345678u) << "wrote past the row";
    }
    // Pixel (10, 6) lies in the blue block, which covers x 8 to 23 and y 4 to 11, and (1, 1) lies
    // outside it. Without this check two blank pictures would also compare equal.
    EXPECT_NE(want[6 * w + 10], want[1 * w + 1]) << "the blue block is in the read";
}

}  // namespace
