// The launcher's cards for the cartridge consoles' hosts and the host-declared pages, in
// scripted window runs under the X server of the test run: game descriptions of ours declare
// the capabilities (gyro, keyboard mouse, transfer paks on the Controller view and the dashboard,
// the NES camera keys and Zapper, battery save and password, MSU-1 patch, ROM patch, mod files and
// quick mods, assist tools, solar sensor, a provider without features),
// the run clicks what a player clicks, and the settings the launcher hands back and the files it
// writes are checked; each page's capture is compared with its reference. A stand-in file picker
// of ours on PATH answers the pickers by their titles.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/entry/launcher_window.h"
#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"
#include "tests/support/fake_mod_provider.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The inspection callback has no user argument, so what it saw is kept at file level. A second
// call overwrites rom, which leaves the path of the last cartridge inspected.
struct Inspector {
    std::string rom;
    int calls = 0;
} g_inspector;

int inspect_cartridge(const char* rom, const char*, VantorLauncherCTpakInfo* out) {
    ++g_inspector.calls;
    // Copied into a string, so the tests can read it after the window run whatever becomes of the
    // caller's buffer.
    g_inspector.rom = rom;
    std::snprintf(out->title, sizeof out->title, "%s", std::strstr(rom, "other") ? "OTHER CART" : "POCKET QUEST");
    std::snprintf(out->detail, sizeof out->detail, "Save found");
    std::snprintf(out->game_id, sizeof out->game_id, "PQST");
    out->cart_type = 1;
    return 1;
}

// A scratch folder as the working folder with a game file in it, and a cartridge console's game
// description (the console chosen by each test).
struct CartridgeRun : ::testing::Test {
    psx_test::TempDir dir;
    // Taken while the fixture is constructed, before SetUp moves into the scratch folder; after
    // that the old folder could no longer be asked for.
    fs::path cwd_before = fs::current_path();
    // A null from getenv must not reach the string constructor. The copy is also needed because
    // picker() replaces the variable and the pointer from getenv may then go stale.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Zeroed, as are the settings below, so a test turns on just the capabilities it assigns and a
    // setting found nonzero afterwards was set by the test or by the run.
    VantorLauncherCGameInfo game{};
    VantorLauncherCSettings settings{};
    // The launcher remembers a chosen cartridge beside the executable too, and this binary's folder
    // is every launcher test's: under the default name a run in parallel would start with this file.
    const std::string sidecar = "pocket-rally-" + std::to_string(::getpid()) + ".cfg";

    // Once the scratch folder is current, relative names work throughout a test: the game file
    // passed to the window, the captures given to looks_like and files such as keybinds.ini.
    void SetUp() override {
        fs::current_path(dir.path());
        game.title = "Pocket Rally";
        game.media_noun = "ROM";
        // The game description holds a bare pointer into sidecar, which is a const member and so
        // stays put until the test ends.
        game.rom_cache_name = sidecar.c_str();
        // The record outlives a single fixture when several tests run in one process, so each test
        // starts it afresh.
        g_inspector = Inspector{};
    }
    // Leaves the scratch folder before the dir member is destroyed, puts PATH back even for tests
    // that never called picker(), and clears the remembered cartridge that lies outside the
    // scratch folder.
    void TearDown() override {
        fs::current_path(cwd_before);
        ::setenv("PATH", old_path.c_str(), 1);
        // With an error code the calls below report failure instead of throwing, and a run that
        // left no such file is no error.
        std::error_code ec;
        fs::remove(fs::read_symlink("/proc/self/exe", ec).parent_path() / sidecar, ec);
    }
    // The pickers answer by title: "Title=answer" pairs; any other title is cancelled.
    void picker(const std::vector<std::pair<std::string, std::string>>& answers) {
        // Becomes the branches of a shell case statement. A pattern there has to match the whole
        // argument, so a title given to picker() must equal the dialog's title exactly.
        std::string cases;
        for (const auto& [title, answer] : answers) {
            std::string quoted;
            for (char c : title) quoted += c == ' ' ? std::string("\\ ") : std::string(1, c);
            // Single quotes keep spaces in a path intact, but an apostrophe in the answer would
            // end the quoting.
            cases += "--title=" + quoted + ") echo '" + answer + "'; exit 0;;\n";
        }
        fs::create_directories(dir / "bin");
        // The script tries its arguments in turn; the first matching title prints its answer and
        // exits 0. When none matches it falls through to exit 1, which stands for a cancelled
        // dialog.
        psx_test::write_file(dir / "bin/zenity",
                             "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in\n" + cases + "esac; done\nexit 1\n");
        // Without the execute bit the search along PATH would pass over this file.
        fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
        ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    }
    // Runs the window once with the script in the environment and hands back its result. The tests
    // look at settings, the fake providers and the written files instead of the out buffer, which
    // is dropped here.
    int run(const std::string& script, const char* rom) {
        // Must live until the return, since the window runs inside that statement.
        ScopedEnv env("VIZ_SCRIPT", script);
        char out[1024] = "";
        return vantor_launcher_run_window("Pocket Rally", &settings, &game, nullptr, rom, out, sizeof out);
    }
};

