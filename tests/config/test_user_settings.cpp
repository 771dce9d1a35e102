// settings.toml: the reader's edge rules, the writer's exact layout, and a round trip through
// Python's tomllib (an independent TOML parser) and back through the reader.
#include "config/user_settings.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using AmbertideV4::load_user_settings;
using AmbertideV4::save_user_settings;
using AmbertideV4::UserSettings;

namespace {

// Each call writes settings.toml in the same temporary folder and loads it back, so a case sees
// what its own text gives. A test that later saves to that path is working over the text written
// here.
UserSettings read_text(const psx_test::TempDir& dir, const std::string& text) {
    psx_test::write_file(dir / "settings.toml", text);
    return load_user_settings(dir / "settings.toml");
}

// Each case pairs a file text with a check on the loaded struct. The pattern under test is that a
// has_ flag tells whether a key was present and accepted, while the plain member beside it holds
// the value. A refused key leaves its flag false, as frame_interpolation_fps = 60 does where 120
// is taken.
TEST(UserSettingsReader, EdgeRules) {
    psx_test::TempDir dir;
    struct Case {
        std::string text;
        // The checks are lambdas without captures, held in std::function so that one array can
        // carry a different check for each text.
        std::function<void(const UserSettings&)> check;
    } cases[] = {
        {"settings_format = 2\n",
         [](const UserSettings& s) {
             // The format number decides whether boot keys count. With 2, fast_boot is taken; with
             // 1, or with no settings_format line, it is left out and boot_keys_ignored is set
             // instead. A number such as 1000 or a quoted "2" reads as format 0.
             EXPECT_EQ(s.settings_format, 2);
             EXPECT_FALSE(s.has_renderer || s.has_vsync || s.has_fast_boot || s.parse_failed);
         }},
        {"[video]\nfast_boot = true\nbios_hle = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(!s.has_fast_boot && !s.has_bios_hle && s.boot_keys_ignored); }},
        {"settings_format = 1\n[video]\nfast_boot = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(!s.has_fast_boot && s.boot_keys_ignored); }},
        {"settings_format = 2\n[video]\nfast_boot = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fast_boot && s.fast_boot && !s.boot_keys_ignored); }},
        {"settings_format = 1000\n", [](const UserSettings& s) { EXPECT_EQ(s.settings_format, 0); }},
        {"settings_format = \"2\"\n", [](const UserSettings& s) { EXPECT_EQ(s.settings_format, 0); }},
        {"[video]\nfullscreen = true\n", [](const UserSettings& s) { EXPECT_EQ(s.fullscreen, 1); }},
        {"[video]\nfullscreen = 7\n", [](const UserSettings& s) { EXPECT_TRUE(s.fullscreen == 0 && s.has_fullscreen); }},
        {"[video]\nframe_interpolation_fps = 60\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = 120\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_frame_interpolation_fps && s.frame_interpolation_fps == 120); }},
        {"[video]\nvsync = true\nrenderer = \"Vulkan\"\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_vsync || s.has_renderer); }},
        {"[video]\nvsync = \"adaptive\"\naspect_ratio = \"16:9\"\nrenderer = \"vulkan\"\n",
         [](const UserSettings& s) {
             // Words become codes: "adaptive" is -1 and "vulkan" is 2, while "16:9" is split into
             // two integers. The case above shows that renderer names are case-sensitive, since
             // "Vulkan" is not taken, and that vsync refuses a plain true.
             EXPECT_EQ(s.vsync, -1);
             EXPECT_TRUE(s.has_aspect_ratio && s.aspect_num == 16 && s.aspect_den == 9);
             EXPECT_EQ(s.renderer, 2);
         }},
        {"[hotkeys]\nfast_forward_speed = 2.25\n",
         [](const UserSettings& s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.3); }},
        {"[hotkeys]\nfast_forward_speed = 6\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[controller]\ndeadzone = 5000\np2_deadzone = 100\n",
         [](const UserSettings& s) {
             // The plain deadzone key fills all five player slots and sets their flags, then a
             // player's own key replaces its slot. Key names count from one and the array from
             // zero, so p2_deadzone = 100 lands at index 1 and the other four stay at 5000.
             for (int i = 0; i < 5; i++) {
                 EXPECT_TRUE(s.has_player_deadzone[i]);
                 EXPECT_EQ(s.player_deadzone[i], i == 1 ? 100 : 5000);
             }
         }},
        {"[controller]\np1_analog = false\np1_mode = \"negcon\"\np2_mode = \"Hybrid\"\np3_analog = false\n",
         [](const UserSettings& s) {
             // A mode key wins over the analog key of the same player: p1_analog = false alone
             // would give 2, but p1_mode = "negcon" makes it 3.
             EXPECT_EQ(s.player_pad_mode[0], 3);
             // Mode names are matched without regard to case, so "Hybrid" reads as 1.
             EXPECT_EQ(s.player_pad_mode[1], 1);
             // With no p3_mode present, p3_analog = false is what decides, and it selects 2, the
             // code for digital.
             EXPECT_EQ(s.player_pad_mode[2], 2);
         }},
        {"[disc]\nselected = 0\n", [](const UserSettings& s) { EXPECT_TRUE(s.selected == 1 && s.has_selected); }},
        {"[video]\nbloom = 3\n", [](const UserSettings& s) { EXPECT_EQ(s.extra_player_settings.count("video.bloom"), 0u); }},
        {"[video]\nbloom = 1\n", [](const UserSettings& s) { EXPECT_EQ(s.extra_player_settings.at("video.bloom"), "1"); }},
        {"[video]\nbloom = 0.1\n",
         [](const UserSettings& s) { EXPECT_EQ(s.extra_player_settings.at("video.bloom"), "0.10000000000000001"); }},
        {"[video]\ndynamic_resolution_min = \"auto\"\n[audio]\nbuffer_ms = 29\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.extra_player_settings.empty()); }},
        {"[video]\ndynamic_resolution_min = 720\n[runtime]\nbios_hle_keep_intro = true\n",
         [](const UserSettings& s) {
             // Extra settings are kept as text under "table.key", whatever their TOML type: the
             // integer 720 becomes "720" and the boolean true becomes "true". Fractions are kept
             // with 17 significant digits, enough to restore the same double, which is why 0.1
             // appears as 0.10000000000000001. Values that are refused, such as bloom = 3 or
             // buffer_ms = 29, get no entry in the map.
             EXPECT_EQ(s.extra_player_settings.at("video.dynamic_resolution_min"), "720");
             EXPECT_EQ(s.extra_player_settings.at("runtime.bios_hle_keep_intro"), "true");
         }},
        // A table name holding a plain value reads as absent; the rest of the file still counts.
        {"video = 1\n[launcher]\nskip_launcher = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_skip_launcher && !s.has_renderer); }},
        {"[quivet_timing]\nmode = \"Medium\"\nextra_early = 61\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.quivet_mode == "medium" && !s.has_extra_early); }},
        {"[video\nrenderer = \"vulkan\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.parse_failed && !s.has_renderer && s.renderer == 1); }},
    };
    for (const Case& c : cases) {
        // The checks run inside lambdas shared by one loop, so the trace adds the case's text to a
        // failure message; without it the message would not say which input was loaded.
        SCOPED_TRACE(c.text);
        c.check(read_text(dir, c.text));
    }
    // A missing file is not a parse failure. It gives a struct with parse_failed false and no
    // format seen, which keeps it distinct from a file that exists but is malformed.
    const UserSettings none = load_user_settings(dir / "missing.toml");
    EXPECT_FALSE(none.parse_failed || none.has_settings_format);
}

// EXPECT_TRUE is used because ASSERT_TRUE returns without a value and so cannot compile in a
// function that returns a string. The save goes over whatever settings.toml is already in the
// folder, and the writer keeps lines of a readable file, so the order of calls within a test can
// affect the result.
std::string save_text(const psx_test::TempDir& dir, const UserSettings& s) {
    EXPECT_TRUE(save_user_settings(dir / "settings.toml", s));
    return psx_test::read_file(dir / "settings.toml");
}

// This is the whole output for a struct with no flags set. The format line and the [video] heading
// are written even then, so the expected texts below are this header plus the lines under test.
const std::string kHeader =
    "# ambertide user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n"
    "settings_format = 2\n\n[video]\n";

TEST(UserSettingsWriter, ExactLayout) {
    psx_test::TempDir dir;
    UserSettings s;
    EXPECT_EQ(save_text(dir, s), kHeader);
    // The flag is what makes the writer emit a key; the value alone would not. The code -1 goes
    // back to the word "adaptive", and the key is padded so that the equals signs line up.
    s.has_vsync = true;
    s.vsync = -1;
    EXPECT_EQ(save_text(dir, s), kHeader + "vsync             = \"adaptive\"\n");

    UserSettings ff;
    ff.has_fast_forward_speed = true;
    // The writer clamps the speed to 1 through 5 and rounds to one decimal: 7.0 gives 5, 0.5 gives
    // 1 and 2.25 gives 2.3. A whole number has no decimal part, so 4.0 is written as 4. The reader
    // is stricter and refuses 6 outright. Naming std::pair in the first element fixes the type for
    // the braced ones after it.
    for (auto [v, text] : {std::pair{7.0, "5"}, {0.5, "1"}, {2.25, "2.3"}, {4.0, "4"}, {2.5, "2.5"}}) {
        ff.fast_forward_speed = v;
        EXPECT_EQ(save_text(dir, ff), kHeader + "\n[hotkeys]\nfast_forward_speed = " + text + "\n");
    }

    UserSettings dz;
    // When both are flagged, the global deadzone line carries player 1's value, not its own
    // member: 2000 is written twice and the 5000 is dropped. The [hotkeys] table from the saves
    // above is gone as well, because its key is no longer flagged.
    dz.has_player_deadzone[0] = true;
    dz.player_deadzone[0] = 2000;
    dz.has_deadzone = true;
    dz.deadzone = 5000;
    EXPECT_EQ(save_text(dir, dz), kHeader + "\n[controller]\np1_deadzone = 2000\ndeadzone  = 2000\n");

    UserSettings anti;
    // Extra settings are checked on the way out too. The value 40000 gets no line, although the
    // [controller] heading is there; the round trip below uses 900, which is written.
    anti.extra_player_settings["controller.anti_deadzone"] = "40000";
    EXPECT_EQ(save_text(dir, anti), kHeader + "\n[controller]\n");
}

TEST(UserSettingsWriter, PathForms) {
    psx_test::TempDir dir;
    const fs::path settings_dir = dir / "game";
    fs::create_directories(settings_dir);
    fs::create_directories(dir / "cards");
    // The install root is state shared by the whole process and has to be set before the save,
    // since the writer consults it when it chooses how to spell a path.
    AmbertideV4::set_user_settings_install_root(dir.path());
    UserSettings s;
    s.has_memcard_dir = true;
    // The same folder is given as card folder and as BIOS path, to show that the form depends on
    // the key. It lies inside the install root but outside the settings folder: the card folder is
    // written as ../cards, while the BIOS path stays absolute.
    s.memcard_dir = dir / "cards";
    s.has_bios_path = true;
    s.bios_path = dir / "cards";
    s.has_disc_path = true;
    // A path below the settings file's own folder is written relative to it. The discs folder is
    // not created here, so the writer must not need the target to exist.
    s.disc_path = settings_dir / "discs" / "a.cue";
    ASSERT_TRUE(save_user_settings(settings_dir / "settings.toml", s));
    const std::string text = psx_test::read_file(settings_dir / "settings.toml");
    EXPECT_NE(text.find("dir     = \"../cards\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[bios]\npath = \"" + (dir / "cards").string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("path = \"discs/a.cue\"\n"), std::string::npos) << text;
    // An empty path clears the shared root, so that tests run later in this process do not inherit
    // this test's folder.
    AmbertideV4::set_user_settings_install_root({});
}

// Every member flagged and away from its default, including texts that need escaping.
UserSettings everything() {
    UserSettings s;
    // Keys have the form "table.key" and values are text. The entries mix numbers, words, a
    // boolean and a path with a space, so the writer has to place each in its table in a form the
    // reader turns back into the same text.
    s.extra_player_settings = {{"video.bloom", "1.5"}, {"video.post_shader", "fx/a b.pfx"},
                               {"video.dithering", "fine"}, {"video.dynamic_resolution_min", "1080p"},
                               {"runtime.bios_hle_keep_intro", "true"}, {"audio.buffer_ms", "120"},
                               {"controller.anti_deadzone", "900"}};
    // The comma operator joins the flag and its value into one statement. Both are needed: a value
    // without its flag is not written, and the round trip would then fail on the flag.
    s.has_renderer = true, s.renderer = 2;
    s.has_window_width = true, s.window_width = 1920;
    s.has_fov_scale = true, s.fov_scale = 1.25;
    s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
    s.has_fast_boot = true, s.fast_boot = true;
    s.has_bios_hle = true, s.bios_hle = true;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_low_latency_input = true, s.low_latency_input = false;
    s.has_render_thread = true, s.render_thread = true;
    s.has_present_thread = true, s.present_thread = true;
    s.has_frame_generation = true, s.frame_generation = true;
    s.has_vsync = true, s.vsync = 2;
    s.has_frame_interpolation = true, s.frame_interpolation = true;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_aspect_ratio = true, s.aspect_num = 21, s.aspect_den = 9;
    s.has_adaptive_view = true, s.adaptive_view = true;
    // Multiples are coded as -100 minus the factor, so -104 stands for "4x".
    s.has_internal_resolution = true, s.internal_resolution = -104;
    s.has_rewind_enabled = true, s.rewind_enabled = true;
    s.has_rewind_buffer = true, s.rewind_buffer = 150;
    s.has_rewind_interval = true, s.rewind_interval = 4;
    s.has_rewind_pad = true, s.rewind_pad = 5;
    s.has_save_state_menu_pad = true, s.save_state_menu_pad = 1003;
    s.has_fast_forward_pad = true, s.fast_forward_pad = 101;
    s.has_fast_forward_speed = true, s.fast_forward_speed = 2.5;
    s.has_fast_forward_mode = true, s.fast_forward_mode = true;
    s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = 7;
    s.has_skip_launcher = true, s.skip_launcher = true;
    s.has_cover_server = true, s.cover_server = "https://covers.example/psx/";
    // Quotes, a backslash, a newline, a tab and a control character each need escaping in a TOML
    // basic string. The \x01 must stay last or be followed by a non-hex character, because a C++
    // hex escape takes in every hex digit after it.
    s.has_player_name = true, s.player_name = "Ann \"A\" \\ B\nline\ttab\x01";
    s.has_lobby_url = true, s.lobby_url = "https://lobby.example/x?y=1";
    s.has_bios_path = true, s.bios_path = "bios/SCPH1001.BIN";
    // A newline inside a path checks that paths are escaped in the same way as names.
    s.has_disc_path = true, s.disc_path = "/discs/game\n.cue";
    s.has_selected = true, s.selected = 2;
    s.has_memcard_dir = true, s.memcard_dir = "cards";
    s.has_card1 = true, s.card1 = "cards/one.mcd";
    s.has_card2 = true, s.card2 = "cards/two.mcd";
    s.has_enable1 = true, s.enable1 = false;
    s.has_enable2 = true, s.enable2 = false;
    for (int i = 0; i < 5; i++) {
        s.has_player_device[i] = true, s.player_device[i] = "pad" + std::to_string(i);
        // The modes run 1, 2, 3, 1, 2, so the three codes all occur. Player 3, at index 2, gets
        // code 3, which is the "negcon" that the Python check expects for p3_mode.
        s.has_player_pad_mode[i] = true, s.player_pad_mode[i] = 1 + i % 3;
        // The values differ from player to player, 1000 to 1004, so a mix-up between slots would
        // show in the comparison.
        s.has_player_deadzone[i] = true, s.player_deadzone[i] = 1000 + i;
    }
    s.has_deadzone = true, s.deadzone = 1000;  // player 1's value, as the global line carries it
    s.has_multitap = true, s.multitap = false;
    s.has_multitap_analog = true, s.multitap_analog = false;
    s.has_jogcon_force_feedback = true, s.jogcon_force_feedback = true;
    s.has_mouse_sensitivity = true, s.mouse_sensitivity = 2.5;
    s.has_mouse_capture = true, s.mouse_capture = false;
    s.has_language = true, s.language = "de";
    s.has_quivet_mode = true, s.quivet_mode = "custom";
    s.has_extra_early = true, s.extra_early = 3;
    // 60 is accepted by the reader, whereas the edge rules show 61 being refused for extra_early.
    s.has_extra_late = true, s.extra_late = 60;
    return s;
}

TEST(UserSettingsWriter, RoundTripThroughTomllibAndTheReader) {
    psx_test::TempDir dir;
    const UserSettings s = everything();
    const fs::path file = dir / "settings.toml";
    ASSERT_TRUE(save_user_settings(file, s));
    int rc = 0;
    // Reader and writer could share the same mistake and still agree with each other, so a
    // separate parser reads the file first. Standard error is merged into the output, which puts a
    // Python traceback into the failure message.
    const std::string out = psx_test::run_capture(
        "python3 -c 'import sys,tomllib; d=tomllib.load(open(sys.argv[1],\"rb\")); "
        "print(repr(d[\"netplay\"][\"player_name\"]), d[\"controller\"][\"p3_mode\"], d[\"video\"][\"bloom\"])' " +
            file.string() + " 2>&1",
        &rc);
    EXPECT_EQ(rc, 0) << out;
    // Python's repr shows the special characters as escapes, and the C++ literal doubles each
    // backslash again. The one backslash in the name is therefore two in the output and four here.
    EXPECT_EQ(out, "'Ann \"A\" \\\\ B\\nline\\ttab\\x01' negcon 1.5\n");

    const UserSettings r = load_user_settings(file);
    EXPECT_FALSE(r.parse_failed);
    EXPECT_EQ(r.settings_format, 2);
    EXPECT_EQ(r.extra_player_settings, s.extra_player_settings);
// Compares one member and checks its flag, with the member's name in the message. It expands to
// two statements, so it must not be the body of an if or a loop without braces.
#define SAME(m) EXPECT_EQ(r.m, s.m) << #m; EXPECT_TRUE(r.has_##m) << #m
    SAME(renderer); SAME(window_width); SAME(fov_scale); SAME(auto_skip_fmv); SAME(fast_boot);
    SAME(bios_hle); SAME(fullscreen); SAME(low_latency_input); SAME(render_thread); SAME(present_thread);
    SAME(frame_generation); SAME(vsync); SAME(frame_interpolation); SAME(frame_interpolation_fps);
    SAME(adaptive_view); SAME(internal_resolution); SAME(rewind_enabled); SAME(rewind_buffer);
    SAME(rewind_interval); SAME(rewind_pad); SAME(save_state_menu_pad); SAME(fast_forward_pad);
    SAME(fast_forward_speed); SAME(fast_forward_mode); SAME(fast_forward_toggle_pad); SAME(skip_launcher);
    SAME(cover_server);
    SAME(player_name); SAME(lobby_url); SAME(bios_path); SAME(disc_path); SAME(selected); SAME(memcard_dir);
    SAME(card1); SAME(card2); SAME(enable1); SAME(enable2); SAME(deadzone); SAME(multitap);
    SAME(multitap_analog); SAME(jogcon_force_feedback); SAME(mouse_sensitivity); SAME(mouse_capture);
    SAME(language); SAME(quivet_mode); SAME(extra_early); SAME(extra_late);
#undef SAME
    // The aspect ratio has one flag for two numbers, so it does not fit the macro and is checked
    // by hand.
    EXPECT_TRUE(r.has_aspect_ratio && r.aspect_num == 21 && r.aspect_den == 9);
    EXPECT_EQ(r.player_device, s.player_device);
    EXPECT_EQ(r.player_pad_mode, s.player_pad_mode);
    EXPECT_EQ(r.player_deadzone, s.player_deadzone);
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(r.has_player_device[i] && r.has_player_pad_mode[i] && r.has_player_deadzone[i]);
    // Every line the writer itself writes is a key the reader knows.
    EXPECT_TRUE(r.warnings.empty()) << ::testing::PrintToString(r.warnings);
    // Read but never written.
    UserSettings t = s;
    // The flag and the value are both set, so the missing key after loading comes from the writer
    // leaving it out, not from an unset flag.
    t.has_turbo_loads = t.turbo_loads = true;
    ASSERT_TRUE(save_user_settings(file, t));
    EXPECT_FALSE(load_user_settings(file).has_turbo_loads);
}

// [rewind] takes only the steps the pages offer; anything else is named and left out.
TEST(UserSettingsReader, RewindKeys) {
    psx_test::TempDir dir;
    struct Case {
        const char* text;
        bool buffer, interval;
        const char* warning;  // null: none
    } cases[] = {
        {"buffer = 200\ninterval = 1\n", true, true, nullptr},
        {"buffer = 75\n", false, false, "[rewind] buffer 75 ignored: use 50, 100, 150 or 200"},
        {"interval = 30\n", false, false, "[rewind] interval 30 ignored: use 1, 4, 8, 12 or 15"},
        {"interval = \"4\"\n", false, false, "[rewind] interval \"4\" ignored: use 1, 4, 8, 12 or 15"},
    };
    for (const Case& c : cases) {
        // Each text follows a valid enabled = true in the same table, so the check after it shows
        // that a refused key does not take its neighbours down with it.
        const UserSettings s = read_text(dir, std::string("[rewind]\nenabled = true\n") + c.text);
        EXPECT_TRUE(s.has_rewind_enabled && s.rewind_enabled) << c.text;
        EXPECT_EQ(s.has_rewind_buffer, c.buffer) << c.text;
        EXPECT_EQ(s.has_rewind_interval, c.interval) << c.text;
        if (c.warning) {
            // The size is asserted, not just expected, because the next line indexes the first
            // warning. The message repeats the value as TOML writes it: the string "4" keeps its
            // quotes, which shows why it was refused although the number 4 is allowed.
            ASSERT_EQ(s.warnings.size(), 1u) << c.text;
            EXPECT_EQ(s.warnings[0], c.warning);
        } else {
            EXPECT_TRUE(s.warnings.empty()) << ::testing::PrintToString(s.warnings);
        }
    }
}

// The internal resolution takes game.toml's forms: a preset name in any case, or a line count.
TEST(UserSettingsReader, InternalResolutionKey) {
    psx_test::TempDir dir;
    struct Case {
        const char* value;  // as written after "internal_resolution = "
        bool taken;
        // A line count is its own code, as with 1080. Multiples are -100 minus the factor,
        // "display" is -1, "auto" is -2 and "Native" is 1. A bare 1 in the file is nevertheless
        // refused, so that code is reached by name. Refused values leave 0.
        int32_t code;
    } cases[] = {
        {"\"4x\"", true, -104},   {"\"4X\"", true, -104},   {"\"32x\"", true, -132}, {"\"Native\"", true, 1},
        {"\"1080p\"", true, 1080}, {"\"display\"", true, -1}, {"\"auto\"", true, -2},  {"720", true, 720},
        {"\"0720\"", true, 720},   {"8640", true, 8640},      {"1", false, 0},         {"8641", false, 0},
        {"\"33x\"", false, 0},     {"\"4x \"", false, 0},     {"true", false, 0},      {"4.0", false, 0},
    };
    for (const Case& c : cases) {
        const UserSettings s = read_text(dir, std::string("[video]\ninternal_resolution = ") + c.value + "\n");
        EXPECT_EQ(s.has_internal_resolution, c.taken) << c.value;
        EXPECT_EQ(s.internal_resolution, c.code) << c.value;
        // A refused value is named, never dropped without a word.
        ASSERT_EQ(s.warnings.size(), c.taken ? 0u : 1u) << c.value;
        if (!c.taken) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The rest of the message, after the range of multiples, is left unchecked.
            EXPECT_EQ(s.warnings[0].rfind("[video] internal_resolution " + std::string(c.value) + " ignored: use 1x..32x", 0),
                      0u)
                << s.warnings[0];
        }
    }
    // Each code has to come back unchanged after being written as a name or a number. 1234 covers
    // a line count that is not among the named values above.
    for (const int32_t code : {-101, -108, 1, 720, 1234, -1, -2}) {
        UserSettings s;
        s.has_internal_resolution = true;
        s.internal_resolution = code;
        ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
        const UserSettings r = load_user_settings(dir / "settings.toml");
        EXPECT_TRUE(r.has_internal_resolution && r.internal_resolution == code) << code;
    }
    UserSettings four;
    four.has_internal_resolution = true;
    four.internal_resolution = -104;
    fs::remove(dir / "settings.toml");  // the writer's own layout, not one laid over a file
    EXPECT_EQ(save_text(dir, four), kHeader + "internal_resolution = \"4x\"\n");
}

// Keys no reader takes are named one by one; a key in the wrong table says where it belongs.
TEST(UserSettingsReader, UnknownKeysAreNamed) {
    psx_test::TempDir dir;
    // The warnings are compared as a whole list, so a missing, extra or reordered message fails
    // the case.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> warnings;  // sorted
    } cases[] = {
        {"all known", "settings_format = 2\n[video]\nrenderer = \"opengl\"\nbloom = 1\n[disc]\nselected = 2\n", {}},
        {"misspelt key", "[video]\nrenderr = \"opengl\"\n", {"unknown key \"renderr\" in [video] ignored"}},
        {"key of another table", "[hotkeys]\nfullscreen = 1\n",
         {"key \"fullscreen\" in [hotkeys] ignored: it belongs in [video]"}},
        {"key of two other tables", "[video]\npath = \"x.bin\"\n",
         {"key \"path\" in [video] ignored: it belongs in [bios] or in [disc]"}},
        {"generic setting in the wrong table", "[controller]\nbloom = 1\n",
         {"key \"bloom\" in [controller] ignored: it belongs in [video]"}},
        {"top-level key of a table", "internal_resolution = \"4x\"\n",
         {"key \"internal_resolution\" at the top level ignored: it belongs in [video]"}},
        {"unknown top-level key", "colour = 3\n", {"unknown key \"colour\" at the top level ignored"}},
        {"misspelt table", "[vidoe]\nrenderer = \"opengl\"\nsharpness = 2\n",
         {"key \"renderer\" in [vidoe] ignored: it belongs in [video]", "unknown key \"sharpness\" in [vidoe] ignored"}},
        {"empty unknown table", "[extras]\n", {"unknown table [extras] ignored"}},
        {"table name holding a value", "video = 1\n", {"\"video\" ignored: it must be a table, [video]"}},
        {"sub-table of a known table", "[video.extra]\nx = 1\n", {"unknown key \"extra\" in [video] ignored"}},
        {"several at once", "[video]\na = 1\nb = 2\n[launcher]\nskip_launcher = true\nc = 3\n",
         {"unknown key \"a\" in [video] ignored", "unknown key \"b\" in [video] ignored",
          "unknown key \"c\" in [launcher] ignored"}},
    };
    for (const Case& c : cases) {
        const UserSettings s = read_text(dir, c.text);
        // An unknown key or table is a warning and not a parse error: the file is still valid
        // TOML.
        EXPECT_FALSE(s.parse_failed) << c.what;
        EXPECT_EQ(s.warnings, c.warnings) << c.what;
    }
    // The rest of the file is read as usual.
    const UserSettings s = read_text(dir, "[video]\nrenderr = 1\nvsync = \"off\"\n");
    // The misspelt key comes before vsync in the same table, so this shows that reading goes on
    // past it. "off" is code 0, and the flag is what tells it from an unset value.
    EXPECT_TRUE(s.has_vsync && s.vsync == 0);
}

TEST(UserSettingsWriter, FailedSaveIsReportedAndLeavesTheOldFile) {
    psx_test::TempDir dir;
    fs::create_directories(dir / "settings.toml");  // a folder where the file should be
    EXPECT_FALSE(save_user_settings(dir / "settings.toml", everything()));
    EXPECT_TRUE(fs::is_directory(dir / "settings.toml"));
    // A regular file stands where the parent folder should be, so the folder for settings.toml
    // cannot be created. The save must return false and leave that file's content alone.
    psx_test::write_file(dir / "blocker", "x");
    EXPECT_FALSE(save_user_settings(dir / "blocker" / "settings.toml", UserSettings{}));
    EXPECT_EQ(psx_test::read_file(dir / "blocker"), "x");
}

// A rewrite keeps what the player wrote that no reader takes: comments, blank lines, unknown
// keys and tables (a multi-line value whole), each where it stood; known keys change in place,
// new ones go after their table's last key, a cleared one goes, and so does a table it empties.
TEST(UserSettingsWriter, RewriteKeepsThePlayersCommentsAndUnknownKeys) {
    psx_test::TempDir dir;
    const std::string mine =
        "# my settings, by hand\n"
        "settings_format = 2\n"
        "\n"
        "[video]\n"
        "# I like it sharp\n"
        "renderer = \"vulkan\"\n"
        "sharpness = 3\n"
        "vsync = \"on\"\n"
        "\n"
        "[hotkeys]\n"
        "rewind_pad = 5\n"
        "\n"
        "[mystuff]\n"
        "list = [\n"
        "  1, # one\n"
        "  2,\n"
        "]\n";
    // This call also puts the text on disk. The later save takes its values from the struct but
    // its layout from that file, so both have to start from the same text.
    UserSettings s = read_text(dir, mine);
    // Lines are kept only when the existing file parses, so a failure here would make the
    // comparison below meaningless.
    ASSERT_FALSE(s.parse_failed);
    ASSERT_TRUE(s.has_renderer && s.has_vsync && s.has_rewind_pad);
    s.renderer = 1;
    // Clearing a flag is how a key is deleted: the vsync line disappears while its neighbour
    // sharpness stays.
    s.has_vsync = false;
    s.has_rewind_pad = false;
    // rewind_pad was the one key in [hotkeys]. The new speed key goes into that table as the old
    // one leaves, so the heading stays; with nothing in its place the table would go too.
    s.has_fast_forward_speed = true, s.fast_forward_speed = 2;
    // The file has no [launcher] table, so this one is added at the end, after a blank line.
    s.has_skip_launcher = true, s.skip_launcher = true;
    // The changed renderer line takes on the writer's own padding, while lines the writer does not
    // own, such as sharpness = 3, keep the player's spacing. The multi-line list is carried over
    // with its inner comment.
    const std::string want =
        "# my settings, by hand\n"
        "settings_format = 2\n"
        "\n"
        "[video]\n"
        "# I like it sharp\n"
        "renderer          = \"opengl\"\n"
        "sharpness = 3\n"
        "\n"
        "[hotkeys]\n"
        "fast_forward_speed = 2\n"
        "\n"
        "[mystuff]\n"
        "list = [\n"
        "  1, # one\n"
        "  2,\n"
        "]\n"
        "\n[launcher]\nskip_launcher = true\n";
    EXPECT_EQ(save_text(dir, s), want);
    // Read back, the file gives the same settings and names the same unknown key.
    const UserSettings back = load_user_settings(dir / "settings.toml");
    // Warnings are sorted by their text and not by place in the file, so "list" comes before
    // "sharpness" although [video] stands first.
    EXPECT_EQ(back.warnings, (std::vector<std::string>{"unknown key \"list\" in [mystuff] ignored",
                                                       "unknown key \"sharpness\" in [video] ignored"}));
    EXPECT_EQ(save_text(dir, back), want) << "a second save changes nothing";
    // A file that does not read whole is no table to keep lines of: the fixed layout, as before.
    psx_test::write_file(dir / "settings.toml", "# mine\n[video\n");
    // The old text is malformed, so even its comment line is dropped and the result is the bare
    // header.
    EXPECT_EQ(save_text(dir, UserSettings{}), kHeader);
}

TEST(PadModeNames, Forms) {
    using namespace AmbertideV4;
    // The fallback 9 is not a mode code, so getting it back shows that the name was not
    // recognised. This function ignores case and knows hybrid and negcon.
    EXPECT_EQ(pad_mode_from_settings_string("HYBRID", 9), 1);
    EXPECT_EQ(pad_mode_from_settings_string("NegCon", 9), 3);
    EXPECT_EQ(pad_mode_from_settings_string("x", 9), 9);
    EXPECT_EQ(pad_mode_from_string("Digital", 9), 2);
    // The other parser has a different vocabulary: "negcon" is unknown to it and gives the
    // fallback, while "Hybrid" throws even though a fallback was passed. The two are therefore not
    // interchangeable.
    EXPECT_EQ(pad_mode_from_string("negcon", 9), 9);
    EXPECT_THROW(pad_mode_from_string("Hybrid", 1), std::runtime_error);
    EXPECT_STREQ(pad_mode_to_string(3), "negcon");
    // A code without a name of its own, such as 7, is written as "analog" and raises no error.
    EXPECT_STREQ(pad_mode_to_string(7), "analog");
}

}  // namespace
