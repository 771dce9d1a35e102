// The game window under a real X server (Xvfb in CI): its size from the aspect rule, the hidden
// and fullscreen flags, a screenshot of the software present read back as PNG by Python's zlib,
// the fullscreen hotkey pushed through SDL's event queue, and window close ending with code 0.
// Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/video/video_settings_internal.h"
#include "gpu/gpu.h"
#include "host/frame/fast_forward.h"
#include "host/video/frame_pacing.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_osd.h"
#include "host/frame/host_overlay.h"
#include "host/video/present_sdl.h"
#include "diag/crash_trace.h"
#include "diag/frame_trace.h"
#include "diag/latency_ring.h"
#include "host/frame/mod_host_hooks.h"
#include "mods/mod_plugin_api.h"
#include "diag/present_image_ring.h"
#include "host/disc/start_refusal.h"
#include "host/frame/session_teardown.h"
#include "host/input/local_mouse.h"
#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "host/audio/audio_output.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "render_gl/gl_interp.h"
#include "sio/sio.h"
#include "state/rollback_selfcheck.h"
#include "tests/host/window_fixture.h"
#include "tests/support/gpu_png.h"
#include "tests/support/product_harness.h"
#include "config/runtime_paths.h"
#include "host/video/present_sdl_internal.h"

namespace {

int s_exit_code = -1;
void record_exit(int code) { s_exit_code = code; }

class VideoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: the window tests need an X server";
        window_test::reset_window_state(record_exit);
        gpu_init();
        gpu_reset_state(1);
    }
    void TearDown() override {
        video_session_end();
        gpu_set_vblank_callback(nullptr);
        host_osd_reset();  // the volume a key test set must not reach the next suite's sound
    }
    void open_window() {
        video_startup_configure(0);
        ASSERT_EQ(video_window_setup("Gale Harbor", nullptr), 0);
        ASSERT_NE(g_video_window.sdl_window, nullptr);
    }
    // A 320 x 240 15-bit display: left half red, right half blue.
    void paint_display() {
        gpu_write_gp1(0x03000000);  // display on
        gpu_write_gp1(0x08000001);  // 320 wide, 240 lines, 15-bit, NTSC
        gpu_write_gp1(0x05000000);  // display origin 0,0
        uint16_t* vram = gpu_get_vram();
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) vram[y * 1024 + x] = x < 160 ? 0x001F : 0x7C00;
    }
    static void push_key(SDL_Keycode key) { window_test::push_key(key); }
};

TEST_F(VideoWindow, OpensAtTheAspectSizeWithSoftwarePresent) {
    open_window();
    int w = 0, h = 0;
    SDL_GetWindowSize(g_video_window.sdl_window, &w, &h);
    // Width 0 on a 4:3 display aspect: the rule gives 640 x 480 on a usable height below 1080.
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_NE(g_video_window.sdl_renderer, nullptr);
    EXPECT_GE(g_present_sdl.texture_width, 640);
    EXPECT_GE(g_present_sdl.texture_height, 576);
    EXPECT_GE(g_present_sdl.pixel_buf_capacity, 368640u);
    EXPECT_EQ(g_video_window.gl_active, 0);  // OpenGL requested, software presents
}

