// Temporal interpolation and frame passes in a real window, on a host clock the test drives (the
// presenter's waits advance it instead of sleeping): every present is captured and its source
// interval shown as blends at the output rate; a blend of two captures shows both by its weight,
// the change-adaptive blend switches where a pixel changed a lot and hold shows the newer one;
// a frame pass's picture goes into a generation that is promoted with the next guest picture and
// shown at its phase, and the surfaces come back as they were.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "content/texture_image.h"
#include "platform/host_deadline.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_dynres.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gl_screenshot.h"
#include "tests/render_gl/gl_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 320, kH = 240;
// Read by the render thread too, when it runs.
std::atomic<uint64_t> g_now{1000000000ull};
// Every reading moves the clock on by 50 us, so the waits' final spin ends too.
uint64_t fake_counter() { return g_now += 50000; }
void fake_sleep(uint32_t us) { g_now += uint64_t(us) * 1000; }
uint64_t fake_ns() { return g_now.load(); }

class GlInterp : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        if (IsSkipped()) return;
        if (!use_sized_window("gl interp", kW, kH, 1)) GTEST_SKIP() << skip;
        gl = gr_current_table();
        gl->set_draw_area(0, 0, 1023, 511);
        gl->set_draw_offset(0, 0);
        gl->set_mask_bits(0, 0);
        psx_host_deadline_set_clock(fake_counter, fake_sleep);
        dir = fs::temp_directory_path() / ("gl_interp_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        gl_renderer_set_interpolation_source(0);
        psx_host_deadline_set_clock(nullptr, nullptr);
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
        gl_test::GlWindowTest::TearDown();
    }
    // The window's pixel (0xRRGGBB) at (x, y) shares of its size, top first, at the next swap of fn.
    template <typename F>
    uint32_t shot(F fn, double fx = 0.5, double fy = 0.5) {
        const std::string p = (dir / ("s" + std::to_string(shots++) + ".png")).string();
        EXPECT_EQ(gl_renderer_screenshot_request(p.c_str()), 1);
        fn();
        std::ifstream f(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        DecodedImage img;
        std::string err;
        if (!texture_image_decode(bytes.data(), bytes.size(), 64u << 20, &img, &err)) {
            ADD_FAILURE() << p << ": " << err;
            return 0;
        }
        const size_t x = size_t(fx * img.width), y = size_t(fy * img.height);
        const uint8_t* c = &img.pixels[(y * img.width + x) * 4];
        return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    void picture(uint16_t colour) { gl->fill_rect(0, 0, kW, kH, colour); }
    void present() { gl_renderer_present_vram(0, 0, kW, kH, 0, 1); }
    uint64_t swaps() {
        uint64_t n = 0;
        gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &n);
        return n;
    }
    const GpuRenderBackend* gl = nullptr;
    fs::path dir;
    int shots = 0;
};

// A 5-bit channel of 31 reads back as 248 (the window is 8 bits a channel).
constexpr uint32_t kRed = 0xF80000, kBlue = 0x0000F8;
constexpr uint16_t kRed15 = 0x001F, kBlue15 = 0x7C00;

// Each channel within 2 steps: the blend of two 8-bit values rounds either way.
bool near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 2) return false;
    return true;
}

