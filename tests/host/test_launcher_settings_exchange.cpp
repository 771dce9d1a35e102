// The launcher's settings record against the session and settings.toml: each value's encoding
// both ways, a change made on the launcher's pages reaching the host and the saved file (and
// nothing else being written), and the record-replay choice arming the power-on recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "sio/sio.h"
#include "host/video/video_settings_internal.h"
#include "config/runtime_paths.h"
#include "content/text_xlate.h"
#include "config/user_settings.h"
#include "host/disc/disc_select.h"
#include "host/frame/fast_forward.h"
#include "host/video/frame_pacing.h"
#include "host/osd/host_osd.h"
#include "host/frame/host_overlay.h"
#include "exec/psx_bios_module.h"
#include "host/launcher/launcher_bios_verify.h"
#include "host/launcher/launcher_disc_verify.h"
#include "host/launcher/launcher_exchange.h"
#include "host/input/player_devices.h"
#include "host/replay/replay_host.h"
#include "host/startup/startup_game_defaults.h"
#include "host/startup/startup_launcher_window.h"
#include "host/startup/startup_session.h"
#include "host/startup/startup_state.h"
#include "host/video/video_startup.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/model/launcher_settings.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Each row carries a session value, the record code it must become and the value that code must
// turn back into. The last two can differ from the first where the encoding rounds, clamps or has
// no code for the value, so the trip is not simply an identity check.
TEST(LauncherSettingsEncoding, EachValueGoesOutAndComesBack) {
    struct Vsync {
        // A swap interval without a code of its own goes out as code 1: 7 becomes 1 and returns as
        // 1, not 7. The four other session values survive the trip unchanged.
        int session, code, back;
    } vsyncs[] = {{1, 1, 1}, {0, 2, 0}, {-1, 3, -1}, {2, 4, 2}, {7, 1, 1}};
    for (const Vsync& c : vsyncs) {
        EXPECT_EQ(launcher_vsync_code(c.session), c.code) << c.session;
        // The second argument is what comes back for a code with no mode. No row expects 9, so a
        // code that wrongly fell through to it would show up here.
        EXPECT_EQ(launcher_vsync_from_code(c.code, 9), c.back) << c.session;
    }
    EXPECT_EQ(launcher_vsync_from_code(0, -1), -1);  // no mode for the code: the session's stays
    EXPECT_EQ(launcher_vsync_from_code(5, 2), 2);

    // Speeds travel as whole tenths and are rounded, not cut: 1.26 is 12.6 tenths, goes out as 13
    // and comes back as 1.3.
    struct Speed {
        double factor;
        int32_t tenths;
        double back;
    } speeds[] = {{2.5, 25, 2.5}, {4.0, 40, 4.0}, {1.0, 10, 1.0}, {1.26, 13, 1.3}, {5.0, 50, 5.0}};
    for (const Speed& c : speeds) {
        EXPECT_EQ(launcher_fast_forward_tenths(c.factor), c.tenths) << c.factor;
        EXPECT_DOUBLE_EQ(launcher_fast_forward_from_tenths(c.tenths), c.back) << c.factor;
    }
    // 90 tenths would be 9.0 and is held at 5.0; below, 3 tenths would be 0.3 and is raised to
    // 1.0.
    EXPECT_DOUBLE_EQ(launcher_fast_forward_from_tenths(90), 5.0);  // clamped as the session clamps
    EXPECT_DOUBLE_EQ(launcher_fast_forward_from_tenths(3), 1.0);

    // There are three codes: 0 for 4:3, 1 for 16:9 and 2 for 21:9. 7:3 shares code 2 and so
    // returns as 21:9. 16:10 and 32:18 get code 0 and return as 4:3.
    struct Aspect {
        int num, den, code, back_num, back_den;
    } aspects[] = {{4, 3, 0, 4, 3},  {16, 9, 1, 16, 9}, {21, 9, 2, 21, 9},
                   {7, 3, 2, 21, 9}, {32, 18, 0, 4, 3}, {16, 10, 0, 4, 3}};
    for (const Aspect& c : aspects) {
        EXPECT_EQ(launcher_aspect_code(c.num, c.den), c.code) << c.num << ":" << c.den;
        int n = 0, d = 0;
        launcher_aspect_from_code(c.code, &n, &d);
        // Both halves are packed into one number so that a single comparison covers the pair: 16:9
        // becomes 16009. This stays unambiguous while the denominator is below 1000.
        EXPECT_EQ(n * 1000 + d, c.back_num * 1000 + c.back_den) << c.num << ":" << c.den;
    }

    // Going out rounds to the nearest percent of 32767, coming back cuts the fraction off. 164 is
    // about 0.5005%, so it goes out as 1, and 1% is 327.67, so it returns as 327. Likewise 3277
    // goes out as 10 and returns as 3276, so a stick value may shift on its first trip.
    struct Deadzone {
        int stick;
        int32_t percent;
        int back;
    } deadzones[] = {{3277, 10, 3276}, {0, 0, 0}, {32767, 100, 32767}, {164, 1, 327}, {8191, 25, 8191}};
    for (const Deadzone& c : deadzones) {
        EXPECT_EQ(launcher_deadzone_percent(c.stick), c.percent) << c.stick;
        EXPECT_EQ(launcher_deadzone_from_percent(c.percent), c.back) << c.stick;
    }

    // The scale is the number of whole 320-pixel steps in the width, held between 1 and 4: 639
    // gives 1, 960 gives 3, and 3840 would give 12 but stops at 4. Width 0 gives 1.
    struct Scale {
        int width;
        int32_t scale;
    } scales[] = {{0, 1}, {639, 1}, {960, 3}, {1280, 4}, {3840, 4}};
    for (const Scale& c : scales) EXPECT_EQ(launcher_window_scale(c.width), c.scale) << c.width;

    // `kept` is the code itself when it is accepted and -7, the fallback passed in, when it is
    // not. The rows sit on the edges of the accepted ranges: 26 passes and 27 fails, 100 and 111
    // pass and 112 fails, 1000 fails and 1001 passes. Zero means unbound and is accepted.
    struct Hotkey {
        int32_t code, kept;
    } hotkeys[] = {{0, 0},     {1, 1},    {26, 26},   {27, -7},     {99, -7}, {100, 100},
                   {111, 111}, {112, -7}, {1000, -7}, {1001, 1001}, {-3, -7}};
    for (const Hotkey& c : hotkeys) EXPECT_EQ(launcher_pad_hotkey_code(c.code, -7), c.kept) << c.code;
}