TEST_F(VideoWindow, HiddenWindowIsNeverFullscreen) {
    runtime_paths_set_hidden_window(1);
    g_video_settings.fullscreen = 1;
    open_window();
    EXPECT_NE(SDL_GetWindowFlags(g_video_window.sdl_window) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_EQ(g_present_sdl.window_fullscreen.mode, 0);
    EXPECT_EQ(g_video_settings.fullscreen, 0);
}

TEST_F(VideoWindow, ScreenshotOfTheSoftwarePresentIsAReadablePng) {
    open_window();
    paint_display();
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("video_window_" + std::to_string(getpid()) + ".png")).string();
    EXPECT_EQ(present_shot_request(""), 0);
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    const uint32_t seq = present_shot_seq();
    sdl_vblank_present();
    ASSERT_EQ(present_shot_seq(), seq + 1);
    ASSERT_EQ(present_shot_ok(), 1);
    // Decode with Python's zlib: 640 x 480 RGB, left half red, right half blue.
    const std::string cmd =
        "python3 - '" + path + "' <<'PY'\n"
        "import sys,zlib,struct\n"
        "d=open(sys.argv[1],'rb').read();assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
        "w,h,bd,ct=struct.unpack('>IIBB',d[16:26]);assert (w,h,bd,ct)==(640,480,8,2),(w,h,bd,ct)\n"
        "i=d.index(b'IDAT');n=struct.unpack('>I',d[i-4:i])[0];r=zlib.decompress(d[i+4:i+4+n])\n"
        "px=lambda x,y:r[y*(w*3+1)+1+x*3:y*(w*3+1)+4+x*3]\n"
        "a=px(100,240);b=px(540,240)\n"
        "ok=a[0]>240 and a[1]<16 and a[2]<16 and b[2]>240 and b[0]<16 and b[1]<16\n"
        "sys.exit(0 if ok else 1)\n"
        "PY";
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::filesystem::remove(path);
}

// What the software presenter leaves in the diagnostics rings: the present image ring holds a
// thumbnail of the picture (120 rows, its colours as shown) and the frame stage trace one shown
// present of the "software" runtime.
TEST_F(VideoWindow, SoftwarePresentFeedsThePresentImageRingAndTheFrameTrace) {
    open_window();
    paint_display();
    psx_frame_trace_set_enabled(1);
    psx_frame_trace_reset();
    uint32_t lo = 0, before = 0;
    present_image_ring_sequence_span(&lo, &before);
    sdl_vblank_present();
    uint32_t newest = 0;
    present_image_ring_sequence_span(&lo, &newest);
    ASSERT_EQ(newest, before + 1);
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    uint32_t frame = 0;
    ASSERT_EQ(present_image_ring_get_sequence_rgb(newest, &rgb, &w, &h, &frame), 1);
    EXPECT_EQ(w, 160);  // 320 x 240 at 120 rows
    EXPECT_EQ(h, 120);
    const uint8_t* left = rgb + (60 * w + 20) * 3;
    const uint8_t* right = rgb + (60 * w + 140) * 3;
    EXPECT_EQ(left[0], 248) << "red half";
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[2], 248) << "blue half";
    EXPECT_EQ(right[0], 0);
    std::free(rgb);
    FrameTraceRecord rec[2];
    ASSERT_EQ(psx_frame_trace_read(rec, 2), 1u);
    EXPECT_EQ(rec[0].guest_frame, frame);
    EXPECT_NE(rec[0].flags & FT_PUBLISHED, 0u);
    EXPECT_EQ(rec[0].source, 1);
    char json[512];
    psx_frame_trace_to_json(json, sizeof json, 0);
    EXPECT_NE(std::string(json).find("\"runtime\":\"software\""), std::string::npos) << json;
    psx_frame_trace_set_enabled(0);
    psx_frame_trace_reset();
}

// With low-latency input the pad is sampled again right before the present and the latency ring
// measures input from that sample. A frame hook moves the ring's clock on between the frame's start
// and the late sample, 1 ms in the first frame and 3 ms in the second: the second frame's input
// comes 3 ms after the first's when it is the late sample, 1 ms when it is the frame's start.
uint64_t s_latency_us = 1000, s_latency_step_us = 1000;
uint64_t latency_clock() { return s_latency_us; }
void latency_clock_step() {
    s_latency_us += s_latency_step_us;
    s_latency_step_us *= 3;
}