TEST_F(GlInterp, EveryPresentIsCapturedAndItsIntervalShownAsBlendsAtTheOutputRate) {
    struct Case {
        double host, target, source;
        int on;
    } const rates[] = {
        {144, 0, 60, 1},    // the host's refresh
        {144, 30, 60, 1},   // raised to the source rate
        {60, 0, 0.5, 0},    // a source below 1 Hz
        {60, 1200, 60, 0},  // an output above 1000 Hz
    };
    for (const Case& c : rates) {
        gl_renderer_set_interpolation(1, c.host, c.target, c.source, 0);
        int on = 0;
        gl_renderer_interpolation_diag(&on, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(on, c.on) << c.target << " from " << c.source;
        EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), c.on);
    }

    gl_renderer_set_interpolation(1, 120, 0, 60, 0);
    uint64_t captures_before = 0;  // the counts run for the whole process
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures_before, nullptr);
    picture(kRed15);
    uint64_t before = swaps();
    EXPECT_EQ(shot([&] { present(); }), kRed);
    EXPECT_EQ(swaps() - before, 2u) << "two output frames for a source frame at twice its rate";
    picture(kBlue15);
    before = swaps();
    present();
    EXPECT_EQ(swaps() - before, 2u);
    uint64_t captures = 0;
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures, nullptr);
    EXPECT_EQ(captures - captures_before, 2u);

    // The two captures by weight: linear shows both, the change-adaptive blend switches at one
    // half where red turned blue, and hold shows the current one only.
    GlInterpView v;
    gl_interp_view(&v);
    ASSERT_EQ(v.valid, 2);
    EXPECT_TRUE(near(shot([&] { gl_interp_present_pair(v.prev_tex, v.cur_tex, 0.25f, 0); }), 0xBA003E));
    EXPECT_EQ(shot([&] { gl_interp_present_pair(v.prev_tex, v.cur_tex, 0.25f, 1); }), kRed);
    EXPECT_EQ(shot([&] { gl_interp_present_pair(v.prev_tex, v.cur_tex, 0.5f, 1); }), kBlue);
    gl_renderer_set_interpolation_blend(2);
    picture(kRed15);
    EXPECT_EQ(shot([&] { present(); }), kRed) << "hold: the new capture at once, no blend";
    // The picture keeps its rows' order: the top of the display at the top of the window.
    gl->fill_rect(0, kH / 2, kW, kH / 2, kBlue15);
    EXPECT_EQ(shot([&] { present(); }, 0.5, 0.25), kRed);
    EXPECT_EQ(shot([&] { present(); }, 0.5, 0.75), kBlue);

    // Suspended, interpolation gives the cadence back.
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    gl_renderer_set_interpolation_suspended(0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
}

// Dynamic resolution takes the interpolated presents' waits and draw time out of the frame's wall
// interval: they reach its ledger while it is on, and only then.
TEST_F(GlInterp, InterpolatedPresentsFeedTheDynamicResolutionLedgerOnlyWhileItIsOn) {
    gl_renderer_set_interpolation(1, 120, 0, 60, 0);
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "armed" : "off");
        gl_renderer_set_dynamic_resolution(armed ? 1 : 0);
        GlHostLedger before{}, after{};
        gl_renderer_host_ledger(&before);
        for (int f = 0; f < 2; f++) {
            picture(f ? kBlue15 : kRed15);
            present();
        }
        gl_renderer_host_ledger(&after);
        EXPECT_EQ(after.interp_presents - before.interp_presents, armed ? 4u : 0u) << "two a source frame";
        EXPECT_EQ(after.interp_wait > before.interp_wait, armed) << "the fake clock sleeps to each output time";
        EXPECT_EQ(after.interp_present > before.interp_present, armed);
    }
    gl_renderer_set_dynamic_resolution(0);
}