// A session with values off every default, so a value that is lost or misread shows.
SessionPlayerValues unusual_values() {
    SessionPlayerValues v;
    v.controller_device = "gamepad";
    v.controller_mode = 3;
    v.fullscreen = 1;
    // 960 is three 320-pixel steps, which the record shows as scale 3.
    v.window_width = 960;
    v.aspect_num = 16, v.aspect_den = 9;
    v.vsync = -1;
    v.render_thread = true;
    v.frame_interpolation = true;
    v.frame_interpolation_fps = 120;
    // The first three are chords, written as 1000 plus a mask of button bits: 1272 is 1000 + 256 +
    // 16. The fourth is a code from the 100 to 111 range, so both kinds go through the record.
    v.hotkey_pads[0] = 1272, v.hotkey_pads[1] = 2040, v.hotkey_pads[2] = 1528, v.hotkey_pads[3] = 103;
    v.fast_forward_speed = 2.5;
    v.fast_forward_toggle = true;
    // 6554 of 32767 comes out as 20%. The player's deadzone and the general one are set alike,
    // since an edit of port 1's deadzone changes both.
    v.p1_deadzone = v.deadzone = 6554;
    return v;
}

// Drives a whole launcher run without a window. The values under test live partly in `s` and
// partly in process-wide settings (video, pacing, hotkeys, volume, replay), so SetUp must set and
// TearDown must put back whatever a test can change. Tests that loop over cases call TearDown and
// SetUp by hand to start each case afresh; both must therefore bear being run several times on the
// same object.
class LauncherSettingsBack : public ::testing::Test {
protected:
    void SetUp() override {
        // The title shortcuts decide what the launcher shows for an unbound hotkey. They are set
        // before the game info is filled below, because a change made afterwards needs the info
        // filled again.
        launcher_title_shortcuts_set_select(1);
        launcher_title_shortcuts_set_direct(-1);
        replay_host_set_launcher_record(false);
        host_frame_fmv_skip_set_auto(0);  // the launcher shows it; other tests may leave it on
        sio_set_multitap_analog(0);       // the same
        host_volume_set(80);
        // `s` outlives a TearDown and SetUp made by hand, so a device picked in an earlier case is
        // put back here. `s.settings` is not reset, and the looping tests clear it themselves.
        s.controller_device = "gamepad";
        startup_session_values_apply(unusual_values(), s);
        // The memory card files are looked for under this folder, so card 2 is shown as card2.mcd
        // inside the temporary directory.
        s.memcard_dir = dir.path();
        // Saves go to this path, the same one saved() reads. Without it a run would not write
        // where the tests look.
        video_player_settings_set_path((dir / "settings.toml").string());
        std::memset(&game, 0, sizeof game);
        ae_fill_psx_launcher_game_info(&game, "Test", nullptr, 1, false, false, false, 1, nullptr, 0);
    }
    // Restores the process-wide values, which would otherwise carry over into tests outside this
    // fixture. The volume goes to 100, not to the 80 SetUp chose. Files in `dir` are left alone,
    // so a looping test removes the ones it made.
    void TearDown() override {
        video_player_settings_set_path("");
        replay_host_set_launcher_record(false);
        host_volume_set(100);
        startup_session_values_apply(SessionPlayerValues{}, s);
    }
    // One launcher run: the record filled from the session, `edit` on the real model, commit,
    // and the result handled as the process entry handles it.
    // `chosen` is the disc the launcher hands back; `adjust` changes the view before the run.
    void run(int result, const std::function<void(LauncherModel*)>& edit, const std::string& chosen = "",
             const std::function<void(LauncherSessionView&)>& adjust = nullptr) {
        // The view is the launcher's picture of the session. The same object serves both filling
        // the record and taking it back, so a change made by `adjust` holds for the whole run and
        // is not mistaken for a choice of the player's.
        LauncherSessionView view = startup_launcher_view(s, game.renderer_count);
        if (adjust) adjust(view);
        startup_launcher_settings_fill(s.settings, view, &before);
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), &before, &game, "");
        if (edit) edit(m.get());
        // `after` starts as a copy of `before`, so a field that commit leaves alone is equal in
        // both and cannot pass for a change.
        VantorLauncherCSettings after = before;
        launcher_model_commit(m.get(), &after);
        // The only step that touches the session or the file. It gets both records because it must
        // tell what the player changed from what was merely shown.
        startup_launcher_settings_back(s, result, before, after, view, chosen);
    }
    // The file's whole text. The tests take an empty result to mean that nothing was written.
    std::string saved() const { return psx_test::read_file(dir / "settings.toml"); }

    psx_test::TempDir dir;
    // One session for the whole test, so what one run leaves in it is what the next run shows.
    StartupSession s;
    VantorLauncherCGameInfo game;
    // The record as the launcher first showed it, before `edit`. It is a member so that tests can
    // look at it after run() returns; each run overwrites it.
    VantorLauncherCSettings before;
};

TEST_F(LauncherSettingsBack, TheRecordShowsTheSessionAndAnUntouchedRunWritesNothing) {
    run(0, nullptr);
    // From here on the record's own encodings are checked against unusual_values(): width 960 as
    // scale 3, 16:9 as code 1, vsync -1 as code 3, speed 2.5 as 25 tenths, deadzone 6554 as 20%.
    EXPECT_EQ(before.fullscreen, 1);
    EXPECT_EQ(before.window_width, 960);
    EXPECT_EQ(before.scale, 3);
    EXPECT_EQ(before.display_aspect, 1);
    EXPECT_EQ(before.vsync, 3);
    EXPECT_EQ(before.render_thread, 1);
    EXPECT_EQ(before.frame_interp, 1);
    EXPECT_EQ(before.interp_fps, 120);
    EXPECT_EQ(before.hotkey_pads[3], 103);
    EXPECT_EQ(before.fast_forward_speed, 25);
    EXPECT_EQ(before.fast_forward_mode, 1);
    EXPECT_EQ(before.deadzone[0], 20);
    EXPECT_EQ(before.player_source[0], 2);
    // The plain "gamepad" device names no particular pad, so the source is 2 with an empty GUID. A
    // specific pad is stored by its GUID in place of that word.
    EXPECT_STREQ(before.pad_guid[0], "");
    EXPECT_EQ(before.pad_mode[0], 3);
    EXPECT_EQ(before.volume, 80);
    EXPECT_EQ(before.record_replay, 0);
    EXPECT_STREQ(before.memcard_path[1], (dir / "card2.mcd").string().c_str());
    EXPECT_EQ(saved(), "");  // the model's own tidying of the record is not a change
    // The live values must also survive the trip. Vsync -1 and speed 2.5 are still in force after
    // play was pressed with nothing changed.
    EXPECT_EQ(g_video_settings.vsync, -1);
    EXPECT_DOUBLE_EQ(frame_pacing().fast_forward_preference, 2.5);
}

