// Player 1's device, mode and deadzones from game.toml, settings.toml and the launcher reaching
// the live player record and port 1 at device set-up; a mod's forced mode and the game's locks
// winning over the player's choice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "config/user_settings.h"
#include "host/frame/fast_forward.h"
#include "host/frame/host_overlay.h"
#include "host/input/input_ini.h"
#include "host/input/pad_rumble.h"
#include "host/input/pad_sampling.h"
#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "host/startup/startup_config.h"
#include "host/startup/startup_devices.h"
#include "host/startup/startup_launcher_window.h"
#include "host/startup/startup_session.h"
#include "host/startup/startup_session_values.h"
#include "host/startup/startup_state.h"
#include "host/video/video_startup.h"
#include "sio/sio.h"
#include "tests/support/input_virtual_pad.h"
#include "tests/support/test_paths.h"

namespace {

const char kGameHead[] = R"([game]
name = "Pads"
id = "SLUS_000.03"
exe = "SLUS_000.03"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
[recompiler]
seeds = "seeds"
)";

using LauncherEdit = std::function<void(VantorLauncherCSettings*)>;
// The launcher's multitap-analog choice, set on or off.
const LauncherEdit analog_on = [](VantorLauncherCSettings* r) { r->multitap_analog = 1; };
const LauncherEdit analog_off = [](VantorLauncherCSettings* r) { r->multitap_analog = 0; };

struct SessionController : ::testing::Test {
    psx_test::TempDir dir;
    std::string argv0;
    StartupSession s;
    std::string settle_out;  // what the settings.toml step printed

    void SetUp() override { fresh(); }
    void TearDown() override {
        close_player(&g_players[0]);
        input_player_devices_reset();
        input_pad_external_set_mode_override(-1);
        input_set_deadzone(3277);
        video_player_settings_set_path("");
        input_pad_rumble_reset();
    }
    void fresh() {
        TearDown();
        input_test::sdl_test_init();
        sio_init();
        // The port's reset keeps what start-up chose: each case starts from a fresh process's.
        sio_set_legacy_cfg(0);
        sio_set_multitap_analog(0);
        s = StartupSession{};
        argv0 = (dir / "game").string();
        s.argv0 = argv0.c_str();
        std::remove((dir / "settings.toml").c_str());
        std::remove((dir / "game.toml").c_str());
    }
    // The start-up steps in their order: game.toml, settings.toml, then a launcher run that
    // ends in play with `edit` made on the record.
    void start(const char* game_controller, const char* settings, const LauncherEdit& edit) {
        testing::internal::CaptureStdout();
        if (game_controller) {
            psx_test::write_file(dir / "game.toml", std::string(kGameHead) + "[controller]\n" + game_controller);
            s.cli.has_game = true;
            s.cli.game_path = (dir / "game.toml").string();
            ASSERT_EQ(startup_read_game_toml(s), -1);
        }
        testing::internal::GetCapturedStdout();
        // The settings.toml step, on a file of this case's folder rather than the one beside
        // the test program.
        video_player_settings_set_path((dir / "settings.toml").string());
        psx_test::write_file(dir / "settings.toml", settings ? settings : "");
        s.settings = AmbertideV4::load_user_settings(dir / "settings.toml");
        testing::internal::CaptureStdout();
        startup_session_settings_settle(s);
        settle_out = testing::internal::GetCapturedStdout();
        if (!edit) return;
        const LauncherSessionView view = startup_launcher_view(s, 2);
        VantorLauncherCSettings before, after;
        startup_launcher_settings_fill(s.settings, view, &before);
        after = before;
        edit(&after);
        startup_launcher_settings_back(s, 0, before, after, view);
    }
};