TEST_F(VideoWindow, LowLatencyInputRestampsTheLatencyRingAtTheLateSample) {
    open_window();
    paint_display();
    host_frame_mod_hooks_reset();
    mod_register_frame_hook(latency_clock_step);
    latency_ring_set_clock(latency_clock, 1000000);
    for (const int late : {1, 0}) {
        SCOPED_TRACE(late ? "low-latency input" : "frame-start input");
        host_frame_set_low_latency_input(late);
        latency_ring_reset();
        s_latency_us = s_latency_step_us = 1000;
        HostFrameResult r;
        sdl_vblank_present_body(&r);
        sdl_vblank_present_body(&r);
        char json[512];
        ASSERT_GT(latency_ring_dump_json(json, sizeof json, 2), 0);
        // Times are microseconds from the first frame's input mark.
        EXPECT_NE(std::string(json).find(late ? "\"f\":1,\"input\":3000.0," : "\"f\":1,\"input\":1000.0,"), std::string::npos) << json;
    }
    host_frame_mod_hooks_reset();
    latency_ring_set_clock(nullptr, 0);
    latency_ring_reset();
}

// With a mod's mouse policy the late input drains what arrived since the frame began, so the
// policy hears it before the present; without one the events wait in SDL's queue for the next
// frame. A frame hook queues an event after the frame's first drain.
void queue_user_event() {
    SDL_Event ev{};
    ev.type = SDL_USEREVENT;
    SDL_PushEvent(&ev);
}

TEST_F(VideoWindow, LateInputDrainsTheEventsForAModsMousePolicy) {
    open_window();
    paint_display();
    host_frame_mod_hooks_reset();
    mod_register_frame_hook(queue_user_event);
    host_frame_set_low_latency_input(1);
    static const DAREruMousePolicy kPolicy = {32, 0, [](uint32_t) { return 1; },
                                              [](const DAREruMouseEvent*) { return 1; },
                                              [](uint64_t, DAREruMouseStick*) {}};
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "a mod's mouse policy" : "no policy");
        psx_local_mouse_clear();
        if (installed) {
            ASSERT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 1);
        }
        SDL_FlushEvent(SDL_USEREVENT);
        HostFrameResult r;
        sdl_vblank_present_body(&r);
        SDL_Event ev;
        EXPECT_EQ(SDL_PeepEvents(&ev, 1, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), installed ? 0 : 1);
    }
    psx_local_mouse_clear();
    host_frame_mod_hooks_reset();
    SDL_FlushEvent(SDL_USEREVENT);
}

// The frame's fast-forward step decides the presents: latched at the default 4x, one frame in
// four reaches the present ring; released, every frame does again.
TEST_F(VideoWindow, LatchedFastForwardPresentsOneFrameInFour) {
    open_window();
    paint_display();
    fast_forward_reset();
    frame_pacing_set_manual_turbo_latched(1);
    const uint64_t before = present_ring_total();
    HostFrameResult r;
    int skipped = 0;
    for (int i = 0; i < 8; i++) {
        sdl_vblank_present_body(&r);
        skipped += r.skip_pacing;
    }
    EXPECT_EQ(present_ring_total() - before, 2u);
    EXPECT_EQ(skipped, 6);
    frame_pacing_set_manual_turbo_latched(0);
    const uint64_t mid = present_ring_total();
    for (int i = 0; i < 3; i++) sdl_vblank_present_body(&r);
    EXPECT_EQ(present_ring_total() - mid, 3u);
    fast_forward_reset();
}