// A player who plays with the PS1 Mouse or the GunCon finds it chosen on the card, and a run
// that changes nothing keeps it.
TEST_F(LauncherSettingsBack, APointerDeviceIsShownAsItselfAndKept) {
    for (const auto& [device, source] : {std::pair{"mouse", 3}, std::pair{"guncon", 4}}) {
        // Only the view is altered, not the session. The file staying empty shows that the
        // comparison is made against what the launcher displayed.
        run(0, nullptr, "", [&](LauncherSessionView& v) { v.values.controller_device = device; });
        EXPECT_EQ(before.player_source[0], source) << device;
        EXPECT_EQ(saved(), "") << device;
    }
}

// A one-player game's PS1 Mouse paired with a pad: both seats go to settings.toml (p1_device and
// p2_device) and into the session's port 2, the next launcher shows them again, and the mouse
// moved to port 2 beside the keyboard reads as "Keyboard + Mouse".
TEST_F(LauncherSettingsBack, BothSeatsOfTheMousePairingAreSavedAndShownAgain) {
    // The rest of the test needs a game that offers the mouse pairing, so it stops here if the
    // game info does not.
    ASSERT_EQ(game.serves_mouse_pairing, 1);
    ASSERT_EQ(game.offers_mouse_source, 1);
    auto keyboard = [](LauncherSessionView& v) { v.values.controller_device = "keyboard"; };
    // Port 1 starts as the keyboard. Choosing the mouse there moves the keyboard to port 2 instead
    // of dropping it, so one choice writes two devices.
    run(0, [](LauncherModel* m) { launcher_model_set_primary_source(m, LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr); }, "",
        keyboard);
    EXPECT_NE(saved().find("p1_device = \"mouse\""), std::string::npos) << saved();
    EXPECT_NE(saved().find("p2_device = \"keyboard\""), std::string::npos) << saved();
    EXPECT_EQ(s.controller2_device, "keyboard");
    EXPECT_EQ(startup_session_controller(s).device2, "keyboard");

    // No view change this time, so the launcher shows what the first run left in the session. The
    // edit then moves the mouse to port 2.
    run(0, [](LauncherModel* m) { launcher_model_set_mouse_pair_port(m, 2); });
    // `before` was filled ahead of this run's edit, so these three lines check the previous run's
    // result, while the two after them check the swap this run made.
    EXPECT_EQ(before.player_source[0], LAUNCHER_SRC_MOUSE) << "shown as saved";
    EXPECT_EQ(before.player_source[1], LAUNCHER_SRC_KEYBOARD);
    // `mouse_source` is 0 while the mouse sits in port 1. It becomes 1 only when the mouse is in
    // port 2 beside the keyboard, as the next run shows.
    EXPECT_EQ(before.mouse_source, 0);
    EXPECT_EQ(s.controller_device, "keyboard");
    EXPECT_EQ(startup_session_controller(s).device2, "mouse");
    // A run without an edit, made only to fill `before` again from the swapped seats.
    run(0, nullptr);
    EXPECT_EQ(before.mouse_source, 1);
    EXPECT_EQ(before.player_source[1], LAUNCHER_SRC_MOUSE);

    // Taking the mouse away leaves port 2 empty for the session.
    run(0, [](LauncherModel* m) { launcher_model_set_mouse_source(m, 0); });
    // Port 2 becomes an explicit "none", so the earlier "mouse" does not linger in the session.
    EXPECT_EQ(s.controller2_device, "none");
    EXPECT_EQ(startup_session_controller(s).device2, "none");
}

// settings.toml lines of the form "key = value", the format line excepted.
int value_lines(const std::string& text) {
    std::istringstream in(text);
    int n = 0;
    // Table headers and blank lines hold no equals sign and are not counted. The rfind with
    // position 0 is a prefix test, so a file with the format line, [video] and one vsync line
    // counts as 1.
    for (std::string line; std::getline(in, line);)
        if (line.find(" = ") != std::string::npos || line.find("= ") != std::string::npos)
            n += line.rfind("settings_format", 0) == 0 ? 0 : 1;
    return n;
}