TEST_F(SessionController, EachSourceReachesThePlayerAndTheLocksWin) {
    struct Case {
        const char* name;
        const char* game;      // game.toml [controller] lines, null: no game.toml
        const char* settings;  // settings.toml
        LauncherEdit launcher;  // null: no launcher run
        int mod_override;
        int kind;
        const char* device;
        int mode, deadzone;
        bool locked;
        int port_device;  // 0 pad, 2 neGcon
    };
    const Case cases[] = {
        {"nothing chosen", nullptr, "", nullptr, -1, PLAYER_DEVICE_KEYBOARD, "", 1, 3277, false, 0},
        {"settings.toml device, mode, deadzone", nullptr,
         "[controller]\np1_device = \"gamepad\"\np1_mode = \"digital\"\np1_deadzone = 8000\n", nullptr, -1,
         PLAYER_DEVICE_GAMEPAD, "", 2, 8000, false, 0},
        {"settings.toml general deadzone", nullptr, "[controller]\ndeadzone = 5000\n", nullptr, -1,
         PLAYER_DEVICE_KEYBOARD, "", 1, 5000, false, 0},
        {"settings.toml neGcon", nullptr, "[controller]\np1_mode = \"negcon\"\n", nullptr, -1,
         PLAYER_DEVICE_KEYBOARD, "", 3, 3277, false, 2},
        {"launcher named pad, digital, 25%", nullptr, "",
         [](VantorLauncherCSettings* r) {
             r->player_source[0] = 2;
             std::snprintf(r->pad_guid[0], sizeof r->pad_guid[0], "%s", "03000000deadbeef");
             r->pad_mode[0] = 2;
             r->deadzone[0] = 25;
         },
         -1, PLAYER_DEVICE_GAMEPAD, "03000000deadbeef", 2, 8191, false, 0},
        {"launcher keyboard over settings.toml pad", nullptr, "[controller]\np1_device = \"gamepad\"\n",
         [](VantorLauncherCSettings* r) { r->player_source[0] = 1; }, -1, PLAYER_DEVICE_KEYBOARD, "", 1, 3277,
         false, 0},
        {"game.toml deadzone", "deadzone = 1000\n", "", nullptr, -1, PLAYER_DEVICE_KEYBOARD, "", 1, 1000, false, 0},
        {"mod's mode over the player's", nullptr, "[controller]\np1_mode = \"analog\"\n",
         [](VantorLauncherCSettings* r) { r->deadzone[0] = 50; }, 2, PLAYER_DEVICE_KEYBOARD, "", 2, 16383, false,
         0},
        {"game's locked mode over settings.toml and launcher", "p1_mode = \"digital\"\nlock_mode = true\n",
         "[controller]\np1_mode = \"analog\"\n", [](VantorLauncherCSettings* r) { r->pad_mode[0] = 1; }, -1,
         PLAYER_DEVICE_KEYBOARD, "", 2, 3277, true, 0},
        {"mod's mode over the game's lock", "p1_mode = \"digital\"\nlock_mode = true\n", "", nullptr, 1,
         PLAYER_DEVICE_KEYBOARD, "", 1, 3277, true, 0},
        {"game's locked device over the launcher", "p1_device = \"keyboard\"\nlock_device = true\n", "",
         [](VantorLauncherCSettings* r) { r->player_source[0] = 2; }, -1, PLAYER_DEVICE_KEYBOARD, "", 1, 3277,
         false, 0},
    };
    for (const Case& c : cases) {
        fresh();
        start(c.game, c.settings, c.launcher);
        input_pad_external_set_mode_override(c.mod_override);  // as the mods' session start leaves it
        startup_session_controller_apply(s);
        const PlayerInput& p = g_players[0];
        EXPECT_EQ(p.kind, c.kind) << c.name;
        EXPECT_STREQ(p.device, c.device) << c.name;
        EXPECT_EQ(p.pad_mode, c.mode) << c.name;
        EXPECT_EQ(p.deadzone, c.deadzone) << c.name;
        EXPECT_EQ(input_deadzone(), c.deadzone) << c.name;
        EXPECT_EQ(input_player_switches().controller_mode_locked, c.locked) << c.name;
        EXPECT_EQ(sio_get_port_device(0), c.port_device) << c.name;
        EXPECT_EQ(live_pad_mode(0), !c.locked && c.mode != 3 && c.mod_override < 0) << c.name;
    }
}