// Fast-forward suspends the OpenGL presenter's temporal interpolation (its presents sleep until
// their output times, which would hold the game back to its own speed); released, it resumes.
TEST_F(VideoWindow, FastForwardSuspendsTemporalInterpolation) {
    // The input tests leave SDL on its dummy video driver, which has no OpenGL windows.
    const char* driver = getenv("SDL_VIDEODRIVER");
    const std::string driver_was = driver ? driver : "";
    unsetenv("SDL_VIDEODRIVER");
    const char* current = SDL_GetCurrentVideoDriver();
    if (current && std::string(current) == "dummy") SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_startup_configure(1);
    const int rc = video_window_setup("Gale Harbor", nullptr);
    if (!driver_was.empty()) setenv("SDL_VIDEODRIVER", driver_was.c_str(), 1);
    ASSERT_EQ(rc, 0);
    if (!video_gl_presents()) GTEST_SKIP() << "no OpenGL window on this display";
    paint_display();
    fast_forward_reset();
    const int fps_was = frame_pacing().frame_interpolation_fps;
    frame_pacing_set_frame_interpolation(1);  // the player's setting, handed over at the present
    frame_pacing_set_frame_interpolation_fps(120);
    int enabled = 0, suspended = -1, valid = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0;
    HostFrameResult r;
    sdl_vblank_present_body(&r);
    gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host_hz, &target_hz, &swaps);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(suspended, 0);
    // The interpolated presents keep the cadence: the frame's wall pacer stands aside.
    EXPECT_EQ(present_should_wall_pace(), 0);
    frame_pacing_set_manual_turbo_latched(1);
    sdl_vblank_present_body(&r);
    gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host_hz, &target_hz, &swaps);
    EXPECT_EQ(suspended, 1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    EXPECT_EQ(present_should_wall_pace(), 1);
    frame_pacing_set_manual_turbo_latched(0);
    sdl_vblank_present_body(&r);
    gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host_hz, &target_hz, &swaps);
    EXPECT_EQ(suspended, 0);
    frame_pacing_set_frame_interpolation(0);
    sdl_vblank_present_body(&r);
    gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host_hz, &target_hz, &swaps);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(present_should_wall_pace(), 1);
    frame_pacing_set_frame_interpolation_fps(fps_was);
    fast_forward_reset();
}

// A window whose SDL renderer is gone gets renderer, texture and logical size back at the next
// present, at native scale while netplay pins it, and that present still serves a screenshot.
TEST_F(VideoWindow, LostSoftwarePresentIsRebuiltAtTheNextPresent) {
    open_window();
    paint_display();
    SDL_DestroyRenderer(g_video_window.sdl_renderer);
    g_video_window.sdl_renderer = nullptr;
    g_video_settings.scale = 2;
    g_video_window.netplay_sim_native_scale = 1;
    g_video_settings.aspect_num = 16;
    g_video_settings.aspect_den = 9;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("video_rebuilt_" + std::to_string(getpid()) + ".png")).string();
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    const uint32_t seq = present_shot_seq();
    const uint64_t presents = present_ring_total();
    sdl_vblank_present();
    ASSERT_NE(g_video_window.sdl_renderer, nullptr);
    EXPECT_EQ(g_present_sdl.texture_width, 640);
    EXPECT_EQ(g_present_sdl.texture_height, 576);
    EXPECT_EQ(g_video_window.logical_w, 853);  // 16:9 of 480 lines at 1x
    EXPECT_EQ(present_ring_total(), presents + 1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    EXPECT_EQ(ensure_sw_sdl_present(), 0);  // nothing missing: nothing changes
    EXPECT_EQ(g_present_sdl.texture_width, 640);
    std::filesystem::remove(path);
    g_video_window.netplay_sim_native_scale = 0;
}

TEST_F(VideoWindow, F11TogglesFullscreenWithItsNotice) {
    open_window();
    paint_display();
    push_key(SDLK_F11);
    sdl_vblank_present();
    EXPECT_EQ(g_present_sdl.window_fullscreen.mode, 1);
    EXPECT_STREQ(host_osd_current_message(), "Fullscreen");
    push_key(SDLK_F11);
    sdl_vblank_present();
    EXPECT_EQ(g_present_sdl.window_fullscreen.mode, 0);
    EXPECT_STREQ(host_osd_current_message(), "Windowed");
    // A held volume key repeats; a repeated fullscreen key does nothing.
    host_volume_set(50);
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLK_KP_PLUS;
    ev.key.repeat = 1;
    SDL_PushEvent(&ev);
    ev.key.keysym.sym = SDLK_F11;
    SDL_PushEvent(&ev);
    sdl_vblank_present();
    EXPECT_EQ(host_volume_get(), 55);
    EXPECT_EQ(g_present_sdl.window_fullscreen.mode, 0);
}