TEST_F(GlInterp, AFramePassPictureIsShownAtItsPhaseWithTheNextGuestPicture) {
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_NOT_AVAILABLE) << "interpolation off";
    gl_renderer_set_interpolation(1, 120, 0, 60, 2);
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_NOT_AVAILABLE) << "the source is every present";
    gl_renderer_set_interpolation_source(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_BUSY) << "no picture captured yet";
    picture(kRed15);
    present();
    ASSERT_EQ(gl_renderer_pass_unavailable(), 0);

    // One in-between present fits the next guest frame: phase one half.
    const RenderPassRenderer* r = gl_renderer_pass_table();
    uint32_t phases[16] = {}, candidates = 0;
    ASSERT_EQ(r->plan(1, 0, phases, 16, &candidates), 1u);
    EXPECT_EQ(candidates, 1u);
    EXPECT_EQ(phases[0], 32768u);

    gl_renderer_sync_cpu();
    const std::vector<uint16_t> vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 1, 1, 0), 1);
    gl->fill_rect(0, 0, kW, kH, 0x03E0);  // the pass draws the in-between picture green
    EXPECT_EQ(gl_renderer_pass_end(phases[0], 1), 1) << "the picture went into the generation";
    gl_renderer_sync_cpu();
    EXPECT_TRUE(std::equal(vram.begin(), vram.end(), gpu_get_vram())) << "VRAM is back as it was";
    uint64_t bytes = 0;
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 2u);
    EXPECT_EQ(bytes, 2ull * 4 * kW * kH);

    // The next guest picture at the same origin matches the generation: its interval shows the
    // pass's picture at phase one half and after it. The promoted generation is dumped.
    ASSERT_EQ(gl_renderer_pass_dump_arm(dir.c_str(), 1), 1);
    RenderPassDiag d0{}, d{};
    gl_renderer_pass_diag(&d0);  // the counts (and the dump's serial) run for the whole process
    picture(kBlue15);
    EXPECT_EQ(shot([&] { present(); }), 0x00F800u);
    std::vector<std::string> dumped;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == 'g') dumped.push_back(e.path().filename().string().substr(5));
    std::sort(dumped.begin(), dumped.end());
    const std::vector<std::string> images = {"00_a00000.png", "01_a32768.png"};  // picture, in-between
    EXPECT_EQ(dumped, images);
    EXPECT_EQ(gl_renderer_pass_dump_armed(nullptr, 0), 0) << "one generation was asked for";
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.promotions - d0.promotions, 1u);
    EXPECT_EQ(d.presents - d0.presents, 2u);
    EXPECT_EQ(d.images, 2u);

    // A pass that is not kept, or a second begin while one is open, leaves the generation alone.
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 0, 1, 0), 0);
    RenderPassBeginDiag bd{};
    gl_renderer_pass_begin_diag(&bd);
    EXPECT_STREQ(bd.reason, "generation_state") << "the shown generation takes no more images";
}

// A frame pass keeps the area the last present showed (the present crop), which may be smaller
// than the pass's rectangle (a game's whole drawing buffer) but must lie inside it.
TEST_F(GlInterp, AFramePassKeepsTheAreaThePresentShowed) {
    gl_renderer_set_interpolation(1, 120, 0, 60, 2);
    gl_renderer_set_interpolation_source(1);
    picture(kRed15);
    present();
    struct Case {
        int x, y, w, h, ok;
        const char* reason;
    } const cases[] = {
        {0, 0, kW, kH + 16, 1, ""},                   // the buffer below the shown area too
        {8, 0, kW, kH, 0, "present_crop"},            // the shown area's left columns outside
        {0, 0, kW / 2, kH, 0, "present_crop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.h);
        EXPECT_EQ(gl_renderer_pass_begin(c.x, c.y, c.w, c.h, 1, 1, 0), c.ok);
        RenderPassBeginDiag d{};
        gl_renderer_pass_begin_diag(&d);
        EXPECT_STREQ(d.reason, c.reason);
        if (c.ok) {
            EXPECT_EQ(d.capture_w, kW);
            EXPECT_EQ(d.capture_h, kH);
            EXPECT_EQ(gl_renderer_pass_end(0, 0), 1);
        }
    }
}

// A generation's images, each counted as three RGBA surfaces, stay within 256 MiB and 17; textures
// are made once per generation and size, and a colour target asked for twice is made once.
TEST_F(GlInterp, GenerationImagesStayWithinTheirBudget) {
    struct Case {
        int w, h;
        uint32_t n;
        int ok;
    } const cases[] = {
        {1280, 960, 17, 1},  // the budget would allow 18
        {1920, 1440, 8, 1},
        {1920, 1440, 9, 0},
        {5000, 5000, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pass_gen_reserve(2, c.n, c.w, c.h), c.ok) << c.w << "x" << c.h << " x" << c.n;
        RenderPassBeginDiag d{};
        gl_renderer_pass_begin_diag(&d);
        if (!c.ok) {
            EXPECT_STREQ(d.stage, "generation_slot_cap");
        }
    }
    ASSERT_EQ(pass_gen_reserve(2, 5, 64, 32), 1) << "a new size: the old textures go";
    EXPECT_EQ(gl_renderer_pass_image_textures(nullptr), 5u);
    const uint32_t allocs = gl_renderer_pass_allocs();
    EXPECT_EQ(pass_gen_reserve(2, 3, 64, 32), 1);
    EXPECT_EQ(gl_renderer_pass_allocs(), allocs) << "three of the five already there";

    GlPassTarget t{};
    ASSERT_EQ(pass_make_color_fbo(&t, 64, 32, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0), 1);
    ASSERT_EQ(pass_make_color_fbo(&t, 64, 32, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0), 1);
    EXPECT_EQ(gl_renderer_pass_allocs(), allocs + 1);
    pass_free_target(&t);
}

// A per-channel mix of two window colours at weight w (the blend of the two pictures).
uint32_t mix(uint32_t a, uint32_t b, double w) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        const double c = (1 - w) * double((a >> s) & 0xFF) + w * double((b >> s) & 0xFF);
        out |= uint32_t(std::lround(c)) << s;
    }
    return out;
}

