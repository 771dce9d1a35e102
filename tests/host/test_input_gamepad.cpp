// Player devices on SDL virtual gamepads: opening by GUID, detach and recovery, wheel
// detection and the port profile, mapped buttons and sticks, rumble and JogCon commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/disc/disc_tray.h"
#include "host/frame/host_overlay.h"
#include "host/input/input_ini.h"
#include "host/input/pad_rumble.h"
#include "host/input/pad_sampling.h"
#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "host/input/psx_keybinds.h"
#include "host/input/psx_stick.h"
#include "sio/sio.h"
#include "tests/support/input_virtual_pad.h"
#include "tests/support/sio_bus.h"

namespace fs = std::filesystem;
using namespace input_test;

namespace {

class Gamepad : public ::testing::Test {
protected:
    fs::path dir;
    std::vector<VirtualPad*> pads;
    void SetUp() override {
        sdl_test_init();
        char tmpl[] = "/tmp/input_pad_XXXXXX";
        dir = mkdtemp(tmpl);
        load_input_config((dir / "game").c_str());
        sio_init();
        input_player_devices_reset();
        input_pad_rumble_reset();
        // A pause loop another test left arms the post-load guard, which holds every pad back
        // for up to 700 ms of wall time.
        input_pad_sampling_reset();
    }
    void TearDown() override {
        close_player(&g_players[0]);
        close_player(&g_players[1]);
        for (auto* p : pads) detach_pad(p);
        fs::remove_all(dir);
        psx_keybinds_reset();
    }
    VirtualPad* attach(const char* name) {
        pads.push_back(attach_pad(name));
        return pads.back();
    }
    void unplug(VirtualPad* p) {
        pads.erase(std::find(pads.begin(), pads.end(), p));
        detach_pad(p);
    }
};

TEST_F(Gamepad, OpensByGuidRecoversAfterDetach) {
    VirtualPad* a = attach("Test Pad");
    ASSERT_GE(a->device_index, 0) << SDL_GetError();
    PlayerInput& p = g_players[0];
    set_player_device(&p, "  Gamepad ", 1);
    EXPECT_EQ(p.kind, PLAYER_DEVICE_GAMEPAD);
    EXPECT_EQ(p.device[0], 0);
    // A GUID that is not connected falls back to the first gamepad and is overwritten.
    set_player_device(&p, "0300000000000000deadbeef00000000", 1);
    refresh_player_devices();
    ASSERT_NE(p.gamepad, nullptr);
    EXPECT_EQ(std::string(p.device), guid_text(a));
    EXPECT_EQ(p.instance, (int)SDL_JoystickInstanceID(a->joy));
    EXPECT_EQ(p.preferred_instance, p.instance);
    EXPECT_FALSE(p.wheel);
    EXPECT_EQ(sio_get_port_device(0), 0);
    EXPECT_EQ(sio_get_pad_connected(0), 1);

    unplug(a);
    testing::internal::CaptureStderr();
    input_player_devices_recover();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ambertide input: detached controller slot=1"), std::string::npos);
    EXPECT_EQ(p.gamepad, nullptr);
    VirtualPad* b = attach("Test Pad");
    refresh_player_devices();  // the host's "gamepad added" event
    ASSERT_NE(p.gamepad, nullptr);
    EXPECT_EQ(p.instance, (int)SDL_JoystickInstanceID(b->joy));
}

// The menu chord on the menu's input path: the press that completes it on the player's pad acts
// through the frame's rule and is withheld from the menu (which would otherwise toggle by itself);
// a completion on another pad is withheld and does nothing; the frame's poll of the same held
// chord does not act a second time.
TEST_F(Gamepad, MenuChordEventsDecideThroughTheFrameRule) {
    host_frame_reset();
    psx_runtime_menu_init();
    psx_runtime_menu_close();
    VirtualPad* player = attach("Test Pad");
    VirtualPad* other = attach("Other Pad");
    // Opened as the product opens another player's pad: SDL sends pad events only for those.
    SDL_GameController* other_opened = SDL_GameControllerOpen(other->device_index);
    ASSERT_NE(other_opened, nullptr) << SDL_GetError();
    set_player_device(&g_players[0], "gamepad", 1);
    refresh_player_devices();
    ASSERT_EQ(g_players[0].instance, (int)SDL_JoystickInstanceID(player->joy));
    auto press = [](VirtualPad* pad, SDL_GameControllerButton b, bool down) {
        set_button(pad, b, down);
        SDL_Event ev{};
        ev.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        ev.cbutton.which = SDL_JoystickInstanceID(pad->joy);
        ev.cbutton.button = static_cast<Uint8>(b);
        return host_frame_menu_chord_event(&ev);
    };
    struct Step {
        VirtualPad* pad;
        SDL_GameControllerButton button;
        bool down;
        int withheld;
        bool menu_open;
    } steps[] = {
        {other, SDL_CONTROLLER_BUTTON_BACK, true, 0, false},
        {other, SDL_CONTROLLER_BUTTON_LEFTSTICK, true, 1, false},  // another pad: withheld, no action
        {player, SDL_CONTROLLER_BUTTON_LEFTSTICK, true, 0, false},
        {player, SDL_CONTROLLER_BUTTON_A, true, 0, false},         // not a chord button: the menu's
        {player, SDL_CONTROLLER_BUTTON_BACK, true, 1, true},       // completes the chord: acts once
        {player, SDL_CONTROLLER_BUTTON_BACK, false, 0, true},
        {player, SDL_CONTROLLER_BUTTON_LEFTSTICK, false, 0, true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(press(s.pad, s.button, s.down), s.withheld) << (int)s.button << " down " << s.down;
        EXPECT_EQ(psx_runtime_menu_is_open() != 0, s.menu_open) << (int)s.button << " down " << s.down;
    }
    psx_runtime_menu_close();
    set_button(player, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(press(player, SDL_CONTROLLER_BUTTON_LEFTSTICK, true), 0);
    EXPECT_EQ(press(player, SDL_CONTROLLER_BUTTON_BACK, true), 1);
    ASSERT_TRUE(psx_runtime_menu_is_open());
    psx_runtime_menu_close();
    HostPadView held{};
    held.open = 1;
    held.buttons = 1u << SDL_CONTROLLER_BUTTON_BACK | 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK;
    host_frame_pad_polling(&held, 0);  // the same press, seen by the frame's poll
    EXPECT_FALSE(psx_runtime_menu_is_open());
    set_button(player, SDL_CONTROLLER_BUTTON_BACK, false);
    set_button(player, SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    set_button(other, SDL_CONTROLLER_BUTTON_BACK, false);
    set_button(other, SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    SDL_GameControllerClose(other_opened);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the pads' own events, which no one drains here
    host_frame_reset();
}

TEST_F(Gamepad, PreferredInstanceWinsAmongIdenticalPads) {
    VirtualPad* a = attach("Twin Pad");
    VirtualPad* b = attach("Twin Pad");
    ASSERT_EQ(guid_text(a), guid_text(b));
    PlayerInput& p = g_players[0];
    set_player_device(&p, "gamepad", 1);
    p.preferred_instance = (int)SDL_JoystickInstanceID(b->joy);
    refresh_player_devices();
    EXPECT_EQ(p.instance, p.preferred_instance);
}

// Each port opens a gamepad of its own: with two plugged in, port 2 never takes port 1's, and the
// button pressed on the second reaches port 2 alone. With one plugged in, port 2 waits for another.
TEST_F(Gamepad, EachPortOpensItsOwnGamepad) {
    VirtualPad* first = attach("First Pad");
    set_player_device(&g_players[0], "gamepad", 2);
    input_port2_set_device("gamepad", 2, 0);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("slot 1"), std::string::npos);
    EXPECT_EQ(g_players[1].gamepad, nullptr) << "the one pad is port 1's";
    VirtualPad* second = attach("Second Pad");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("opened controller for slot 2 (instance " + std::to_string(SDL_JoystickInstanceID(second->joy)) +
                       "): Second Pad"), std::string::npos) << out;
    ASSERT_NE(g_players[1].gamepad, nullptr);
    EXPECT_NE(g_players[1].instance, g_players[0].instance);
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    set_button(second, SDL_CONTROLLER_BUTTON_A, true);
    SDL_GameControllerUpdate();
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(1) & 0xFFFF, 0xBFFFu);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xFFFFu);
    set_button(second, SDL_CONTROLLER_BUTTON_A, false);
    // Unplugged, port 2's pad is found missing and the port keeps waiting for one.
    unplug(second);
    SDL_GameControllerUpdate();
    testing::internal::CaptureStderr();
    input_player_devices_recover();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("detached controller slot=2"), std::string::npos);
    EXPECT_EQ(g_players[1].gamepad, nullptr);
    EXPECT_NE(g_players[0].gamepad, nullptr);
    (void)first;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(Gamepad, WheelPresentsJogconAndIsNotLive) {
    attach("Logitech g29 Driving Force Racing Wheel");
    PlayerInput& p = g_players[0];
    set_player_device(&p, "gamepad", 1);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("steering wheel detected for slot 1"), std::string::npos);
    EXPECT_TRUE(p.wheel);
    EXPECT_FALSE(live_pad_mode(0));
    EXPECT_EQ(sio_get_pad_analog(0), 2);
}