TEST_F(LauncherSettingsBack, AChangedValueReachesTheSessionAndOnlyItIsSaved) {
    struct Case {
        const char* name;
        std::function<void(LauncherModel*)> edit;
        // Gets the settings to check and the session; process-wide values are read directly. The
        // settings come from the file on disk, or from the session when `lines` is -1.
        std::function<bool(const AmbertideV4::UserSettings&, const StartupSession&)> taken;
        int lines;  // settings.toml values written
    };
    using U = const AmbertideV4::UserSettings&;
    using S = const StartupSession&;
    // Each edit moves away from unusual_values(), or it would not count as a change. The
    // out-of-range rewind code 1000 is refused and the session's 1272 kept, yet a line is still
    // written, because the record did change. Skipping FMVs is saved while the host's own
    // auto-skip stays 0, since the mod owns it.
    const Case cases[] = {
        {"vsync off", [](LauncherModel* m) { launcher_model_set_vsync(m, 2); },
         [](U u, S) { return u.has_vsync && u.vsync == 0 && g_video_settings.vsync == 0; }, 1},
        {"vsync variable", [](LauncherModel* m) { launcher_model_set_vsync(m, 4); },
         [](U u, S) { return u.has_vsync && u.vsync == 2 && g_video_settings.vsync == 2; }, 1},
        {"fast-forward 3.5x", [](LauncherModel* m) { m->settings.fast_forward_speed = 35; },
         [](U u, S) {
             // The exact comparison holds because 35 tenths is 3.5, which a double stores exactly.
             return u.has_fast_forward_speed && u.fast_forward_speed == 3.5 && frame_pacing().fast_forward_preference == 3.5;
         },
         1},
        {"fast-forward held", [](LauncherModel* m) { m->settings.fast_forward_mode = 0; },
         [](U u, S) { return u.has_fast_forward_mode && !u.fast_forward_mode && frame_pacing().fast_forward_toggle_mode == 0; }, 1},
        {"save-state menu chord", [](LauncherModel* m) { m->settings.hotkey_pads[1] = 1003; },
         [](U u, S) { return u.save_state_menu_pad == 1003 && host_frame_settings()->pad_hotkeys[1] == 1003; }, 1},
        {"rewind code out of range", [](LauncherModel* m) { m->settings.hotkey_pads[0] = 1000; },
         [](U u, S) { return u.has_rewind_pad && u.rewind_pad == 1272 && host_frame_settings()->pad_hotkeys[0] == 1272; }, 1},
        {"fast-forward toggle none", [](LauncherModel* m) { m->settings.hotkey_pads[3] = 0; },
         [](U u, S) {
             // Unbound is a choice of its own: 0 must be written with its `has_` flag set, as a
             // missing key would mean that the player never chose.
             return u.has_fast_forward_toggle_pad && u.fast_forward_toggle_pad == 0 &&
                    host_frame_settings()->pad_hotkeys[3] == 0;
         },
         1},
        {"exclusive fullscreen", [](LauncherModel* m) { launcher_model_set_fullscreen(m, 2); },
         [](U u, S) { return u.has_fullscreen && u.fullscreen == 2 && g_video_settings.fullscreen == 2; }, 1},
        {"windowed", [](LauncherModel* m) { launcher_model_set_fullscreen(m, 0); },
         [](U u, S) { return u.has_fullscreen && u.fullscreen == 0 && g_video_settings.fullscreen == 0; }, 1},
        {"aspect 4:3", [](LauncherModel* m) { m->settings.display_aspect = 0; },
         [](U u, S) {
             // Code 0 must arrive as both halves of 4:3. A denominator left over from the old 16:9
             // would give a wrong ratio.
             return u.has_aspect_ratio && u.aspect_num == 4 && g_video_settings.aspect_num == 4 && g_video_settings.aspect_den == 3;
         },
         1},
        {"window width", [](LauncherModel* m) { m->settings.window_width = 1600; },
         [](U u, S) { return u.has_window_width && u.window_width == 1600 && g_video_settings.win_w == 1600; }, 1},
        {"deadzone 25%", [](LauncherModel* m) { launcher_model_set_deadzone(m, 0, 25); },
         [](U u, S s) {
             // 25% of 32767 is 8191.75, cut to 8191. Port 1's deadzone is stored as the general
             // one too, which is why this case expects two lines; port 2's, further down, writes
             // one.
             return u.player_deadzone[0] == 8191 && u.deadzone == 8191 && s.p1_deadzone == 8191 && s.deadzone == 8191;
         },
         2},  // the player's and the general one
        {"present thread", [](LauncherModel* m) { m->settings.present_thread = 1; },
         [](U u, S) { return u.has_present_thread && u.present_thread && g_video_settings.present_thread == 1; }, 1},
        {"frame interpolation off", [](LauncherModel* m) { launcher_model_toggle_frame_interp(m); },
         [](U u, S) { return u.has_frame_interpolation && !u.frame_interpolation && frame_pacing().frame_interpolation == 0; }, 1},
        {"skip FMVs (mod-owned)", [](LauncherModel* m) { launcher_model_toggle_skip_fmv(m); },
         [](U u, S) { return u.has_auto_skip_fmv && u.auto_skip_fmv && host_frame_fmv_skip_settings().auto_skip == 0; }, 1},
        {"named gamepad", [](LauncherModel* m) { launcher_model_set_source(m, 0, 2, 0, "Pad", "03000000deadbeef"); },
         [](U u, S s) { return u.player_device[0] == "03000000deadbeef" && s.controller_device == "03000000deadbeef"; },
         1},
        {"keyboard", [](LauncherModel* m) { launcher_model_set_source(m, 0, 1, -1, "Keyboard", ""); },
         [](U u, S s) {
             return u.has_player_device[0] && u.player_device[0] == "keyboard" && s.controller_device == "keyboard";
         },
         1},
        // The pointer devices the card offers are the runtime's devices, never "none".
        {"PS1 Mouse", [](LauncherModel* m) { launcher_model_set_source(m, 0, 3, 0, nullptr, nullptr); },
         [](U u, S s) { return u.has_player_device[0] && u.player_device[0] == "mouse" && s.controller_device == "mouse"; },
         1},
        {"GunCon", [](LauncherModel* m) { launcher_model_set_source(m, 0, 4, 0, nullptr, nullptr); },
         [](U u, S s) { return u.player_device[0] == "guncon" && s.controller_device == "guncon"; }, 1},
        {"card 2 file", [](LauncherModel* m) { launcher_model_set_memcard_path(m, 1, "/saves/other.mcd"); },
         [](U u, S s) { return u.has_card2 && u.card2 == "/saves/other.mcd" && s.card2 == "/saves/other.mcd"; }, 1},
        {"skip the launcher", [](LauncherModel* m) { m->settings.skip_launcher = 1; },
         [](U u, S) { return u.has_skip_launcher && u.skip_launcher; }, 1},
        {"render thread off", [](LauncherModel* m) { m->settings.render_thread = 0; },
         [](U u, S) { return u.has_render_thread && !u.render_thread; }, 1},
        {"frame generation", [](LauncherModel* m) { m->settings.frame_generation = 1; },
         [](U u, S) { return u.has_frame_generation && u.frame_generation; }, 1},
        {"presentation target 144", [](LauncherModel* m) { launcher_model_cycle_interp_fps(m); },
         [](U u, S) { return u.has_frame_interpolation_fps && u.frame_interpolation_fps == 144; }, 1},
        {"port 2 deadzone 25%", [](LauncherModel* m) { launcher_model_set_deadzone(m, 1, 25); },
         [](U u, S s) { return u.has_player_deadzone[1] && u.player_deadzone[1] == 8191 && s.p2_deadzone == 8191; }, 1},
        {"port 1 digital", [](LauncherModel* m) { m->settings.pad_mode[0] = 1; },
         [](U u, S s) { return u.has_player_pad_mode[0] && u.player_pad_mode[0] == 1 && s.controller_mode == 1; }, 1},
        {"port 2 analog", [](LauncherModel* m) { m->settings.pad_mode[1] = 2; },
         [](U u, S s) { return u.has_player_pad_mode[1] && u.player_pad_mode[1] == 2 && s.controller2_mode == 2; }, 1},
        {"card 1 taken out", [](LauncherModel* m) { m->settings.memcard_enable[0] = 0; },
         [](U u, S) { return u.has_enable1 && !u.enable1; }, 1},
        {"multitap analog pads", [](LauncherModel* m) { m->settings.multitap_analog = 1; },
         [](U u, S) { return u.has_multitap_analog && u.multitap_analog; }, 1},
        {"volume (not kept in the file)", [](LauncherModel* m) { launcher_model_volume_delta(m, -30); },
         [](U, S) { return host_volume_get() == 50; }, -1},
        {"record replay", [](LauncherModel* m) { launcher_model_toggle_record_replay(m); },
         [](U, S) { return replay_host_launcher_record(); }, -1},
    };
    for (const Case& c : cases) {
        // Each case starts again from unusual_values(), so the order of the cases does not matter.
        // gtest's own SetUp has already run, hence TearDown first.
        TearDown();
        SetUp();
        // SetUp leaves these as the last case made them, and a `has_` flag still set would make
        // this case write or report more than its own value.
        s.settings = AmbertideV4::UserSettings{};
        run(0, c.edit);
        // Read back through the real loader, so the check covers the text written and its parsing,
        // not just the values in memory.
        const AmbertideV4::UserSettings file = AmbertideV4::load_user_settings(dir / "settings.toml");
        EXPECT_TRUE(c.taken(c.lines < 0 ? s.settings : file, s)) << c.name << "\n" << saved();
        if (c.lines < 0)
            EXPECT_EQ(saved(), "") << c.name;
        else
            EXPECT_EQ(value_lines(saved()), c.lines) << c.name << "\n" << saved();
        // SetUp keeps the same folder, so a file left here would add its lines to the next case's
        // count.
        std::filesystem::remove(dir / "settings.toml");
    }
}