// The software present places the picture as the OpenGL presenter does: the demo disc's 232-line
// display fills a 4:3 window from the first row to the last, is pillarboxed in a 16:9 window and
// letterboxed in a tall one and on a 5:4 desktop in fullscreen. Read back from the screenshot.
// On an X server of its own: the software GL driver under Xvfb reads a window's picture back as
// the screen shows it, so another suite's window lying over this one (no window manager places
// them apart) would show through the screenshot.
TEST_F(VideoWindow, SoftwarePictureFillsTheFourByThreeRectangleOfTheWindow) {
    video_session_end();  // the next session connects to the display named below
    psx_test::XServer own;
    ASSERT_TRUE(own.ok()) << own.error();
    const psx_test::ScopedDisplay on_own(own);
    struct EndSession {  // before the display is given back
        ~EndSession() { video_session_end(); }
    } end_session;
    struct Case {
        const char* what;
        int num, den;
        int win_w, win_h;  // window in pixels; 0 x 0: desktop fullscreen
        int x, y, w, h;    // where the picture lands
    };
    const Case cases[] = {
        {"4:3 window", 4, 3, 640, 480, 0, 0, 640, 480},
        {"16:9 window", 16, 9, 1280, 720, 160, 0, 960, 720},
        {"tall window", 4, 3, 800, 800, 0, 100, 800, 600},
        {"desktop fullscreen", 4, 3, 0, 0, 0, 0, 0, 0},
    };
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("video_place_" + std::to_string(getpid()) + ".png")).string();
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        video_session_end();
        g_video_settings.aspect_num = c.num;
        g_video_settings.aspect_den = c.den;
        open_window();
        host_osd_reset();  // the 16:9 case's widescreen notice would cover the picture's top edge
        g_video_settings.aa = 0;  // nearest: the picture's edges are exact
        if (c.win_w > 0) {
            SDL_SetWindowSize(g_video_window.sdl_window, c.win_w, c.win_h);
        } else {
            ASSERT_EQ(psx_window_fullscreen_set(g_video_window.sdl_window, &g_present_sdl.window_fullscreen, 1), 0);
            SDL_Rect b{};
            ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(g_video_window.sdl_window), &b), 0);
            // The desktop's largest 4:3 rectangle: on Xvfb's default 1280 x 1024 screen 1280 x 960
            // at row 32, with the odd spare row (if any) above the picture.
            c.win_w = b.w;
            c.win_h = b.h;
            if (b.w * 3 > b.h * 4) {
                c.w = b.h * 4 / 3, c.h = b.h, c.x = (b.w - c.w) / 2, c.y = 0;
            } else {
                c.w = b.w, c.h = b.w * 3 / 4, c.x = 0, c.y = b.h - c.h - (b.h - c.h) / 2;
            }
        }
        gpu_write_gp1(0x06C60260);  // the demo's ranges: 320 columns, lines 24..256 (232 shown)
        gpu_write_gp1(0x07042018);
        gpu_write_gp1(0x08000001);
        gpu_write_gp1(0x05000000);
        gpu_write_gp1(0x03000000);
        uint16_t* vram = gpu_get_vram();
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 320; x++) vram[y * 1024 + x] = 0x7FFF;
        // What the screenshot shows against the case: empty when the picture's four corner
        // pixels are lit and black lies just outside each edge that has a bar.
        const auto misplaced = [&](const std::vector<uint8_t>& rgb, int w, int h) -> std::string {
            if (w != c.win_w || h != c.win_h) return "window " + std::to_string(w) + "x" + std::to_string(h);
            const auto red = [&](int x, int y) { return rgb[(static_cast<size_t>(y) * w + x) * 3]; };
            const bool ok = red(c.x, c.y) > 200 && red(c.x + c.w - 1, c.y) > 200 && red(c.x, c.y + c.h - 1) > 200 &&
                            red(c.x + c.w - 1, c.y + c.h - 1) > 200 && (c.x == 0 || red(c.x - 1, c.y + c.h / 2) < 32) &&
                            (c.x + c.w == w || red(c.x + c.w, c.y + c.h / 2) < 32) &&
                            (c.y == 0 || red(c.x + c.w / 2, c.y - 1) < 32) &&
                            (c.y + c.h == h || red(c.x + c.w / 2, c.y + c.h) < 32);
            if (ok) return "";
            int top = -1, bottom = -1, left = -1, right = -1;
            for (int y = 0; y < h; y++)
                if (red(w / 2, y) > 200) bottom = y, top = top < 0 ? y : top;
            for (int x = 0; x < w; x++)
                if (red(x, h / 2) > 200) right = x, left = left < 0 ? x : left;
            return "picture at columns " + std::to_string(left) + ".." + std::to_string(right) + ", rows " +
                   std::to_string(top) + ".." + std::to_string(bottom);
        };
        // A resized window's drawable and the renderer's viewport follow once the X server has
        // applied the change: present until the picture is in place, or the deadline.
        // A configure event the server sent before the request can still arrive after it and set
        // the window's size back, so a size that has not taken is asked for again.
        std::string seen;
        const uint32_t deadline = SDL_GetTicks() + 20000;
        do {
            SDL_PumpEvents();
            if (seen.rfind("window ", 0) == 0) SDL_SetWindowSize(g_video_window.sdl_window, c.win_w, c.win_h);
            ASSERT_EQ(present_shot_request(path.c_str()), 1);
            sdl_vblank_present();
            ASSERT_EQ(present_shot_ok(), 1);
            std::vector<uint8_t> rgb;
            int w = 0, h = 0;
            ASSERT_TRUE(psx_test::gpu_png_read(path, &rgb, &w, &h));
            seen = misplaced(rgb, w, h);
        } while (!seen.empty() && !SDL_TICKS_PASSED(SDL_GetTicks(), deadline));
        EXPECT_EQ(seen, "");
    }
    std::filesystem::remove(path);
}

