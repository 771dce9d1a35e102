// The launcher's binding model over the PlayStation stores and the generic keybinds store: edits that survive a restart, failed
// writes that leave the shown values those on disk, hotkey texts and their slots, and the seats'
// gamepads following the connected and remembered pads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_seats.h"
#include "launcher/services/launcher_bindings.h"
#include "launcher/services/launcher_console_pads.h"
#include "launcher/services/launcher_gb_binds.h"
#include "launcher/services/launcher_genesis_binds.h"
#include "launcher/services/launcher_keybinds.h"
#include "launcher/services/launcher_n64_binds.h"
#include "launcher/services/launcher_nes_binds.h"
#include "launcher/services/launcher_pad_binds.h"
#include "launcher/services/launcher_psx_binds.h"
#include "launcher/services/launcher_snes_gamepad.h"
#include "tests/support/test_paths.h"

namespace {

using psx_test::read_file;
using psx_test::write_file;

// Each test gets its own scratch folder, model and binding record. The stores keep their state
// outside the fixture, so they are emptied both before and after a test; otherwise one case's
// bindings could show up in the next.
class Bindings : public ::testing::Test {
protected:
    // Nothing is loaded here. A test first writes the files it wants, or changes the model, and
    // then calls load() itself.
    void SetUp() override { restart(); }
    void TearDown() override { forget(); }
    static void forget() {
        vui_psx_binds_forget();
        vui_pad_binds_forget_all();
        vui_n64_binds_forget();
    }
    // A new launcher run: stores forgotten, a fresh model and binding record loaded from disk.
    void restart(int players = 2) {
        forget();
        // The same struct is filled again on each run, so it is cleared first to keep fields of
        // the previous run out of the new model.
        std::memset(&game, 0, sizeof game);
        game.system_name = "PLAYSTATION";
        game.max_players = players;
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        binds = std::make_unique<LauncherBindings>();
        // Clearing and copying the record as raw bytes needs it to stay plain data. A member that
        // owns memory, such as a std::string, would break this line and the snapshot taken in
        // EditsSurviveARestart.
        std::memset(binds.get(), 0, sizeof *binds);
    }
    // The record has a plain character pointer for the keybinds path, so the texts handed over
    // here belong to the fixture and outlive the record.
    void load() { launcher_binds_load(binds.get(), model.get(), config.c_str(), keybinds.c_str()); }