TEST_F(SessionController, DeadzonesOutsideTheStickRangeAreSettled) {
    struct Case {
        int p1, general, want;
    } cases[] = {{-1, -1, 3277}, {-1, 600, 600}, {40000, -1, 32767}, {0, 9000, 0}, {700, 9000, 700}};
    for (const Case& c : cases) {
        fresh();
        s.p1_deadzone = c.p1;
        s.deadzone = c.general;
        startup_session_controller_apply(s);
        EXPECT_EQ(g_players[0].deadzone, c.want) << c.p1 << "/" << c.general;
        EXPECT_EQ(input_deadzone(), c.want) << c.p1 << "/" << c.general;
    }
}

// Device set-up with every device but the controller port left out; the machine's set-up
// resets the port as the real one does.
int set_up_devices(StartupSession& s, const std::filesystem::path& memcard_dir) {
    StartupDeviceOps ops = *startup_device_ops_get();
    ops.machine_init = [](const MachineConfig*) { sio_init(); };
    ops.event_step_env_init = []() -> const char* { return ""; };
    ops.gpu_set_power_on_video_mode = [](int) {};
    ops.memcard_init_slots = [](const char*, const MemcardSlotSetting*) {};
    ops.audio_session_start = [](bool, double) {};
    ops.gpu_set_vblank_callback = [](int (*)(void)) {};
    ops.input_config_session_start = [](const char*, bool) {};  // no binding files beside the test binary
    startup_device_ops_set(ops);
    s.memcard_dir = memcard_dir;
    s.cli.bios_path = "";
    const int rc = startup_init_devices(s);
    startup_device_ops_reset();
    video_startup_reset();
    return rc;
}

TEST_F(SessionController, DeviceSetUpTakesThePlayer) {
    s.controller_device = "gamepad";
    s.controller_mode = 2;
    s.p1_deadzone = 9000;
    EXPECT_EQ(set_up_devices(s, dir.path()), -1);
    EXPECT_EQ(g_players[0].kind, PLAYER_DEVICE_GAMEPAD);
    EXPECT_EQ(g_players[0].pad_mode, 2);
    EXPECT_EQ(g_players[0].deadzone, 9000);
}