// The launcher shows the title's default in place of an unbound (0) pad hotkey when it is given
// the defaults (a direct shortcut, or no Select shortcuts): left so, the hotkey stays unbound.
TEST_F(LauncherSettingsBack, AnUnboundHotkeyStaysUnboundUnlessThePlayerBindsIt) {
    // `session` is what the player had, `slot` and `code` the edit, and `after` what play must
    // leave live. A default shown for an unbound slot may reach the session only if the player
    // picks a code there.
    struct Case {
        const char* name;
        bool select;
        int direct;               // the title's direct shortcut action, -1 none (on button 0)
        int32_t session[4];       // the player's pad hotkeys
        int slot, code;           // the launcher's edit, slot -1: none
        int32_t after[4];         // the session's hotkeys after play
        const char* saved;        // settings.toml line, null: nothing saved
    };
    // On button 0 the direct shortcut's code is 1001, that is 1000 + (1 << 0); button 3 gives 1000
    // + (1 << 3), or 1008. In the last case 1001 is cleared by hand, so the 0 is saved. In the
    // first the 0 was there already, so nothing is written although the launcher shows a default.
    const Case cases[] = {
        {"direct shortcut, all unbound", true, 2, {0, 0, 0, 0}, -1, 0, {0, 0, 0, 0}, nullptr},
        {"direct shortcut, its own one unbound", false, 2, {1272, 2040, 0, 103}, -1, 0, {1272, 2040, 0, 103},
         nullptr},
        {"no Select shortcuts, all unbound", false, -1, {0, 0, 0, 0}, -1, 0, {0, 0, 0, 0}, nullptr},
        {"an unbound one bound", true, 2, {0, 0, 0, 0}, 0, 1003, {1003, 0, 0, 0}, "rewind_pad"},
        {"the direct one moved to button 3", true, 2, {0, 0, 1001, 0}, 2, 1008, {0, 0, 1008, 0},
         "fast_forward_pad"},
        {"the direct one unbound", true, 2, {0, 0, 1001, 0}, 2, 0, {0, 0, 0, 0}, "fast_forward_pad"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        s.settings = AmbertideV4::UserSettings{};
        launcher_title_shortcuts_set_select(c.select ? 1 : 0);
        launcher_title_shortcuts_set_direct(c.direct);
        input_player_set_title_direct_button(0);
        // SetUp filled the game info with its own shortcut settings, so it is filled again now
        // that this case's are in place.
        ae_fill_psx_launcher_game_info(&game, "Test", nullptr, 1, false, false, false, 1, nullptr, 0);
        SessionPlayerValues v = unusual_values();
        std::memcpy(v.hotkey_pads, c.session, sizeof v.hotkey_pads);
        startup_session_values_apply(v, s);
        run(0, [&](LauncherModel* m) {
            if (c.slot >= 0) m->settings.hotkey_pads[c.slot] = c.code;
        });
        // Taken from the host's live settings, which the game uses, not from the session or the
        // record.
        const int32_t now[4] = {host_frame_settings()->pad_hotkeys[0], host_frame_settings()->pad_hotkeys[1], host_frame_settings()->pad_hotkeys[2],
                                host_frame_settings()->pad_hotkeys[3]};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(now[i], c.after[i]) << c.name << " hotkey " << i;
        if (c.saved)
            EXPECT_TRUE(value_lines(saved()) == 1 && saved().find(c.saved) != std::string::npos) << c.name << "\n"
                                                                                                 << saved();
        else
            EXPECT_EQ(saved(), "") << c.name;
        std::filesystem::remove(dir / "settings.toml");
    }
    // TearDown does not reset the title's shortcuts, and the last case left direct action 2 set.
    launcher_title_shortcuts_set_direct(-1);
}

TEST_F(LauncherSettingsBack, QuitSavesWithoutTheSessionAndOtherResultsTakeNothing) {
    struct Case {
        int result;
        // `saved` is for settings.toml and `session` for the live values. Result 0 is play and
        // takes both, 1 is quit and only saves, and the others drop the player's edits.
        bool saved, session;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, false}, {3, false, false}, {4, false, false}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        run(c.result, [](LauncherModel* m) {
            launcher_model_set_vsync(m, 2);
            launcher_model_toggle_record_replay(m);
        });
        EXPECT_EQ(saved().find("vsync") != std::string::npos, c.saved) << c.result;
        // unusual_values() starts vsync at -1, so 0 can only come from this run's edit.
        EXPECT_EQ(g_video_settings.vsync == 0, c.session) << c.result;
        EXPECT_EQ(replay_host_launcher_record(), c.saved) << c.result;  // taken for play and quit
        std::filesystem::remove(dir / "settings.toml");
    }
}