    // The folder has to be declared before the two path strings, because members are initialised
    // in declaration order and both strings are built from it. The files do not exist until a test
    // or a store writes them.
    psx_test::TempDir dir;
    std::string keybinds = (dir.path() / "keybinds.ini").string();
    std::string config = (dir.path() / "config.ini").string();
    VantorLauncherCGameInfo game;
    std::unique_ptr<LauncherModel> model;
    std::unique_ptr<LauncherBindings> binds;
};

TEST_F(Bindings, EditsSurviveARestart) {
    load();
    ASSERT_STREQ(binds->error, "");
    // The arrays count players from 0 while the launcher_binds operations count them from 1, so an
    // edit for player 1 is read back at [0]. Row 6 is the button the keybinds file calls cross.
    EXPECT_STREQ(binds->bind_key_primary[0][6], "X");
    EXPECT_STREQ(binds->bind_pad_label[0][6], "a");
    EXPECT_STREQ(binds->hotkey_text[0], "F11,Alt+Return,Ctrl+F");
    // Without a config file, a hotkey that has no default key shows an empty text, not
    // "(unbound)".
    EXPECT_STREQ(binds->hotkey_text[5], "");
    // The arguments after the record are player, row, slot and key code. Slot 0 is the primary key
    // and slot 1 the alternate.
    launcher_binds_set_button_slot(binds.get(), 1, 6, 1, SDL_SCANCODE_SPACE);
    launcher_binds_set_button(binds.get(), 2, 14, 515);
    launcher_binds_set_button_slot(binds.get(), 1, 6, 0, SDL_SCANCODE_SPACE);  // takes the alternate's key
    EXPECT_STREQ(binds->bind_key_primary[0][6], "Space");
    EXPECT_STREQ(binds->bind_key_alternate[0][6], "(unbound)");
    EXPECT_STREQ(binds->bind_key_primary[1][14], "Mouse3");
    // The pad has to be chosen before its buttons are edited, since the mapping belongs to the
    // pad's identifier and not to the seat.
    launcher_model_set_source(model.get(), 0, LAUNCHER_SRC_GAMEPAD, 3, "Arcade Stick", "03000000abcd");
    // The last three arguments are kind, index and direction. Kind 1 is a button and ignores the
    // direction; kind 2 is an axis whose sign picks the half, so the left stick's X axis with -1
    // is shown as "leftx-".
    launcher_binds_set_pad_button(binds.get(), 1, 6, 1, SDL_CONTROLLER_BUTTON_B, 0);
    launcher_binds_set_pad_button(binds.get(), 1, 16, 2, SDL_CONTROLLER_AXIS_LEFTX, -1);
    EXPECT_STREQ(binds->bind_pad_label[0][6], "b");
    // Left and right modifiers are not told apart in the text: left Ctrl with right Shift becomes
    // "Ctrl+Shift".
    launcher_binds_set_hotkey(binds.get(), 5, SDLK_F2, KMOD_LCTRL | KMOD_RSHIFT);
    EXPECT_STREQ(binds->hotkey_text[5], "Ctrl+Shift+F2");
    EXPECT_STREQ(binds->error, "");
    // The record is copied because restart() replaces it, and the copy is what the freshly loaded
    // values are compared with.
    const LauncherBindings shown = *binds;

    restart();
    // The pad comes back under number 7 instead of 3 and with only a generic name, but with the
    // same identifier. That identifier alone must bring back its mapping and its remembered name.
    // The source is set before load(), which is the step that fills the name in.
    launcher_model_set_source(model.get(), 0, LAUNCHER_SRC_GAMEPAD, 7, "Gamepad", "03000000abcd");
    load();
    EXPECT_STREQ(model->pad_name[0], "Arcade Stick") << "the remembered name fills an unusable one";
    // This compares the whole array: all players and rows, and also the bytes behind each text's
    // terminator. It therefore fails on leftovers of a longer earlier text even where the visible
    // strings agree.
    EXPECT_EQ(std::memcmp(binds->bind_key_primary, shown.bind_key_primary, sizeof shown.bind_key_primary), 0);
    EXPECT_EQ(std::memcmp(binds->bind_key_alternate, shown.bind_key_alternate, sizeof shown.bind_key_alternate), 0);
    EXPECT_EQ(std::memcmp(binds->bind_pad_label, shown.bind_pad_label, sizeof shown.bind_pad_label), 0);
    EXPECT_EQ(std::memcmp(binds->hotkey_text, shown.hotkey_text, sizeof shown.hotkey_text), 0);
    EXPECT_STREQ(binds->bind_pad_label[0][16], "leftx-");

    // Resetting a gamepad player resets the pad's mapping, not the keys.
    launcher_binds_reset_player(binds.get(), 1);
    EXPECT_STREQ(binds->bind_pad_label[0][6], "a");
    EXPECT_STREQ(binds->bind_key_primary[0][6], "Space");
}

// Both stores must still read a file they may not write. Each refused edit has to leave three
// things behind: the old value in the record, an error text, and a file that is unchanged byte for
// byte.
TEST_F(Bindings, FailedWritesKeepTheValuesOnDisk) {
    write_file(keybinds, "[player1]\ncross = K\ntriangle = A\n");
    write_file(config, "[KeyMap]\nPause = P # mine\n");
    // Only the files become read-only; the folder stays writable. A store that saves by renaming a
    // new file over the old one would still succeed under these modes unless it looks at the
    // file's own permission.
    chmod(keybinds.c_str(), 0444);
    chmod(config.c_str(), 0444);
    load();
    EXPECT_STREQ(binds->bind_key_primary[0][6], "K");
    EXPECT_STREQ(binds->hotkey_text[2], "P");
    launcher_binds_set_button(binds.get(), 1, 6, SDL_SCANCODE_J);
    EXPECT_STREQ(binds->bind_key_primary[0][6], "K");
    EXPECT_NE(std::string(binds->error).find("read-only"), std::string::npos);
    // The first error is cleared by hand so that the check after the hotkey edit cannot pass on
    // the text left by the button edit.
    binds->error[0] = '\0';
    launcher_binds_set_hotkey(binds.get(), 2, SDLK_F4, 0);
    EXPECT_STREQ(binds->hotkey_text[2], "P");
    EXPECT_NE(std::string(binds->error).find("read-only"), std::string::npos);
    // The exact comparison also catches a write that truncated the file before it failed, or one
    // that dropped the user's "# mine" note.
    EXPECT_EQ(read_file(keybinds), "[player1]\ncross = K\ntriangle = A\n");
    EXPECT_EQ(read_file(config), "[KeyMap]\nPause = P # mine\n");
}

TEST_F(Bindings, HotkeyTextsAndSlots) {
    // The file mixes lines that count with lines that must not. Section and key names match in any
    // letter case, so [keymap] is read. Turbo under [other] is ignored, and so is Pause under "[
    // KeyMap ]", because blanks inside the brackets make it a different name. Outer blanks and the
    // trailing note are cut from a value, while blanks around an inner comma stay.
    write_file(config, "[other]\nTurbo = F\n[keymap]\nFullscreen =  F11 , Alt+Return  # big\nturbo = none\n"
                       "Rewind = A,B,C,D,E\n[ KeyMap ]\nPause = Q\n");
    load();
    EXPECT_STREQ(binds->hotkey_text[0], "F11 , Alt+Return");
    // An explicit "none" in the file is shown as "(unbound)", unlike a hotkey whose line is absent
    // and whose default is empty.
    EXPECT_STREQ(binds->hotkey_text[4], "(unbound)");
    EXPECT_STREQ(binds->hotkey_text[2], "Shift+P") << "a header with blanks opens another section";
    EXPECT_STREQ(binds->hotkey_text[16], "Ctrl+L,F10");
    // A hotkey is offered as at most four slots, so the caller's buffer needs four rows. The five
    // keys of hotkey 14 therefore report 4, although its text still lists all of them.
    char keys[4][64];
    ASSERT_EQ(launcher_binds_hotkey_slots(binds.get(), 0, keys), 2);
    EXPECT_STREQ(keys[0], "F11");
    EXPECT_STREQ(keys[1], "Alt+Return");
    EXPECT_EQ(launcher_binds_hotkey_slots(binds.get(), 4, keys), 0);
    ASSERT_EQ(launcher_binds_hotkey_slots(binds.get(), 14, keys), 4);

    launcher_binds_set_hotkey_slot(binds.get(), 14, 4, SDLK_f, 0);  // a fifth key is refused
    EXPECT_STREQ(binds->hotkey_text[14], "A,B,C,D,E");
    // Editing a slot rebuilds the text from the four slots. Replacing D in slot 3 therefore also
    // drops the fifth key: "A,B,C,D,E" becomes "A,B,C,Z".
    launcher_binds_set_hotkey_slot(binds.get(), 14, 3, SDLK_z, 0);
    EXPECT_STREQ(binds->hotkey_text[14], "A,B,C,Z");
    // With two keys, slots 0 and 1 are taken and slot 2 is the only place to add one. Slot 3 would
    // leave a gap, so the text stays as it was, inner blanks included.
    launcher_binds_set_hotkey_slot(binds.get(), 0, 3, SDLK_F1, 0);  // not right after the last
    EXPECT_STREQ(binds->hotkey_text[0], "F11 , Alt+Return");
    // Adding at slot 2 is accepted, and the rebuilt list loses the blanks that the file had around
    // its comma.
    launcher_binds_set_hotkey_slot(binds.get(), 0, 2, SDLK_F1, KMOD_RCTRL);
    EXPECT_STREQ(binds->hotkey_text[0], "F11,Alt+Return,Ctrl+F1");
    // Key 0 removes the slot and the later keys move down, so the list never keeps an empty place.
    launcher_binds_set_hotkey_slot(binds.get(), 0, 0, 0, 0);
    EXPECT_STREQ(binds->hotkey_text[0], "Alt+Return,Ctrl+F1");

    // The mask has one bit for each hotkey, here 5 and 14. Hotkey 5 has no default key, so its
    // reset is written out as "None" and then shows as "(unbound)". Hotkey 14 goes back to F8, and
    // the other section's line must survive the rewrite.
    launcher_binds_reset_hotkeys(binds.get(), (1u << 5) | (1u << 14));
    const std::string text = read_file(config);
    EXPECT_NE(text.find("WindowBigger = None\n"), std::string::npos);
    EXPECT_NE(text.find("Rewind = F8\n"), std::string::npos);
    EXPECT_NE(text.find("[other]\nTurbo = F\n"), std::string::npos);
    EXPECT_STREQ(binds->hotkey_text[5], "(unbound)");
    EXPECT_STREQ(binds->hotkey_text[14], "F8");

    struct Eq { const char* a; const char* b; int equal; };
    // Modifiers compare in any order, and letter case and outer blanks do not matter. A key name
    // that cannot be understood equals nothing, not even itself, so a plain string comparison
    // could not replace this function.
    const Eq eq[] = {{"ctrl+shift+F2", "Shift+CTRL+f2", 1}, {"Ctrl+F2", "F2", 0},
                     {"NoSuchKey", "NoSuchKey", 0}, {"  Alt+Return ", "alt+return", 1}};
    for (const Eq& c : eq) EXPECT_EQ(launcher_binds_hotkeys_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// No files are loaded here: the functions work on the zeroed record alone, and the path is set
// directly.
TEST_F(Bindings, KeyTextsAndPaths) {
    char t[32];
    launcher_binds_key_text(0, t);
    EXPECT_STREQ(t, "(unbound)");
    // Codes below 512 are SDL scancodes, and mouse buttons follow from there, so 515 is 512 + 3
    // and reads "Mouse3". 511 still belongs to the keyboard range but has no name, which makes it
    // "(unbound)".
    launcher_binds_key_text(515, t);
    EXPECT_STREQ(t, "Mouse3");
    launcher_binds_key_text(SDL_SCANCODE_RSHIFT, t);
    EXPECT_STREQ(t, "Right Shift");
    launcher_binds_key_text(511, t);
    EXPECT_STREQ(t, "(unbound)") << "a code SDL cannot name";
    binds->keybinds_path = "";
    EXPECT_STREQ(launcher_binds_pad_file(binds.get()), "input.ini");
    // The pad file sits beside the keybinds file: the last part of the path is replaced and the
    // folder is kept. An empty path leaves just the file name, which means the working folder.
    binds->keybinds_path = "cfg/k.ini";
    EXPECT_STREQ(launcher_binds_pad_file(binds.get()), "cfg/input.ini");
}

TEST_F(Bindings, SeatsFollowTheGamepads) {
    // SetUp prepared two players, and this case seats three, so it starts over with four.
    restart(4);
    model->settings.multitap = 1;
    load();
    for (int p = 0; p < 3; p++) launcher_model_set_source(model.get(), p, LAUNCHER_SRC_GAMEPAD, 0, nullptr, nullptr);
    // With no identifier stored, a gamepad seat accepts whichever free pad is found, which is the
    // state the first sync starts from.
    for (int p = 0; p < 3; p++) model->settings.pad_guid[p][0] = '\0';
    // The two pads share name and identifier, as two units of one model do, so only their instance
    // ids 4 and 9 tell them apart.
    LauncherGamepadInfo pads[2] = {{4, "Pad", "0300aaaa"}, {9, "Pad", "0300aaaa"}};
    launcher_binds_sync_psx_pad_sources(binds.get(), pads, 2);
    // The stored number is the pad's instance id plus one, which keeps 0 free for "not connected":
    // id 4 gives 5, id 9 gives 10, and the later id 12 gives 13.
    EXPECT_EQ(model->settings.player_source_kind[0], 5);
    EXPECT_EQ(model->settings.player_source_kind[1], 10) << "two identical pads are told apart";
    EXPECT_STREQ(model->settings.pad_guid[1], "0300aaaa");
    EXPECT_EQ(model->settings.player_source_kind[2], 0) << "no free pad: shown as not connected";

    // Unplugged: the identifier stays, the number clears; back again under a new instance id.
    launcher_binds_sync_psx_pad_sources(binds.get(), pads, 1);
    EXPECT_EQ(model->settings.player_source_kind[1], 0);
    EXPECT_STREQ(model->settings.pad_guid[1], "0300aaaa");
    // SDL hands out a new instance id when a pad is plugged in again, so the seat has to find its
    // pad through the identifier it kept.
    pads[1].id = 12;
    launcher_binds_sync_psx_pad_sources(binds.get(), pads, 2);
    EXPECT_EQ(model->settings.player_source_kind[1], 13);

    for (int p = 0; p < 3; p++) model->settings.deadzone[p] = 33;  // one pad model: the last seat's wins
    // The name is given through seat 1 but belongs to the pad's profile. It is looked for in the
    // file only after the launch preparation, which also writes the seats' dead zone.
    launcher_binds_rename_psx_gamepad(binds.get(), 1, "Left Hand");
    launcher_binds_prepare_psx_launch(binds.get(), pads, 2);
    const std::string text = read_file(dir.path() / "input.ini");
    EXPECT_NE(text.find("[gamepads]\n0300aaaa = Left Hand\n"), std::string::npos) << text;
    // Both lines are searched as one block, including their spacing, so a change to the file's
    // layout or to the order of these keys fails here.
    EXPECT_NE(text.find("deadzone  = 33\nname_custom = 1\n"), std::string::npos);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(binds.get(), "0300aaaa"), 1);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(binds.get(), ""), 0);

    // Forgetting the pad moves every seat on it to the keyboard.
    launcher_binds_delete_psx_gamepad(binds.get(), 2);
    // Seat 2 asked for the deletion, yet all three seats switch, including the third, which had no
    // connected pad.
    for (int p = 0; p < 3; p++) EXPECT_EQ(model->settings.player_source[p], LAUNCHER_SRC_KEYBOARD) << p;
    EXPECT_EQ(launcher_binds_psx_known_count(binds.get()), 0);
}

}  // namespace

