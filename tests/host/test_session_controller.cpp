// Player 1's device, mode and deadzones from game.toml, settings.toml and the launcher reaching
// the live player record and port 1 at device set-up; a mod's forced mode and the game's locks
// winning over the player's choice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "config/user_settings.h"
#include "host/input_ini.h"
#include "host/player_devices.h"
#include "host/startup_config.h"
#include "host/startup_devices.h"
#include "host/startup_launcher_window.h"
#include "host/startup_session.h"
#include "host/startup_session_values.h"
#include "host/startup_state.h"
#include "host/video_startup.h"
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

struct SessionController : ::testing::Test {
    psx_test::TempDir dir;
    std::string argv0;
    StartupSession s;

    void SetUp() override { fresh(); }
    void TearDown() override {
        close_player(&g_players[0]);
        player_devices_reset();
        g_mod_controller_mode_override = -1;
        controller_deadzone = 3277;
        g_lnch_settings_path.clear();
    }
    void fresh() {
        TearDown();
        input_test::sdl_test_init();
        sio_init();
        s = StartupSession{};
        argv0 = (dir / "game").string();
        s.argv0 = argv0.c_str();
        std::remove((dir / "settings.toml").c_str());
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
        g_lnch_settings_path = (dir / "settings.toml").string();
        psx_test::write_file(dir / "settings.toml", settings ? settings : "");
        s.settings = AmbertideV4::load_user_settings(dir / "settings.toml");
        SessionPlayerValues v = session_values_read(s);
        session_values_from_settings(s.settings, &v);
        session_values_apply(v, s);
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
        g_mod_controller_mode_override = c.mod_override;  // as the mods' session start leaves it
        session_controller_apply(s);
        const PlayerInput& p = g_players[0];
        EXPECT_EQ(p.kind, c.kind) << c.name;
        EXPECT_STREQ(p.device, c.device) << c.name;
        EXPECT_EQ(p.pad_mode, c.mode) << c.name;
        EXPECT_EQ(p.deadzone, c.deadzone) << c.name;
        EXPECT_EQ(controller_deadzone, c.deadzone) << c.name;
        EXPECT_EQ(g_controller_mode_locked, c.locked) << c.name;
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
        session_controller_apply(s);
        EXPECT_EQ(g_players[0].deadzone, c.want) << c.p1 << "/" << c.general;
        EXPECT_EQ(controller_deadzone, c.want) << c.p1 << "/" << c.general;
    }
}

TEST_F(SessionController, DeviceSetUpTakesThePlayer) {
    StartupDeviceOps ops = g_startup_device_ops;
    ops.machine_init = [](const MachineConfig*) {};
    ops.event_step_env_init = []() -> const char* { return ""; };
    ops.gpu_set_power_on_video_mode = [](int) {};
    ops.memcard_init_slots = [](const char*, const MemcardSlotSetting*) {};
    ops.gpu_set_vblank_callback = [](int (*)(void)) {};
    g_startup_device_ops = ops;
    s.memcard_dir = dir.path();
    s.cli.bios_path = "";
    s.controller_device = "gamepad";
    s.controller_mode = 2;
    s.p1_deadzone = 9000;
    EXPECT_EQ(startup_init_devices(s), -1);
    startup_device_ops_reset();
    video_startup_reset();
    EXPECT_EQ(g_players[0].kind, PLAYER_DEVICE_GAMEPAD);
    EXPECT_EQ(g_players[0].pad_mode, 2);
    EXPECT_EQ(g_players[0].deadzone, 9000);
}

}  // namespace
