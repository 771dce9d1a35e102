// The host frame's picture preparation and pad-side rules, without a display: 60 FPS smoothing,
// the frame blend, the movie cut-over's black frames, the pad hotkey codes with their claims and
// toggles, the adaptive view aspect, the environment overrides and the mouse-capture key.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "host/video/video_settings_internal.h"
#include "config/runtime_paths.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "host/frame/fast_forward.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_osd.h"
#include "host/frame/host_overlay.h"
#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "host/video/present_sdl.h"
#include "host/input/psx_stick.h"
#include "host/video/video_startup.h"
#include "host/video/present_sdl_internal.h"
#include "tests/support/spine_fake_backend.h"
#include "tests/support/spine_machine.h"

namespace {

using Frame = std::vector<uint32_t>;
constexpr int kW = 64, kH = 64;  // 4,096 pixels: every pixel is a sample

Frame solid(uint32_t argb) { return Frame(kW * kH, argb); }
uint32_t mean(uint32_t a, uint32_t b) { return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u; }

struct SmoothStep {
    uint32_t colour;
    uint32_t shown;
};

class PresentPrep : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_FRAME_BLEND");
        video_present_sdl_reset();
        g_present_sdl.smooth_60fps = 1;
    }
    void TearDown() override {
        unsetenv("PSX_FRAME_BLEND");
        g_present_sdl.smooth_60fps = 0;
        video_present_sdl_reset();
    }
    // Feeds the frames in order and checks what each one shows.
    static void run(const std::vector<SmoothStep>& steps) {
        for (size_t i = 0; i < steps.size(); i++) {
            Frame f = solid(steps[i].colour);
            smooth_60_present(f.data(), kW, kH, 1);
            EXPECT_EQ(f[0], steps[i].shown) << "frame " << i;
            EXPECT_EQ(f[kW * kH - 1], steps[i].shown) << "frame " << i;
        }
    }
};

TEST_F(PresentPrep, SmoothingBlendsTheFirstVBlankOfANewFrameAfterARepeat) {
    const uint32_t a = 0xFF404040, b = 0xFF505860, c = 0xFF606870;
    run({{a, a},              // first frame: stored
         {a, a},              // repeat
         {b, mean(a, b)},     // small change after a repeat: the mean
         {b, b},              // its repeat shows the frame itself
         {c, mean(b, c)},
         {0xFFF0F0F0, 0xFFF0F0F0}});  // changed again without a repeat: as it is
}

TEST_F(PresentPrep, SmoothingLeavesSceneCutsAndIneligibleFramesAlone) {
    const uint32_t dark = 0xFF000000, bright = 0xFFFFFFFF;
    // Every sample changes by 765 (> 320, mean > 360): a cut.
    run({{dark, dark}, {dark, dark}, {bright, bright}});
    // A frame that is not eligible forgets the history: the next repeat pair starts afresh.
    smooth_60_present(nullptr, 0, 0, 0);
    run({{dark, dark}, {0xFF101010, 0xFF101010}});
    g_present_sdl.smooth_60fps = 0;
    run({{dark, dark}, {dark, dark}, {0xFF101010, 0xFF101010}});
}

TEST_F(PresentPrep, FrameBlendShowsTheMeanOfThisAndThePreviousFrame) {
    setenv("PSX_FRAME_BLEND", "1", 1);
    Frame first = solid(0xFF000000), second = solid(0xFF808080), third = solid(0xFF808080);
    video_present_frame_blend(first.data(), kW * kH);
    EXPECT_EQ(first[5], 0xFF000000u);  // nothing before it: unblended
    video_present_frame_blend(second.data(), kW * kH);
    EXPECT_EQ(second[5], 0xFF404040u);
    video_present_frame_blend(third.data(), kW * kH);
    EXPECT_EQ(third[5], 0xFF808080u);  // the previous frame is the unblended one
    Frame small(100, 0xFFFFFFFF);     // size change: shown unblended, then blended
    video_present_frame_blend(small.data(), 100);
    EXPECT_EQ(small[0], 0xFFFFFFFFu);
    Frame small2(100, 0xFF000000);
    video_present_frame_blend(small2.data(), 100);
    EXPECT_EQ(small2[0], 0xFF7F7F7Fu);
    Frame huge(640 * 512 + 1, 0xFF000000);  // beyond the history: never blended
    video_present_frame_blend(huge.data(), static_cast<int>(huge.size()));
    video_present_frame_blend(huge.data(), static_cast<int>(huge.size()));
    EXPECT_EQ(huge[0], 0xFF000000u);
}