namespace {

// The profiles served by the generic keybinds store, which lives in the working folder: each
// case runs inside its own scratch folder.
class GenericBindings : public ::testing::Test {
protected:
    // The old folder is remembered before the switch. The store is emptied as well, so that its
    // first read happens inside the scratch folder and not from an earlier case's state.
    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        vantorui_keybinds_forget();
    }
    // The working folder is restored here and not left to the destructors, because the scratch
    // folder is a member and is removed only after TearDown has run.
    void TearDown() override {
        vantorui_keybinds_forget();
        std::filesystem::current_path(old_cwd);
    }
    // This makes a complete launcher run but leaves the files on disk alone, so calling it a
    // second time within a test is a restart.
    void start(const char* system) {
        vantorui_keybinds_forget();
        std::memset(&game, 0, sizeof game);
        game.system_name = system;
        game.max_players = 2;
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        binds = std::make_unique<LauncherBindings>();
        std::memset(binds.get(), 0, sizeof *binds);
        // Paths of a PS1 layout on purpose: these profiles must not touch them.
        launcher_binds_load(binds.get(), model.get(), "config.ini", "ps1/keybinds.ini");
    }
    // Players count from 1 here, as in the binding operations. Returning a std::string makes
    // EXPECT_EQ compare the text and not two pointers.
    std::string primary(int player, int row) const { return binds->bind_key_primary[player - 1][row]; }

    psx_test::TempDir dir;
    std::filesystem::path old_cwd;
    VantorLauncherCGameInfo game;
    std::unique_ptr<LauncherModel> model;
    std::unique_ptr<LauncherBindings> binds;
};

