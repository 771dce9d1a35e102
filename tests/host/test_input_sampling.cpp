// Per-frame pad sampling into the ports: overrides (d-pad mirrored on the left stick), the
// resolved keyboard and gamepad pad, negCon triggers, port 2's own device beside port 1's, and
// the PSX_HOLD_PADS hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

#include <cmath>

#include "host/video/video_settings_internal.h"
#include "gpu/gpu.h"
#include "host/input/input_ini.h"
#include "host/input/netplay_start_diag.h"
#include "host/input/pad_sampling.h"
#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "host/input/psx_keybinds.h"
#include "host/input/psx_stick.h"
#include "sio/sio.h"
#include "host/video/video_startup.h"
#include "tests/support/input_virtual_pad.h"
#include "tests/support/sio_bus.h"

namespace fs = std::filesystem;

namespace {

uint8_t g_keys[512];
const uint8_t* fake_keys() { return g_keys; }

class Sampling : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        input_test::sdl_test_init();
        char tmpl[] = "/tmp/input_smp_XXXXXX";
        dir = mkdtemp(tmpl);
        load_input_config((dir / "game").c_str());
        sio_init();
        input_player_devices_reset();
        input_pad_sampling_reset();
        memset(g_keys, 0, sizeof(g_keys));
        psx_stick_set_keyboard_source(fake_keys);
    }
    void TearDown() override {
        close_player(&g_players[0]);
        close_player(&g_players[1]);
        psx_stick_set_keyboard_source(nullptr);
        psx_stick_reset();
        unsetenv("PSX_HOLD_PADS");
        input_pad_sampling_reset();
        psx_keybinds_reset();
        fs::remove_all(dir);
    }
    static void sticks(uint8_t out[4]) { sio_get_pad_sticks(0, out); }
};

TEST_F(Sampling, OverrideMirrorsDpadOnAnalogStick) {
    struct Case {
        int mode;
        uint16_t word;
        uint8_t lx, ly;
    } cases[] = {{1, 0xFFEF, 0x80, 0x00},  // up
                 {1, 0xFF5F, 0xFF, 0x80},  // left and right: right wins
                 {1, 0xFFAF, 0x80, 0xFF},  // up and down: down wins
                 {2, 0xFFEF, 0x80, 0x80}};
    for (auto& c : cases) {
        set_player_device(&g_players[0], "keyboard", c.mode);
        sample_pad_into_sio(c.word);
        EXPECT_EQ((sio_get_pad_buttons_slot(0) & 0xFFFF), c.word);
        uint8_t s[4];
        sticks(s);
        EXPECT_EQ(s[0], c.lx) << std::hex << c.word;
        EXPECT_EQ(s[1], c.ly) << std::hex << c.word;
        EXPECT_EQ(s[2], 0x80);
    }
}

TEST_F(Sampling, KeyboardPlayerDrivesPort) {
    set_player_device(&g_players[0], "keyboard", 2);
    g_keys[27] = 1;  // X: cross
    sample_pad_into_sio(-1);
    EXPECT_EQ((sio_get_pad_buttons_slot(0) & 0xFFFF), 0xBFFFu);
    g_keys[27] = 0;
    sample_pad_into_sio(-1);
    EXPECT_EQ((sio_get_pad_buttons_slot(0) & 0xFFFF), 0xFFFFu);
    // The post-load guard holds the pad neutral.
    g_keys[27] = 1;
    input_pad_sampling_arm_guard();
    sample_pad_into_sio(-1);
    EXPECT_EQ((sio_get_pad_buttons_slot(0) & 0xFFFF), 0xFFFFu);
}