TEST_F(VideoWindow, WindowCloseShutsDownWithExitZero) {
    open_window();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio_session_start(false, 100.0);
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_NE(audio_output().device, 0u) << SDL_GetError();
    ASSERT_TRUE(audio_output().drc_ready);
    g_players[0].instance = 3;
    s_exit_code = -1;
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    sdl_vblank_present();
    EXPECT_EQ(s_exit_code, 0);
    // The orderly shutdown released the window, the audio device with its ring and the player.
    EXPECT_EQ(g_video_window.sdl_window, nullptr);
    EXPECT_EQ(g_video_window.sdl_renderer, nullptr);
    EXPECT_EQ(audio_output().device, 0u);
    EXPECT_FALSE(audio_output().drc_ready);
    EXPECT_EQ(g_players[0].instance, -1);
    shutdown_runtime();  // a second run finds nothing left to release
    EXPECT_EQ(audio_output().device, 0u);
    audio_reset();
}

// OpenGL asked for on a video driver that has no OpenGL windows: the game still opens, shown
// through the SDL renderer (the software rasteriser draws).
TEST(VideoFallback, ADriverWithoutOpenGlWindowsStillOpensTheGame) {
    video_startup_reset();
    disc_start_refusal_reset_for_tests();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    video_startup_configure(1);
    const int rc = video_window_setup("Gale Harbor", nullptr);
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(g_video_window.sdl_window, nullptr);
    EXPECT_EQ(video_gl_presents(), 0);
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
    gpu_set_vblank_callback(nullptr);
    video_startup_reset();
}

// A video system that cannot start is the "video_init" refusal: recorded with its texts, the
// exit origin named, code 1.
TEST(VideoRefusal, VideoSystemThatCannotStartIsRefused) {
    video_startup_reset();
    disc_start_refusal_reset_for_tests();
    psx_crash_trace_set_exit_origin("");
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    const int rc = video_window_setup("Gale Harbor", nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(g_video_window.sdl_window, nullptr);
    EXPECT_STREQ(psx_start_refusal_kind(), "video_init");
    EXPECT_STREQ(psx_start_refusal_title(), "Game window could not be opened");
    EXPECT_EQ(std::string(psx_start_refusal_message()).rfind(
                  "The video system could not be started, so the game cannot start.\n\nSDL_Init: ", 0),
              0u) << psx_start_refusal_message();
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "start_refused");
    EXPECT_NE(err.find("SDL_Init failed: "), std::string::npos) << err;
    EXPECT_NE(err.find("ambertide: start refused (video_init)"), std::string::npos) << err;
    disc_start_refusal_reset_for_tests();
    psx_crash_trace_set_exit_origin("");
    video_startup_reset();
}

