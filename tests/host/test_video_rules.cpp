// Rule tables of the video host: internal-resolution and supersampling parsers and the scale
// rule, the pacer against a scripted counter, the swap-interval table, window sizing, the hotkey
// map and the on-screen display's layout. None of these needs a display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <SDL.h>

#include "config/runtime_config.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/video/frame_pacing_internal.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_osd.h"
#include "host/frame/host_overlay.h"
#include "host/video/present_sdl.h"
#include "host/video/video_resolution.h"
#include "host/video/video_settings_internal.h"
#include "render_gl/gl_present.h"
#include "tests/support/gpu_ws_standin.h"

namespace {

TEST(VideoResolution, ParsersAcceptExactlyTheDocumentedForms) {
    struct IrCase { const char* text; int ok; int32_t code; };
    const IrCase ir[] = {{"1X", 1, -101}, {"Native", 1, 1}, {"DISPLAY", 1, -1}, {"1x ", 0, 0}, {"x1", 0, 0},
                         {"1", 0, 0},     {"0", 0, 0},      {"8640", 1, 8640},  {"8641", 0, 0}, {"00720", 1, 720},
                         {"auto", 1, -2}, {"32x", 1, -132}, {"", 0, 0}};
    for (const IrCase& c : ir) {
        int32_t code = 0;
        EXPECT_EQ(psx_ir_parse(c.text, &code) ? 1 : 0, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
    struct SsCase { const char* text; int milli; };
    const SsCase ss[] = {{"2", 2000},  {"2.0", 2000}, {"2x", 2000}, {"2.000x", 2000}, {"2.0009", 2000},
                         {"1.5X", 1500}, {"0.9", 0},  {"4.001", 0}, {".5", 0},         {"2,0", 0},
                         {"101", 0},   {"4", 4000},   {"1", 1000},  {"2x ", 0},        {"2.", 2000},
                         {"3.9999", 3999}, {"004", 4000}, {"1e3", 0}, {"2xx", 0},      {"+2", 0},
                         {"99999999999999999999", 0}};
    for (const SsCase& c : ss) EXPECT_EQ(psx_ss_parse_milli(c.text), c.milli) << c.text;
}

TEST(VideoResolution, ScaleRule) {
    struct Case { int32_t code; int ref, lines, max, ss, match; int scale; };
    const Case cases[] = {
        {1080, 240, 0, 32, 1000, 0, 5},        {240, 240, 0, 32, 1000, 0, 1},
        {-1, 240, 2160, 32, 1000, 0, 9},       {-1, 240, 2160, 32, 1000, 1440, 6},
        {-108, 240, 0, 4, 1000, 0, 4},         {1080, 240, 0, 32, 2000, 0, 9},
        {8640, 240, 0, 32, 4000, 0, 32},       {8641 - 1, 0, 0, 32, 4000, 0, 32},
        {-1, 240, 0, 32, 1500, 0, 1},          {-103, 240, 0, 32, 4000, 0, 3},
        {1, 240, 2160, 32, 4000, 0, 1},        {-2, 240, 1080, 32, 1000, 0, 5},
        {481, 0, 0, 32, 1000, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_resolve_internal_scale_ss_cap(c.code, c.ref, c.lines, c.max, c.ss, c.match), c.scale)
            << "code " << c.code << " ss " << c.ss;
}

TEST(VideoResolution, SupersamplingIgnoredFromTheDisplayLimit) {
    video_resolution_reset();
    g_video_settings.internal_res = 1080;
    g_video_settings.ss_milli = 2000;
    g_video_settings.ss_disable_at_lines = 2160;
    apply_internal_resolution_with(0, 2160, 32);
    EXPECT_EQ(g_video_settings.scale, 5);
    apply_internal_resolution_with(0, 2159, 32);
    EXPECT_EQ(g_video_settings.scale, 9);
    g_video_settings.internal_res_env = 240;  // the environment wins over the configuration
    apply_internal_resolution_with(0, 0, 32);
    EXPECT_EQ(g_video_settings.scale, 2);
    video_resolution_reset();
}

// A scripted performance counter: 1 MHz, advanced by the test; waits jump to the deadline.
uint64_t s_now = 0;
int s_waits = 0;
uint64_t fake_freq() { return 1000000; }
uint64_t fake_counter() { return s_now; }
void fake_wait(uint64_t deadline, uint64_t, uint64_t) {
    s_waits++;
    s_now = deadline;
}

TEST(FramePacing, PacerWaitsCatchesUpAndResynchronises) {
    frame_pacing_reset();
    const FramePacingClock clock = {fake_freq, fake_counter, fake_wait};
    frame_pacing_set_clock(&clock);
    s_now = 5000;
    s_waits = 0;
    uint64_t deadline = 0;
    frame_pacer_wait(&deadline, 20.0);  // first call only arms the deadline
    EXPECT_EQ(deadline, 25000u);
    EXPECT_EQ(s_waits, 0);
    s_now = 10000;  // early: waits to the deadline, then advances one period
    frame_pacer_wait(&deadline, 20.0);
    EXPECT_EQ(s_waits, 1);
    EXPECT_EQ(s_now, 25000u);
    EXPECT_EQ(deadline, 45000u);
    s_now = 45000 + 11 * 20000;  // 11 periods late: advance without waiting
    frame_pacer_wait(&deadline, 20.0);
    EXPECT_EQ(s_waits, 1);
    EXPECT_EQ(deadline, 65000u);
    s_now = 65000 + 12 * 20000;  // 12 periods late: resynchronise from now, lost time dropped
    frame_pacer_wait(&deadline, 20.0);
    EXPECT_EQ(s_waits, 1);
    EXPECT_EQ(deadline, s_now + 20000);
    frame_pacing_reset();
}

TEST(FramePacing, SleepSlices) {
    EXPECT_EQ(frame_pacing_sleep_ms(0, 1500, 1000000, ~0ull), 0u);
    EXPECT_EQ(frame_pacing_sleep_ms(0, 3200, 1000000, ~0ull), 2u);
    EXPECT_EQ(frame_pacing_sleep_ms(5000, 1000, 1000000, ~0ull), 0u);
    EXPECT_EQ(frame_pacing_sleep_ms(0, 3200, 0, ~0ull), 0u);
    EXPECT_EQ(frame_pacing_sleep_ms(0, 90000, 1000000, 5000), 4u);
}

// Only NVIDIA's OpenGL driver behind the render thread in a window is distrusted, and only while
// the player has not asked to trust it.
TEST(FramePacing, DriverVsyncIsDistrustedOnlyWhereItFailsAndUntilThePlayerTrustsIt) {
    const DriverVsyncFacts nvidia_gl = {1, 1, 0, 1, 1};
    struct Case {
        const char* trust;
        DriverVsyncFacts facts;
        int unreliable;
    } cases[] = {
        {nullptr, nvidia_gl, 1},
        {"", nvidia_gl, 1},
        {"0", nvidia_gl, 1},
        {"0x", nvidia_gl, 1},  // begins with '0'
        {"1", nvidia_gl, 0},
        {"yes", nvidia_gl, 0},
        {nullptr, {1, 1, 1, 1, 1}, 1},  // desktop fullscreen is still a window to the driver
        {nullptr, {1, 1, 2, 1, 1}, 0},  // exclusive fullscreen
        {nullptr, {0, 1, 0, 1, 1}, 0},  // software asked for
        {nullptr, {2, 1, 0, 1, 1}, 0},  // Vulkan asked for
        {nullptr, {1, 0, 0, 1, 1}, 0},  // OpenGL fell back
        {nullptr, {1, 1, 0, 0, 1}, 0},  // no render thread
        {nullptr, {1, 1, 0, 1, 0}, 0},  // another vendor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trust ? c.trust : "unset");
        EXPECT_EQ(host_driver_vsync_unreliable_for(c.trust, &c.facts), c.unreliable)
            << c.facts.renderer << c.facts.gl_active << c.facts.fullscreen_mode << c.facts.gl_render_thread
            << c.facts.vendor_nvidia;
    }
}

TEST(FramePacing, SwapIntervalAndCadenceTable) {
    struct Case { int vsync; double refresh; int interpolation; int vsync_disabled; double period; int interval; int owns; };
    const double ntsc = 16.683350016683352;
    const Case cases[] = {
        {1, 60.0, 0, 0, 1000.0 / 60.0, 1, 1},   // 60 Hz panel: vsync owns the cadence
        {1, 61.2, 0, 0, ntsc, 1, 0},            // 2.1 % above: synchronised swaps, pacer paces
        {1, 58.7, 0, 0, ntsc, 0, 0},            // below 98 % of the pacer rate
        {2, 60.0, 0, 0, ntsc, 0, 0},            // variable refresh never asks for an interval
        {-1, 60.0, 0, 0, ntsc, -1, 1},          // adaptive passes -1
        {1, 0.0, 0, 0, ntsc, 0, 0},             // refresh unknown
        {1, 60.0, 1, 0, ntsc, 0, 0},            // interpolation requested
        {1, 60.0, 0, 1, ntsc, 0, 0},            // vsync given up after slow presents
        {1, 144.0, 0, 0, ntsc, 1, 0},
        {0, 60.0, 0, 0, ntsc, 0, 0},
        {1, 60.0, 0, 0, 0.0, 0, 0},             // uncapped
    };
    for (const Case& c : cases) {
        frame_pacing_reset();
        g_video_settings.vsync = c.vsync;
        g_frame_pacing.host_refresh_hz = c.refresh;
        g_frame_pacing.frame_interpolation = c.interpolation;
        g_frame_pacing.present_vsync_disabled = c.vsync_disabled;
        g_frame_pacing.frame_period_ms = c.period;
        EXPECT_EQ(present_effective_swap_interval(), c.interval) << c.vsync << " " << c.refresh;
        EXPECT_EQ(psx_present_vsync_owns_cadence(), c.owns) << c.vsync << " " << c.refresh;
    }
    frame_pacing_reset();
    g_frame_pacing.host_refresh_hz = 60.0;
    g_frame_pacing.frame_period_ms = 1000.0 / 60.0;
    char line[256];
    video_present_cadence_text(line, sizeof line);
    EXPECT_STREQ(line, "ambertide: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)");
    g_frame_pacing.host_refresh_hz = 50.0;
    g_frame_pacing.frame_period_ms = 16.683350016683352;
    video_present_cadence_text(line, sizeof line);
    EXPECT_STREQ(line, "ambertide: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 50 Hz panel");
    frame_pacing_reset();
}

TEST(PresentSdl, WindowSizeFromAspectAndUsableBounds) {
    struct Case { int w_in, num, den, uw, uh, w, h; };
    const Case cases[] = {{0, 4, 3, 1920, 1032, 640, 480},   {0, 4, 3, 2560, 1392, 960, 720},
                          {5000, 4, 3, 1920, 1032, 1376, 1032}, {0, 4, 3, 0, 0, 640, 480},
                          {300, 4, 3, 0, 0, 640, 480},       {0, 16, 9, 0, 0, 853, 479}};
    for (const Case& c : cases) {
        int w = c.w_in, h = 0;
        clamp_window_aspect_in(&w, &h, c.num, c.den, c.uw, c.uh);
        EXPECT_EQ(w, c.w) << c.w_in << " " << c.uw;
        EXPECT_EQ(h, c.h) << c.w_in << " " << c.uw;
    }
}

// Where each presenter puts the displayed picture. The software presenter's rectangle (top-left
// origin) must be the OpenGL presenter's (bottom-left origin, flipped) for the same frame: its
// VRAM path for 15-bit frames (force 4:3 when pillarboxed), its CPU-side image for 24-bit ones.
TEST(PresentSdl, PicturePlacementAgreesWithTheOpenGlPresenter) {
    struct Case {
        const char* what;
        int win_w, win_h, num, den, pillarbox, depth24, pic_h;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"232-line picture fills a 4:3 window", 640, 480, 4, 3, 1, 0, 232, 0, 0, 640, 480},
        {"240 lines fill it too", 640, 480, 4, 3, 1, 0, 240, 0, 0, 640, 480},
        {"short 15-bit picture still fills", 640, 480, 4, 3, 1, 0, 160, 0, 0, 640, 480},
        {"16:9 window pillarboxes the 4:3 picture", 1280, 720, 16, 9, 1, 0, 232, 160, 0, 960, 720},
        {"tall window letterboxes", 1024, 1024, 4, 3, 1, 0, 240, 0, 128, 1024, 768},
        {"one column wider is an exact fit", 641, 480, 4, 3, 1, 0, 240, 0, 0, 641, 480},
        {"odd spare row lies above the picture", 640, 481, 4, 3, 1, 0, 240, 0, 1, 640, 480},
        {"widened frame at 16:9 fills a 16:9 window", 1280, 720, 16, 9, 0, 0, 240, 0, 0, 1280, 720},
        {"widened frame letterboxed in a 4:3 window", 640, 480, 16, 9, 0, 0, 240, 0, 60, 640, 360},
        {"short movie keeps a 240-line pitch", 1280, 720, 4, 3, 1, 1, 160, 160, 120, 960, 480},
        {"1-line movie in a short fit is 1 row", 320, 200, 4, 3, 1, 1, 1, 27, 100, 266, 1},
        {"192-line movie fills", 640, 480, 4, 3, 1, 1, 192, 0, 0, 640, 480},
        // The OpenGL presenter's own window test records these in its 320 x 240 window.
        {"demo display in the GL test window", 320, 240, 4, 3, 1, 0, 232, 0, 0, 320, 240},
        {"short 15-bit in the GL test window", 320, 240, 4, 3, 1, 0, 160, 0, 0, 320, 240},
        {"short movie in the GL test window", 320, 240, 4, 3, 1, 1, 160, 0, 40, 320, 160},
    };
    for (const Case& c : cases) {
        int x = -1, y = -1, w = -1, h = -1;
        video_present_sdl_picture_rect(c.win_w, c.win_h, c.num, c.den, c.pillarbox, c.depth24, c.pic_h, &x, &y, &w, &h);
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
        const GlFitRect g = c.pillarbox ? gl_present_picture_rect(c.win_w, c.win_h, 4, 3, c.pic_h, c.depth24)
                                        : gl_present_picture_rect(c.win_w, c.win_h, c.num, c.den, c.pic_h, c.depth24);
        EXPECT_EQ(g.x, c.x) << c.what;
        EXPECT_EQ(c.win_h - g.y - g.h, c.y) << c.what;
        EXPECT_EQ(g.w, c.w) << c.what;
        EXPECT_EQ(g.h, c.h) << c.what;
    }
}

TEST(PresentSdl, FullscreenRefusesBadModesAndKeepsTheCurrentOne) {
    PsxWindowFullscreen s;
    psx_window_fullscreen_reset(&s);
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, &s, 1), -1);
    // With the mode already current the window is not touched (a null window would fail).
    EXPECT_EQ(psx_window_fullscreen_set(reinterpret_cast<SDL_Window*>(&s), &s, 3), -1);
    EXPECT_EQ(psx_window_fullscreen_set(reinterpret_cast<SDL_Window*>(&s), &s, 0), 0);
}

TEST(PresentSdl, PresentRingHoldsTheLast4096) {
    const uint64_t base = present_ring_total();
    for (int i = 0; i < 5000; i++) present_ring_commit(3, 320, 240, 320);
    const uint64_t total = present_ring_total();
    EXPECT_EQ(total, base + 5000);
    PresentRingEntry r;
    EXPECT_EQ(present_ring_get(total - 1, &r), 1);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(present_ring_get(total - 4096, &r), 1);
    EXPECT_EQ(present_ring_get(total - 4097, &r), 0);
    EXPECT_EQ(present_ring_get(total, &r), 0);
}

// The native-wide offset comes from the widescreen layer at the present; a negative offset is
// stored as 0 rather than wrapping to a huge width.
TEST(PresentSdl, PresentRingRecordsTheWidescreenOffset) {
    const struct {
        int offset;
        uint16_t stored;
    } cases[] = {{48, 48}, {-7, 0}, {70000, 65535}, {0, 0}};
    psx_test::gpu_ws_standin_install();
    for (const auto& c : cases) {
        ws_standin.nw_offset = c.offset;
        const PresentRingEntry* r = present_ring_commit(2, 320, 240, 426);
        PresentRingEntry got;
        ASSERT_EQ(present_ring_get(present_ring_total() - 1, &got), 1);
        EXPECT_EQ(got.seq, r->seq);
        EXPECT_EQ(got.native_wide_offset, c.stored) << c.offset;
        EXPECT_EQ(got.kind, 2);
        EXPECT_EQ(got.presented_width, 426);
        EXPECT_EQ(got.display_width, 320);
    }
    psx_test::gpu_ws_standin_remove();
}

// The telemetry capture refuses a path that the hand-off would have to truncate.
TEST(PresentSdl, TelemetryCaptureRefusesOverlongPaths) {
    const std::string longest(511, 'a'), too_long(512, 'a');
    EXPECT_EQ(psx_video_telemetry_capture(too_long.c_str()), 0);
    EXPECT_EQ(present_shot_take(nullptr, 0), 0);
    EXPECT_EQ(psx_video_telemetry_capture(nullptr), 0);
    ASSERT_EQ(psx_video_telemetry_capture(longest.c_str()), 1);
    char got[600] = "";
    ASSERT_EQ(present_shot_take(got, sizeof got), 1);
    EXPECT_EQ(std::string(got), longest);
}

std::filesystem::path temp_file(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string("video_rules_") + std::to_string(getpid()) + name);
}