TEST_F(CartridgeRun, TheControllerViewOfAn64HostHasItsPakMouseAndMotionCards) {
    psx_test::write_file(dir / "rally.z64", std::string(4096, 'n'));
    game.system_name = "NINTENDO 64";
    game.max_players = 4;
    game.offers_gyro = 1;
    game.offers_mouse_source = 1;
    settings.player_source[0] = 1;  // the keyboard
    settings.gyro_sensitivity = 1.0f;
    settings.mouse_sensitivity = 0.1f;
    // The zeroed settings would leave 0 in these three entries, so -1 has to be written before the
    // window opens.
    settings.mouse_bind[0] = settings.mouse_bind[1] = settings.mouse_bind[2] = -1;
    // Clicks are window coordinates, so a card that moves makes them miss and both the setting and
    // the second picture fail. The first capture is taken before any click.
    EXPECT_EQ(run("view:controller;wait:4;shot:cards.png;click:540,390;wait:3;click:540,444;wait:4;click:600,640;wait:3;"
                  "shot:pak.png;quit",
                  "rally.z64"),
              1);
    EXPECT_EQ(settings.tpak_enabled[0], 1) << "Transfer Pak chosen for port 1";
    EXPECT_TRUE(looks_like("cartridge_controller_cards", "cards.png"));
    EXPECT_TRUE(looks_like("cartridge_controller_pak", "pak.png"));
}

TEST_F(CartridgeRun, TheTransferPakPanelChangesTheCartridgeOfAPort) {
    psx_test::write_file(dir / "rally.z64", std::string(4096, 'n'));
    psx_test::write_file(dir / "pocket.gbc", "c");
    psx_test::write_file(dir / "other.gb", "o");
    game.system_name = "NINTENDO 64";
    game.max_players = 2;
    game.controllers_hidden = 1;
    game.tpak_inspect = inspect_cartridge;
    // The port starts with a cartridge already chosen, so the first picture shows POCKET QUEST and
    // the second has to show a real change.
    std::snprintf(settings.tpak_rom_path[0], sizeof settings.tpak_rom_path[0], "%s", (dir / "pocket.gbc").c_str());
    picker({{"Select Game Boy cartridge", (dir / "other.gb").string()}});
    EXPECT_EQ(run("wait:4;shot:panel.png;click:700,200;wait:4;shot:changed.png;quit", "rally.z64"), 1);
    EXPECT_EQ(fs::path(settings.tpak_rom_path[0]).filename(), "other.gb");
    // Since the record keeps the last path, this fails if the launcher stores the new cartridge
    // but goes on showing what it read from the old one.
    EXPECT_EQ(fs::path(g_inspector.rom).filename(), "other.gb") << "the new cartridge was inspected";
    EXPECT_TRUE(looks_like("cartridge_tpak_panel", "panel.png"));
    EXPECT_TRUE(looks_like("cartridge_tpak_changed", "changed.png"));
}