TEST_F(GenericBindings, RowsFollowTheProfile) {
    struct Case {
        const char* system;
        int row;
        const char* want;  // default key of that UI row
        int rows;          // rows the profile shows
    };
    const Case cases[] = {
        {"SUPER NINTENDO", 0, "Up", 12}, {"SUPER NINTENDO", 4, "X", 12},   {"SUPER NINTENDO", 7, "A", 12},
        {"SUPER NINTENDO", 11, "Right Shift", 12}, {"GAME BOY ADVANCE", 6, "C", 10},
        {"GAME BOY ADVANCE", 9, "Right Shift", 10}, {"NINTENDO DS", 10, "Return", 12},
    };
    for (const Case& c : cases) {
        start(c.system);
        EXPECT_EQ(primary(1, c.row), c.want) << c.system << " row " << c.row;
        EXPECT_EQ(primary(2, c.row), c.want) << c.system << " row " << c.row;
        EXPECT_STREQ(binds->bind_key_primary[2][0], "") << "player 3 is never written";
        // The first row past the profile's last one must stay empty. For the Game Boy Advance,
        // with 10 rows, that is index 10.
        if (c.rows < 12) {
            EXPECT_STREQ(binds->bind_key_primary[0][c.rows], "") << c.system;
        }
    }
    // No case in this test edits anything, so the file can only come from loading. The other check
    // shows that the PS1 path handed to the load was not used, since even its folder is missing.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "keybinds.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ps1"));
}

TEST_F(GenericBindings, EditsSurviveARestart) {
    struct Case {
        const char* system;
        int player, row;
        int button;  // the store's button behind that row
    };
    const Case cases[] = {{"SUPER NINTENDO", 2, 5, 1}, {"GAME BOY ADVANCE", 1, 6, 4}, {"NINTENDO DS", 2, 8, 4}};
    for (const Case& c : cases) {
        // The cases share one folder, and their systems share one file. It is removed before
        // start(), whose load would otherwise pick up the previous case's keys.
        std::filesystem::remove(dir.path() / "keybinds.ini");
        start(c.system);
        launcher_binds_set_button(binds.get(), c.player, c.row, SDL_SCANCODE_F1);
        launcher_binds_set_button(binds.get(), 3, c.row, SDL_SCANCODE_F2);  // no third player: nothing
        EXPECT_EQ(primary(c.player, c.row), "F1") << c.system;
        EXPECT_STREQ(binds->error, "") << c.system;
        // The edit is checked twice after the restart: as the text of the UI row, and in the store
        // under its own button number. The two numberings differ, for example row 5 of the SNES is
        // button 1.
        start(c.system);
        EXPECT_EQ(primary(c.player, c.row), "F1") << c.system;
        EXPECT_EQ(vantorui_keybinds_get_button(c.player, c.button), SDL_SCANCODE_F1) << c.system;
        // 3 - player gives the other one of the two players: 2 becomes 1 and 1 becomes 2.
        EXPECT_NE(primary(3 - c.player, c.row), "F1") << c.system << ": the other player keeps its key";
        launcher_binds_reset_player(binds.get(), c.player);
        // Starting again before the check means a reset that only changed the record in memory
        // would be noticed.
        start(c.system);
        EXPECT_NE(primary(c.player, c.row), "F1") << c.system << ": the reset reached the file";
    }
}

