// The smaller cards of the launcher's pages and the mod files: which Controller-view cards a host
// and a player get (headless frames, drawing changes no setting), the gyro meter's reading, the
// camera card's test over the mod features, the Quick Mods list, a feature's file patterns and
// folder URLs, and the walk that asks for every missing required file after a feature is
// switched on (a stand-in file picker of ours on PATH answers by the picker's title).
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_controller_cards.h"
#include "launcher/pages/launcher_controller_view.h"
#include "launcher/pages/launcher_mod_resources.h"
#include "launcher/pages/launcher_quick_mods.h"
#include "launcher/shell/launcher_mod_options.h"
#include "tests/launcher/launcher_headless.h"
#include "tests/support/fake_mod_provider.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

struct Host {
    VantorLauncherCGameInfo game{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    Host(const char* system, int players) {
        game.system_name = system;
        game.max_players = players;
    }
    LauncherModel* start() {
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        return model.get();
    }
};

TEST(ControllerCards, EachCardDrawsOnlyForTheHostAndPlayerItServes) {
    psx_test::FakeModProvider mods;
    mods.features.push_back({"voxel", "camera", "Voxel view", "", true, false, {}});
    mods.features.back().camera = true;
    struct Case {
        const char* why;
        const char* system;
        bool gyro, mouse, with_mods;
        int player, source;
        bool motion, mouse_card, camera, pak;
        bool pairing = false;  // the runtime serves the PS1 Mouse beside a pad
    } const cases[] = {
        {"the PS1 host declares none of them", "PLAYSTATION", false, false, false, 0, LAUNCHER_SRC_KEYBOARD, false, false,
         false, false},
        {"the PS1 Mouse beside the keyboard has its own options instead", "PLAYSTATION", false, true, false, 0,
         LAUNCHER_SRC_KEYBOARD, false, false, false, false, true},
        {"N64, player 1 on the keyboard", "NINTENDO 64", true, true, true, 0, LAUNCHER_SRC_KEYBOARD, true, true, true, true},
        {"player 2: no motion, no camera", "NINTENDO 64", true, true, true, 1, LAUNCHER_SRC_KEYBOARD, false, true, false,
         true},
        {"a gamepad player gets no mouse card", "NINTENDO 64", true, true, false, 0, LAUNCHER_SRC_GAMEPAD, true, false,
         false, true},
        {"player 4 of a two-player game has no pak port", "NINTENDO 64", false, false, false, 3, LAUNCHER_SRC_NONE, false,
         false, false, false},
    };
    HeadlessFrame f;
    for (const Case& c : cases) {
        Host h(c.system, 2);
        h.game.offers_gyro = c.gyro;
        h.game.offers_mouse_source = c.mouse;
        h.game.serves_mouse_pairing = c.pairing;
        h.game.mod_provider = c.with_mods ? mods.table() : nullptr;
        LauncherModel* m = h.start();
        m->settings.player_source[c.player] = c.source;
        const VantorLauncherCSettings before = m->settings;
        bool drew[4] = {};
        f.frame([&] {
            drew[0] = cfg_card_motion(m, &f.theme, c.player);
            drew[1] = cfg_card_mouse(m, &f.theme, c.player);
            drew[2] = cfg_card_camera(m, &f.theme, c.player);
            drew[3] = cfg_card_pak(m, &f.theme, c.player);
        });
        EXPECT_EQ(drew[0], c.motion) << c.why;
        EXPECT_EQ(drew[1], c.mouse_card) << c.why;
        EXPECT_EQ(drew[2], c.camera) << c.why;
        EXPECT_EQ(drew[3], c.pak) << c.why;
        EXPECT_EQ(std::memcmp(&before, &m->settings, sizeof before), 0) << c.why << ": drawing changes nothing";
    }
}

// A host that sets its players' bindings itself hides the binding card: nothing is drawn.
TEST(ControllerCards, TheBindingCardIsLeftOutWhereTheHostHidesIt) {
    HeadlessFrame f;
    for (const int hides : {0, 1}) {
        Host h("SUPER NINTENDO", 1);
        h.game.hides_binds_card = hides;
        LauncherModel* m = h.start();
        float moved = 0;
        f.frame([&] {
            const float before = ImGui::GetCursorPosY();
            cfg_card_binds(m, &f.theme, 0);
            moved = ImGui::GetCursorPosY() - before;
        });
        EXPECT_EQ(moved > 0, !hides) << hides;
    }
}

// The Controller view's selected tab. Both seats of the PS1 Mouse pairing are player 1's, so
// whichever port the mouse is in, the seat Configure opens shows under tab 1 (the other tabs of a
// one-player game are disabled); without the pairing the tab is the configured seat.
TEST(ControllerCards, TheViewsTabForTheMousePairingsPadSeatIsPlayerOnes) {
    struct Case {
        const char* why;
        int players, serves, seat1, seat2, configured, tab;
    } const cases[] = {
        {"mouse in port 1, the pad's seat", 1, 1, LAUNCHER_SRC_MOUSE, LAUNCHER_SRC_KEYBOARD, 1, 0},
        {"mouse in port 1, the mouse's seat", 1, 1, LAUNCHER_SRC_MOUSE, LAUNCHER_SRC_KEYBOARD, 0, 0},
        {"mouse in port 2, the pad's seat", 1, 1, LAUNCHER_SRC_KEYBOARD, LAUNCHER_SRC_MOUSE, 0, 0},
        {"mouse in port 2, the mouse's seat", 1, 1, LAUNCHER_SRC_KEYBOARD, LAUNCHER_SRC_MOUSE, 1, 0},
        {"no mouse: the seat itself", 1, 1, LAUNCHER_SRC_KEYBOARD, LAUNCHER_SRC_NONE, 1, 1},
        {"pairing not served", 1, 0, LAUNCHER_SRC_MOUSE, LAUNCHER_SRC_KEYBOARD, 1, 1},
        {"two players: player 2's tab", 2, 1, LAUNCHER_SRC_MOUSE, LAUNCHER_SRC_KEYBOARD, 1, 1},
    };
    for (const Case& c : cases) {
        Host h("PLAYSTATION", c.players);
        h.game.serves_mouse_pairing = c.serves;
        LauncherModel* m = h.start();
        m->settings.player_source[0] = c.seat1;
        m->settings.player_source[1] = c.seat2;
        launcher_model_open_config(m, c.configured);
        EXPECT_EQ(config_player_tab(m), c.tab) << c.why;
    }
}

// A PS1 game that fixes the pad type offers that one type under its own label, and the player's
// pick of another is refused; one that lets the player choose offers the profile's two. The
// multitap's analog sticks follow the seat count, not the pad-type lock.
TEST(ControllerCards, APadTypeTheGameFixesIsTheOneChoiceOffered) {
    struct Case {
        const char* why;
        int editable, fixed;
        std::vector<std::pair<int, std::string>> offered;
    } const cases[] = {
        {"fixed D-Pad", 0, 2, {{2, "D-Pad"}}},
        {"fixed Analog", 0, 1, {{1, "Analog"}}},
        {"fixed NeGcon", 0, 3, {{3, "NeGcon"}}},
        {"any other value reads NeGcon", 0, 7, {{7, "NeGcon"}}},
        {"the player chooses", 1, 2, {{1, "Auto"}, {3, "NeGcon"}}},
    };
    for (const Case& c : cases) {
        for (const int players : {1, 4}) {
            Host h("PLAYSTATION", players);
            h.game.offers_pad_modes = 1;
            h.game.offers_multitap_analog = c.editable;
            h.game.fixed_pad_type = c.fixed;
            LauncherModel* m = h.start();
            PadModeOpt opts[8];
            const int n = pad_mode_options(m, opts);
            std::vector<std::pair<int, std::string>> got;
            for (int i = 0; i < n; ++i) got.emplace_back(opts[i].mode, opts[i].label);
            EXPECT_EQ(got, c.offered) << c.why;
            m->settings.pad_mode[0] = 1;
            launcher_model_set_pad_mode(m, 0, 3);
            EXPECT_EQ(m->settings.pad_mode[0], c.editable ? 3 : 1) << c.why;
            EXPECT_EQ(launcher_model_multitap_analog_available(m), players > 2) << c.why << ", " << players << " players";
        }
    }
}

TEST(ControllerCards, TheGyroMeterReadsPlayerOnesPad) {
    Host h("NINTENDO 64", 2);
    h.game.offers_gyro = 1;
    LauncherModel* m = h.start();
    LauncherPadInfo pads[2] = {{11, "Plain pad", "0300aaaa", 0, 0.0f}, {12, "Gyro pad", "0300bbbb", 1, 0.0f}};
    struct Case {
        const char* why;
        int source;
        int32_t pad_id;
        const char* guid;
        float rate, sensitivity;
        const char* line;
        float output, fraction;
    } const cases[] = {
        {"keyboard", LAUNCHER_SRC_KEYBOARD, 12, "", 1.0f, 1.0f, "No gyro controller detected", 0, 0},
        {"a pad without a gyro", LAUNCHER_SRC_GAMEPAD, 11, "", 1.0f, 1.0f, "Selected controller has no gyro sensor", 0, 0},
        {"the pad is unplugged", LAUNCHER_SRC_GAMEPAD, 40, "0300cccc", 1.0f, 1.0f, "No gyro controller detected", 0, 0},
        {"found by its identifier", LAUNCHER_SRC_GAMEPAD, 0, "0300bbbb", 2.0f, 1.5f, "Gyro pad", -384, -0.25f},
        {"20 rad/s fills the left half", LAUNCHER_SRC_GAMEPAD, 12, "", 20.0f, 1.0f, "Gyro pad", -1536, -1},
        {"turned the other way", LAUNCHER_SRC_GAMEPAD, 12, "", -20.0f, 4.0f, "Gyro pad", 1536, 1},
    };
    for (const Case& c : cases) {
        m->settings.player_source[0] = c.source;
        m->pad_index[0] = c.pad_id;
        std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "%s", c.guid);
        pads[1].gyro_rate = c.rate;
        launcher_model_set_gyro_sensitivity(m, c.sensitivity);
        const MotionReading r = motion_reading(m, pads, 2);
        EXPECT_STREQ(r.line, c.line) << c.why;
        EXPECT_FLOAT_EQ(r.output, c.output) << c.why;
        EXPECT_FLOAT_EQ(r.fraction, c.fraction) << c.why;
    }
    launcher_model_set_gyro_sensitivity(m, 9.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
}

TEST(ControllerCards, CameraInputCountsOnlyOnAnEnabledFeature) {
    Host h("NINTENDO ENTERTAINMENT SYSTEM", 2);
    psx_test::FakeModProvider mods;
    h.game.mod_provider = mods.table();
    LauncherModel* m = h.start();
    EXPECT_FALSE(enabled_camera_controls(m)) << "no features";
    mods.features.push_back({"voxel", "camera", "Voxel view", "", false, false, {}});
    mods.features.back().camera = true;
    mods.features.push_back({"other", "plain", "Plain", "", true, false, {}});
    EXPECT_FALSE(enabled_camera_controls(m)) << "the camera feature is off";
    mods.features[0].enabled = true;
    EXPECT_TRUE(enabled_camera_controls(m));
}

TEST(QuickMods, TheTileListsMarkedListedFeaturesInTheListsOrder) {
    psx_test::FakeModProvider mods;
    auto add = [&](const char* package, const char* id, const char* name, const char* group, bool quick, bool hidden) {
        mods.features.push_back({package, id, name, "", false, false, {}, group});
        mods.features.back().quick = quick;
        mods.features.back().hidden = hidden;
    };
    add("b.pack", "zoom", "Zoom", "View", true, false);
    add("a.pack", "music", "Music", "Audio", true, false);
    add("a.pack", "silent", "Silent", "Audio", false, false);
    add("psx.runtime.settings", "general", "General", "", true, false);
    add("a.pack", "secret", "Secret", "Audio", true, true);
    mods.hide_hidden(true);
    std::string names;
    for (const VantorLauncherCModFeature& f : quick_mod_features(mods.table())) names += std::string(f.name) + ";";
    EXPECT_EQ(names, "Music;Zoom;");
    EXPECT_TRUE(quick_mod_features(nullptr).empty());
}

// Clicks on the tile's first row in headless frames: the name toggles the box once, and nothing
// reacts while the launcher refuses mod changes.
TEST(QuickMods, ClickingAFeaturesNameSwitchesItOnceUnlessModsAreLocked) {
    psx_test::FakeModProvider mods;
    mods.features.push_back({"a.pack", "music", "Music", "", false, false, {}, "Audio"});
    mods.features.back().quick = true;
    Host h("SUPER NINTENDO", 1);
    h.game.mod_provider = mods.table();
    LauncherModel* m = h.start();
    HeadlessFrame f;
    ImVec2 list{};
    auto draw = [&] {
        ImGui::SetWindowPos(ImVec2(0, 0));
        ImGui::SetWindowSize(ImVec2(600, 400));
        draw_quick_mods(m, &f.theme);
        list = ImGui::GetCurrentWindow()->DC.ChildWindows.back()->DC.CursorStartPos;
    };
    f.frame(draw);
    f.frame(draw);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float box = ImGui::GetFrameHeight();
    const ImVec2 name(list.x + box + style.ItemSpacing.x + 8, list.y + box / 2);
    auto click = [&] {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = name;
        f.frame(draw);
        io.MouseDown[0] = true;
        f.frame(draw);
        io.MouseDown[0] = false;
        f.frame(draw);
        f.frame(draw);
    };
    m->prep_busy = 1;
    click();
    EXPECT_EQ(mods.enables, 0) << "locked while a back-end job runs";
    EXPECT_FALSE(mods.features[0].enabled);
    m->prep_busy = 0;
    click();
    EXPECT_EQ(mods.enables, 1) << "the name switches the feature once";
    EXPECT_TRUE(mods.features[0].enabled);
}

TEST(ModFiles, PatternsAndFolderUrls) {
    std::string out[16];
    ASSERT_EQ(mod_resource_patterns("*.bin,,*.cue, *.iso,", out), 3);
    EXPECT_EQ(out[0], "*.bin");
    EXPECT_EQ(out[1], "*.cue");
    EXPECT_EQ(out[2], " *.iso") << "blanks are kept";
    EXPECT_EQ(mod_resource_patterns("", out), 0);

    struct Url {
        const char* path;
        const char* url;
    } const urls[] = {
        {"C:\\Mods\\HD pack", "file:///C:/Mods/HD%20pack"},
        {"/srv/mods/./a/../pack", "file:///srv/mods/pack"},
        {"//server/share/x y", "file://server/share/x%20y"},
        {"/tmp/caf\xC3\xA9~_-.", "file:///tmp/caf%C3%A9~_-."},
        {"", "file:///"},
    };
    for (const Url& u : urls) EXPECT_EQ(launcher_directory_path_url(u.path), u.url) << u.path;

    psx_test::TempDir dir;
    psx_test::write_file(dir / "file.txt", "x");
    std::string url, error;
    EXPECT_TRUE(launcher_directory_url(dir.path().c_str(), &url, &error)) << error;
    EXPECT_EQ(url, launcher_directory_path_url(dir.path().c_str()));
    const std::string file = (dir / "file.txt").string(), gone = (dir / "gone").string();
    for (const std::string& bad : {file, gone}) {
        EXPECT_FALSE(launcher_directory_url(bad.c_str(), &url, &error)) << bad;
        EXPECT_EQ(error, "The selected folder does not exist.") << bad;
        EXPECT_EQ(url, "");
    }
    EXPECT_FALSE(launcher_directory_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
}

// A stand-in file picker on PATH: it prints the answer given for the title it was opened with,
// and cancels (exits 1) for a title it has no answer for.
struct Picker {
    psx_test::TempDir dir;
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit Picker(const std::string& cases) {
        psx_test::write_file(dir / "zenity", "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in\n" + cases +
                                                 "esac; done\nexit 1\n");
        fs::permissions(dir / "zenity", fs::perms::owner_all);
        ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    }
    ~Picker() { ::setenv("PATH", old_path.c_str(), 1); }
};

TEST(ModFiles, SwitchingAFeatureOnAsksForEachMissingRequiredFile) {
    psx_test::TempDir files;
    psx_test::write_file(files / "disc.bin", "d");
    psx_test::write_file(files / "voice.bin", "v");
    const std::string disc = (files / "disc.bin").string(), voice = (files / "voice.bin").string();
    const std::string pack = files.path().string();
    Picker picker("--title=Game\\ disc) echo " + disc + "; exit 0;;\n--title=Voice\\ pack) echo " + voice +
                  "; exit 0;;\n--title=Texture\\ folder) echo " + pack + "; exit 0;;\n");
    psx_test::FakeModProvider mods;
    mods.with_resources();
    auto feature = [&](std::vector<psx_test::FakeModResource> resources) {
        mods.features = {{"dub", "voices", "Voices", "", false, false, {}}};
        mods.features.back().resources = std::move(resources);
        mods.resource_sets.clear();
    };
    // A cartridge host: its mods can change without a verified disc.
    Host h("SUPER NINTENDO", 1);
    h.game.mod_provider = mods.table();
    LauncherModel* m = h.start();

    // Required and missing ones in order; an optional one and one already chosen are skipped.
    feature({{"disc", "Game disc"}, {"extra", "Extra", "", false}, {"voice", "Voice pack"}, {"set", "Set", "/kept"},
             {"tex", "Texture folder", "", true, "folder"}});
    prompt_missing_mod_resources(m, "dub", "voices", 0);
    ASSERT_EQ(mods.resource_sets.size(), 3u);
    EXPECT_EQ(mods.resource_sets[0], disc);
    EXPECT_EQ(mods.resource_sets[1], voice);
    EXPECT_EQ(mods.resource_sets[2], pack) << "a folder resource opens the folder picker";
    EXPECT_STREQ(m->mod_error, "Texture folder verified. Changes apply on PLAY.");

    // A cancelled picker stops the walk and says which file is missing.
    feature({{"voice", "Voice pack"}, {"music", "Music"}, {"disc", "Game disc"}});
    prompt_missing_mod_resources(m, "dub", "voices", 0);
    EXPECT_EQ(mods.resource_sets.size(), 1u);
    EXPECT_STREQ(m->mod_error, "Music not selected. Select it under Files before PLAY.");

    // A refused path ends it with the mod system's reason.
    feature({{"voice", "Voice pack"}, {"disc", "Game disc"}});
    mods.refuse_resource = "voice";
    mods.refusal = "The voice pack does not fit this game.";
    prompt_missing_mod_resources(m, "dub", "voices", 0);
    EXPECT_TRUE(mods.resource_sets.empty());
    EXPECT_STREQ(m->mod_error, "The voice pack does not fit this game.");
    mods.refuse_resource.clear();

    // Switching the feature on asks for its files at once; switching it off asks for nothing.
    feature({{"voice", "Voice pack"}});
    VantorLauncherCModFeature f{};
    ASSERT_TRUE(mods.table()->feature_get(mods.table()->user, 0, &f));
    ASSERT_TRUE(change_mod_feature(m, f, true));
    EXPECT_EQ(mods.resource_sets.size(), 1u);
    mods.features[0].resources[0].path.clear();
    ASSERT_TRUE(change_mod_feature(m, f, false));
    EXPECT_EQ(mods.resource_sets.size(), 1u);
}

// A switch before the disc is verified says why and what to do, not a stale or empty failure;
// once it takes, the line of the failure before it is gone.
TEST(ModFiles, ASwitchBeforeTheDiscSaysWhyAndItsLineGoesOnceItTakes) {
    psx_test::FakeModProvider mods;
    mods.features = {{"caption", "caption", "Caption", "", false, false, {}}};
    Host h("PLAYSTATION", 1);
    h.game.mod_provider = mods.table();
    LauncherModel* m = h.start();
    VantorLauncherCModFeature f{};
    ASSERT_TRUE(mods.table()->feature_get(mods.table()->user, 0, &f));
    ASSERT_FALSE(launcher_model_can_open_mods(m));
    EXPECT_FALSE(change_mod_feature(m, f, true));
    EXPECT_EQ(mods.enables, 0);
    EXPECT_STREQ(m->mod_error, "Choose this game's disc first (Browse For Disc on the dashboard): mods are set for the "
                               "game on a verified disc.");
    m->rom_selected = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "%s", "/discs/game.cue");
    m->verify.verdict = 1;
    ASSERT_TRUE(change_mod_feature(m, f, true));
    EXPECT_EQ(mods.enables, 1);
    EXPECT_STREQ(m->mod_error, "");
    // A notice written after a failure is no failure: a switch that takes leaves it.
    VantorLauncherCModFeature missing = f;
    std::snprintf(missing.id, sizeof missing.id, "%s", "gone");
    EXPECT_FALSE(change_mod_feature(m, missing, true));
    std::snprintf(m->mod_error, sizeof m->mod_error, "%s", "Texture pack verified. Changes apply on PLAY.");
    ASSERT_TRUE(change_mod_feature(m, f, false));
    EXPECT_STREQ(m->mod_error, "Texture pack verified. Changes apply on PLAY.");
}

}  // namespace