TEST_F(CartridgeRun, TheBatterySaveRowImportsASaveAndStoresThePassword) {
    psx_test::write_file(dir / "quest.sfc", std::string(4096, 's'));
    psx_test::write_file(dir / "quest.srm", "old save");
    psx_test::write_file(dir / "chosen.srm", "new save");
    // Named strings, because the game description takes their c_str() pointers and these must stay
    // valid through the run.
    const std::string save = (dir / "quest.srm").string(), progress = (dir / "progress.sav").string();
    game.system_name = "SUPER NINTENDO";
    game.offers_battery_save = 1;
    game.sram_path = save.c_str();
    game.password_save_path = progress.c_str();
    game.password_aux_text = "Progress code";
    picker({{"Import SRAM save", (dir / "chosen.srm").string()}});
    // The first click leads to the import picker; the second puts the cursor in the password
    // field. Return stores the typed text, so editing.png has to be taken before it and stored.png
    // after.
    EXPECT_EQ(run("wait:4;shot:row.png;click:275,686;wait:4;click:368,630;wait:3;text:1234-5678-1234;wait:2;"
                  "shot:editing.png;key:Return;wait:4;shot:stored.png;quit",
                  "quest.sfc"),
              1);
    EXPECT_EQ(psx_test::read_file(save), "new save");
    // The import must not lose the player's former save: its content moves to the same name with
    // .bak added.
    EXPECT_EQ(psx_test::read_file(save + ".bak"), "old save");
    const std::string record = psx_test::read_file(progress);
    // An assertion that ends the test, so a missing or cut-off record is reported by its size and
    // its header is not examined.
    ASSERT_GE(record.size(), 2048u);
    // The length is given because the header ends in a zero byte: seven letters and the zero make
    // 8. Without it the string would stop at 7 and never match.
    EXPECT_EQ(record.substr(0, 8), std::string("ORVPASS\0", 8));
    EXPECT_TRUE(looks_like("cartridge_save_row", "row.png"));
    EXPECT_TRUE(looks_like("cartridge_save_editing", "editing.png"));
    EXPECT_TRUE(looks_like("cartridge_save_stored", "stored.png"));
}

TEST_F(CartridgeRun, TheMsu1OfferPatchesACopyOfTheGameFile) {
    psx_test::write_file(dir / "quest.sfc", std::string(64, 's'));
    // An IPS patch of one record: PATCH, the offset 00 00 04, the length 00 03, the data MSU, then
    // EOF. That is 5 + 3 + 2 + 3 + 3 = 16 bytes, counted out because of the zeros among them.
    psx_test::write_file(dir / "msu1.ips", std::string("PATCH\0\0\x04\0\x03MSUEOF", 16));
    const std::string patch = (dir / "msu1.ips").string();
    game.system_name = "SUPER NINTENDO";
    game.offers_msu1 = 1;
    game.msu1_patch_path = patch.c_str();
    char out[1024] = "";
    {
        ScopedEnv env("VIZ_SCRIPT", "wait:4;shot:offer.png;click:216,722;wait:4;shot:patched.png;quit");
        EXPECT_EQ(vantor_launcher_run_window("Pocket Rally", &settings, &game, nullptr, "quest.sfc", out, sizeof out), 1);
    }
    // The record replaces bytes 4 to 6 and the size stays the same: 4 + 3 + 57 = 64.
    EXPECT_EQ(psx_test::read_file(dir / "quest.msu1.sfc"), std::string(4, 's') + "MSU" + std::string(57, 's'));
    EXPECT_TRUE(looks_like("cartridge_msu1_offer", "offer.png"));
    EXPECT_TRUE(looks_like("cartridge_msu1_patched", "patched.png"));
}

TEST_F(CartridgeRun, TheModsViewAsksForAFeaturesFileAndMarksItForQuickMods) {
    psx_test::write_file(dir / "quest.sfc", std::string(4096, 's'));
    psx_test::write_file(dir / "voices.bin", "v");
    game.system_name = "SUPER NINTENDO";
    game.offers_rom_patch = 1;
    game.quick_controls = 1;
    psx_test::FakeModProvider mods;
    mods.with_resources();
    mods.with_quick();
    mods.features.push_back({"dub", "voices", "Spoken voices", "", false, false, {}, "Audio"});
    // The label "Voice pack" is also the dialog title that the picker below answers to, so the two
    // must change together.
    mods.features.back().resources = {{"voice", "Voice pack", "", true, "file", "*.bin", "Voice pack (.bin)"}};
    game.mod_provider = mods.table();
    picker({{"Voice pack", (dir / "voices.bin").string()}});
    EXPECT_EQ(run(std::string("wait:4;") + "click:1021,37;wait:4;click:48,394;wait:4;click:388,408;wait:3;click:800,700;wait:3;"
                  "shot:files.png;quit",
                  "quest.sfc"),
              1);
    EXPECT_TRUE(mods.features[0].enabled);
    // Ends the test when no file was set, so the next check cannot index an empty list.
    ASSERT_EQ(mods.resource_sets.size(), 1u) << "switching the feature on asked for its file";
    EXPECT_EQ(fs::path(mods.resource_sets[0]).filename(), "voices.bin");
    EXPECT_TRUE(mods.features[0].quick) << "Show in Quick Mods";
    EXPECT_TRUE(looks_like("cartridge_mods_files", "files.png"));
}