TEST_F(GenericBindings, FailedWritesKeepTheValuesOnDisk) {
    const std::filesystem::path file = dir.path() / "keybinds.ini";
    // One key and a foreign section are enough to show that a failed save loses nothing and that a
    // later successful one keeps what the store does not know.
    write_file(file, "[player1]\nup = W\n[notes]\nmine = yes\n");
    chmod(file.c_str(), 0444);
    start("SUPER NINTENDO");
    EXPECT_EQ(primary(1, 0), "W");
    launcher_binds_set_button(binds.get(), 1, 0, SDL_SCANCODE_F1);
    EXPECT_EQ(primary(1, 0), "W") << "the page shows what the file holds";
    EXPECT_STRNE(binds->error, "");
    launcher_binds_reset_player(binds.get(), 1);
    EXPECT_EQ(primary(1, 0), "W");
    EXPECT_EQ(read_file(file), "[player1]\nup = W\n[notes]\nmine = yes\n");
    chmod(file.c_str(), 0644);

    // A user's file is read as it is and never reset to the defaults.
    start("SUPER NINTENDO");
    EXPECT_STREQ(binds->error, "");
    EXPECT_EQ(read_file(file), "[player1]\nup = W\n[notes]\nmine = yes\n");
    // An edit for player 2 rewrites the file. Player 1's line comes back in the store's padded
    // form, still with W, and the [notes] section must be carried over.
    launcher_binds_set_button(binds.get(), 2, 0, SDL_SCANCODE_F2);
    const std::string text = read_file(file);
    EXPECT_NE(text.find("up      = W\n"), std::string::npos);
    EXPECT_NE(text.find("[notes]\nmine = yes\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Bindings, N64PadsSurviveARestartBesideInputCfg) {
    const char* guid1 = "030000005e0400008e02000010010000";
    const char* guid2 = "03000000de280000ff11000001000000";
    const std::string cfg = (dir.path() / "input.cfg").string();
    // restart() prepares a PlayStation game, so the system name is changed and the model
    // initialised again. Both pads are assigned before the load so that the new record can show
    // each pad's own map.
    auto start = [&] {
        restart(4);
        game.system_name = "NINTENDO 64";
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        launcher_model_set_source(model.get(), 0, LAUNCHER_SRC_GAMEPAD, 0, "Pad one", guid1);
        launcher_model_set_source(model.get(), 1, LAUNCHER_SRC_GAMEPAD, 1, "Pad two", guid2);
        launcher_binds_load(binds.get(), model.get(), config.c_str(), cfg.c_str());
    };
    start();
    // The pad maps go to input.ini beside the input.cfg that was handed over, by the same rule
    // that launcher_binds_pad_file follows.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "input.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "keybinds.ini"));
    EXPECT_STREQ(binds->bind_pad_label[0][2], "lefttrigger+");  // z
    launcher_binds_set_pad_button(binds.get(), 1, 2, 1, SDL_CONTROLLER_BUTTON_X, 0);
    launcher_binds_set_pad_button(binds.get(), 1, 18, 1, SDL_CONTROLLER_BUTTON_X, 0);  // no 19th input
    EXPECT_STREQ(binds->bind_pad_label[0][2], "x");
    EXPECT_STREQ(binds->error, "");

    start();
    EXPECT_STREQ(binds->bind_pad_label[0][2], "x");
    EXPECT_STREQ(binds->bind_pad_label[1][2], "lefttrigger+") << "the other pad keeps its own map";
    const std::string text = read_file(dir.path() / "input.ini");
    EXPECT_NE(text.find("[mapping." + std::string(guid1) + "]"), std::string::npos);
    EXPECT_NE(text.find("Pad one"), std::string::npos);

    // Loading has finished by now, so only the save is refused. The reset must then show "x"
    // again, the value in the file, and not the default it failed to write.
    chmod((dir.path() / "input.ini").c_str(), 0444);
    launcher_binds_reset_player(binds.get(), 1);
    EXPECT_STREQ(binds->bind_pad_label[0][2], "x") << "a refused write shows the file's binding";
    EXPECT_STRNE(binds->error, "");
    chmod((dir.path() / "input.ini").c_str(), 0644);
    launcher_binds_reset_player(binds.get(), 1);
    EXPECT_STREQ(binds->bind_pad_label[0][2], "lefttrigger+");
    start();
    EXPECT_STREQ(binds->bind_pad_label[0][2], "lefttrigger+");
}

// The N64 keyboard is shared by every player, and a pad's binding also reaches input.cfg.
TEST_F(Bindings, N64EditsReachItsOwnStore) {
    // Edits made through the launcher's operations are compared with what the N64 store returns
    // for a device, input and slot. Device 0 is the keyboard and device 1 belongs to the first
    // player's pad.
    const char* guid = "030000005e0400008e02000010010000";
    const std::string cfg = (dir.path() / "input.cfg").string();
    restart(8);
    game.system_name = "NINTENDO 64";
    launcher_model_init(model.get(), nullptr, &game, nullptr);
    launcher_binds_load(binds.get(), model.get(), config.c_str(), cfg.c_str());
    auto stored = [&](int device, int input, int slot) {
        // Both values start at -9, which no expectation uses, so a lookup that fills in nothing
        // cannot pass as a match.
        int32_t kind = -9, value = -9;
        vui_n64_binds_get(cfg.c_str(), device, input, slot, &kind, &value);
        return std::make_pair(kind, value);
    };
    auto key_text = [](int32_t code) {
        char t[32];
        vui_n64_binds_label(1, code, t, sizeof t);
        return std::string(t);
    };
    // Player 3 makes the edit, but it lands on the one keyboard device and therefore has to appear
    // in the rows of all eight players.
    launcher_binds_set_button(binds.get(), 3, 0, SDL_SCANCODE_J);
    EXPECT_EQ(stored(0, 0, 0), std::make_pair(1, int32_t(SDL_SCANCODE_J)));
    for (int p = 0; p < 8; p++) EXPECT_EQ(binds->bind_key_primary[p][0], key_text(SDL_SCANCODE_J)) << p;
    // Slot 1 is the alternate key. It is read back through player 8 to show that the alternates
    // are shared in the same way as the primaries.
    launcher_binds_set_field(binds.get(), 2, 1, 1, 1, SDL_SCANCODE_K);
    EXPECT_EQ(stored(0, 1, 1), std::make_pair(1, int32_t(SDL_SCANCODE_K)));
    EXPECT_EQ(binds->bind_key_alternate[7][1], key_text(SDL_SCANCODE_K));
    launcher_binds_set_field(binds.get(), 9, 1, 1, 1, SDL_SCANCODE_L);  // no ninth player
    EXPECT_EQ(stored(0, 1, 1), std::make_pair(1, int32_t(SDL_SCANCODE_K)));

    launcher_model_set_source(model.get(), 0, LAUNCHER_SRC_GAMEPAD, 0, "Pad one", guid);
    // The store uses other kinds than the pad operation does. A button (1) becomes kind 2, an axis
    // becomes 3 for its positive half and 4 for its negative half, and no input becomes kind 0
    // with index -1. Left Y with direction -1 is thus stored as kind 4 with that axis number.
    const struct {
        int kind, index, direction;
        std::pair<int32_t, int32_t> n64;
    } pads[] = {{1, SDL_CONTROLLER_BUTTON_Y, 0, {2, SDL_CONTROLLER_BUTTON_Y}},
                {2, SDL_CONTROLLER_AXIS_LEFTY, -1, {4, SDL_CONTROLLER_AXIS_LEFTY}},
                {2, SDL_CONTROLLER_AXIS_LEFTY, 1, {3, SDL_CONTROLLER_AXIS_LEFTY}},
                {0, 0, 0, {0, -1}}};
    for (const auto& c : pads) {
        launcher_binds_set_pad_button(binds.get(), 1, 4, c.kind, c.index, c.direction);
        EXPECT_EQ(stored(1, 4, 0), c.n64) << c.kind << " " << c.direction;
    }
    // A gamepad player's reset restores the pad's device; the shared keyboard stays.
    launcher_binds_set_pad_button(binds.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    // The expected default is taken from the store itself, by reading an input.cfg that does not
    // exist in a second scratch folder. The store is emptied before, so that it does not answer
    // from this test's file, and again after, so that nothing from the temporary path remains.
    const auto pad_default = [&] {
        vui_n64_binds_forget();
        psx_test::TempDir other;
        const std::string fresh = (other.path() / "input.cfg").string();
        int32_t kind = 0, value = 0;
        vui_n64_binds_get(fresh.c_str(), 1, 4, 0, &kind, &value);
        vui_n64_binds_forget();
        return std::make_pair(kind, value);
    }();
    launcher_binds_reset_player(binds.get(), 1);
    EXPECT_EQ(stored(1, 4, 0), pad_default);
    EXPECT_EQ(stored(0, 0, 0), std::make_pair(1, int32_t(SDL_SCANCODE_J)));
    // The player's source decides what a reset touches. On the keyboard, the same call now
    // restores the device that the previous reset left alone.
    launcher_model_set_source(model.get(), 0, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    launcher_binds_reset_player(binds.get(), 1);
    EXPECT_NE(stored(0, 0, 0), std::make_pair(1, int32_t(SDL_SCANCODE_J))) << "the keyboard's defaults are back";
    EXPECT_STREQ(binds->error, "");
}

TEST_F(Bindings, N64PadProfilesSaveRenameAndForget) {
    const char* guid1 = "030000005e0400008e02000010010000";
    const char* guid2 = "03000000de280000ff11000001000000";
    const std::string cfg = (dir.path() / "input.cfg").string();
    auto start = [&] {
        restart(8);
        game.system_name = "NINTENDO 64";
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        launcher_binds_load(binds.get(), model.get(), config.c_str(), cfg.c_str());
    };
    auto known_name = [&](const char* guid) {
        // The buffer starts empty, so a pad the file does not know gives an empty string. The
        // checks on forgotten pads rely on this.
        char name[64] = "";
        vui_pad_binds_name(&kN64PadSpec, launcher_binds_pad_file(binds.get()), guid, name, sizeof name);
        return std::string(name);
    };
    start();
    launcher_model_set_source(model.get(), 1, LAUNCHER_SRC_GAMEPAD, 0, "Gamepad", guid1);
    // Players 2 and 5 share one pad model while player 3 has another. The deletion further down
    // needs this to tell seats on the same identifier from an unrelated one.
    launcher_model_set_source(model.get(), 4, LAUNCHER_SRC_GAMEPAD, 1, "Pad five", guid1);
    launcher_model_set_source(model.get(), 2, LAUNCHER_SRC_GAMEPAD, 2, "Other", guid2);
    // The value is above the allowed range on purpose: 250 is saved as 100, which the check after
    // the restart reads back.
    model->settings.deadzone[1] = 250;
    launcher_binds_save_n64_gamepad(binds.get(), 2);
    // The generic name "Gamepad" is replaced by one made from the last eight digits of the
    // identifier, here 10010000. The escapes are the UTF-8 bytes of an ellipsis. The literal is
    // split after them because the digits would otherwise be read as part of the last hex escape.
    EXPECT_STREQ(model->pad_name[1], "Controller \xE2\x80\xA6" "10010000") << "a pad without a name of its own";
    launcher_binds_save_n64_gamepad(binds.get(), 3);
    launcher_binds_rename_n64_gamepad(binds.get(), 3, "Left hand");
    launcher_binds_rename_n64_gamepad(binds.get(), 3, "");  // an empty name changes nothing
    EXPECT_STREQ(model->pad_name[2], "Left hand");
    EXPECT_STREQ(binds->error, "");
    launcher_binds_save_psx_gamepad(binds.get(), 3);  // another profile's operation does nothing here

    start();
    EXPECT_EQ(known_name(guid1), "Controller \xE2\x80\xA6" "10010000");
    EXPECT_EQ(known_name(guid2), "Left hand");
    EXPECT_EQ(vui_pad_binds_deadzone(&kN64PadSpec, launcher_binds_pad_file(binds.get()), guid1), 100);
    // The restart made a new model, so the seats have to be put on their pads again before a
    // deletion can move them.
    launcher_model_set_source(model.get(), 1, LAUNCHER_SRC_GAMEPAD, 0, "Pad", guid1);
    launcher_model_set_source(model.get(), 4, LAUNCHER_SRC_GAMEPAD, 1, "Pad", guid1);
    launcher_model_set_source(model.get(), 2, LAUNCHER_SRC_GAMEPAD, 2, "Left hand", guid2);
    // The request comes through player 5, but the pad's identifier decides, so player 2 on the
    // same pad falls back to the keyboard too.
    launcher_binds_delete_n64_gamepad(binds.get(), 5);
    EXPECT_EQ(model->settings.player_source[1], LAUNCHER_SRC_KEYBOARD);
    EXPECT_EQ(model->settings.player_source[4], LAUNCHER_SRC_KEYBOARD);
    EXPECT_EQ(model->settings.player_source[2], LAUNCHER_SRC_GAMEPAD) << "another pad's player keeps it";
    start();
    EXPECT_EQ(known_name(guid1), "") << "forgetting reached the file";
    EXPECT_EQ(known_name(guid2), "Left hand");
}

// The NES, Genesis and Game Boy profiles over their own stores: texts from the store, edits that
// survive a restart, and a refused write that shows the file's value.
class SiblingBindings : public ::testing::Test {
protected:
    // No run is started here: each test calls start() with its own system and file. Within
    // start(), emptying the stores first is what makes a second call read the disk again.
    void SetUp() override { forget(); }
    void TearDown() override { forget(); }
    static void forget() {
        vui_nes_binds_forget();
        vui_genesis_binds_forget();
        vui_gb_binds_forget();
    }
    void start(const char* system, const std::string& file) {
        forget();
        std::memset(&game, 0, sizeof game);
        game.system_name = system;
        game.max_players = 2;
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        binds = std::make_unique<LauncherBindings>();
        std::memset(binds.get(), 0, sizeof *binds);
        launcher_binds_load(binds.get(), model.get(), config.c_str(), file.c_str());
    }
    psx_test::TempDir dir;
    std::string config = (dir.path() / "config.ini").string();
    VantorLauncherCGameInfo game;
    std::unique_ptr<LauncherModel> model;
    std::unique_ptr<LauncherBindings> binds;
};

TEST_F(SiblingBindings, NesKeysCameraAndZapper) {
    const std::string ini = (dir.path() / "nes" / "keybinds.ini").string();
    std::filesystem::create_directories(dir.path() / "nes");
    // The file sets only two values, so the rest has to come from the defaults: the zapper's mouse
    // switch stays on while the crosshair is off, and only player 3's up key is changed.
    write_file(ini, "[zapper]\ncrosshair = no\n[player3]\nup = Q\n");
    start("NINTENDO ENTERTAINMENT SYSTEM", ini);
    EXPECT_STREQ(binds->bind_key_primary[0][4], "Z");
    EXPECT_STREQ(binds->bind_key_primary[2][0], "Q");
    EXPECT_STREQ(binds->camera_key[0], "Keypad 8");
    EXPECT_EQ(binds->zapper_mouse, 1);
    EXPECT_EQ(binds->zapper_crosshair, 0);
    launcher_binds_set_button(binds.get(), 3, 1, SDL_SCANCODE_H);
    // Mouse buttons count from 512, so 514 is button 2 and reads "Mouse2".
    launcher_binds_set_camera(binds.get(), 3, 514);  // mouse button 2
    launcher_binds_set_camera(binds.get(), 12, SDL_SCANCODE_H);
    // Both switches are set to the opposite of what was loaded, so neither check after the restart
    // can pass on an old value.
    launcher_binds_set_zapper(binds.get(), 0, 1);
    EXPECT_STREQ(binds->bind_key_primary[2][1], "H");
    EXPECT_STREQ(binds->camera_key[3], "Mouse2");
    start("NINTENDO ENTERTAINMENT SYSTEM", ini);
    EXPECT_STREQ(binds->bind_key_primary[2][1], "H");
    EXPECT_EQ(binds->zapper_mouse, 0);
    EXPECT_EQ(binds->zapper_crosshair, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.ini"));

    chmod(ini.c_str(), 0444);
    launcher_binds_set_button(binds.get(), 1, 4, SDL_SCANCODE_J);
    launcher_binds_set_camera(binds.get(), 0, SDL_SCANCODE_J);
    EXPECT_STREQ(binds->bind_key_primary[0][4], "Z") << "a refused write shows the file's key";
    EXPECT_STREQ(binds->camera_key[0], "Keypad 8");
    EXPECT_STRNE(binds->error, "");
    chmod(ini.c_str(), 0644);
    launcher_binds_set_camera(binds.get(), 0, SDL_SCANCODE_J);
    launcher_binds_reset_camera(binds.get());
    EXPECT_STREQ(binds->camera_key[0], "Keypad 8");
    launcher_binds_reset_player(binds.get(), 3);
    // Player 3 has no default key for this row, so a reset leaves it unbound.
    EXPECT_STREQ(binds->bind_key_primary[2][1], "(unbound)");
    // The refused writes above left an error and nothing here cleared it by hand, so this also
    // shows that later successful operations remove the old message.
    EXPECT_STREQ(binds->error, "");
}

TEST_F(SiblingBindings, GenesisKeysAndPads) {
    const std::string ini = (dir.path() / "settings.ini").string();
    start("SEGA GENESIS", ini);
    EXPECT_STREQ(binds->bind_key_primary[1][6], ",");
    EXPECT_STREQ(binds->bind_pad_label[0][4], "b");  // east face button
    launcher_binds_set_pad_button(binds.get(), 2, 7, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    launcher_binds_set_pad_button(binds.get(), 3, 7, 1, 0, 0);  // players 1 and 2 only
    launcher_binds_set_button(binds.get(), 1, 11, SDL_SCANCODE_Q);
    EXPECT_STREQ(binds->bind_pad_label[1][7], "lefttrigger+");
    start("SEGA GENESIS", ini);
    EXPECT_STREQ(binds->bind_pad_label[1][7], "lefttrigger+");
    EXPECT_STREQ(binds->bind_key_primary[0][11], "Q");
    // The ignored edit for player 3 asked for button 0. The row still shows the default "start",
    // so nothing was stored for that player.
    EXPECT_STREQ(binds->bind_pad_label[2][7], "start");
    launcher_binds_reset_player(binds.get(), 1);
    EXPECT_STREQ(binds->bind_key_primary[0][11], "Backspace");

    // An unknown button has no name and reads "(unbound)", while an unknown axis still gets the
    // word "axis" and its sign. Kind 0 is unbound whatever its index, as index 3 shows.
    struct Case {
        int kind, index, direction;
        const char* text;
    } cases[] = {{1, 0, 0, "a"},           {2, 4, 1, "lefttrigger+"}, {2, 0, -1, "leftx-"},
                 {1, 99, 0, "(unbound)"},  {2, 99, -1, "axis-"},      {0, 3, 0, "(unbound)"}};
    for (const Case& c : cases) {
        char out[32];
        genesis_pad_label(c.kind, c.index, c.direction, out);
        EXPECT_STREQ(out, c.text) << c.kind << "," << c.index;
    }
}

TEST_F(SiblingBindings, GameBoyTwoSlotsOfPlayerOne) {
    const std::string ini = (dir.path() / "runtime_prefs.ini").string();
    start("GAME BOY COLOR", ini);
    EXPECT_STREQ(binds->bind_key_primary[0][7], "Backspace");
    EXPECT_STREQ(binds->bind_key_alternate[0][7], "Right Shift");
    // Right Shift is the alternate of row 7 when it is given to row 2. The store takes it away
    // from the old place so that one key never triggers two buttons.
    launcher_binds_set_button_slot(binds.get(), 1, 2, 0, SDL_SCANCODE_RSHIFT);
    launcher_binds_set_button(binds.get(), 2, 0, SDL_SCANCODE_Q);  // one player only
    EXPECT_STREQ(binds->bind_key_primary[0][2], "Right Shift");
    EXPECT_STREQ(binds->bind_key_alternate[0][7], "(unbound)") << "a key is bound at one place";
    // The edit was made under the Game Boy Color profile and is read back under the Game Boy one,
    // so both have to use the same stored keys.
    start("GAME BOY", ini);
    EXPECT_STREQ(binds->bind_key_primary[0][2], "Right Shift");
    EXPECT_STREQ(binds->bind_key_primary[1][0], "");
    launcher_binds_reset_player(binds.get(), 1);
    EXPECT_STREQ(binds->bind_key_alternate[0][7], "Right Shift");
}

}  // namespace

namespace {

// SNES gamepad lists and pad profiles in config.ini of the case's scratch folder.
TEST_F(GenericBindings, SnesGamepadListsFromTheFile) {
    struct Case {
        const char* name;
        const char* file;
        int player_index;
        const char* want;  // the twelve entries joined with "|"
    };
    // A list holds twelve entries. Names beyond the twelfth are dropped, and entries past the end
    // of a short list keep their defaults. An empty piece counts as an entry: ", x,," has four
    // pieces, so entries 0, 2 and 3 become empty and only entry 4 onwards is filled from the
    // defaults. Player 2's short list is also completed from the defaults, not from player 1's
    // list.
    const Case cases[] = {
        {"no file", nullptr, 0, "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb"},
        {"fourteen names", "[GamepadMap]\nControls = a,b,c,d,e,f,g,h,i,j,k,l,m,n\n", 0, "a|b|c|d|e|f|g|h|i|j|k|l"},
        {"five names keep the rest", "[gamepadmap]\n  CONTROLS\t= a , b,c,d,e # note\r\n", 0,
         "a|b|c|d|e|Start|B|A|Y|X|Lb|Rb"},
        {"empty pieces", "[GamepadMap]\nControls = , x,,\n", 0, "|x|||Back|Start|B|A|Y|X|Lb|Rb"},
        {"player two", "[GamepadMap]\nControls = a\nControlsP2 = q,r\n", 1,
         "q|r|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb"},
        {"first line wins, other sections ignored", "[Other]\nControls = z\n[GamepadMap]\n#Controls = y\nControls = a\nControls = b\n",
         0, "a|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb"},
        {"section name must match whole", "[GamepadMapX]\nControls = a\n", 0,
         "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("config.ini");
        if (c.file) write_file("config.ini", c.file);
        // The entries are deliberately not preset: the reader has to fill all twelve, even when
        // there is no file.
        char e[SNES_PAD_ENTRIES][48];
        snes_gamepad_read_config_order("config.ini", c.player_index, e);
        std::string got;
        for (int i = 0; i < SNES_PAD_ENTRIES; i++) got += (i ? "|" : "") + std::string(e[i]);
        EXPECT_EQ(got, c.want) << c.name;
    }
    // Known names match in any letter case, and unknown ones pass through. The long text is cut to
    // 31 characters so that it fits the 32-byte buffer with its terminator.
    const char* labels[][2] = {{"lb", "L1"}, {"R1", "R1"}, {"dpadleft", "D-Pad Left"}, {"Guide", "Guide"},
                               {"SomethingVeryLongThatGoesOnAndOn!", "SomethingVeryLongThatGoesOnAndO"}};
    for (auto& l : labels) {
        char out[32];
        snes_gamepad_label(l[0], out);
        EXPECT_STREQ(out, l[1]) << l[0];
    }
}

// The controller pages' edits under the SNES profile reach its pad list; a reset restores it.
TEST_F(GenericBindings, SnesPadEditsAndResetGoThroughTheBindingOperations) {
    start("SUPER NINTENDO");
    // UI rows and list entries are in different orders. Row 4 is entry 6 when counting from 0, so
    // the written list has A at that place, followed by entry 7, whose default is also A.
    launcher_binds_set_pad_button(binds.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_A, 0);
    launcher_binds_set_pad_button(binds.get(), 3, 4, 1, SDL_CONTROLLER_BUTTON_X, 0);  // no third player
    EXPECT_STREQ(binds->bind_pad_label[0][4], "A");
    EXPECT_NE(read_file("config.ini").find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, A"),
              std::string::npos)
        << read_file("config.ini");
    launcher_binds_reset_player(binds.get(), 1);
    EXPECT_STREQ(binds->bind_pad_label[0][4], "B") << "entry 6's default is back";
    EXPECT_STREQ(binds->error, "");
}

TEST_F(GenericBindings, SnesGamepadCapturesSurviveARestart) {
    start("SUPER NINTENDO");
    EXPECT_STREQ(binds->bind_pad_label[0][4], "B") << "row A shows entry 6's default";
    // Here players count from 0, unlike in the launcher_binds operations. Row 4 goes to entry 6,
    // row 8 to entry 10 and row 10 to entry 5.
    snes_gamepad_set_button(binds.get(), 0, 4, 1, SDL_CONTROLLER_BUTTON_A, 0);
    snes_gamepad_set_button(binds.get(), 0, 8, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    snes_gamepad_set_button(binds.get(), 0, 9, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -1);  // negative: nothing
    snes_gamepad_set_button(binds.get(), 0, 9, 1, 15, 0);                                // no such button
    snes_gamepad_set_button(binds.get(), 0, 12, 0, 0, 0);                                // no such row
    snes_gamepad_set_button(binds.get(), 0, 10, 0, 0, 0);                                // clear start
    EXPECT_STREQ(binds->bind_pad_label[0][4], "A");
    EXPECT_STREQ(binds->bind_pad_label[0][8], "L2");
    EXPECT_STREQ(binds->bind_pad_label[0][9], "R1");
    EXPECT_STREQ(binds->bind_pad_label[0][10], "(unbound)");
    EXPECT_STREQ(binds->error, "");
    // The cleared Start stays in the list as an empty piece. Leaving it out would move all later
    // names one entry forward when the list is read again.
    EXPECT_NE(read_file("config.ini").find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, , A, A, Y, X, L2, Rb"),
              std::string::npos)
        << read_file("config.ini");

    start("SUPER NINTENDO");
    EXPECT_STREQ(binds->bind_pad_label[0][4], "A");
    EXPECT_STREQ(binds->bind_pad_label[0][10], "(unbound)");
    EXPECT_STREQ(binds->bind_pad_label[1][4], "B") << "player 2 keeps the defaults";
    chmod("config.ini", 0444);
    snes_gamepad_set_button(binds.get(), 0, 4, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    EXPECT_STRNE(binds->error, "");
    EXPECT_STREQ(binds->bind_pad_label[0][4], "A") << "a refused write shows the file's entry";
    chmod("config.ini", 0644);
    // This works on the file alone and does not get the record, so the default is visible only
    // after the next start.
    ASSERT_TRUE(snes_gamepad_reset_player("config.ini", 0));
    start("SUPER NINTENDO");
    EXPECT_STREQ(binds->bind_pad_label[0][4], "B");
}

TEST_F(GenericBindings, SnesPadProfiles) {
    const char* guid = "030000005e0400008e02000010010000";
    const char* other = "03000000de280000ff11000001000000";
    start("SUPER NINTENDO");
    // The identifier is a character array and cannot be set from a pointer in the table, so it is
    // copied in afterwards. The first pad keeps an empty identifier and so cannot be matched to a
    // profile.
    const LauncherGamepadInfo pads[] = {{7, "Pad A", ""}, {8, "Pad B", {}}, {9, "Pad C", {}}};
    LauncherGamepadInfo list[3];
    std::memcpy(list, pads, sizeof list);
    std::strcpy(list[1].guid, guid);
    std::strcpy(list[2].guid, other);
    launcher_model_set_source(model.get(), 0, LAUNCHER_SRC_GAMEPAD, 8, "Pad B", guid);
    EXPECT_EQ(launcher_binds_snes_profile_exists(binds.get(), 1), 0);
    snes_gamepad_set_button(binds.get(), 0, 4, 1, SDL_CONTROLLER_BUTTON_X, 0);
    // The value is below the allowed range on purpose and is saved as "0".
    model->settings.deadzone[0] = -5;
    launcher_binds_save_snes_gamepad(binds.get(), 1);
    launcher_binds_rename_snes_gamepad(binds.get(), 1, "Blue pad");
    EXPECT_EQ(launcher_binds_snes_profile_exists(binds.get(), 1), 1);
    EXPECT_STREQ(model->pad_name[0], "Blue pad");
    char v[64];
    EXPECT_EQ(snes_profile_get("config.ini", guid, "Deadzone", v, sizeof v), 1);
    EXPECT_STREQ(v, "0");
    EXPECT_EQ(snes_profile_get("config.ini", guid, "NameCustom", v, sizeof v), 1);
    EXPECT_EQ(snes_profile_get("config.ini", "", "Name", v, sizeof v), 0);
    // The section is found whatever the letter case of its identifier.
    write_file("config.ini", read_file("config.ini") + "[controller.ABCDEF]\n; note\nname = Upper\n");
    EXPECT_EQ(snes_profile_get("config.ini", "abcdef", "Name", v, sizeof v), 1);
    EXPECT_STREQ(v, "Upper");

    // Player 2 takes a connected pad other than player 1's, and that pad's profile (no deadzone: 10).
    write_file("config.ini", read_file("config.ini") + "[Controller." + other + "]\nControls = a, b\nName = Red pad\n");
    // Neither this dead zone nor an empty seat may survive: 40 has to give way to the default of
    // 10, because the profile being adopted names none.
    model->settings.deadzone[1] = 40;
    launcher_model_set_source(model.get(), 1, LAUNCHER_SRC_GAMEPAD, 0, nullptr, nullptr);
    model->settings.pad_guid[1][0] = '\0';
    // The choice for player 2 goes through the list: the first pad has no identifier, the second
    // is already player 1's, so the third one is taken together with its name, dead zone and
    // button list.
    launcher_binds_hydrate_snes_pad_names(binds.get(), list, 3);
    EXPECT_STREQ(model->settings.pad_guid[1], other);
    EXPECT_STREQ(model->pad_name[1], "Red pad");
    EXPECT_EQ(model->settings.deadzone[1], 10);
    EXPECT_STREQ(binds->bind_pad_label[1][0], "a") << "the profile's list became player 2's";
    EXPECT_STREQ(model->pad_name[0], "Blue pad");

    launcher_binds_delete_snes_gamepad(binds.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(binds.get(), 1), 0);
    // Unlike the N64 and PlayStation deletions, this one removes only the saved profile and leaves
    // the seat on its gamepad.
    EXPECT_EQ(model->settings.player_source[0], LAUNCHER_SRC_GAMEPAD) << "forgetting keeps the player's pad";
    // The deleted profile's name is still in the model at this point. A new hydration replaces it
    // with the name the connected pad reports.
    launcher_binds_hydrate_snes_pad_names(binds.get(), list, 3);
    EXPECT_STREQ(model->pad_name[0], "Pad B") << "without a profile name the connected pad names it";

    chmod("config.ini", 0444);
    launcher_binds_rename_snes_gamepad(binds.get(), 2, "Green pad");
    EXPECT_STRNE(binds->error, "");
    EXPECT_STREQ(model->pad_name[1], "Red pad") << "a refused rename keeps the name";
    chmod("config.ini", 0644);
}

}  // namespace