// With the Start traces switched on, every sampled frame of port 1 is numbered and its Start
// bit reported as the console sees it (edges marked), beside the bisection sample of the path.
TEST_F(Sampling, StartTracesFollowTheSampledPad) {
    setenv("PSX_START_CONSUMER", "1", 1);
    setenv("PSX_START_BISECT", "1", 1);
    psx_start_diag_reset();
    set_player_device(&g_players[0], "keyboard", 2);
    testing::internal::CaptureStderr();
    g_keys[40] = 1;  // Return: Start
    sample_pad_into_sio(-1);
    sample_pad_into_sio(-1);
    g_keys[40] = 0;
    sample_pad_into_sio(-1);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_START_CONSUMER");
    unsetenv("PSX_START_BISECT");
    psx_start_diag_reset();
    for (const char* want : {"start-consumer n=1 mode=offline sim=1 slot=0 start=1 edge=- buttons=fff7",
                             "start-consumer n=2 mode=offline sim=2 slot=0 start=1 edge=- buttons=fff7",
                             "start-consumer n=3 mode=offline sim=3 slot=0 start=0 edge=\xE2\x86\x91 buttons=ffff",
                             "sim=1 sdl=1 cap=1 deb=1 sio=1 latch=1 tip_hold=0 resim=0",
                             "sim=3 sdl=0 cap=0 deb=0 sio=0 latch=1 tip_hold=0 resim=0"})
        EXPECT_NE(err.find(want), std::string::npos) << want << "\n" << err;
    EXPECT_NE(err.find("start-bisect n=3 mode=offline path=offline"), std::string::npos) << err;
}

// Past its first 90 ms the post-load guard lasts while the key or button that confirmed the load
// is still down: the panel's keys, a key bound to the pad, any button of any gamepad; once
// nothing is held it ends at once.
TEST_F(Sampling, LoadGuardHoldsWhileAKeyOrGamepadButtonIsDown) {
    set_player_device(&g_players[0], "keyboard", 2);
    auto* pad = input_test::attach_pad("Guard Pad");
    ASSERT_NE(pad, nullptr);
    const struct {
        const char* what;
        int scancode;
        int button;
        bool holds;
    } cases[] = {
        {"nothing held", -1, -1, false},
        {"Return", SDL_SCANCODE_RETURN, -1, true},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, -1, true},
        {"Space", SDL_SCANCODE_SPACE, -1, true},
        {"L", SDL_SCANCODE_L, -1, true},
        {"the key bound to cross", 27, -1, true},
        {"gamepad A", -1, SDL_CONTROLLER_BUTTON_A, true},
        {"gamepad Start", -1, SDL_CONTROLLER_BUTTON_START, true},
        {"gamepad right shoulder", -1, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.scancode >= 0) g_keys[c.scancode] = 1;
        if (c.button >= 0) input_test::set_button(pad, (SDL_GameControllerButton)c.button, true);
        SDL_GameControllerUpdate();
        input_pad_sampling_arm_guard();
        // The first 90 ms are over, and the 700 ms bound is far: no case depends on the clock.
        input_pad_sampling_set_guard(SDL_GetTicks() - 1, SDL_GetTicks() + 600000);
        EXPECT_EQ(input_pad_sampling_guard_holds(), c.holds);
        if (c.scancode >= 0) g_keys[c.scancode] = 0;
        if (c.button >= 0) input_test::set_button(pad, (SDL_GameControllerButton)c.button, false);
        SDL_GameControllerUpdate();
        EXPECT_FALSE(input_pad_sampling_guard_holds()) << "released: the guard ends";
        EXPECT_EQ(input_pad_sampling_shared().guard_max_until, 0u);
    }
    input_test::detach_pad(pad);
}

// With a game window the keyboard needs its focus (none here); the reset forgets the window.
TEST_F(Sampling, WindowWithoutFocusIgnoresTheKeyboardUntilReset) {
    const struct { bool window, reset, focused; } cases[] = {
        {false, false, true}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << c.reset);
        psx_stick_set_window_present(c.window);
        if (c.reset) psx_stick_reset();
        EXPECT_EQ(psx_stick_window_focused(), c.focused);
    }
}