TEST_F(PresentPrep, FrameBlendIsOffUnlessTheSwitchBeginsWithOne) {
    setenv("PSX_FRAME_BLEND", "yes", 1);
    Frame a = solid(0xFF000000), b = solid(0xFF808080);
    video_present_frame_blend(a.data(), kW * kH);
    video_present_frame_blend(b.data(), kW * kH);
    EXPECT_EQ(b[0], 0xFF808080u);
}

TEST_F(PresentPrep, MovieCutOverStagesTwoBlackFrames) {
    gpu_init();
    gpu_reset_state(1);
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x08000011);  // 320 wide, 240 lines, 24-bit, NTSC
    uint16_t* vram = gpu_get_vram();
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 480; x++) vram[y * 1024 + x] = 0xFFFF;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1);
    std::vector<uint32_t> px(static_cast<size_t>(info.width) * info.screen_height);
    g_present_sdl.d24_cutover_blank = 2;
    for (int frame = 0; frame < 3; frame++) {
        std::fill(px.begin(), px.end(), 0u);
        depth24_stage_scanout(&info, px.data(), info.width);
        const uint32_t mid = px[(info.screen_origin_y + 100) * info.width + 100];
        EXPECT_EQ(mid, frame < 2 ? 0xFF000000u : 0xFFFFFFFFu) << "frame " << frame;
    }
    // A 15-bit frame ends the movie state.
    g_present_sdl.d24_cutover_blank = 2;
    video_present_depth24_cutover_note(0);
    EXPECT_EQ(g_present_sdl.d24_cutover_blank, 0);
}

constexpr uint32_t kBack = 1u << 4;

HostPadView pad(uint32_t buttons, int axis = -1, int16_t value = 0) {
    HostPadView v{};
    v.open = 1;
    v.buttons = buttons;
    if (axis >= 0) v.axes[axis] = value;
    return v;
}

class PadHotkeys : public ::testing::Test {
protected:
    void SetUp() override {
        host_frame_reset();
        fast_forward_reset();
        host_osd_reset();
        frame_pacing_set_manual_turbo_latched(0);
        frame_pacing_set_fast_forward_toggle_mode(0);
    }
    void TearDown() override {
        host_frame_reset();
        frame_pacing_set_manual_turbo_latched(0);
        frame_pacing_set_fast_forward_toggle_mode(0);
    }
};

TEST_F(PadHotkeys, CodeRules) {
    struct Case {
        int action, code;
        HostPadView pad;
        uint32_t direct;
        int held;
    } cases[] = {
        {1, 0, pad(~0u), 0, 0},                          // unbound
        {1, 3, pad(kBack | 1u << 2), 0, 1},              // Back + button 2
        {1, 3, pad(1u << 2), 0, 0},                      // Back missing
        {1, 27, pad(~0u), 0, 0},                         // button 26 does not exist
        {1, 105, pad(kBack, 2, 16001), 0, 1},            // Back + right stick X past +16,000
        {1, 105, pad(kBack, 2, 16000), 0, 0},
        {1, 104, pad(kBack, 2, -16001), 0, 1},           // even: past -16,000
        {1, 112, pad(~0u), 0, 0},                        // 112..999 never match
        {1, 1000, pad(~0u), 0, 0},                       // an empty chord is unbound
        {1, 1001, pad(1u), 0, 0},                        // a lone button needs Back...
        {1, 1001, pad(1u | kBack), 0, 1},
        {1, 1001, pad(1u), 1u << 1, 1},                  // ...unless the action is direct
        {1, 1003, pad(3u), 0, 1},                        // two buttons never need Back
        {1, 1003, pad(1u), 0, 0},
        {1, 1000 + (1 << 26), pad(~0u), ~0u, 0},         // a bit above 25 never matches
        {0, 1001, pad(1u), 1u, 0},                       // rewind is direct only while it is on
    };
    for (const Case& c : cases) {
        host_frame_set_direct_shortcuts(c.direct);
        EXPECT_EQ(host_frame_hotkey_code_held(c.action, c.code, &c.pad), c.held) << "action " << c.action << " code " << c.code;
    }
    HostPadView closed{};
    EXPECT_EQ(host_frame_hotkey_code_held(1, 1003, &closed), 0);
}