TEST_F(Gamepad, PortDeviceFromKindAndMode) {
    struct Case {
        const char* setting;
        int mode, device, connected;
    } cases[] = {{"keyboard", 3, 2, 1}, {"gamepad", 3, 2, 1}, {"mouse", 1, 1, 1},
                 {"guncon", 1, 3, 1},   {"none", 1, 0, 0},    {"keyboard", 2, 0, 1}};
    for (auto& c : cases) {
        set_player_device(&g_players[0], c.setting, c.mode);
        assert_sio_pad_profile(0, false);
        EXPECT_EQ(sio_get_port_device(0), c.device) << c.setting << " " << c.mode;
        EXPECT_EQ(sio_get_pad_connected(0), c.connected) << c.setting;
    }
}

TEST_F(Gamepad, MappedButtonsAndSticks) {
    VirtualPad* a = attach("Test Pad");
    PlayerInput& p = g_players[0];
    set_player_device(&p, "gamepad", 1);
    refresh_player_devices();
    ASSERT_NE(p.gamepad, nullptr);
    set_button(a, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(pad_buttons_for(p, 1, true), 0xBFFF);
    psx_stick_set_p1_claimed(1u << SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(pad_buttons_for(p, 1, true), 0xFFFF);
    psx_stick_set_p1_claimed(0);
    set_button(a, SDL_CONTROLLER_BUTTON_A, false);

    set_axis(a, SDL_CONTROLLER_AXIS_LEFTX, 16384);
    uint8_t s[4];
    pad_sticks_for(p, 1, s, false);
    EXPECT_EQ(s[0], 0xB8);
    EXPECT_EQ(s[1], 0x80);
    // Analog pads keep the stick off the d-pad; digital pads read it as the d-pad.
    EXPECT_EQ(pad_buttons_for(p, 1, true), 0xFFFF);
    EXPECT_EQ(pad_buttons_for(p, 1, false), 0xFFDF);
    EXPECT_FALSE(controller_mapped_dpad_active(p, p.gamepad, 0));
    set_axis(a, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_EQ(pad_buttons_for(p, 1, true), 0xFDFF);
    EXPECT_EQ(p1_host_axis_value(nullptr, SDL_CONTROLLER_AXIS_TRIGGERRIGHT), 32767);
    EXPECT_EQ(p1_host_axis_value(nullptr, SDL_CONTROLLER_AXIS_LEFTX), 16384);
    EXPECT_EQ(p1_host_axis_value(nullptr, 6), 0);
}

TEST_F(Gamepad, RumbleFromModRequestReachesDeviceAndStops) {
    VirtualPad* a = attach("Test Pad");
    PlayerInput& p = g_players[0];
    set_player_device(&p, "gamepad", 1);
    refresh_player_devices();
    ASSERT_NE(p.gamepad, nullptr);
    update_controller_rumble();  // both off on the first frame: nothing sent
    EXPECT_TRUE(a->rumble.empty());
    ASSERT_EQ(psx_mod_set_host_rumble(0, 1, 0x40), 1);
    EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 0x40), 0);
    // The runtime renews the rumble every frame; SDL passes only changes on to the device.
    // A request stays in force while the step's counter is at most 7 past its stamp.
    for (int i = 0; i < 7; i++) update_controller_rumble();
    ASSERT_EQ(a->rumble.size(), 1u);
    EXPECT_EQ(a->rumble[0].low, 0x4040);
    EXPECT_EQ(a->rumble[0].high, 0xFFFF);
    update_controller_rumble();  // eighth frame: the request has expired
    ASSERT_EQ(a->rumble.size(), 2u);
    EXPECT_EQ(a->rumble[1].low, 0);
    EXPECT_EQ(a->rumble[1].high, 0);
    update_controller_rumble();
    EXPECT_EQ(a->rumble.size(), 2u);
}

// The game sets a port's motors as it does on the console: its rumble map in configuration mode,
// then polls that carry the motor bytes (small, large).
void game_sets_motors(int port, uint8_t small, uint8_t large) {
    sio_bus::transfer(port, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    sio_bus::transfer(port, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    sio_bus::transfer(port, {0x01, 0x43, 0x00, 0x00, 0x00, 0, 0, 0, 0});
    sio_bus::transfer(port, {0x01, 0x42, 0x00, small, large, 0, 0, 0, 0});
}

// Each port's motors shake that port's gamepad and no other: port 2's as port 1's, with the same
// renewal and the one stop when both motors go off.
TEST_F(Gamepad, EachPortsMotorsShakeThatPortsGamepad) {
    sio_bus::reset();
    VirtualPad* first = attach("First Pad");
    VirtualPad* second = attach("Second Pad");
    set_player_device(&g_players[0], "gamepad", 1);
    input_port2_set_device("gamepad", 1, 0);
    refresh_player_devices();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    ASSERT_NE(g_players[1].gamepad, nullptr);
    // Which virtual pad each port opened (SDL lists them in attach order, but a port may take either).
    VirtualPad* pad1 = SDL_JoystickInstanceID(first->joy) == g_players[0].instance ? first : second;
    VirtualPad* pad2 = pad1 == first ? second : first;
    update_controller_rumble();
    EXPECT_TRUE(pad1->rumble.empty() && pad2->rumble.empty()) << "both off on the first frame";

    game_sets_motors(1, 0x00, 0x80);
    update_controller_rumble();
    ASSERT_EQ(pad2->rumble.size(), 1u) << "port 2's motor did not reach port 2's pad";
    EXPECT_EQ(pad2->rumble[0].low, 0x8080);
    EXPECT_EQ(pad2->rumble[0].high, 0);
    EXPECT_TRUE(pad1->rumble.empty()) << "port 2's motor shook port 1's pad";

    game_sets_motors(0, 0x01, 0x00);
    game_sets_motors(1, 0x00, 0x00);
    update_controller_rumble();
    ASSERT_EQ(pad1->rumble.size(), 1u);
    EXPECT_EQ(pad1->rumble[0].low, 0);
    EXPECT_EQ(pad1->rumble[0].high, 0xFFFF);
    ASSERT_EQ(pad2->rumble.size(), 2u) << "port 2's stop was not sent";
    EXPECT_EQ(pad2->rumble[1].low, 0);
    EXPECT_EQ(pad2->rumble[1].high, 0);
    update_controller_rumble();
    EXPECT_EQ(pad2->rumble.size(), 2u) << "a stopped port sends nothing more";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// The host frame runs the per-frame steps of the pad: the rumble the game (here a mod) asks for
// reaches the player's gamepad, and PSX_HOLD_PADS holds port 1's buttons over what sampling wrote.
// Headless, so that no window is needed: there the rumble step runs when PSX_RUMBLE_TRACE is set.
TEST_F(Gamepad, TheHostFrameRunsRumbleAndThePadHold) {
    VirtualPad* a = attach("Test Pad");
    PlayerInput& p = g_players[0];
    set_player_device(&p, "gamepad", 1);
    refresh_player_devices();
    ASSERT_NE(p.gamepad, nullptr);
    setenv("PSX_RUMBLE_TRACE", "1", 1);
    setenv("PSX_HOLD_PADS", "ffbf", 1);
    input_pad_rumble_reset();
    input_pad_sampling_reset();
    runtime_paths_set_headless(1);
    host_frame_set_pacing(0);
    ASSERT_EQ(psx_mod_set_host_rumble(0, 0, 0x80), 1);
    sdl_vblank_present();
    runtime_paths_set_headless(0);
    unsetenv("PSX_RUMBLE_TRACE");
    unsetenv("PSX_HOLD_PADS");
    ASSERT_EQ(a->rumble.size(), 1u);
    EXPECT_EQ(a->rumble[0].low, 0x8080);
    EXPECT_EQ(a->rumble[0].high, 0);
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFBF);
    input_pad_sampling_reset();
    input_pad_rumble_reset();
}

// Any-input (development) mode: with no device set, every connected gamepad drives player 1;
// each pad is read through its own map, and a stick two pads deflect goes to the later one.
TEST_F(Gamepad, AnyInputModeReadsEveryPad) {
    VirtualPad* a = attach("Pad A");
    VirtualPad* b = attach("Pad B");
    PlayerInput& p = g_players[0];
    set_player_device(&p, "none", 1);
    input_player_set_controller_mode_locked(true);  // the mode is the player's own, not the port's live mode
    PsxNetPad v;
    unsetenv("PSX_DEV_INPUT");
    input_pad_sampling_reset();
    EXPECT_FALSE(capture_pad_slot_view(0, &v, false, false));
    setenv("PSX_DEV_INPUT", " On ", 1);
    input_pad_sampling_reset();
    set_button(b, SDL_CONTROLLER_BUTTON_A, true);
    set_axis(b, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    set_axis(a, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    set_axis(a, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    ASSERT_TRUE(capture_pad_slot_view(0, &v, false, false));
    EXPECT_EQ(v.type, 1);
    EXPECT_EQ(v.buttons, 0xBFFF);  // cross from pad B; analog sticks are not the d-pad
    EXPECT_EQ(v.lx, 0xFF);
    EXPECT_EQ(v.ly, 0x80);
    EXPECT_EQ(v.rx, 0x80);
    EXPECT_EQ(v.ry, 0x00);
    // A digital player reads both left sticks as the d-pad and reports centred sticks.
    p.pad_mode = 2;
    ASSERT_TRUE(capture_pad_slot_view(0, &v, false, false));
    EXPECT_EQ(v.type, 0);
    EXPECT_EQ(v.buttons, 0xBF5F);
    EXPECT_EQ(v.lx, 0x80);
    unsetenv("PSX_DEV_INPUT");
    input_pad_sampling_reset();
}

TEST(TitlePadDefault, DirectButtonCode) {
    struct Case {
        int button, code;
    } cases[] = {{0, 1001}, {4, 1016}, {9, 1512}, {25, 1000 + (1 << 25)}, {26, 0}, {-1, 0}};
    for (auto& c : cases) {
        input_player_set_title_direct_button(c.button);
        EXPECT_EQ(title_pad_default(), c.code) << c.button;
    }
    input_player_set_title_direct_button(0);
}

TEST(JogconCommand, Table) {
    struct Case {
        uint8_t cmd, strength;
        bool invert;
        int constant;
        unsigned spring;
    } cases[] = {{1, 15, false, 32767, 0}, {1, 8, false, 17475, 0}, {1, 8, true, -17475, 0},
                 {2, 8, false, -17475, 0}, {3, 4, false, 0, 8737},  {0, 15, false, 0, 0},
                 {1, 0, false, 0, 0},      {0x11, 0x1F, false, 32767, 0}};
    for (auto& c : cases) {
        PsxJogconFfb f = psx_jogcon_ffb_command(c.cmd, c.strength, c.invert);
        EXPECT_EQ(f.constant, c.constant) << int(c.cmd) << "/" << int(c.strength);
        EXPECT_EQ(f.spring, c.spring) << int(c.cmd) << "/" << int(c.strength);
    }
}

TEST(LauncherDevices, Conversions) {
    using namespace AmbertideV4;
    EXPECT_EQ(launcher_source_from_device(" Mouse ", true, true), 3);
    EXPECT_EQ(launcher_source_from_device("mouse", false, true), 0);
    EXPECT_EQ(launcher_source_from_device("guncon", true, false), 0);
    EXPECT_EQ(launcher_source_from_device("", true, true), 0);
    EXPECT_EQ(launcher_source_from_device("0300abcd", true, true), 2);
    char buf[64];
    EXPECT_STREQ(launcher_device_from_source(3, "", true, true, buf, 64), "mouse");
    EXPECT_STREQ(launcher_device_from_source(3, "mouse", false, true, buf, 64), "mouse");
    EXPECT_STREQ(launcher_device_from_source(4, "x", true, false, buf, 64), "none");
    EXPECT_STREQ(launcher_device_from_source(1, "", true, true, buf, 64), "keyboard");
    EXPECT_STREQ(launcher_device_from_source(2, " 0300ABcd ", true, true, buf, 64), "0300ABcd");
    EXPECT_STREQ(launcher_device_from_source(2, "keyboard", true, true, buf, 64), "gamepad");
}

}  // namespace