TEST_F(CartridgeRun, AProviderWithoutFeaturesSwitchesAndConfiguresAPackageWhole) {
    psx_test::write_file(dir / "quest.sfc", std::string(4096, 's'));
    game.system_name = "SUPER NINTENDO";
    psx_test::FakeModProvider mods;
    mods.packages_only();
    mods.table();
    mods.packages.push_back({"retro.colors", "Retro colours", "2.0.1", false,
                             {{"vivid", "Vivid palette", "false"}, {"gamma", "Gamma", "10", 2}}});
    game.mod_provider = mods.table();
    EXPECT_EQ(run("wait:4;view:mods;wait:4;click:357,182;wait:3;click:357,282;wait:3;click:800,700;wait:3;shot:package.png;"
                  "quit",
                  "quest.sfc"),
              1);
    EXPECT_TRUE(mods.packages[0].enabled);
    // Option values are text, so the switched option reads "true" where it began as "false".
    EXPECT_EQ(mods.packages[0].options[0].value, "true");
    EXPECT_TRUE(looks_like("cartridge_package_mode", "package.png"));
}

TEST_F(CartridgeRun, TheAssistToolsViewSwitchesTheToolsAndShowsTheShortcuts) {
    psx_test::write_file(dir / "quest.sfc", std::string(4096, 's'));
    // Labels, keys and pads are parallel arrays: entry i of each belongs to shortcut i, and
    // host_shortcut_count has to match the length of all three.
    static const char* const labels[] = {"Infinite lives", "Level select"};
    static const int32_t keys[] = {58, 59}, pads[] = {1, 0};
    game.system_name = "SUPER NINTENDO";
    game.offers_assist_tools = 1;
    game.assist_tools_mode = 1;
    game.assist_tools_text = "Cheats for practice runs; the game shows ASSIST while they are on.";
    game.host_shortcut_count = 2;
    game.host_shortcut_labels = labels;
    game.host_shortcut_keys_kept = 1;
    game.hotkey_key_defaults = keys;
    game.hotkey_pad_defaults = pads;
    game.fast_forward_min = 1;
    game.fast_forward_max = 5;
    game.fast_forward_scale = 1;
    EXPECT_EQ(run("wait:4;click:1021,37;wait:4;click:52,140;wait:3;click:800,760;wait:3;shot:assist.png;quit", "quest.sfc"),
              1);
    EXPECT_EQ(settings.assist_enabled, 1);
    // The settings began at 0, so this value can only have been filled in during the run, from the
    // first entry of keys.
    EXPECT_EQ(settings.hotkey_keys[0], 58) << "the host's default key";
    EXPECT_TRUE(looks_like("cartridge_assist_tools", "assist.png"));
}

TEST_F(CartridgeRun, TheSolarPanelHoldsAFixedLevel) {
    psx_test::write_file(dir / "sun.gba", std::string(4096, 'g'));
    game.system_name = "GAME BOY ADVANCE";
    game.offers_solar = 1;
    // The live picture comes before the two clicks that change the source and the level, so each
    // state has its own reference.
    EXPECT_EQ(run(std::string("wait:4;") + kSettingsAlone + ";wait:4;shot:live.png;click:1013,400;wait:3;click:300,450;wait:3;shot:fixed.png;quit",
                  "sun.gba"),
              1);
    EXPECT_EQ(settings.solar_source, 1);
    EXPECT_TRUE(looks_like("cartridge_solar_live", "live.png"));
    EXPECT_TRUE(looks_like("cartridge_solar_fixed", "fixed.png"));
}

}  // namespace

TEST_F(CartridgeRun, TheDashboardsPakPickerPutsATransferPakCardBesideThePlayer) {
    psx_test::write_file(dir / "rally.z64", std::string(4096, 'n'));
    psx_test::write_file(dir / "pocket.gbc", "c");
    game.system_name = "NINTENDO 64";
    game.max_players = 2;
    game.tpak_inspect = inspect_cartridge;
    picker({{"Select Game Boy cartridge", (dir / "pocket.gbc").string()}});
    // The path starts empty here, so the cartridge has to come through the picker opened on the
    // pak card. The window is then narrowed to 600 wide and scrolled twice to bring the lower card
    // into view.
    EXPECT_EQ(run("wait:4;click:760,440;wait:3;click:760,500;wait:4;shot:pak.png;click:970,250;wait:4;"
                  "shot:inserted.png;size:600x880;wait:8;scroll:300,500,-10;wait:4;scroll:300,500,-10;wait:4;shot:narrow.png;quit",
                  "rally.z64"),
              1);
    EXPECT_EQ(settings.tpak_enabled[0], 1) << "Transfer Pak chosen on the player card";
    EXPECT_EQ(fs::path(settings.tpak_rom_path[0]).filename(), "pocket.gbc");
    EXPECT_TRUE(looks_like("cartridge_dashboard_pak", "pak.png"));
    EXPECT_TRUE(looks_like("cartridge_dashboard_inserted", "inserted.png"));
    EXPECT_TRUE(looks_like("cartridge_dashboard_narrow", "narrow.png")) << "the pak card under the player card";
}