TEST_F(Sampling, GamepadPlayerWithKeyboardAndedIn) {
    auto* pad = input_test::attach_pad("Test Pad");
    set_player_device(&g_players[0], "gamepad", 1);
    input_player_set_controller_mode_locked(true);  // not live: the player's analog mode applies
    refresh_player_devices();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    input_test::set_button(pad, SDL_CONTROLLER_BUTTON_A, true);
    input_test::set_axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    g_keys[22] = 1;  // S: circle
    sample_pad_into_sio(-1);
    EXPECT_EQ((sio_get_pad_buttons_slot(0) & 0xFFFF), 0x9FFFu);
    uint8_t s[4];
    sticks(s);
    EXPECT_EQ(s[0], 0xFF);
    close_player(&g_players[0]);
    input_test::detach_pad(pad);
}

TEST_F(Sampling, NegconTriggers) {
    auto* pad = input_test::attach_pad("Test Pad");
    sio_bus::reset();
    set_player_device(&g_players[0], "gamepad", 3);
    refresh_player_devices();
    ASSERT_EQ(sio_get_port_device(0), 2);
    struct Case {
        int16_t rt;
        uint8_t i;
    } cases[] = {{32767, 255}, {16384, 128}, {0, 0}};
    for (auto& c : cases) {
        input_test::set_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, c.rt);
        sample_pad_into_sio(-1);
        // Poll: FF, id, 5A, buttons (2), twist, I, II, L.
        auto rx = sio_bus::rx_of(sio_bus::transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}));
        ASSERT_EQ(rx.size(), 9u);
        EXPECT_EQ(rx[6], c.i) << c.rt;
    }
    close_player(&g_players[0]);
    input_test::detach_pad(pad);
}

DAREruControllerPolicyQuery g_last_query;
uint32_t g_policy_answer = 1;
uint32_t recording_policy(const DAREruControllerPolicyQuery* q) {
    g_last_query = *q;
    return g_policy_answer;
}

// A mod's controller policy decides the mode: it is asked with the pad it would see, an answer
// outside 1 and 2 is reported and ignored, and it owns the port's profile (no live mode).
TEST_F(Sampling, ModControllerPolicyDecidesMode) {
    set_player_device(&g_players[0], "keyboard", 2);
    g_mod_controller_policy[0] = ModControllerPolicy{recording_policy, 1, true};
    EXPECT_FALSE(live_pad_mode(0));
    EXPECT_EQ(assert_sio_pad_profile(0, false), 1);
    EXPECT_EQ(sio_get_pad_config_capable(0), 1);

    g_keys[82] = 1;  // Up
    PsxNetPad v;
    g_policy_answer = 1;
    ASSERT_TRUE(capture_pad_slot_view(0, &v, false, false));
    EXPECT_EQ(v.type, 1);
    EXPECT_EQ(v.buttons, 0xFFEF);
    EXPECT_EQ(g_last_query.struct_size, 48u);
    EXPECT_EQ(g_last_query.player_number, 1u);
    EXPECT_EQ(g_last_query.player_index, 0u);
    EXPECT_EQ(g_last_query.current_mode, 2u);
    EXPECT_EQ(g_last_query.current_mode_again, 2u);
    EXPECT_EQ(g_last_query.dpad_active, 1u);
    EXPECT_EQ(g_last_query.stick_active, 0u);
    EXPECT_EQ(g_last_query.buttons, 0xFFEFu);

    g_policy_answer = 3;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(capture_pad_slot_view(0, &v, false, false));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ambertide: mod controller policy returned invalid mode 3 (player 1)"),
              std::string::npos);
    EXPECT_EQ(v.type, 0);

    // An override asks it too: analog mirrors the d-pad on the left stick.
    g_keys[82] = 0;
    g_policy_answer = 1;
    sample_pad_into_sio(0xFFEF);
    EXPECT_EQ(g_last_query.dpad_active, 1u);
    EXPECT_EQ(g_last_query.lx, 0x80u);
    uint8_t st[4];
    sticks(st);
    EXPECT_EQ(st[1], 0x00);
    g_policy_answer = 2;
    sample_pad_into_sio(0xFFEF);
    sticks(st);
    EXPECT_EQ(st[1], 0x80);
    g_mod_controller_policy[0] = ModControllerPolicy{};
}