// The presents that do not draw from the scaled VRAM surface are captured as it is: a native-wide
// picture from its wide surface (margins included), a 24-bit movie frame from its CPU-side image
// and a replacement movie frame from its own pixels. Each is placed as its own present places it;
// a repeat of the same picture is no new picture for the flip-following source; frame passes run
// over the native-wide picture only (a movie frame is nothing a pass redraws).
TEST_F(GlInterp, WideAndMoviePresentsAreCapturedAndBlended) {
    struct Hd {
        std::vector<uint8_t> rgba;
        uint64_t serial = 0;
    };
    static Hd hd;
    std::vector<uint32_t> image(size_t(kW) * kH);
    GlFmvHdSource src{};
    src.lookup = [](const uint32_t*, int, int, int, GlFmvHdFrame* out) {
        *out = {hd.rgba.data(), 64, 32, hd.serial};
        return 1;
    };
    struct Undo {
        ~Undo() {
            gl_renderer_set_fmv_hd_source(nullptr);
            gl_renderer_note_present_depth24(0);
            gl_renderer_set_display_aspect(4, 3);
            gr_wide_configure(0, 0);
        }
    } undo;
    struct Case {
        const char* name;
        int path, capture_w;
        double band;     // a row share in the bars above the picture (0: the picture fills the window)
        int pass_code;   // what a frame pass is told
    } const cases[] = {
        {"native-wide", GL_INTERP_PATH_WIDE, 448, 0.04, 0},
        {"24-bit movie", GL_INTERP_PATH_IMAGE, kW, 0, RENDER_PASS_NOT_AVAILABLE},
        {"replacement movie", GL_INTERP_PATH_MOVIE_HD, 64, 0.04, RENDER_PASS_NOT_AVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture in one of two colours (0 red, 1 blue), and its present.
        std::function<void(int)> draw;
        std::function<void()> show;
        if (c.path == GL_INTERP_PATH_WIDE) {
            gl_renderer_set_display_aspect(16, 9);
            ASSERT_EQ(gr_wide_configure(448, 64), 1);
            draw = [](int k) { gr_wide_clear(0, 0, kH, k ? kBlue15 : kRed15); };
            show = [] { ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, kH, 0), 1); };
        } else if (c.path == GL_INTERP_PATH_IMAGE) {
            gl_renderer_set_display_aspect(4, 3);
            gr_wide_configure(0, 0);
            gl_renderer_note_present_depth24(1);
            draw = [&](int k) { std::fill(image.begin(), image.end(), k ? 0xFF0000F8u : 0xFFF80000u); };
            show = [&] { gl_renderer_present(image.data(), kW, kH, 0, 1, 0); };
        } else {
            gl_renderer_set_fmv_hd_source(&src);
            show = [&] { gl_renderer_present(image.data(), kW, kH, 1, 1, 0); };
            draw = [](int k) {
                hd.rgba.assign(64 * 32 * 4, 0xFF);
                for (size_t i = 0; i < hd.rgba.size(); i += 4) {
                    hd.rgba[i] = k ? 0 : 0xF8;
                    hd.rgba[i + 1] = 0;
                    hd.rgba[i + 2] = k ? 0xF8 : 0;
                }
                hd.serial++;
            };
        }
        gl_renderer_set_interpolation(1, 120, 0, 60, 0);
        gl_renderer_set_interpolation_source(1);
        uint64_t captures0 = 0, dups0 = 0, captures = 0, dups = 0;
        gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures0, &dups0);
        draw(0);
        uint64_t before = swaps();
        const uint32_t red = shot(show);
        EXPECT_EQ(swaps() - before, 2u) << "the source interval at twice its rate";
        EXPECT_NE(red, 0u);
        EXPECT_EQ(shot(show, 0.5, c.band ? c.band : 0.5), c.band ? 0u : red) << "placed as its own present";
        gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures, &dups);
        EXPECT_EQ(captures - captures0, 1u);
        EXPECT_EQ(dups - dups0, 1u) << "the same picture again";
        GlInterpView v;
        gl_interp_view(&v);
        EXPECT_EQ(v.path, c.path);
        EXPECT_EQ(v.w, c.capture_w);
        EXPECT_EQ(gl_renderer_pass_unavailable(), c.pass_code);

        // The second picture's interval already blends towards it; each capture alone shows its colour.
        draw(1);
        show();
        gl_interp_view(&v);
        ASSERT_EQ(v.valid, 2);
        const auto alone = [&](unsigned tex, double fx) {
            return shot([&] { gl_interp_present_pair(tex, tex, 0, 0); }, fx, 0.5);
        };
        const uint32_t blue = alone(v.cur_tex, 0.5);
        EXPECT_EQ(alone(v.prev_tex, 0.5), red);
        EXPECT_NE(blue, red);
        EXPECT_TRUE(near(shot([&] { gl_interp_present_pair(v.prev_tex, v.cur_tex, 0.25f, 0); }), mix(red, blue, 0.25)));
        if (c.path == GL_INTERP_PATH_WIDE) {  // the margin, beside the 4:3 centre, is the wide surface's
            EXPECT_EQ(alone(v.cur_tex, 0.03), blue);
        }
    }
}