TEST(HostKeymap, FileReplacesDefaultsPerAction) {
    const auto path = temp_file("config.ini");
    {
        std::ofstream f(path);
        f << "[Other]\nScanlines = F2\n[keymap]\n  fullscreen = F11\nQuickLoad = None\n"
             "Turbo = Tab, F2, F3, F4, F5\nScanlines = Ctrl+Shift+F6\nBogus = F1\nRewind = NoSuchKey\n";
    }
    host_keymap_load(path.string().c_str());
    std::filesystem::remove(path);
    EXPECT_EQ(host_keymap_binding_count(HOST_KEY_FULLSCREEN), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_F11, 0, 0), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_RETURN, 0, KMOD_LALT), 0);
    EXPECT_EQ(host_keymap_binding_count(HOST_KEY_QUICK_LOAD), 0);
    EXPECT_EQ(host_keymap_binding_count(HOST_KEY_TURBO), 4);
    EXPECT_EQ(host_keymap_binding_count(HOST_KEY_REWIND), 0);  // unknown key: line left no binding
    // Either Ctrl and either Shift, no Alt.
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_SCANLINES, SDLK_F6, 0, KMOD_RCTRL | KMOD_LSHIFT), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_SCANLINES, SDLK_F6, 0, KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT), 0);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_SCANLINES, SDLK_F6, 0, KMOD_LCTRL | KMOD_CAPS | KMOD_RSHIFT), 1);
    char label[32];
    EXPECT_STREQ(host_keymap_label(HOST_KEY_SCANLINES, label, sizeof label), "Ctrl+Shift+F6");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_QUICK_LOAD, label, sizeof label), "");

    host_keymap_load("");  // no file: every default
    EXPECT_EQ(host_keymap_binding_count(HOST_KEY_FULLSCREEN), 3);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_f, 0, KMOD_LCTRL), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_DISPLAY_PERF, SDLK_f, 0, KMOD_LCTRL), 0);  // Ctrl+F is not F
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_QUICK_LOAD, SDLK_F5, 0, KMOD_RSHIFT), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_QUICK_SAVE, SDLK_F5, 0, KMOD_RSHIFT), 0);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, 0, 0), 1);
    EXPECT_EQ(host_keymap_match_event(18, SDLK_F11, 0, 0), 0);
    EXPECT_STREQ(host_keymap_label(HOST_KEY_VOLUME_UP, label, sizeof label), "KEYPAD +");
    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_TAB] = 1;
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys, 0), 1);
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys, KMOD_LCTRL), 0);
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, nullptr, 0), 0);
}