// Port 2's device record drives port 2 beside port 1's, as the guest polls them through the
// port: the pad's keyboard bindings are player 2's (the default map is player 1's keys too), a
// key held reaches the pad's own port only, and the PS1 Mouse answers in whichever port it sits.
TEST_F(Sampling, Port2DeviceAnswersItsOwnPollBesidePort1s) {
    const std::vector<uint8_t> poll{0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* why;
        const char *port1, *port2;
        int mode2;
        uint8_t id1, id2;
        uint16_t word1, word2;  // with cross held
    } cases[] = {
        {"a digital pad in port 2 alone", "none", "keyboard", 2, 0xFF, 0x41, 0xFFFF, 0xBFFF},
        {"the mouse in port 1, an analog pad in port 2", "mouse", "keyboard", 1, 0x12, 0x73, 0xFCFF, 0xBFFF},
        {"a pad in port 1, the mouse in port 2", "keyboard", "mouse", 1, 0x41, 0x12, 0xBFFF, 0xFCFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        sio_bus::reset();
        set_player_device(&g_players[0], c.port1, 2);
        input_port2_set_device(c.port2, c.mode2, 0);
        refresh_player_devices();
        g_keys[27] = 1;  // X: cross
        sample_pad_into_sio(-1);
        const std::vector<uint8_t> r1 = sio_bus::rx_of(sio_bus::transfer(0, poll));
        const std::vector<uint8_t> r2 = sio_bus::rx_of(sio_bus::transfer(1, poll));
        EXPECT_EQ(r1[1], c.id1);
        EXPECT_EQ(r2[1], c.id2);
        if (c.id1 != 0xFF) {
            EXPECT_EQ(r1[3] | r1[4] << 8, c.word1);
        }
        EXPECT_EQ(r2[3] | r2[4] << 8, c.word2);
        g_keys[27] = 0;
        sample_pad_into_sio(-1);
        if (c.id2 != 0x12) {
            EXPECT_EQ(sio_get_pad_buttons_slot(1) & 0xFFFF, 0xFFFFu) << "the key let go";
        }
    }
}

// Port 2 has a device in a one-player game only beside the PS1 Mouse; two players each have a
// port; a second pointer device never shares the one host mouse.
TEST(Port2Device, WhatASessionServes) {
    const struct {
        int players;
        const char *port1, *port2, *served;
    } cases[] = {
        {1, "mouse", "keyboard", "keyboard"},  {1, "keyboard", "mouse", "mouse"},
        {1, "mouse", "ABCDEF", "ABCDEF"},      {1, "gamepad", "Mouse ", "Mouse "},
        {1, "keyboard", "gamepad", "none"},    {1, "none", "mouse", "none"},
        {1, "mouse", "none", "none"},          {1, "mouse", "guncon", "none"},
        {2, "keyboard", "gamepad", "gamepad"}, {2, "guncon", "mouse", "none"},
        {2, "mouse", "keyboard", "keyboard"},  {2, "keyboard", "none", "none"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(input_port2_device_served(c.players, c.port1, c.port2), c.served)
            << c.players << " " << c.port1 << " " << c.port2;
}

TEST_F(Sampling, HoldPadsFromEnvironment) {
    setenv("PSX_HOLD_PADS", "fffe", 1);
    testing::internal::CaptureStdout();
    env_pad_hold_apply();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ambertide: PSX_HOLD_PADS 1 port(s)\n");
    EXPECT_EQ((sio_get_pad_buttons_slot(0) & 0xFFFF), 0xFFFEu);
    setenv("PSX_HOLD_PADS", "fffe,ffef", 1);  // parsed once: still one port
    sio_set_pad_state_slot(0, 0xFFFF);
    env_pad_hold_apply();
    EXPECT_EQ((sio_get_pad_buttons_slot(0) & 0xFFFF), 0xFFFEu);

    input_pad_sampling_reset();
    env_pad_hold_apply();
    // Port 2 is connected and held too.
    EXPECT_EQ((sio_get_pad_buttons_slot(0) & 0xFFFF), 0xFFFEu);
    EXPECT_EQ((sio_get_pad_buttons_slot(1) & 0xFFFF), 0xFFEFu);
    EXPECT_EQ(sio_get_pad_connected(1), 1);

    input_pad_sampling_reset();
    setenv("PSX_HOLD_PADS", "zz", 1);
    sio_set_pad_state_slot(0, 0x1234);
    testing::internal::CaptureStdout();
    env_pad_hold_apply();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ((sio_get_pad_buttons_slot(0) & 0xFFFF), 0x1234u);
}

}  // namespace

namespace {

TEST(GunconAim, PictureRectangleAndDisplayRange) {
    uint16_t x = 0, y = 0;
    // 640x480 window, 4:3 picture fills it; standard NTSC range, mouse at the left edge.
    ASSERT_TRUE(input_guncon_aim_position(0, 0, 640, 480, 4, 3, 0, 0, 0, 0, false, &x, &y));
    EXPECT_EQ(x, 78);
    EXPECT_EQ(y, 16);
    ASSERT_TRUE(input_guncon_aim_position(640, 480, 640, 480, 4, 3, 0, 0, 0, 0, false, &x, &y));
    EXPECT_EQ(y, 16 + 239);
    // Wide window: pillar-boxed picture 640 wide starting at x 320; outside is no aim.
    EXPECT_FALSE(input_guncon_aim_position(100, 240, 1280, 480, 4, 3, 0, 0, 0, 0, false, &x, &y));
    ASSERT_TRUE(input_guncon_aim_position(320, 240, 1280, 480, 0, 0, 0, 0, 0, 0, false, &x, &y));
    EXPECT_EQ(x, 78);
    // PAL standard range, display lines 40..290.
    ASSERT_TRUE(input_guncon_aim_position(0, 0, 640, 480, 4, 3, 0, 0, 40, 290, true, &x, &y));
    EXPECT_EQ(x, (uint16_t)(std::lround(624 * 8 / 53.203425) - 11));
    EXPECT_EQ(y, 40);
    ASSERT_TRUE(input_guncon_aim_position(0, 480, 640, 480, 4, 3, 0, 0, 40, 290, true, &x, &y));
    EXPECT_EQ(y, 40 + 249);
}

// The aim follows the GPU's live display ranges and the display aspect.
TEST(GunconAim, LiveDisplayRangesAndAspect) {
    gpu_init();
    g_video_settings.aspect_num = 4;  // other cases may leave the display aspect changed
    g_video_settings.aspect_den = 3;
    gpu_write_gp1(0x06000000u | 1000u | (3000u << 12));  // horizontal 1000..3000
    gpu_write_gp1(0x07000000u | 30u | (250u << 10));     // lines 30..250
    uint16_t x = 0, y = 0;
    ASSERT_TRUE(input_guncon_live_aim(0, 0, 640, 480, &x, &y));
    EXPECT_EQ(x, (uint16_t)(std::lround(1000 * 8 / 53.693175) - 11));
    EXPECT_EQ(y, 30);
    ASSERT_TRUE(input_guncon_live_aim(640, 480, 640, 480, &x, &y));
    EXPECT_EQ(x, (uint16_t)(std::lround(3000 * 8 / 53.693175) - 11));
    EXPECT_EQ(y, 30 + 219);
    // 16:9 in a 640x480 window: the picture is 360 high from y 60; above it is no aim.
    g_video_settings.aspect_num = 16;
    g_video_settings.aspect_den = 9;
    EXPECT_FALSE(input_guncon_live_aim(320, 59, 640, 480, &x, &y));
    ASSERT_TRUE(input_guncon_live_aim(320, 60, 640, 480, &x, &y));
    EXPECT_EQ(y, 30);
    g_video_settings.aspect_num = 4;
    g_video_settings.aspect_den = 3;
    gpu_init();
}

}  // namespace