TEST_F(LauncherSettingsBack, AnUnreadableFileIsNeverWrittenOver) {
    // The table header is never closed, so the text cannot be parsed as TOML.
    psx_test::write_file(dir / "settings.toml", "[video\nrenderer = ");
    // Loaded into the session by hand, because the record of the failed parse in these settings is
    // what the save step has to go by.
    s.settings = AmbertideV4::load_user_settings(dir / "settings.toml");
    // If the text did parse, the checks below would prove nothing, so the test ends here.
    ASSERT_TRUE(s.settings.parse_failed);
    run(0, [](LauncherModel* m) { launcher_model_set_vsync(m, 2); });
    // The text must be unchanged to the last character, so that a player's file with a typing slip
    // is not lost.
    EXPECT_EQ(saved(), "[video\nrenderer = ");
    EXPECT_EQ(g_video_settings.vsync, 0);  // the session still takes the choice
}

// What the launcher saved is what the next start runs with (start-up overlays settings.toml on
// the session the same way).
TEST_F(LauncherSettingsBack, SavedValuesReachTheNextStart) {
    // The four values belong to different parts of the host: video, pacing and pad hotkeys. 15
    // tenths must come back as 1.5, and the chord is 1000 + 512 = 1512.
    run(0, [](LauncherModel* m) {
        launcher_model_set_vsync(m, 2);
        m->settings.fast_forward_speed = 15;
        m->settings.hotkey_pads[2] = 1000 + (1 << 9);
        launcher_model_set_fullscreen(m, 2);
    });
    // The first run also changed the live values. They are put back to defaults here, so the
    // checks at the end can pass only through the file.
    startup_session_values_apply(SessionPlayerValues{}, s);
    StartupSession next;
    // The order matters: the values are read first, the file's are laid over them, and only then
    // is the result applied. Keys the file lacks keep the value that was read.
    SessionPlayerValues v = startup_session_values_read(next);
    startup_session_values_from_settings(AmbertideV4::load_user_settings(dir / "settings.toml"), &v);
    startup_session_values_apply(v, next);
    EXPECT_EQ(g_video_settings.vsync, 0);
    EXPECT_DOUBLE_EQ(frame_pacing().fast_forward_preference, 1.5);
    EXPECT_EQ(host_frame_settings()->pad_hotkeys[2], 1000 + (1 << 9));
    EXPECT_EQ(g_video_settings.fullscreen, 2);
}

// --disc naming an image that exists is what the launcher shows first; a missing one is not.
TEST_F(LauncherSettingsBack, AnExistingCommandLineDiscIsShownFirst) {
    psx_test::write_file(dir / "named.iso", "x");
    // This file is never created, yet it is the expected answer in two rows: only the disc named
    // on the command line has to exist to be shown.
    s.disc_path = (dir / "default.iso").string();
    struct Case {
        bool has_disc;
        std::string disc;
        std::string shown;
    } cases[] = {
        {false, "", (dir / "default.iso").string()},
        {true, (dir / "named.iso").string(), (dir / "named.iso").string()},
        {true, (dir / "missing.iso").string(), (dir / "default.iso").string()},
    };
    for (const Case& c : cases) {
        s.cli.has_disc = c.has_disc;
        s.cli.disc_path = c.disc;
        // The view alone decides which disc is shown, so no launcher run is needed.
        EXPECT_EQ(startup_launcher_view(s, game.renderer_count).disc, c.shown) << c.disc;
    }
}

