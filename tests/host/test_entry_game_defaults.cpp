// game.toml's [video], [audio] and [controller] defaults reaching the session: a written
// game.toml read by the start-up step, and the direct-shortcut rule's table of names.
#include "host/video/video_settings_internal.h"
#include "host/video/frame_pacing.h"
#include "host/frame/host_overlay.h"
#include "host/input/pad_rumble.h"
#include "host/input/player_devices.h"
#include "host/video/present_sdl.h"
#include "host/input/psx_stick.h"
#include "host/startup/startup_config.h"
#include "host/startup/startup_game_defaults.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks where the [video] and [controller] tables of a game.toml end up: in the session's fields
// and in process-wide settings. The fixture writes this fixed head plus a test's tables, points
// the session at the file and runs the reading step, which answers -1 when start-up goes on. The
// last test calls the shortcut rule directly with pairs of names. The head ends inside
// [recompiler], so appended text has to open a table of its own.
const char kGameHead[] = R"([game]
name = "Defaults"
id = "SLUS_000.02"
exe = "SLUS_000.02"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
[recompiler]
seeds = "seeds"
)";

// These settings outlive a test, so one left changed could decide a later test's outcome. Hotkey
// code 0 and direct shortcut -1 mean that nothing is bound or chosen.
void reset_session_globals() {
    video_startup_reset();
    video_resolution_reset();
    input_player_devices_reset();
    g_video_settings.depth24_trailing_margin = g_video_settings.depth24_trailing_margin_set = 0;
    for (int action = 0; action < 4; ++action) host_frame_set_pad_hotkey(action, 0);
    launcher_title_shortcuts_set_select(1);
    launcher_title_shortcuts_set_direct(-1);
    psx_stick_set_anti_deadzone(0);
    psx_jogcon_ffb_set_title_default(false);
}

struct GameDefaults : ::testing::Test {
    psx_test::TempDir dir;
    StartupSession s;
    std::string out, err;
    void SetUp() override { reset_session_globals(); }
    void TearDown() override { reset_session_globals(); }
    // Output is captured around the step alone, and both captures end before the return because
    // gtest allows one capture of a stream at a time.
    int read(const std::string& tables) {
        psx_test::write_file(dir / "game.toml", kGameHead + tables);
        s.cli.has_game = true;
        s.cli.game_path = (dir / "game.toml").string();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int rc = startup_read_game_toml(s);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return rc;
    }
};

}  // namespace