TEST(HostKeymap, PunctuationLabels) {
    const auto path = temp_file("punct.ini");
    {
        std::ofstream f(path);
        f << "[KeyMap]\nRewind = /\nTurbo = return\n";
    }
    host_keymap_load(path.string().c_str());
    std::filesystem::remove(path);
    char label[32];
    EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, label, sizeof label), "SLASH");
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, SDLK_RETURN, 0, 0), 1);
    EXPECT_STREQ(host_keymap_label(HOST_KEY_TURBO, label, 4), "RET");  // cut and terminated
    host_keymap_load(nullptr);
}

uint32_t s_ms = 1000;
uint32_t fake_ms() { return s_ms; }

TEST(HostOsd, PanelLayout) {
    struct Case { const char* text; int lines; const char* l0; const char* l2; };
    const std::string t39(39, 'a');
    const std::string w39 = "aaaa bbbb cccc dddd eeee ffff gggg hhhh";  // 39 characters
    const std::string four_lines = std::string("word ") + std::string(200, 'x');
    const Case cases[] = {
        {"Fullscreen", 1, "Fullscreen", nullptr},
        {w39.c_str(), 2, "aaaa bbbb cccc dddd eeee ffff gggg", nullptr},
        {t39.c_str(), 2, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr},
        {"Disc: the tray is open and the drive waits for a new disc", 3, "Disc:", nullptr},
        {four_lines.c_str(), 3, "word", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
    };
    for (const Case& c : cases) {
        char lines[3][40] = {};
        EXPECT_EQ(host_osd_wrap(c.text, lines), c.lines) << c.text;
        EXPECT_STREQ(lines[0], c.l0) << c.text;
        if (c.l2) {
            EXPECT_STREQ(lines[2], c.l2) << c.text;
        }
    }
}

TEST(HostOsd, NoticeLifetimeImageAndGlyphs) {
    host_osd_reset();
    host_osd_set_clock(fake_ms);
    s_ms = 0xFFFFFF00u;  // expiry survives the tick's wrap
    host_osd_push("", 100);
    EXPECT_EQ(host_osd_needs_present(), 0);
    host_osd_push("A\x01", 0);
    const uint32_t* px;
    int w, h;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 2 * 16 + 8);
    EXPECT_EQ(h, 24);
    // The second cell shows '?': its glyph's top row 0x1E sets font columns 1..4.
    EXPECT_EQ(px[4 * w + 20 + 2], 0xFFFFFFFFu);
    EXPECT_EQ(px[4 * w + 20 + 0], 0xFF202020u);
    s_ms += 1999;
    EXPECT_EQ(host_osd_needs_present(), 1);
    s_ms += 1;  // 2000 ms default duration
    EXPECT_EQ(host_osd_needs_present(), 1);  // the clear present
    EXPECT_STREQ(host_osd_current_message(), "");
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);

    EXPECT_EQ(host_osd_set_diagnostics("fps 60", "cpu 10%"), 1);
    EXPECT_EQ(host_osd_set_diagnostics("fps 60", "cpu 10%"), 0);
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(h, 40);
    host_osd_set_diagnostics(nullptr, nullptr);

    host_volume_set(95);
    EXPECT_EQ(host_volume_adjust(10), 100);
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    EXPECT_EQ(px[4 * 32 + 10], 0xFFFFFFFFu);  // full bar reaches the top of the interior
    EXPECT_EQ(host_volume_adjust(-200), 0);
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    EXPECT_EQ(px[235 * 32 + 10], 0xFF202020u);  // empty bar: no white rows
    int k, m;
    host_osd_placement(1080, &k, &m);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(m, 16);
    host_osd_placement(360, &k, &m);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(m, 8);
    host_osd_placement(5000, &k, &m);
    EXPECT_EQ(k, 8);
    host_osd_reset();
}