// Play with a picked disc: the session starts on it, and disc.cfg and settings.toml remember it
// for the next start; quitting remembers nothing.
TEST_F(LauncherSettingsBack, ThePickedDiscIsTheSessionsAndIsRemembered) {
    const fs::path picked = dir / "discs" / "b.iso";
    fs::create_directories(picked.parent_path());
    psx_test::write_file(picked, "x");
    struct Case {
        const char* what;
        int result;
        bool cli_disc;  // --disc was given as well
        bool remembered;
    } cases[] = {
        {"play", 0, false, true},
        {"play after --disc", 0, true, true},
        {"quit", 1, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // SetUp does not clear the folder, and a disc.cfg from the case before would make "quit"
        // look as if it had remembered the disc.
        fs::remove(dir / "disc.cfg");
        s.settings = AmbertideV4::UserSettings{};
        s.disc_path = (dir / "default.iso").string();
        s.cli.has_disc = c.cli_disc;
        s.cli.disc_path = c.cli_disc ? (dir / "named.iso").string() : "";
        run(c.result, nullptr, picked.string());
        // Only result 0 moves the session to the picked disc. After quit it still names
        // default.iso.
        const std::string expect_session = c.result == 0 ? picked.string() : (dir / "default.iso").string();
        EXPECT_EQ(s.disc_path, expect_session) << c.what;
        if (c.cli_disc) { EXPECT_EQ(s.cli.disc_path, picked.string()) << c.what << ": the pick replaces --disc"; }
        // An empty path stands for no remembered disc, which is what the quit case expects.
        EXPECT_EQ(read_cached_path_in(dir.path(), "disc.cfg"), c.remembered ? picked : fs::path()) << c.what;
        const AmbertideV4::UserSettings next = AmbertideV4::load_user_settings(dir / "settings.toml");
        EXPECT_EQ(next.has_disc_path, c.remembered) << c.what << "\n" << saved();
        if (c.remembered) {
            // The file holds the path relative to the settings folder, "discs/b.iso", so it has to
            // be resolved against that folder to give the picked file again. The line after checks
            // the stored text itself.
            EXPECT_EQ(resolve_persisted_disc_path(next.disc_path, dir.path()), picked) << c.what;
            EXPECT_NE(saved().find("path = \"discs/b.iso\""), std::string::npos) << saved();
        }
        fs::remove(dir / "settings.toml");
    }
    // The same disc again: nothing new to remember, nothing written.
    s.settings = AmbertideV4::load_user_settings(dir / "settings.toml");
    // Set by hand as if an earlier start had remembered the disc. The launcher hands back an
    // absolute path, so it must be recognised as the same disc as the relative one for the file to
    // stay unwritten.
    s.settings.has_disc_path = true;
    s.settings.disc_path = "discs/b.iso";
    run(0, nullptr, picked.string());
    EXPECT_EQ(saved(), "");
    fs::remove(dir / "disc.cfg");
}

// Where the launcher offers a BIOS: it shows the session's (else bios.cfg's), and play takes the
// record's, remembers it in bios.cfg and, when the player changed it, in settings.toml.
TEST_F(LauncherSettingsBack, TheBiosIsShownTakenAndRemembered) {
    const fs::path first = dir / "bios" / "one.bin", second = dir / "bios" / "two.bin";
    fs::create_directories(first.parent_path());
    psx_test::write_file(first, "1");
    psx_test::write_file(second, "2");
    // Returns an `adjust` function for run(). The path is captured by value, because the returned
    // function outlives this call's reference parameter.
    auto offered = [](const fs::path& bios) {
        return [bios](LauncherSessionView& v) {
            v.bios_offered = true;
            v.bios = bios.string();
        };
    };
    // The four cases cover the same BIOS, another that exists, one that does not and none. The
    // last two leave the session without a chosen BIOS, but still count as a change to save.
    struct Case {
        const char* what;
        std::string record;  // what the player leaves in the record
        std::string bios;    // the session's BIOS after play, empty: none chosen
        bool saved;          // settings.toml changed
    } cases[] = {
        {"kept", first.string(), first.string(), false},
        {"another", second.string(), second.string(), true},
        {"missing file", (dir / "bios" / "gone.bin").string(), "", true},
        {"cleared", "", "", true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // Removed for each case, as SetUp leaves it in place and the path cached by the last case
        // would be read back.
        fs::remove(dir / "bios.cfg");
        s.settings = AmbertideV4::UserSettings{};
        // Writes into the record's fixed array as the launcher's page would; snprintf keeps the
        // text terminated even if a path were too long for it.
        run(0, [&](LauncherModel* m) { std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", c.record.c_str()); },
            "", offered(first));
        EXPECT_STREQ(before.bios_path, first.string().c_str()) << c.what;
        EXPECT_EQ(s.cli.bios_chosen, !c.bios.empty()) << c.what;
        if (!c.bios.empty()) { EXPECT_EQ(s.cli.bios_path, c.bios) << c.what; }
        // For a missing or cleared BIOS the cached path must read back empty, so the next start
        // does not fall back on the old one.
        EXPECT_EQ(read_cached_path_in(dir.path(), "bios.cfg"), fs::path(c.bios)) << c.what;
        EXPECT_EQ(saved().empty(), !c.saved) << c.what << "\n" << saved();
        const AmbertideV4::UserSettings next = AmbertideV4::load_user_settings(dir / "settings.toml");
        // Stored relative to the settings folder, as start-up anchors it on the executable's.
        const fs::path stored = next.has_bios_path ? dir / next.bios_path : fs::path();
        // When the BIOS is dropped, the file is written but must read back with no BIOS path set:
        // joining `dir` with an empty path would give the folder, not an empty path, and the
        // comparison would fail.
        if (c.saved) { EXPECT_EQ(stored, fs::path(c.bios)) << c.what; }
        fs::remove(dir / "settings.toml");
    }
    fs::remove(dir / "bios.cfg");
}

// The game's languages are listed with the configured one chosen (settings.toml's over the
// game's); the one the player picks is saved, and the text translation takes it when the game
// starts; quitting only saves it.
TEST_F(LauncherSettingsBack, APickedLanguageIsSavedAndTranslatesTheGameThatStarts) {
    unsetenv("PSX_LANG");  // it would win over every choice
    struct Case {
        const char* what;
        const char* setting;  // settings.toml's language, null: none
        int result, steps;    // the launcher's result and the language cycle's presses
        int shown;            // the index the launcher shows first
        const char* label;    // the language label after the presses
        const char* saved;    // settings.toml's language after the run, null: nothing saved
        const char* lang;     // the translation's language after the run
    } cases[] = {
        {"the game's, untouched", nullptr, 0, 0, 1, "Fran\xC3\xA7" "ais", nullptr, "fr"},
        {"a label-less one picked", nullptr, 0, 1, 1, "de", "de", "de"},
        {"past the end", nullptr, 0, 2, 1, "English", "en", "en"},
        {"the player's, untouched", "en", 0, 0, 0, "English", nullptr, "en"},
        {"picked, then quit", nullptr, 1, 1, 1, "de", "de", "fr"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        s.game.emplace();
        // "fr" is the second of the three languages below, so index 1 is shown unless
        // settings.toml names another.
        s.game->runtime.language = "fr";
        // The literal is split after \xA7 because a hex escape takes as many hex digits as follow,
        // and the "a" of "ais" would be read as one. "de" has an empty label, so the launcher
        // shows its code.
        s.game->runtime.languages = {{"en", "English"}, {"fr", "Fran\xC3\xA7" "ais"}, {"de", ""}};
        s.settings = AmbertideV4::UserSettings{};
        if (c.setting) s.settings.language = c.setting, s.settings.has_language = true;
        // The translation's state is process-wide, so the language of the last case has to go
        // before this one's is set.
        text_xlate_reset_for_test();
        text_xlate_init(nullptr, c.setting ? c.setting : "fr");  // as start-up leaves it
        // Declared outside the run so that they last through it: `adjust` fills the labels before
        // the model starts, and `label` is copied out before the model is destroyed.
        std::vector<const char*> labels;
        std::string label;
        run(c.result,
            [&](LauncherModel* m) {
                // The cycle wraps around. From "fr" at index 1, one press gives "de" at 2, and two
                // presses pass the end and give "English" at 0.
                for (int i = 0; i < c.steps; ++i) launcher_model_cycle_language(m);
                label = launcher_model_language_label(m);
            },
            "", [&](LauncherSessionView& v) { startup_launcher_offer_languages(v, &labels, &game); });
        EXPECT_EQ(game.language_count, 3) << c.what;
        // This is the index shown before any press, so it follows the configured language, not the
        // one picked.
        EXPECT_EQ(before.language, c.shown) << c.what;
        EXPECT_EQ(label, c.label) << c.what;
        const AmbertideV4::UserSettings file = AmbertideV4::load_user_settings(dir / "settings.toml");
        // An untouched language must leave no key behind, even when settings.toml's own choice was
        // shown: the case with "en" set expects nothing written.
        EXPECT_EQ(file.has_language, c.saved != nullptr) << c.what << "\n" << saved();
        if (c.saved) { EXPECT_EQ(file.language, c.saved) << c.what; }
        char json[512];
        text_xlate_debug_json("stats", json, sizeof json);
        // The language in force is read from the translation's own statistics. After quit it must
        // still be "fr", although "de" has just been saved.
        EXPECT_NE(std::string(json).find(std::string("\"lang\":\"") + c.lang + "\""), std::string::npos)
            << c.what << ": " << json;
        fs::remove(dir / "settings.toml");
    }
    text_xlate_reset_for_test();
    s.game.reset();
}

// The region under the launcher's title: game.toml's when it names one, else the serial's.
TEST(LauncherRegion, GameTomlFirstThenTheSerial) {
    struct Case {
        // `region` and `id` are what game.toml gives and `shown` is the expected text. A region
        // that is named wins even over a serial that says otherwise: "(Asia)" stays with
        // SLUS-01234.
        const char* region;
        const char* id;
        const char* shown;
    } const cases[] = {
        {"", "SLUS-01234", "(USA)"},        {"", "sces-00344", "(Europe)"}, {"", "SLPM-86000", "(Japan)"},
        {"(Asia)", "SLUS-01234", "(Asia)"}, {"", "HOMEBREW", ""},           {"", "", ""},
    };
    StartupSession s;
    // Checked before the first emplace, while the session has no game at all; the function must
    // cope with that.
    EXPECT_EQ(startup_launcher_region(s), "") << "no game.toml";
    // The serial's prefix is matched in either case, as "sces-00344" gives "(Europe)". An id with
    // no known prefix, or an empty one, gives no text instead of a guess.
    for (const Case& c : cases) {
        s.game.emplace();
        s.game->region = c.region;
        s.game->id = c.id;
        EXPECT_EQ(startup_launcher_region(s), c.shown) << c.region << " " << c.id;
    }
}

// The launcher offers the disc-dump conversion only when the product ships its script, and the
// BIOS-module build only when this build can make BIOS modules and no setup action came first.
TEST(LauncherPreparationOffer, OfferedOnlyWhatTheInstallCanDo) {
    psx_test::TempDir dir;
    const fs::path exe = dir.path();
    // Zeroed, so a pointer that is still null afterwards was not filled in.
    VantorLauncherCGameInfo bare{};
    // The folder is empty at this point. The script and the toolchain are added below and the same
    // call is made again, so only the files' presence differs.
    startup_launcher_offer_preparation(&bare, exe);
    EXPECT_EQ(bare.prepare_disc, nullptr) << "no script beside the executable";
    EXPECT_EQ(bare.setup_action_label, nullptr);
    EXPECT_EQ(bare.bios_prepare, nullptr) << "no toolchain to build a BIOS module with";

    fs::create_directories(dir / "tools");
    // An empty file is enough, since the offer looks only for the script's presence and does not
    // run it here.
    psx_test::write_file(dir / "tools/prepare_disc.py", "");
    // A toolchain as the BIOS-module builder looks for it: the interpreter, its script, the tool
    // and a compiler.
    for (const char* f : {"python/python", "bios_module_build.py", "ambertide-bios", "tcc/tcc"}) {
        // Some of the names include a subfolder, such as python/python, so the parent folder is
        // made for each file.
        fs::create_directories((dir / "overlay_toolchain" / f).parent_path());
        psx_test::write_file(dir / "overlay_toolchain" / f, "");
    }
    VantorLauncherCGameInfo game{};
    startup_launcher_offer_preparation(&game, exe);
    EXPECT_EQ(game.prepare_disc, &ae_prepare_disc);
    EXPECT_STREQ(game.setup_action_label, "Convert 2448-byte dump\u2026");
    EXPECT_STREQ(game.setup_action_help, "If you have a 2448-byte/sector EmDu ISO dump, convert it to a MODE2/2352 "
                                         ".bin/.cue under emdu/ (same as tools/prepare_disc.py).");
    // Whether modules can be built depends on the build under test, not just on the files above.
    // The builder is asked, and the offer must agree with it either way.
    const bool modules = psx_bios_module_supported(dir.path().c_str()) != 0;
    EXPECT_EQ(game.bios_prepare != nullptr, modules);
    if (modules) {
        EXPECT_EQ(game.bios_prepare, &ae_bios_prepare);
        EXPECT_STREQ(game.bios_prepare_button, "Prepare BIOS");
        EXPECT_STREQ(game.bios_prepare_progress_text, "Compiling your BIOS for this build\u2026");
        EXPECT_STREQ(game.bios_prepare_done_text, "BIOS ready \u2014 continue to the launcher.");
    }
    // A setup back end's own action comes first.
    VantorLauncherCGameInfo setup{};
    // A lambda without captures converts to the plain function pointer the record holds. It is
    // never called here; being set is what marks a setup action as present.
    setup.generate = [](const char*, char*, size_t, char*, size_t, VantorLauncherProgressFn, void*) { return 0; };
    startup_launcher_offer_preparation(&setup, exe);
    // The toolchain files are still in place, so where modules are supported it is the setup
    // action alone that holds the BIOS build back.
    EXPECT_EQ(setup.bios_prepare, nullptr);
}

}  // namespace