// A capture kept smaller than its source rectangle (a window smaller than a high-resolution
// picture) is the picture scaled into it, each half where it was.
TEST_F(GlInterp, ACaptureSmallerThanItsSourceHoldsThePictureScaled) {
    gl->fill_rect(0, 0, kW / 2, kH, kRed15);
    gl->fill_rect(kW / 2, 0, kW / 2, kH, kBlue15);
    gl_renderer_sync_cpu();  // drawn before the capture reads the surface
    ASSERT_EQ(gl_interp_capture(g_gl.hr_fbo, 0, 0, kW, kH, kW / 2, kH / 2, 0, 1, GL_INTERP_PATH_VRAM, 0, 0, 1), 2);
    GlInterpView v;
    gl_interp_view(&v);
    EXPECT_EQ(v.w, kW / 2);
    EXPECT_EQ(v.h, kH / 2);
    const auto at = [&](double fx) { return shot([&] { gl_interp_present_pair(v.cur_tex, v.cur_tex, 0, 0); }, fx); };
    EXPECT_EQ(at(0.25), kRed);
    EXPECT_EQ(at(0.75), kBlue);
}

// A frame pass over a native-wide picture: the generation holds the wide surface's whole width,
// the pass's drawing on the wide surface is rolled back, and the in-between picture reaches the
// margins when the next guest picture shows it.
TEST_F(GlInterp, AFramePassOverANativeWidePictureCoversItsMargins) {
    struct Undo {
        ~Undo() {
            gl_renderer_set_display_aspect(4, 3);
            gr_wide_configure(0, 0);
        }
    } undo;
    gl_renderer_set_display_aspect(16, 9);
    ASSERT_EQ(gr_wide_configure(448, 64), 1);
    gl_renderer_set_interpolation(1, 120, 0, 60, 2);
    gl_renderer_set_interpolation_source(1);
    const auto present_wide = [] { ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, kH, 0), 1); };
    gr_wide_clear(0, 0, kH, kRed15);
    present_wide();
    ASSERT_EQ(gl_renderer_pass_unavailable(), 0);
    const RenderPassRenderer* r = gl_renderer_pass_table();
    uint32_t phases[16] = {}, candidates = 0;
    ASSERT_EQ(r->plan(1, 0, phases, 16, &candidates), 1u);

    const auto wide_pixels = [] {
        std::vector<uint32_t> px(size_t(448) * kH);
        EXPECT_GT(gr_render_wide_display(px.data(), 448 * 4, 0, 0, kH), 0);
        return px;
    };
    const std::vector<uint32_t> wide = wide_pixels();
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 1, 1, 0), 1);
    RenderPassBeginDiag bd{};
    gl_renderer_pass_begin_diag(&bd);
    EXPECT_EQ(bd.wide, 1);
    EXPECT_EQ(bd.capture_w, 448);
    gr_wide_clear(0, 0, kH, 0x03E0);  // the in-between picture, green to the edges
    EXPECT_EQ(gl_renderer_pass_end(phases[0], 1), 1);
    EXPECT_EQ(wide_pixels(), wide) << "the wide surface is back as it was";

    RenderPassDiag d0{}, d{};
    gl_renderer_pass_diag(&d0);
    gr_wide_clear(0, 0, kH, kBlue15);  // the next guest picture
    const uint32_t margin = shot(present_wide, 0.03, 0.5);
    EXPECT_TRUE((margin >> 8 & 0xFF) > 200 && (margin >> 16) < 40 && (margin & 0xFF) < 40)
        << std::hex << margin << ": not the pass's green picture in the margin";
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.promotions - d0.promotions, 1u);
    EXPECT_EQ(d.presents - d0.presents, 2u);
}