// A process starts with Back + right stick (rewind), Back + right shoulder (slot panel) and
// Back + left shoulder (fast-forward) bound, and the fast-forward toggle unbound.
TEST_F(PadHotkeys, DefaultChordsNeedBackWithTheirButton) {
    struct Case {
        int action;
        const int* code;
        int button;  // -1: unbound
    } cases[] = {
        {0, &host_frame_settings()->pad_hotkeys[0], SDL_CONTROLLER_BUTTON_RIGHTSTICK},
        {1, &host_frame_settings()->pad_hotkeys[1], SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
        {2, &host_frame_settings()->pad_hotkeys[2], SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
        {3, &host_frame_settings()->pad_hotkeys[3], -1},
    };
    for (const Case& c : cases) {
        if (c.button < 0) {
            EXPECT_EQ(*c.code, 0) << c.action;
            continue;
        }
        auto held = [&](uint32_t buttons) {
            const HostPadView v = pad(buttons);
            return host_frame_hotkey_code_held(c.action, *c.code, &v);
        };
        EXPECT_EQ(held(kBack | 1u << c.button), 1) << c.action;
        EXPECT_EQ(held(1u << c.button), 0) << c.action << ": Back missing";
        EXPECT_EQ(held(kBack), 0) << c.action << ": button missing";
    }
}

TEST_F(PadHotkeys, DirectShortcutButtonsStayClaimedUntilReleased) {
    host_frame_set_pad_hotkey(1, 1000 + (1 << 3));  // button 3 alone, direct
    host_frame_set_pad_hotkey(2, 1000 + (1 << 5));     // button 5 alone, not direct
    host_frame_set_direct_shortcuts(1u << 1);
    HostPadView p = pad(1u << 3);
    host_frame_hotkey_claims(&p);
    EXPECT_EQ(psx_stick_p1_claimed(), 1u << 3);
    // The binding changes while the button is still held: it stays withheld until released.
    host_frame_set_pad_hotkey(1, 0);
    host_frame_hotkey_claims(&p);
    EXPECT_EQ(psx_stick_p1_claimed(), 1u << 3);
    p.buttons = 0;
    host_frame_hotkey_claims(&p);
    EXPECT_EQ(psx_stick_p1_claimed(), 0u);
}

TEST_F(PadHotkeys, FastForwardToggleFlipsOncePerPress) {
    frame_pacing_set_fast_forward_toggle_mode(1);
    host_frame_set_pad_hotkey(2, 1003);         // buttons 0 and 1
    host_frame_set_pad_hotkey(3, 1012);  // buttons 2 and 3
    const HostPadView none = pad(0), ff = pad(3u), both = pad(15u);
    host_frame_pad_polling(&ff, 0);
    EXPECT_EQ(frame_pacing().manual_turbo_latched, 1);
    host_frame_pad_polling(&ff, 0);  // still held
    EXPECT_EQ(frame_pacing().manual_turbo_latched, 1);
    host_frame_pad_polling(&none, 0);
    host_frame_pad_polling(&none, 1);  // the keyboard's Turbo key
    EXPECT_EQ(frame_pacing().manual_turbo_latched, 0);
    host_frame_pad_polling(&none, 0);
    // Fast-forward and its toggle pressed together: only the toggle flips.
    host_frame_pad_polling(&both, 0);
    EXPECT_EQ(frame_pacing().manual_turbo_latched, 1);
    // In hold mode the key does not latch.
    frame_pacing_set_fast_forward_toggle_mode(0);
    host_frame_pad_polling(&none, 0);
    host_frame_pad_polling(&ff, 0);
    EXPECT_EQ(frame_pacing().manual_turbo_latched, 1);
}

TEST(HostFrame, AdaptiveViewAspectFollowsTheWindow) {
    struct Case {
        int w, h, max_num, max_den, num, den;
    } cases[] = {
        {1920, 1080, 0, 0, 16, 9},
        {640, 480, 0, 0, 4, 3},
        {641, 480, 0, 0, 4, 3},   // wider by one pixel only
        {2560, 1080, 16, 9, 16, 9},  // capped at the widest adaptive aspect
        {1280, 720, 21, 9, 16, 9},   // narrower than the cap: the window's own
        {0, 480, 0, 0, 4, 3},        // no size: unchanged
    };
    for (const Case& c : cases) {
        g_video_settings.aspect_num = 4;
        g_video_settings.aspect_den = 3;
        video_display_widescreen_set_adaptive_max_num(c.max_num);
        video_display_widescreen_set_adaptive_max_den(c.max_den);
        host_frame_adaptive_view_aspect(c.w, c.h);
        EXPECT_EQ(g_video_settings.aspect_num, c.num) << c.w << "x" << c.h;
        EXPECT_EQ(g_video_settings.aspect_den, c.den) << c.w << "x" << c.h;
    }
    host_frame_reset();
}

// A state load resumes at the top level; interrupt delivery takes the CPU record's PC as the
// resume point only until the next VBlank, whose host frame ends that resume.
TEST(HostFrame, TheFrameEndsATopLevelResume) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::fake_backend_activate();
    int during = -1, after = -1;
    psx_test::g_fake_dispatch = [&](CPUState*, uint32_t pc) {
        if (pc == 0x80010000u) psx_scheduler_resume_at(0x80010100u);  // as a state load resumes
        if (pc != 0x80010100u || during >= 0) return;
        during = psx_scheduler_top_level_resume_active();
        runtime_paths_set_headless(1);
        host_frame_set_pacing(0);
        sdl_vblank_present();
        runtime_paths_set_headless(0);
        after = psx_scheduler_top_level_resume_active();
    };
    cpu.pc = 0x80010000u;
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(after, 0);
    psx_test::g_fake_dispatch = nullptr;
    psx_bios_registry_reset_for_tests(nullptr, 0);
    host_frame_reset();
}

TEST(HostFrame, InterpolationRateOverrideIgnoresRatesBelowNinety) {
    struct Case {
        const char* value;
        int result;
    } cases[] = {{"60", 75}, {"-5", 75}, {"0", 0}, {"120", 120}, {"90", 90}};
    for (const Case& c : cases) {
        host_frame_reset();
        frame_pacing_set_frame_interpolation_fps(75);
        setenv("PSX_FRAME_INTERPOLATION_FPS", c.value, 1);
        host_frame_apply_env_overrides();
        EXPECT_EQ(frame_pacing().frame_interpolation_fps, c.result) << c.value;
    }
    unsetenv("PSX_FRAME_INTERPOLATION_FPS");
    host_frame_reset();
}

uint32_t s_ms = 1000;
uint32_t fake_ms() { return s_ms; }

TEST(HostKeys, MouseCaptureNeedsThePs1Mouse) {
    host_keymap_load(nullptr);
    host_osd_reset();
    host_osd_set_clock(fake_ms);
    input_player_devices_reset();
    host_frame_reset();
    int32_t key = 0, sc = 0;
    uint32_t mods = 0;
    ASSERT_EQ(host_keymap_binding(HOST_KEY_MOUSE_CAPTURE, 0, &key, &sc, &mods), 1);
    g_players[0].kind = PLAYER_DEVICE_KEYBOARD;
    host_frame_handle_key(key, sc, mods, 0);
    EXPECT_STREQ(host_osd_current_message(), "");
    EXPECT_EQ(host_frame_settings()->mouse_capture_wanted, 0);
    g_players[0].kind = PLAYER_DEVICE_MOUSE;
    host_frame_handle_key(key, sc, mods, 0);
    EXPECT_EQ(host_frame_settings()->mouse_capture_wanted, 1);
    EXPECT_STREQ(host_osd_current_message(), "Mouse captured (Ctrl+F10 releases)");
    host_frame_handle_key(key, sc, mods, 0);
    EXPECT_STREQ(host_osd_current_message(), "Mouse released (Ctrl+F10 captures)");
    input_player_devices_reset();
    host_frame_reset();
    host_osd_reset();
}

}  // namespace