TEST(VideoHeadless, HeadlessRegistersTheFrameAndOpensNoWindow) {
    video_startup_reset();
    host_frame_reset();
    runtime_paths_set_headless(1);
    const uint32_t before = present_ring_total();
    ASSERT_EQ(video_window_setup("Gale Harbor", nullptr), 0);
    EXPECT_EQ(g_video_window.sdl_window, nullptr);
    EXPECT_EQ(present_shot_request("/tmp/never.png"), 0);
    EXPECT_EQ(ensure_sw_sdl_present(), -1);  // no window to present in
    HostFrameResult r;
    sdl_vblank_present_body(&r);
    EXPECT_EQ(r.skip_pacing, 1);
    EXPECT_EQ(present_ring_total(), before);
    // Each VBlank counts one host frame, not one in the GPU and one in the frame body.
    const uint64_t frames = psx_video_timing_frame_count();
    for (int i = 0; i < 3; i++) gpu_vblank_tick();
    EXPECT_EQ(psx_video_timing_frame_count() - frames, 3u);
    gpu_set_vblank_callback(nullptr);
    video_startup_reset();
}

// While the rollback self-check replays a window it feeds the ports its recorded input: the frame
// leaves the pad ports alone then (headless, it would reset them to "nothing held" every frame),
// and feeds them again once the window's passes end. The check runs on a toy host whose snapshot
// and load are ready at once and whose recorded input changes nothing.
TEST(VideoHeadless, SelfCheckReplayKeepsTheFrameOffThePadPorts) {
    video_startup_reset();
    host_frame_reset();
    runtime_paths_set_headless(1);
    ASSERT_EQ(video_window_setup("Gale Harbor", nullptr), 0);
    static const psx::SelfCheckHost kToy = {
        [] { return 1; },
        [](uint8_t** image, size_t* n) {
            *image = static_cast<uint8_t*>(std::malloc(4));
            *n = 4;
            return 1;
        },
        [](const uint8_t*, size_t) { return 1; },
        [] { return 1; },
        [](uint32_t parts[psx::kSelfCheckParts]) { std::fill(parts, parts + psx::kSelfCheckParts, 0u); },
        [](int, const psx::SelfCheckPad&) {},
        [] { return 1; },
        [] { return 0; },
        [] { return 0; },
        [] { return 0; },
        nullptr,  // loading compiled code is never frozen here
        nullptr,  // no machine state in the self-check's lines
    };
    psx::SelfCheckSettings settings;
    settings.interval = 100, settings.span = 2, settings.prime = 0, settings.first_window = 1;
    sio_init();
    sio_connect_pad(0);
    psx::selfcheck_start(&kToy, settings);
    int replayed = 0, fed = 0;
    for (int f = 0; f < 24; f++) {
        const bool replaying = psx_selfcheck_replay_input() != 0;
        sio_set_pad_state_slot(0, 0x1234);
        HostFrameResult r;
        sdl_vblank_present_body(&r);
        const uint32_t word = sio_get_pad_buttons_slot(0) & 0xFFFF;
        SCOPED_TRACE(f);
        EXPECT_EQ(word, replaying ? 0x1234u : 0xFFFFu);
        (replaying ? replayed : fed)++;
    }
    EXPECT_GT(replayed, 0) << "the window was replayed";
    EXPECT_GT(fed, 0);
    psx::selfcheck_start(nullptr, settings);
    gpu_set_vblank_callback(nullptr);
    video_startup_reset();
}

}  // namespace