// A game that locks player 1 to digital keeps the multitap taps digital whatever settings.toml
// or the launcher say, and its game.toml never receives the launcher's choice; otherwise a
// changed choice applies at once and is written to game.toml.
TEST_F(SessionController, PadsForcedToDigitalKeepTheTapsDigital) {
    const LauncherEdit untouched = [](VantorLauncherCSettings*) {};
    struct Case {
        const char* name;
        const char* game;  // [controller] lines, null: no game.toml
        const char* settings;
        LauncherEdit launcher;
        bool forced;
        int analog_at_start, analog_after;
        const char* written;  // the game.toml line the launcher's choice left, null: none
    };
    const Case cases[] = {
        {"settings.toml turns it on", "", "[controller]\nmultitap_analog = true\n", untouched, false, 1, 1,
         nullptr},
        {"locked digital over settings.toml", "p1_mode = \"digital\"\nlock_mode = true\n",
         "[controller]\nmultitap_analog = true\n", untouched, true, 0, 0, nullptr},
        {"locked digital over game.toml and the launcher",
         "p1_mode = \"digital\"\nlock_mode = true\nmultitap_analog = true\n", "", analog_on, true, 0, 0, nullptr},
        {"locked analog: the launcher's choice is kept", "p1_mode = \"analog\"\nlock_mode = true\n", "",
         analog_on, false, 0, 1, "multitap_analog = true"},
        {"digital but not locked", "p1_mode = \"digital\"\n", "[controller]\nmultitap_analog = true\n",
         analog_off, false, 1, 0, "multitap_analog = false"},
        {"locked mode without a mode of its own", "lock_mode = true\n", "", analog_on, false, 0, 1,
         "multitap_analog = true"},
        {"no game.toml to write to", nullptr, "", analog_on, false, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        fresh();
        int at_start = -1;
        start(c.game, c.settings, [&](VantorLauncherCSettings* r) {
            at_start = sio_get_multitap_analog();
            EXPECT_EQ(r->multitap_analog, at_start) << c.name;  // the launcher shows what runs
            c.launcher(r);
        });
        EXPECT_EQ(input_player_switches().force_digital_pads, c.forced) << c.name;
        EXPECT_EQ(at_start, c.analog_at_start) << c.name;
        EXPECT_EQ(sio_get_multitap_analog(), c.analog_after) << c.name;
        EXPECT_EQ(std::filesystem::exists(dir / "game.toml"), c.game != nullptr) << c.name;
        if (!c.game) continue;
        const std::string toml = psx_test::read_file(dir / "game.toml");
        if (c.written)
            EXPECT_NE(toml.find(c.written), std::string::npos) << c.name << "\n" << toml;
        else
            EXPECT_EQ(toml, std::string(kGameHead) + "[controller]\n" + c.game) << c.name;
    }
}

// The skip-FMV and load-acceleration switches belong to mods: a legacy value from either file is
// announced and dropped, so the session never runs with it.
TEST_F(SessionController, LegacySkipFmvValuesAreDroppedWithALine) {
    struct Case {
        const char* game;  // game.toml [video] auto_skip_fmv
        const char* settings;
        bool turbo;  // a legacy load-acceleration value is on
        bool fmv_line, turbo_line;
    } cases[] = {
        {"false", "", false, false, false},
        {"true", "", false, true, false},
        {"false", "[video]\nauto_skip_fmv = true\n", false, true, false},
        {"true", "[video]\nauto_skip_fmv = false\n", true, true, true},
        {"false", "[video]\nauto_skip_fmv = false\n", true, false, true},
    };
    for (const Case& c : cases) {
        fresh();
        frame_pacing_set_turbo_loads_enabled(c.turbo ? 1 : 0);
        start((std::string("\n[video]\nauto_skip_fmv = ") + c.game + "\n").c_str(), c.settings, nullptr);
        const std::string at = std::string(c.game) + " / " + c.settings;
        EXPECT_EQ(host_frame_fmv_skip_settings().auto_skip, 0) << at;
        EXPECT_EQ(frame_pacing().turbo_loads_enabled, 0) << at;
        EXPECT_EQ(settle_out.find("Skip FMVs is mod-owned on PSX") != std::string::npos, c.fmv_line) << at;
        EXPECT_EQ(settle_out.find("Turbo loads is mod-owned on PSX") != std::string::npos, c.turbo_line) << at;
        EXPECT_EQ(startup_session_values_read(s).auto_skip_fmv, s.settings.has_auto_skip_fmv && s.settings.auto_skip_fmv)
            << at;  // the player's saved value is still the one shown
    }
}

// Input from a route or a replay: the pad is never in its live mode, so the recorded input meets
// the same pad type every run.
TEST_F(SessionController, RouteOrReplayInputIsNeverLive) {
    const char* const kSwitches[] = {"PSX_INPUT_ROUTE_FILE", "PSX_INPUT_ROUTE_RECORD", "PSX_REPLAY_FILE"};
    struct Case {
        const char* name;
        const char* env;  // one of the switches, set to ""
        const char* replay_arg;
        bool netplay;
        bool route;
    } cases[] = {
        {"live play", nullptr, "", false, false},
        {"route playback", kSwitches[0], "", false, true},
        {"route recording", kSwitches[1], "", false, true},
        {"replay from the environment", kSwitches[2], "", false, true},
        {"--replay", nullptr, "run.rpl", false, true},
        {"netplay leaves the pads to the match", nullptr, "run.rpl", true, false},
    };
    for (const Case& c : cases) {
        fresh();
        for (const char* name : kSwitches) unsetenv(name);
        if (c.env) setenv(c.env, "", 1);
        s.cli.replay_path = c.replay_arg;
        s.net.enabled = c.netplay ? 1 : 0;
        startup_session_controller_apply(s);
        EXPECT_EQ(input_player_switches().controller_route_input, c.route) << c.name;
        EXPECT_EQ(live_pad_mode(0), !c.route) << c.name;
        if (c.env) unsetenv(c.env);
    }
}

// What start-up chose for the port (game.toml, then settings.toml, then the launcher) is what
// the session runs with: the port's reset at device set-up keeps it.
TEST_F(SessionController, PortChoicesOfStartUpOutliveDeviceSetUp) {
    struct Case {
        const char* name;
        const char* game;  // [controller] lines, null: no game.toml
        const char* settings;
        LauncherEdit launcher;  // null: no launcher run
        int multitap_analog, legacy_cfg;
    };
    const Case cases[] = {
        {"nothing chosen", nullptr, "", nullptr, 0, 0},
        {"game.toml", "multitap_analog = true\nlegacy_pad_config = true\n", "", nullptr, 1, 1},
        {"settings.toml over game.toml", "multitap_analog = false\nlegacy_pad_config = true\n",
         "[controller]\nmultitap_analog = true\n", nullptr, 1, 1},
        {"the launcher over settings.toml", "", "[controller]\nmultitap_analog = true\n", analog_off, 0, 0},
        {"the launcher alone", nullptr, "", analog_on, 1, 0},
        {"locked digital", "p1_mode = \"digital\"\nlock_mode = true\nmultitap_analog = true\n"
                           "legacy_pad_config = true\n", "", analog_on, 0, 1},
    };
    for (const Case& c : cases) {
        fresh();
        start(c.game, c.settings, c.launcher);
        testing::internal::CaptureStdout();
        EXPECT_EQ(set_up_devices(s, dir.path()), -1) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(sio_get_multitap_analog(), c.multitap_analog) << c.name;
        EXPECT_EQ(sio_get_legacy_cfg(), c.legacy_cfg) << c.name;
    }
}

// settings.toml's JogCon force-feedback switch overrides the game's default either way, saying
// so when it changes it; without the switch the game's default stands.
TEST_F(SessionController, SettingsJogconForceFeedbackOverridesTheGame) {
    struct Case {
        const char* game;      // game.toml [controller] lines
        const char* settings;  // settings.toml
        bool on;
        const char* line;  // what the settings step printed about it, null: nothing
    } cases[] = {
        {"", "", false, nullptr},
        {"experimental_jogcon_force_feedback = true\n", "", true, nullptr},
        {"", "[controller]\njogcon_force_feedback = true\n", true, "force feedback on (player setting)"},
        {"experimental_jogcon_force_feedback = true\n", "[controller]\njogcon_force_feedback = false\n", false,
         "force feedback off (player setting)"},
        {"experimental_jogcon_force_feedback = true\n", "[controller]\njogcon_force_feedback = true\n", true,
         nullptr},
    };
    for (const Case& c : cases) {
        fresh();
        start(c.game, c.settings, nullptr);
        const std::string at = std::string(c.game) + " / " + c.settings;
        EXPECT_EQ(psx_jogcon_ffb_player_enabled(), c.on) << at;
        if (c.line)
            EXPECT_NE(settle_out.find(c.line), std::string::npos) << at << "\n" << settle_out;
        else
            EXPECT_EQ(settle_out.find("JogCon wheel force feedback"), std::string::npos) << at << "\n" << settle_out;
    }
}

// The player's PS1-mouse settings reach the sampling and the capture wish; without them the
// session keeps its own.
TEST_F(SessionController, SettingsMouseSensitivityAndCaptureReachTheSession) {
    struct Case {
        const char* settings;
        double sensitivity;
        bool capture;
    } cases[] = {
        {"", 1.0, false},
        {"[controller]\nmouse_sensitivity = 2.5\nmouse_capture = true\n", 2.5, true},
        {"[controller]\nmouse_sensitivity = 0.05\nmouse_capture = false\n", 0.05, false},
    };
    for (const Case& c : cases) {
        fresh();
        input_pad_sampling_set_mouse_sensitivity(1.0);
        host_frame_set_mouse_capture_wanted(0);
        start(nullptr, c.settings, nullptr);
        EXPECT_DOUBLE_EQ(input_pad_sampling_shared().mouse_sensitivity, c.sensitivity) << c.settings;
        EXPECT_EQ(host_frame_settings()->mouse_capture_wanted != 0, c.capture) << c.settings;
    }
}

// With netplay configured the port starts in the one form every peer shares: a connected
// digital pad at rest, whatever the player's device, mode or the game's lock would present, and
// whatever the port held before. Player 1's own record still takes the player's choice.
TEST_F(SessionController, NetplayPutsThePortInItsSharedForm) {
    struct Case {
        const char* name;
        const char* device;
        int mode;
        bool mode_locked;
        bool netplay;
        int port_device, pad_type, connected;
        const char* wheel = nullptr;  // a steering wheel attached under this name
    };
    const Case cases[] = {
        {"steering wheel", "gamepad", 1, false, true, SIO_DEV_PAD, SIO_PAD_DIGITAL, 1, "Racing Wheel"},
        {"steering wheel, local", "gamepad", 1, false, false, SIO_DEV_PAD, SIO_PAD_JOGCON, 1, "Racing Wheel"},
        {"keyboard, analog locked", "keyboard", 1, true, true, SIO_DEV_PAD, SIO_PAD_DIGITAL, 1},
        {"keyboard, analog locked, local", "keyboard", 1, true, false, SIO_DEV_PAD, SIO_PAD_ANALOG, 1},
        {"neGcon", "keyboard", 3, false, true, SIO_DEV_PAD, SIO_PAD_DIGITAL, 1},
        {"neGcon, local", "keyboard", 3, false, false, SIO_DEV_NEGCON, SIO_PAD_DIGITAL, 1},
        {"console mouse", "mouse", 1, false, true, SIO_DEV_PAD, SIO_PAD_DIGITAL, 1},
        {"console mouse, local", "mouse", 1, false, false, SIO_DEV_MOUSE, SIO_PAD_ANALOG, 1},
        {"no device", "none", 2, false, true, SIO_DEV_PAD, SIO_PAD_DIGITAL, 1},
        {"no device, local", "none", 2, false, false, SIO_DEV_PAD, SIO_PAD_DIGITAL, 0},
    };
    for (const Case& c : cases) {
        fresh();
        // A port left in another state: analog, locked, out of configuration support, keys held.
        sio_set_pad_type(0, SIO_PAD_ANALOG, 1, 2, 3, 4);
        sio_set_pad_state(0x1234);
        sio_set_pad_config_capable(0, 0);
        s.controller_device = c.device;
        s.controller_mode = c.mode;
        s.controller_mode_locked = c.mode_locked;
        s.p1_deadzone = 7000;
        s.net.enabled = c.netplay ? 1 : 0;
        input_test::VirtualPad* wheel = c.wheel ? input_test::attach_pad(c.wheel) : nullptr;
        testing::internal::CaptureStdout();
        startup_session_controller_apply(s);
        testing::internal::GetCapturedStdout();
        // The player's gamepad is opened either way.
        EXPECT_EQ(g_players[0].gamepad != nullptr, wheel != nullptr) << c.name;
        EXPECT_EQ(g_players[0].wheel, wheel != nullptr) << c.name;
        close_player(&g_players[0]);
        if (wheel) input_test::detach_pad(wheel);
        EXPECT_EQ(g_players[0].pad_mode, c.mode) << c.name;
        EXPECT_EQ(g_players[0].deadzone, 7000) << c.name;
        EXPECT_EQ(sio_get_port_device(0), c.port_device) << c.name;
        EXPECT_EQ(sio_get_pad_analog(0), c.pad_type) << c.name;
        EXPECT_EQ(sio_get_pad_connected(0), c.connected) << c.name;
        if (!c.netplay) continue;
        uint8_t sticks[4];
        sio_get_pad_sticks(0, sticks);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(sticks[i], 0x80) << c.name << " stick " << i;
        EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF) << c.name;
        EXPECT_EQ(sio_get_pad_config_capable(0), 1) << c.name;
        EXPECT_EQ(sio_get_pad_mode_locked(0), 0) << c.name;
        EXPECT_EQ(sio_get_pad_config_mode(0), 0) << c.name;
        EXPECT_FALSE(input_player_switches().controller_route_input) << c.name;
    }
}
}  // namespace