// On the render thread the interval's sleeps until its output times are idle time: the frame
// cost that dynamic resolution reads stays the work done, not the 1/60 s each frame slept.
TEST_F(GlInterp, TheIntervalsSleepsAreRenderThreadIdleNotFrameCost) {
    rt_set_clock(fake_ns);  // the frame measurement on the clock the sleeps advance
    struct Undo {
        ~Undo() {
            gl_renderer_render_thread_stop();
            rt_set_clock(nullptr);
        }
    } undo;
    gl_renderer_set_interpolation(1, 120, 0, 60, 0);
    if (!gl_renderer_render_thread_start(2)) GTEST_SKIP() << "render thread refused";
    GlRenderThreadCosts c0{}, c1{};
    gl_renderer_render_thread_costs(&c0);
    const uint64_t idle0 = rt_render_idle_ns();
    gl_renderer_render_thread_measure(1);
    const GpuRenderBackend* rec = gr_current_table();  // the recording table while the thread runs
    for (int f = 0; f < 8; f++) {
        rec->fill_rect(0, 0, kW, kH, f & 1 ? kRed15 : kBlue15);
        present();
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_measure(0);
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_costs(&c1);
    const uint64_t frames = c1.frames - c0.frames;
    ASSERT_GE(frames, 4u);
    EXPECT_GE(rt_render_idle_ns() - idle0, frames * 10000000ull) << "each frame's interval slept most of 16.7 ms";
    // The fake counter moves 50 us a reading: a frame's own work reads it some tens of times.
    EXPECT_LT((c1.cpu_ns - c0.cpu_ns) / frames, 4000000ull) << "the sleeps were taken for the frame's work";
}

// While the render thread replays recorded frames, a suspension is a record in order with the
// frames around it: the caller does not take the thread over, the render thread applies it.
// Without the render thread it applies at once.
TEST_F(GlInterp, SuspensionIsRecordedInOrderWhileTheRenderThreadReplays) {
    gl_renderer_set_interpolation(1, 120, 0, 60, 0);
    if (!gl_renderer_render_thread_start(2)) GTEST_SKIP() << "render thread refused";
    gl_renderer_render_thread_frame_boundary();
    ASSERT_EQ(rt_held(), 0);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(rt_held(), 0) << "recorded, not taken over";
    int enabled = 0, suspended = -1;
    gl_renderer_interpolation_diag(&enabled, &suspended, nullptr, nullptr, nullptr, nullptr);  // drains
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(suspended, 1);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_set_interpolation_suspended(0);
    gl_renderer_render_thread_stop();
    gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 0);
    gl_renderer_set_interpolation_suspended(1);
    gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 1) << "no render thread: at once";
    gl_renderer_set_interpolation_suspended(0);
}

}  // namespace