TEST_F(CartridgeRun, TheCameraAndZapperCardsOfANesHostWriteItsBindingFile) {
    psx_test::write_file(dir / "duck.nes", std::string(4096, 'd'));
    game.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    game.max_players = 2;
    game.offers_zapper = 1;
    settings.player_source[0] = 1;  // the keyboard
    psx_test::FakeModProvider mods;
    mods.features.push_back({"voxel", "camera", "Voxel view", "", true, false, {}});
    mods.features.back().camera = true;
    game.mod_provider = mods.table();
    EXPECT_EQ(run("view:controller;wait:4;click:572,402;wait:3;key:H;wait:4;shot:camera.png;"
                  "scroll:600,500,-10;wait:4;scroll:600,500,-10;wait:4;click:54,692;wait:4;shot:zapper.png;"
                  "click:441,486;wait:3;key:K;wait:4;shot:binds.png;"
                  "click:96,530;wait:3;key:Q;wait:3;key:W;wait:3;key:E;wait:3;key:R;wait:3;key:T;wait:3;key:Y;wait:3;"
                  "key:U;wait:3;key:I;wait:4;quit",
                  "duck.nes"),
              1);
    const std::string binds = psx_test::read_file(dir / "keybinds.ini");
    // The newline is part of the text sought, so a longer key name that begins with H would not
    // pass.
    EXPECT_NE(binds.find("look_up = H\n"), std::string::npos) << binds;
    // The binding card's B took K (its picture), then Auto Map walked player 1's eight inputs in
    // order, one key each.
    for (const char* line : {"up = Q\n", "down = W\n", "left = E\n", "right = R\n", "a = T\n", "b = Y\n",
                             "start = U\n", "select = I\n"})
        EXPECT_NE(binds.find(line), std::string::npos) << line << binds;
    EXPECT_NE(binds.find("mouse = false\n"), std::string::npos) << binds;
    EXPECT_NE(binds.find("crosshair = true\n"), std::string::npos) << binds;
    EXPECT_TRUE(looks_like("cartridge_camera_bound", "camera.png"));
    EXPECT_TRUE(looks_like("cartridge_zapper_off", "zapper.png"));
    EXPECT_TRUE(looks_like("cartridge_nes_binds", "binds.png"));
}

TEST_F(CartridgeRun, TheRomPatchCardChoosesAPatchAndPlayGivesTheReasonItCannotApply) {
    psx_test::write_file(dir / "quest.sfc", std::string(4096, 's'));
    psx_test::write_file(dir / "fix.ips", std::string("PATCH\0\0\x04\0\x03FIXEOF", 16));
    game.system_name = "SUPER NINTENDO";
    game.offers_rom_patch = 1;
    picker({{"Select ROM patch", "fix.ips"}});
    char out[1024] = "";
    {
        ScopedEnv env("VIZ_SCRIPT", "wait:4;view:mods;wait:4;click:48,140;wait:3;shot:refused.png;click:941,140;wait:4;"
                                    "click:965,838;wait:4;shot:play.png;quit");
        // The other runs also expect 1 after their quit, so this result means the script went on
        // past PLAY to its own end.
        EXPECT_EQ(vantor_launcher_run_window("Pocket Rally", &settings, &game, nullptr, "quest.sfc", out, sizeof out), 1)
            << "PLAY did not start a game whose patch cannot be applied";
    }
    EXPECT_EQ(settings.rom_patch_enabled, 1) << "choosing a patch switches it on";
    // The picker answered with a bare file name; comparing the last part alone lets the launcher
    // store it as given or as a full path.
    EXPECT_EQ(fs::path(settings.rom_patch_path).filename(), "fix.ips");
    EXPECT_TRUE(looks_like("cartridge_rom_patch_refused", "refused.png"));
    EXPECT_TRUE(looks_like("cartridge_rom_patch_play", "play.png"));
}