TEST_F(GameDefaults, VideoTableReachesTheSessionVariables) {
    ASSERT_EQ(read(R"([video]
depth24_trailing_margin = 3
supersampling = 2
internal_resolution = "1080p"
fmv_crop_to_picture = false
antialiasing = false
renderer = "software"
aspect_ratio = "16:9"
window_width = 1280
vsync = "adaptive"
)"), -1) << err;
    EXPECT_EQ(g_video_settings.depth24_trailing_margin, 3);
    // The flag tells a written margin from the reader's default of 8, which the value alone could
    // not.
    EXPECT_EQ(g_video_settings.depth24_trailing_margin_set, 1);
    EXPECT_EQ(g_video_settings.scale, 2);
    EXPECT_EQ(video_title_scale(), 2);
    EXPECT_EQ(g_video_settings.internal_res, 1080);
    EXPECT_EQ(video_title_resolution(), 1080);
    EXPECT_EQ(effective_internal_resolution(), 1080);  // what the window step will size from
    EXPECT_EQ(g_video_settings.dynres, 0);
    EXPECT_EQ(g_video_settings.fmv_crop, 0);
    EXPECT_EQ(g_video_settings.aa, 0);
    EXPECT_EQ(g_video_settings.renderer, 0);
    EXPECT_EQ(g_video_settings.aspect_num, 16);
    EXPECT_EQ(g_video_settings.aspect_den, 9);
    EXPECT_EQ(g_video_settings.win_w, 1280);
    EXPECT_EQ(g_video_settings.vsync, -1);
}

TEST_F(GameDefaults, AbsentKeysGiveTheReaderDefaultsAndKeepAnEarlierWindowWidth) {
    // Set before the read: window_width is missing from the table, so 960 has to survive, while
    // the other missing keys checked below get the reader's defaults.
    g_video_settings.win_w = 960;
    ASSERT_EQ(read("[video]\ninternal_resolution = \"auto\"\n"), -1) << err;
    EXPECT_EQ(g_video_settings.depth24_trailing_margin, 8);
    EXPECT_EQ(g_video_settings.depth24_trailing_margin_set, 0);  // not given: movie crop decides
    EXPECT_EQ(g_video_settings.fmv_crop, 1);
    EXPECT_EQ(g_video_settings.aa, 1);
    EXPECT_EQ(g_video_settings.renderer, 1);
    EXPECT_EQ(g_video_settings.dynres, 1);  // the auto preset is the dynamic resolution
    EXPECT_EQ(g_video_settings.win_w, 960);
}

TEST_F(GameDefaults, ControllerTableReachesTheSessionAndTheHotkeys) {
    // Both slots start non-zero so that select_shortcuts = false is seen to clear them; after the
    // fixture's reset they would be 0 anyway.
    host_frame_set_pad_hotkey(0, 1272);
    host_frame_set_pad_hotkey(2, 1528);
    ASSERT_EQ(read(R"([controller]
select_shortcuts = false
direct_shortcut = "fast_forward_toggle"
direct_shortcut_button = "leftshoulder"
p1_mode = "digital"
p1_device = "gamepad"
lock_mode = true
deadzone = 5000
anti_deadzone = 1200
experimental_jogcon_force_feedback = true
)"), -1) << err;
    EXPECT_EQ(launcher_title_shortcuts().select_shortcuts, 0);
    EXPECT_EQ(host_frame_settings()->pad_hotkeys[0], 0);
    EXPECT_EQ(host_frame_settings()->pad_hotkeys[2], 0);
    EXPECT_EQ(launcher_title_shortcuts().direct_shortcut, 3);
    EXPECT_EQ(input_player_switches().title_direct_button, (int)SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    // A direct button is coded as 1000 plus its bit: left shoulder is SDL button 9, so slot 3
    // holds 1000 + 512 = 1512.
    EXPECT_EQ(host_frame_settings()->pad_hotkeys[3], 1000 + (1 << SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    EXPECT_EQ(title_pad_default(), host_frame_settings()->pad_hotkeys[3]);
    EXPECT_EQ(s.controller_mode, 2);
    EXPECT_EQ(s.controller_device, "gamepad");
    EXPECT_TRUE(s.controller_mode_locked);
    EXPECT_FALSE(s.controller_device_locked);
    // One deadzone key fills both fields; without it they differ, 3277 for p1_deadzone and -1 for
    // deadzone.
    EXPECT_EQ(s.p1_deadzone, 5000);
    EXPECT_EQ(s.deadzone, 5000);
    EXPECT_EQ(psx_stick_anti_deadzone(), 1200);
    EXPECT_TRUE(psx_jogcon_ffb_player_enabled());
    EXPECT_NE(out.find("ambertide: EXPERIMENTAL JogCon force feedback on by the title's default"), std::string::npos);
}

TEST_F(GameDefaults, WithoutControllerKeysTheSessionDefaultsStay) {
    host_frame_set_pad_hotkey(0, 1272);
    ASSERT_EQ(read(""), -1) << err;
    EXPECT_EQ(host_frame_settings()->pad_hotkeys[0], 1272);
    EXPECT_EQ(launcher_title_shortcuts().select_shortcuts, 1);
    EXPECT_EQ(launcher_title_shortcuts().direct_shortcut, -1);
    EXPECT_EQ(s.controller_mode, 1);
    EXPECT_EQ(s.controller_device, "keyboard");
    EXPECT_EQ(s.p1_deadzone, 3277);
    EXPECT_EQ(s.deadzone, -1);
}

TEST(GameDirectShortcut, NamesAndButtons) {
    // index and bit are read for accepted pairs alone.
    struct Case { const char* action; const char* button; bool ok; int index, bit; };
    const Case cases[] = {
        {"rewind", "a", true, 0, SDL_CONTROLLER_BUTTON_A},
        {"save_state_menu", "y", true, 1, SDL_CONTROLLER_BUTTON_Y},
        {"fast_forward", "dpdown", true, 2, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
        {"rewind", "nosuchbutton", false, 0, 0},
        {"Rewind", "a", false, 0, 0},
        {"pause", "a", false, 0, 0},
        {"rewind", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        // A shortcut accepted by one case would still be set in the next, where a refused pair
        // expects -1 and an empty slot 0.
        reset_session_globals();
        testing::internal::CaptureStderr();
        const bool ok = startup_apply_direct_shortcut(c.action, c.button);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok) << c.action << " / " << c.button;
        // Either name can spoil the pair, and case counts: "Rewind" fails where "rewind" passes.
        // An empty button is refused too.
        if (!c.ok) {
            EXPECT_EQ(err, std::string("ambertide: [controller] direct_shortcut '") + c.action + "' / button '" +
                               c.button + "' not recognised; ignored\n");
            EXPECT_EQ(launcher_title_shortcuts().direct_shortcut, -1);  // nothing changed
            EXPECT_EQ(host_frame_settings()->pad_hotkeys[0], 0);
            continue;
        }
        EXPECT_EQ(launcher_title_shortcuts().direct_shortcut, c.index);
        // Slots 0 to 2 cover the indexes used in the table; a fast_forward_toggle case would need
        // slot 3 as well.
        const int codes[] = {host_frame_settings()->pad_hotkeys[0], host_frame_settings()->pad_hotkeys[1], host_frame_settings()->pad_hotkeys[2]};
        // "a" is bit 0 and gives 1001, "y" is bit 3 and gives 1008, "dpdown" is bit 12 and gives
        // 5096.
        EXPECT_EQ(codes[c.index], 1000 + (1 << c.bit));
    }
    // A plain TEST has no TearDown, so the globals are put back by hand.
    reset_session_globals();
}