// The font has ASCII only: each UTF-8 character of a text is drawn as its nearest ASCII form, or
// as one '?' when it has none, never as a '?' for each of its bytes.
TEST(HostOsd, Utf8TextsDrawAsTheirNearestAscii) {
    struct Case {
        const char* text;
        const char* drawn;
    } cases[] = {
        {"Rewind is off \u2014 enable it in Settings", "Rewind is off - enable it in Settings"},
        {"Discs 1\u20132", "Discs 1-2"},
        {"\u201cSlot 1\u201d isn\u2019t \u2018free\u2019", "\"Slot 1\" isn't 'free'"},
        {"Saving\u2026", "Saving..."},
        {"640 \u00d7 480 \u2192 1280\u00a0\u00d7\u00a0960", "640 x 480 -> 1280 x 960"},
        {"Caf\u00e9 \U0001F3AE!", "Caf? ?!"},          // no ASCII form: one '?' a character
        {"cut \xE2\x80", "cut ?"},                     // a sequence cut at a buffer's end
        {"\x80\xBFx \xE2\x80x", "??x ?x"},             // stray continuation bytes; a short sequence
        {"\xC0\xAF \xF5\x80", "?? ??"},                 // bytes that never start a character
    };
    for (const Case& c : cases) {
        char lines[3][40] = {};
        EXPECT_EQ(host_osd_wrap(c.text, lines), 1) << c.drawn;
        EXPECT_STREQ(lines[0], c.drawn);
    }
    // The picture of a dash is the picture of '-', and the notice keeps the text as given.
    host_osd_reset();
    host_osd_set_clock(fake_ms);
    const uint32_t* px;
    int w, h;
    host_osd_push("a-b", 1000);
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    const std::vector<uint32_t> ascii(px, px + w * h);
    EXPECT_EQ(w, 3 * 16 + 8);
    host_osd_push("a\u2014b", 1000);
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 3 * 16 + 8);
    EXPECT_EQ(std::vector<uint32_t>(px, px + w * h), ascii);
    EXPECT_STREQ(host_osd_current_message(), "a\u2014b");
    // The status and diagnostic lines are drawn the same way.
    host_osd_push("x", 1);
    s_ms += 10;
    host_osd_set_status("a\u2014b");
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(std::vector<uint32_t>(px, px + w * h), ascii);
    host_osd_set_status(nullptr);
    host_osd_set_diagnostics("a-b", "");
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    const std::vector<uint32_t> diag_ascii(px, px + w * h);
    host_osd_set_diagnostics("a\u2014b", "");
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(std::vector<uint32_t>(px, px + w * h), diag_ascii);
    host_osd_reset();
}

TEST(PresentSdl, PngWriterRoundTripsThroughZlib) {
    const auto path = temp_file("shot.png");
    const uint8_t px[3 * 2] = {255, 0, 0, 0, 128, 255};
    ASSERT_EQ(png_write_channels(path.string().c_str(), px, 2, 1, 3), 1);
    // Python's zlib reads it back; the check is the interchange, not our own reader.
    const std::string cmd = "python3 -c \"import zlib,struct,sys;d=open('" + path.string() +
                            "','rb').read();assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n';i=d.index(b'IDAT');"
                            "n=struct.unpack('>I',d[i-4:i])[0];r=zlib.decompress(d[i+4:i+4+n]);"
                            "sys.exit(0 if r==bytes([0,255,0,0,0,128,255]) else 1)\"";
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::filesystem::remove(path);
}

TEST(HostKeys, ConflictsAndRepeats) {
    const auto path = temp_file("conflict.ini");
    {
        std::ofstream f(path);
        f << "[KeyMap]\nRuntimeMenu = F2\nQuickSave = F2\nQuickLoad = F4\nScanlines = F4\n";
    }
    host_keymap_load(path.string().c_str());
    std::filesystem::remove(path);
    host_osd_reset();
    host_osd_set_clock(fake_ms);
    host_frame_handle_key(SDLK_F2, 0, 0, 0);
    EXPECT_STREQ(host_osd_current_message(), "Hotkey conflict: change the menu or quick-state binding in Settings");
    host_osd_reset();
    host_osd_set_clock(fake_ms);
    host_frame_handle_key(SDLK_F2, 0, 0, 1);  // a repeat of the conflicting key does nothing
    EXPECT_STREQ(host_osd_current_message(), "");
    host_frame_handle_key(SDLK_F6, 0, 0, 0);  // the default Scanlines key was replaced by F4
    EXPECT_STREQ(host_osd_current_message(), "");
    host_volume_set(50);
    host_frame_handle_key(SDLK_KP_MINUS, 0, 0, 1);
    host_frame_handle_key(SDLK_KP_MINUS, 0, 0, 1);
    EXPECT_EQ(host_volume_get(), 40);
    host_frame_handle_key(SDLK_f, 0, 0, 0);
    EXPECT_STREQ(host_osd_current_message(), "FPS readout on");
    host_frame_reset();
    host_osd_reset();
    host_keymap_load(nullptr);
}

}  // namespace
