// The launcher's own pages on the real product under an X server of the test's own, driven the
// way a player does: a pad type a game locks is the one shown on the dashboard and one it leaves
// open is the player's to pick; a gamepad plugged in is matched to its seat and opened by the game,
// the PS1 Mouse picked on the card is the game's device, and paired with a pad both reach a game
// of ours in their ports (the pad's seat configured under player 1's tab), and port 2's rumble motors reach port 2's
// gamepad; the pad's shoulder buttons step through the player tabs; a key pressed for a binding on the Controller page
// lands in the binding file the runtime reads, and so does a keyboard profile loaded there through the built-in browser
// when no desktop dialog is installed; a mod feature switched on in the Mods view is committed at
// PLAY and the game starts with it applied (and the choice is remembered) or, for a game without game.toml, is
// named as not applied, and one that needs a file asks for it
// when switched on and keeps the choice; the saves panel shows the used blocks of
// a card image of ours and copies its save onto the other card, the source card unchanged, and a
// card file that is no card image is named so, its dot unlit, never as an empty card. Each
// page's capture is compared with its reference.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "sio/card_image.h"
#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"
#include "tests/mods/zip_writer.h"
#include "tests/support/card_fixtures.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/gpu_png.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Places in the 1100 x 880 launcher window with the demo disc chosen.
constexpr const char* kConfigure = "click:678,230";
// The dashboard card's Input combo and its PS1 Mouse item.
constexpr const char* kInputCombo = "click:897,172";
constexpr const char* kMouseItem = "click:808,261";
constexpr const char* kCrossPrimary = "click:216,776";
constexpr const char* kFirstFeatureSwitch = "click:48,238";
constexpr const char* kSecondFeatureSwitch = "click:48,299";
constexpr const char* kSecondFeatureRow = "click:200,299";
constexpr const char* kSavesButton = "click:960,473";
constexpr const char* kCopyFirstSave = "click:734,445";
constexpr const char* kCloseSaves = "click:349,531";
// The view's height is known only once its cards are drawn: a few turns of the wheel, frames apart.
constexpr const char* kScrollToShortcuts = "scroll:700,500,-20;wait:2;scroll:700,500,-20;wait:2;scroll:700,500,-20";
constexpr const char* kFastForward3x = "click:103,634";
constexpr const char* kInstalledPackages = "click:154,104";
constexpr const char* kInstall = "click:80,146";
constexpr const char* kSecondPackage = "click:120,252";
// The keyboard card's Load Profile button with the view scrolled to its end (as for the shortcut
// card), and the built-in browser's Home button, first row and confirm button over the view.
constexpr const char* kLoadProfile = "click:857,434";
constexpr const char* kBrowserHome = "click:330,306";
constexpr const char* kBrowserRow1 = "click:300,337";
constexpr const char* kBrowserUse = "click:288,715";
// An empty spot of the feature details, to take the pointer off the switch and its tooltip.
constexpr const char* kAway = "click:700,600";
constexpr const char* kSettingsButton = kSettings;
constexpr const char* kRestoreDefaults = "click:257,838";
constexpr const char* kConfirmRestore = "click:553,488";

const psx_test::CardSaveSpec kThreeBlockSave = {"BASLUS-00001DEMO", {1, 2, 3}, 0x5A};

struct PagesRun {
    psx_test::ProductRun run;
    psx_test::XServer x;
    PagesRun() {
        fs::copy(psx_test::binary_dir() / "host/app/assets", run.dir() / "assets", fs::copy_options::recursive);
        // A memory-card folder of a name that reads the same on every run (the panel shows it).
        run.write_settings("[memcard]\ndir = \"cards\"\n");
    }
    psx_test::ProductRunResult play(const std::string& script, const std::vector<std::string>& env = {}) {
        std::vector<std::string> all = {"VIZ_SCRIPT=" + script};
        all.insert(all.end(), env.begin(), env.end());
        return run.run({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()}, all, &x);
    }
    // A game.toml for the demo disc (or the game `id`, whose program is `id`.EXE), with more keys
    // for its [game] table and more tables after.
    void game_toml(const std::string& game_keys, const std::string& tables, const std::string& id = "DEMO") const {
        psx_test::write_file(run.dir() / "game.toml",
                             "[game]\nname = \"Gale Harbor\"\nid = \"" + id + "\"\nexe = \"" + id + ".EXE\"\n"
                             "load_address = \"0x80010000\"\ntext_size = \"0x2000\"\n" +
                                 game_keys + "\n[recompiler]\nseeds = \"seeds.txt\"\n\n" + tables);
    }
    // A disc of our guest program `exe` as the game `id`, and its game.toml; the disc's path, or
    // empty without genisoimage.
    std::string guest_game(const fs::path& exe, const std::string& id, const std::string& game_keys = "") const {
        game_toml(game_keys, "", id);
        return run.make_exe_disc(exe, id + ".EXE");
    }
    fs::path shot(const char* name) const { return run.dir() / name; }
    std::string shoot(const char* name) const { return "shot:" + shot(name).string(); }
};

TEST(LauncherControllerPage, AKeyPressedForABindingIsWhatTheBindingFileHolds) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    const std::string script = std::string("wait:4;") + l.shoot("dashboard.png") + ";" + kConfigure + ";wait:4;" +
                               l.shoot("controller.png") + ";" + kCrossPrimary + ";wait:3;key:K;wait:3;quit";
    const psx_test::ProductRunResult r = l.play(script);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string binds = l.run.text("keybinds.ini");
    EXPECT_TRUE(std::regex_search(binds, std::regex(R"(\[player1\][^\[]*\ncross\s*=\s*K\n)"))) << binds;
    EXPECT_TRUE(looks_like("product_dashboard_pages", l.shot("dashboard.png")));
    EXPECT_TRUE(looks_like("product_controller_view", l.shot("controller.png")));
}

// The pad type on the dashboard's player card. A game whose game.toml locks player 1's pad to
// digital shows "D-Pad" as its one type, and a click on it opens nothing; one that leaves it to
// the player lists Auto and NeGcon, and the NeGcon picked is what settings.toml keeps. Either way
// PLAY starts the game.
TEST(LauncherControllerPage, APadTypeTheGameLocksIsShownAndOneItLeavesOpenIsThePlayersChoice) {
    constexpr const char* kTypeCombo = "click:678,172";
    constexpr const char* kNegconItem = "click:640,233";
    const struct {
        const char* why;
        const char* controller;
        const char* picture;
        bool saved;
    } cases[] = {
        {"locked", "[controller]\np1_mode = \"digital\"\nlock_mode = true\n", "product_pad_type_locked", false},
        {"open", "", "product_pad_type_open", true},
    };
    for (const auto& c : cases) {
        PagesRun l;
        ASSERT_TRUE(l.x.ok()) << l.x.error();
        l.game_toml("", c.controller);
        const std::string script = std::string("wait:4;") + kTypeCombo + ";wait:4;" + l.shoot("type.png") + ";" +
                                   kNegconItem + ";wait:4;" + kPlay + ";wait:5";
        const psx_test::ProductRunResult r = l.play(script, {"PSX_EXIT_AFTER_MS=3000"});
        ASSERT_EQ(r.code, 0) << c.why << "\n" << r.out;
        EXPECT_NE(r.out.find("tty: demo: cube running"), std::string::npos) << c.why << "\n" << r.out;
        EXPECT_EQ(l.run.text("settings.toml").find("p1_mode   = \"negcon\"") != std::string::npos, c.saved)
            << c.why << "\n" << l.run.text("settings.toml");
        EXPECT_TRUE(looks_like(c.picture, l.shot("type.png"))) << c.why;
    }
}

// A two-player game's player tabs follow the pad's shoulder buttons: R1 steps to the next tab and
// wraps from the last to the first, L1 wraps from the first to the last. The first pad press only
// wakes the pad's navigation.
// A gamepad plugged in while the launcher shows: player 1's gamepad seat, with no pad of its own
// yet, takes it, PLAY saves it with its name, and the game opens it; the next start, with another
// pad plugged in first, the seat finds its own pad again by its identifier and the game opens that.
TEST(LauncherControllerPage, APluggedInGamepadIsMatchedToItsSeatAndIsTheOneTheGameOpens) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    l.run.write_settings("[memcard]\ndir = \"cards\"\n[controller]\np1_device = \"gamepad\"\n");
    const std::string first = std::string("wait:4;") + l.shoot("unmatched.png") + ";attachpad:Harbor Pad;wait:4;" +
                              l.shoot("matched.png") + ";" + kPlay + ";wait:5";
    psx_test::ProductRunResult r = l.play(first, {"PSX_EXIT_AFTER_MS=1000"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("opened controller for slot 1 (instance 0): Harbor Pad"), std::string::npos) << r.out;
    // The card's Input field names the pad as soon as it is plugged in, not only at PLAY: its text
    // ("Gamepad" before) changes. The whole-window comparison allows more pixels than that text has.
    EXPECT_TRUE(looks_like("product_pad_matched", l.shot("matched.png")));
    const psx_test::Picture before = psx_test::Picture::from_png(l.shot("unmatched.png"));
    const psx_test::Picture after = psx_test::Picture::from_png(l.shot("matched.png"));
    ASSERT_FALSE(before.empty() || after.empty());
    int changed = 0;
    for (int y = 160; y < 186; ++y)
        for (int x = 766; x < 900; ++x) changed += before.at(x, y) != after.at(x, y) ? 1 : 0;
    EXPECT_GT(changed, 100) << "the Input field did not change when the pad was plugged in";
    std::smatch guid;
    const std::string settings = l.run.text("settings.toml");
    ASSERT_TRUE(std::regex_search(settings, guid, std::regex(R"re(p1_device = "([0-9a-f]{32})")re"))) << settings;
    const std::string input = l.run.text("input.ini");
    EXPECT_TRUE(std::regex_search(input, std::regex(R"(\[gamepads\]\s*)" + guid[1].str() + R"( = Harbor Pad\n)")))
        << input;

    const std::string second = std::string("wait:4;attachpad:Other Pad;wait:4;attachpad:Harbor Pad;wait:4;") + kPlay +
                               ";wait:5";
    r = l.play(second, {"PSX_EXIT_AFTER_MS=1000"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("opened controller for slot 1 (instance 1): Harbor Pad"), std::string::npos) << r.out;
    // The launcher names each pad it opens for its navigation; the game opens only the seat's pad.
    EXPECT_NE(r.out.find("[launcher] gamepad opened: id=0 name=\"Other Pad\" guid="), std::string::npos) << r.out;
    const std::string game_out = std::regex_replace(r.out, std::regex(R"(\[launcher\] gamepad opened: [^\n]*\n)"), "");
    EXPECT_EQ(game_out.find("Other Pad"), std::string::npos) << r.out;
    EXPECT_NE(l.run.text("settings.toml").find("p1_device = \"" + guid[1].str() + "\""), std::string::npos);
}

// The PS1 Mouse picked as player 1's input on the card is the device the game gets (settings.toml's
// "mouse", which start-up hands the port), and the next launcher shows it chosen again.
TEST(LauncherControllerPage, ThePs1MousePickedOnTheCardIsTheGamesDeviceAndShownNextTime) {
    const psx_test::Rect kInputField{766, 160, 134, 26};
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    const std::string pick = std::string("wait:4;") + kInputCombo + ";wait:4;" + kMouseItem + ";wait:4;" +
                             l.shoot("mouse.png") + ";" + kPlay + ";wait:5";
    psx_test::ProductRunResult r = l.play(pick, {"PSX_EXIT_AFTER_MS=1000"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("PSX_EXIT_AFTER_MS reached"), std::string::npos) << "the game started\n" << r.out;
    EXPECT_TRUE(looks_like("product_pad_mouse", l.shot("mouse.png")));
    EXPECT_NE(l.run.text("settings.toml").find("p1_device = \"mouse\""), std::string::npos) << l.run.text("settings.toml");

    r = l.play("wait:4;" + l.shoot("again.png") + ";quit");
    ASSERT_EQ(r.code, 0) << r.out;
    const psx_test::Picture first = psx_test::Picture::from_png(l.shot("mouse.png"));
    const psx_test::Picture again = psx_test::Picture::from_png(l.shot("again.png"));
    ASSERT_FALSE(first.empty() || again.empty());
    EXPECT_EQ(first.digest(kInputField), again.digest(kInputField)) << "the Input field no longer reads PS1 Mouse";
    EXPECT_NE(l.run.text("settings.toml").find("p1_device = \"mouse\""), std::string::npos) << l.run.text("settings.toml");
}

// A one-player game of ours (port_pair) that polls both ports every frame and prints what answers.
// The PS1 Mouse picked on the card sits in port 1 and the keyboard's pad moves to port 2; a click on
// "Mouse in port 2" swaps them, and "Keyboard + Mouse" picked in the Controller view puts the
// keyboard's pad in port 1 with the mouse in port 2 (the view then lists the PS1 Mouse's own
// options). After PLAY the game sees the mouse in its port (id 12, and motion when the host mouse
// moves) and the pad in the other (cross when X is held), settings.toml keeps both ports' devices,
// and the next launcher's dashboard shows the pairing again. The pad's type is
// Auto: in port 1 it starts digital (id 41) until the game asks for analog; port 2 presents it
// analog (id 73).
TEST(LauncherControllerPage, TheMousePairedWithAPadReachesTheGameInItsPortBesideThePad) {
    const fs::path exe = psx_test::binary_dir() / "guest/port_pair/port_pair.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "the MIPS cross compiler builds port_pair";
    constexpr const char* kMouseInPort2 = "click:926,226";
    constexpr const char* kSourceCombo = "click:500,200";
    constexpr const char* kKeyboardMouseItem = "click:208,261";
    const struct {
        const char* why;
        std::string steps;
        int mouse, pad;
        // p1_device null: player 1's keyboard kept, so not written; `dashboard` the next start's.
        const char *pad_id, *p1_device, *p2_device, *picture, *dashboard;
    } cases[] = {
        {"the mouse picked", std::string(kInputCombo) + ";wait:4;" + kMouseItem, 1, 2, "00000073", "mouse",
         "keyboard", "product_mouse_paired", "product_mouse_paired"},
        {"then moved to port 2", std::string(kInputCombo) + ";wait:4;" + kMouseItem + ";wait:4;" + kMouseInPort2, 2, 1,
         "00000041", nullptr, "mouse", "product_mouse_paired_port2", "product_mouse_paired_port2"},
        {"Keyboard + Mouse", std::string(kConfigure) + ";wait:4;" + kSourceCombo + ";wait:4;" + kKeyboardMouseItem, 2,
         1, "00000041", nullptr, "mouse", "product_keyboard_mouse", "product_mouse_paired_port2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PagesRun l;
        ASSERT_TRUE(l.x.ok()) << l.x.error();
        const std::string disc = l.guest_game(exe, "PAIR");
        ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
        // The host mouse is captured for the PS1 Mouse as soon as the game window has the focus.
        l.run.write_settings("[memcard]\ndir = \"cards\"\n[controller]\nmouse_capture = true\n");
        const std::string script = "wait:4;" + c.steps + ";wait:4;" + l.shoot("paired.png") + ";" + kPlay + ";wait:600";
        ASSERT_TRUE(l.run.start({"--launcher", "--disc", disc}, {"VIZ_SCRIPT=" + script}, &l.x));
        const std::string mouse = "tty: port " + std::to_string(c.mouse) + " id 00000012 word 0000FCFF";
        const std::string pad_reply = "tty: port " + std::to_string(c.pad) + " id " + c.pad_id + " word ";
        const std::string pad = pad_reply + "0000FFFF";
        ASSERT_TRUE(l.run.wait_log(mouse, psx_test::kStartLimit)) << l.run.log();
        ASSERT_TRUE(l.run.wait_log(pad, psx_test::kReactLimit)) << l.run.log();
        ASSERT_NE(l.run.wait_window(psx_test::kReactLimit), 0u) << l.run.log();
        ASSERT_TRUE(l.run.key("x", true));
        EXPECT_TRUE(l.run.wait_log(pad_reply + "0000BFFF", psx_test::kReactLimit)) << l.run.log();
        l.run.key("x", false);
        // Moved until the game reports it: the capture begins once the window has the focus.
        const std::string moved = "tty: port " + std::to_string(c.mouse) + " moved";
        EXPECT_TRUE(psx_test::poll_until(
            [&] {
                l.run.nudge_pointer(6, 4);
                return l.run.log().find(moved) != std::string::npos || !l.run.running();
            },
            psx_test::kReactLimit))
            << l.run.log();
        const std::string log = l.run.log();
        // Each port kept its device all along: no pad reply in the mouse's port, no mouse in the pad's.
        EXPECT_EQ(log.find("tty: port " + std::to_string(c.mouse) + " id " + c.pad_id), std::string::npos) << log;
        EXPECT_EQ(log.find("tty: port " + std::to_string(c.pad) + " id 00000012"), std::string::npos) << log;
        l.run.signal(SIGTERM);
        l.run.wait_exit(psx_test::kReactLimit);
        const std::string settings = l.run.text("settings.toml");
        if (c.p1_device) EXPECT_NE(settings.find("p1_device = \"" + std::string(c.p1_device) + "\""), std::string::npos) << settings;
        else EXPECT_EQ(settings.find("p1_device"), std::string::npos) << settings;
        EXPECT_NE(settings.find("p2_device = \"" + std::string(c.p2_device) + "\""), std::string::npos) << settings;
        EXPECT_TRUE(looks_like(c.picture, l.shot("paired.png")));

        const psx_test::ProductRunResult again = l.run.run({"--launcher", "--disc", disc},
                                                           {"VIZ_SCRIPT=wait:4;" + l.shoot("again.png") + ";quit"}, &l.x);
        ASSERT_EQ(again.code, 0) << again.out;
        EXPECT_TRUE(looks_like(c.dashboard, l.shot("again.png"))) << "the pairing is shown as it was left";
    }
}

// With the PS1 Mouse in port 1 of a one-player game, Configure opens the pad's seat: the view is
// headed "CONTROLLER - PLAYER 1 - PORT 2", lists the PS1 Mouse's options (the mouse's own seat has
// no view then), and its Player 1 tab shows selected, as for a game without the pairing (the pad's
// seat is player 1's, not a disabled Player 2 tab). A click on that tab keeps the pad's
// configuration on screen.
TEST(LauncherControllerPage, ConfigureOnTheMousePairingShowsThePadUnderPlayerOnesTab) {
    const fs::path exe = psx_test::binary_dir() / "guest/port_pair/port_pair.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "the MIPS cross compiler builds port_pair";
    constexpr const char* kPairedConfigure = "click:678,366";
    constexpr const char* kFirstTab = "click:87,104";
    const psx_test::Rect kTabs{25, 90, 1036, 28};
    const psx_test::Rect kPadCard{25, 150, 1036, 200};
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    const std::string disc = l.guest_game(exe, "PAIR");
    ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
    const std::vector<std::string> args = {"--launcher", "--disc", disc};
    psx_test::ProductRunResult r =
        l.run.run(args, {"VIZ_SCRIPT=wait:4;" + std::string(kConfigure) + ";wait:4;" + l.shoot("plain.png") + ";quit"}, &l.x);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string paired = std::string("wait:4;") + kInputCombo + ";wait:4;" + kMouseItem + ";wait:4;" +
                               kPairedConfigure + ";wait:4;" + l.shoot("config.png") + ";" + kFirstTab + ";wait:4;" +
                               l.shoot("tab1.png") + ";quit";
    r = l.run.run(args, {"VIZ_SCRIPT=" + paired}, &l.x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_mouse_paired_config", l.shot("config.png")));
    const psx_test::Picture plain = psx_test::Picture::from_png(l.shot("plain.png"));
    const psx_test::Picture config = psx_test::Picture::from_png(l.shot("config.png"));
    const psx_test::Picture tab1 = psx_test::Picture::from_png(l.shot("tab1.png"));
    ASSERT_FALSE(plain.empty() || config.empty() || tab1.empty());
    EXPECT_EQ(config.digest(kTabs), plain.digest(kTabs)) << "the tab row differs from one with Player 1 selected";
    EXPECT_EQ(tab1.digest(kPadCard), config.digest(kPadCard)) << "the Player 1 tab left the pad's seat";
}

// A two-player game of ours (port_rumble) runs port 2's large motor, as a game does for player 2's
// pad. With two gamepads plugged in at the launcher, one for each seat, the motor reaches port 2's
// gamepad and not port 1's. The virtual pads take no rumble, so SDL refuses it: that refusal,
// named for slot 2, is the rumble sent to port 2's pad.
TEST(PortTwoRumble, Port2sMotorsReachPort2sGamepad) {
    const fs::path exe = psx_test::binary_dir() / "guest/port_rumble/port_rumble.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "the MIPS cross compiler builds port_rumble";
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    const std::string disc = l.guest_game(exe, "RUMBLE", "players = 2\n");
    ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
    l.run.write_settings("[memcard]\ndir = \"cards\"\n[controller]\np1_device = \"gamepad\"\np2_device = \"gamepad\"\n");
    const std::string script = std::string("wait:4;attachpad:Pad One;wait:4;attachpad:Pad Two;wait:4;") + kPlay + ";wait:600";
    ASSERT_TRUE(l.run.start({"--launcher", "--disc", disc}, {"VIZ_SCRIPT=" + script, "PSX_RUMBLE_TRACE=1"}, &l.x));
    ASSERT_TRUE(l.run.wait_log("tty: port 2 motors on", psx_test::kStartLimit)) << l.run.log();
    EXPECT_TRUE(l.run.wait_log("rejected rumble", psx_test::kReactLimit)) << l.run.log();
    const std::string log = l.run.log();
    EXPECT_NE(log.find("opened controller for slot 2"), std::string::npos) << log;
    EXPECT_NE(log.find("ambertide rumble: slot=2 small=0 large=128\n"), std::string::npos) << log;
    EXPECT_NE(log.find("controller for slot 2 rejected rumble"), std::string::npos) << log;
    EXPECT_EQ(log.find("controller for slot 1 rejected rumble"), std::string::npos) << "port 1's pad was shaken\n" << log;
    l.run.signal(SIGTERM);
    l.run.wait_exit(psx_test::kReactLimit);
}

TEST(LauncherControllerPage, TheShoulderButtonsStepThroughThePlayerTabsAndWrap) {
    constexpr const char* kL1 = "padbutton:9";
    constexpr const char* kR1 = "padbutton:10";
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    l.game_toml("players = 2\n", "");
    const std::string script = std::string("wait:4;") + kL1 + ";wait:2;" + kR1 + ";wait:4;" + l.shoot("r1.png") + ";" +
                               kR1 + ";wait:4;" + l.shoot("wrapped.png") + ";" + kL1 + ";wait:4;" + l.shoot("l1.png") +
                               ";quit";
    const psx_test::ProductRunResult r = l.play(script);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_player_tab_two", l.shot("r1.png")));
    EXPECT_TRUE(looks_like("product_player_tab_one", l.shot("wrapped.png")));
    EXPECT_TRUE(looks_like("product_player_tab_two", l.shot("l1.png")));
}

// With no desktop dialog on PATH, Load Profile opens the built-in browser; the profile chosen in it
// replaces the player's keys in the binding file.
TEST(LauncherControllerPage, AKeyboardProfileChosenInTheBuiltInBrowserIsWhatTheBindingFileHolds) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    fs::create_directories(l.run.dir() / "nothing");
    fs::create_directories(l.run.dir() / "home");
    psx_test::write_file(l.run.dir() / "home/mine.ini", "[player1]\ncross = K\n");
    psx_test::write_file(l.run.dir() / "home/notes.txt", "not a profile");
    const std::string script = std::string("wait:4;") + kConfigure + ";wait:4;" + kScrollToShortcuts + ";wait:4;" +
                               kLoadProfile + ";wait:4;" + kBrowserHome + ";wait:3;" + kBrowserRow1 + ";wait:2;" +
                               kBrowserUse + ";wait:4;quit";
    const psx_test::ProductRunResult r = l.play(
        script, {"PATH=" + (l.run.dir() / "nothing").string(), "HOME=" + (l.run.dir() / "home").string()});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string binds = l.run.text("keybinds.ini");
    EXPECT_TRUE(std::regex_search(binds, std::regex(R"(\[player1\][^\[]*\ncross\s*=\s*K\n)"))) << binds;
}

TEST(LauncherControllerPage, AFastForwardPresetOnTheShortcutCardIsWhatTheSettingsHold) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    // The shortcut card comes after the binding card: the view is scrolled down to it.
    const std::string script = std::string("wait:4;") + kConfigure + ";wait:4;" + kScrollToShortcuts + ";wait:4;" +
                               l.shoot("shortcuts.png") + ";" + kFastForward3x + ";wait:3;quit";
    const psx_test::ProductRunResult r = l.play(script);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_controller_shortcuts", l.shot("shortcuts.png")));
    const std::string settings = l.run.text("settings.toml");
    EXPECT_TRUE(std::regex_search(settings, std::regex(R"(\nfast_forward_speed = 3(\.0)?\n)"))) << settings;
}

// Before a disc is chosen the dashboard's Mods button at the top right is shut: a click leaves the
// dashboard where it is, and the pointer over it reads why.
TEST(LauncherModsPage, TheModsButtonWaitsForADiscAndSaysWhy) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    const std::string script =
        std::string("wait:4;move:1021,37;wait:2;") + kModsButton + ";wait:4;" + l.shoot("locked.png") + ";quit";
    const psx_test::ProductRunResult r = l.run.run({"--launcher"}, {"VIZ_SCRIPT=" + script}, &l.x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_mods_locked", l.shot("locked.png")));
}

// Without a disc PLAY is greyed out, and resting the pointer on it says what is missing.
TEST(LauncherPlayButton, WithoutADiscTheGreyedOutPlaySaysWhatIsMissing) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    const std::string script = std::string("wait:4;move:971,839;wait:4;") + kPlay + ";wait:20;" +
                               l.shoot("play.png") + ";quit";
    const psx_test::ProductRunResult r = l.run.run({"--launcher"}, {"VIZ_SCRIPT=" + script}, &l.x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ambertide: launcher closed; exiting."), std::string::npos) << "the press started nothing\n"
                                                                                   << r.out;
    EXPECT_TRUE(looks_like("product_play_no_disc", l.shot("play.png")));
    // The whole-window comparison allows as many pixels as the hover's text has, so its own band
    // above PLAY is counted: light text there, where the bare footer is dark.
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(l.shot("play.png"), &rgb, &w, &h));
    int light = 0;
    for (int y = 800; y < 814; ++y)
        for (int x = 935; x < 1095; ++x) light += rgb[3 * (size_t(y) * w + x)] > 150 ? 1 : 0;
    EXPECT_GT(light, 40) << "no hover text over PLAY";
}

TEST(LauncherModsPage, AFeatureSwitchedOnIsCommittedAtPlayAndTheGameStartsWithIt) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    psx_test::install_demo_caption(l.run.dir(), false);
    // The game ends itself after 120 recorded frames, so the run is counted in frames.
    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kFirstFeatureSwitch + ";wait:3;" + kAway +
                               ";wait:3;" + l.shoot("mods.png") + ";" + kPlay + ";wait:600";
    const psx_test::ProductRunResult r =
        l.play(script, {"PSX_REPLAY_RECORD_FILE=run.psxrpl", "PSX_REPLAY_RECORD_AT=1", "PSX_REPLAY_RECORD_FRAMES=120",
                        "PSX_REPLAY_EXIT_AT_END=1"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ambertide: applied mod plan "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tty: demo: MOD! running"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("cube running"), std::string::npos) << r.out;
    const std::string state = l.run.text("mods/state.toml");
    EXPECT_TRUE(std::regex_search(state, std::regex(R"(id = "caption"\s*enabled = true)"))) << state;
    EXPECT_TRUE(looks_like("product_mods_view", l.shot("mods.png")));
}

// Without game.toml the game is not identified, so no mod can apply: a feature switched on in the
// launcher just before PLAY is named as not applied, as one switched on before the start is.
TEST(LauncherModsPage, AFeatureSwitchedOnForAnUnidentifiedGameIsNamedAsNotApplied) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    psx_test::install_demo_caption(l.run.dir(), false);
    fs::remove(l.run.dir() / "game.toml");
    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kFirstFeatureSwitch + ";wait:3;" + kPlay +
                               ";wait:600";
    const psx_test::ProductRunResult r =
        l.play(script, {"PSX_REPLAY_RECORD_FILE=run.psxrpl", "PSX_REPLAY_RECORD_AT=1", "PSX_REPLAY_RECORD_FRAMES=120",
                        "PSX_REPLAY_EXIT_AT_END=1"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string state = l.run.text("mods/state.toml");
    ASSERT_TRUE(std::regex_search(state, std::regex(R"(id = "caption"\s*enabled = true)"))) << state;
    EXPECT_NE(r.out.find("ambertide: mod demo-caption is selected but not applied: no game.toml was found"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("tty: demo: cube running"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("MOD! running"), std::string::npos) << r.out;
}

// A package arrives as a ".dareru" or as a plain ".zip"; the picker offers both.
TEST(LauncherModsPage, APackagePickedWithInstallIsInstalledAndListed) {
    for (const char* name : {"extra.dareru", "extra.zip"}) {
        SCOPED_TRACE(name);
        PagesRun l;
        ASSERT_TRUE(l.x.ok()) << l.x.error();
        psx_test::install_demo_caption(l.run.dir(), false);
        // A second package of ours as a package file, and a file picker that answers with it only
        // when its filter lists that kind of file, as a real one would show it.
        const std::string manifest = R"(format_version = 4
id = "demo-extra"
version = "1.2.0"
name = "Demo extra"
author = "Ann"
description = "A second package for the demo."
license = "MIT"

[[target]]
game_id = "DEMO"

[[feature]]
id = "extra"
name = "Extra feature"
)";
        const fs::path package = l.run.dir() / name;
        psx_test::write_file(package, mods_test::build_zip({{"manifest.toml", manifest, 8}}));
        fs::create_directories(l.run.dir() / "bin");
        psx_test::write_file(l.run.dir() / "bin/zenity", "#!/bin/sh\ncase \"$*\" in *'*" + package.extension().string() +
                                                             "'*) echo '" + package.string() + "';; *) exit 1;; esac\n");
        fs::permissions(l.run.dir() / "bin/zenity", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kInstalledPackages + ";wait:3;" +
                                   kInstall + ";wait:4;" + kSecondPackage + ";wait:3;" + l.shoot("packages.png") + ";quit";
        const psx_test::ProductRunResult r =
            l.play(script, {"PATH=" + (l.run.dir() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(l.run.text("mods/installed/demo-extra/1.2.0/manifest.toml"), manifest);
        EXPECT_TRUE(looks_like("product_mods_packages", l.shot("packages.png")));
    }
}

// A package of ours whose feature needs a file the player points it at.
constexpr const char* kVoicesManifest = R"toml(format_version = 5
id = "demo-voices"
version = "1.0.0"
name = "Demo voices"

[[target]]
game_id = "DEMO"

[[feature]]
id = "voices"
name = "Spoken voices"

[[resource]]
feature = "voices"
id = "voice_pack"
label = "Voice pack"
description = "The recorded voices, as one file."
file_patterns = "*.bin"
file_description = "Voice pack (.bin)"
required = true
)toml";

TEST(LauncherModsPage, AFeaturesRequiredFileIsAskedForWhenItIsSwitchedOnAndKept) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    psx_test::install_demo_caption(l.run.dir(), false);
    const fs::path manifest = l.run.dir() / "mods/installed/demo-voices/1.0.0/manifest.toml";
    fs::create_directories(manifest.parent_path());
    psx_test::write_file(manifest, kVoicesManifest);
    const fs::path voices = l.run.dir() / "voices.bin";
    psx_test::write_file(voices, "voices");
    // The file picker answers with the voice pack.
    fs::create_directories(l.run.dir() / "bin");
    psx_test::write_file(l.run.dir() / "bin/zenity", "#!/bin/sh\necho '" + voices.string() + "'\n");
    fs::permissions(l.run.dir() / "bin/zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kSecondFeatureRow + ";wait:3;" +
                               kSecondFeatureSwitch + ";wait:4;" + kAway + ";wait:3;" + l.shoot("files.png") + ";quit";
    const psx_test::ProductRunResult r =
        l.play(script, {"PATH=" + (l.run.dir() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string state = l.run.text("mods/state.toml");
    EXPECT_TRUE(std::regex_search(state, std::regex(R"(id = "voices"\s*enabled = true)"))) << state << r.out;
    EXPECT_NE(state.find("voice_pack = \"" + voices.string() + "\""), std::string::npos) << state;
    EXPECT_TRUE(looks_like("product_mods_files", l.shot("files.png")));
}

// Restore Defaults on the Settings page asks first, then returns the player's choices to a first
// start's (full screen off here) and keeps the memory-card folder they chose.
TEST(LauncherSettingsPage, RestoreDefaultsAsksThenReturnsTheChoicesAndKeepsTheCards) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    // Two pad hotkeys the player changed (one unbound); a third left at its default.
    l.run.write_settings("[memcard]\ndir = \"cards\"\n[video]\nfullscreen = 1\n[hotkeys]\nrewind_pad = 5\nfast_forward_pad = 0\n");
    const std::string script = std::string("wait:4;") + kSettingsButton + ";wait:4;" + kRestoreDefaults + ";wait:4;" +
                               l.shoot("restore.png") + ";" + kConfirmRestore + ";wait:4;quit";
    const psx_test::ProductRunResult r = l.play(script);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_restore_defaults", l.shot("restore.png")));
    const std::string settings = l.run.text("settings.toml");
    EXPECT_TRUE(std::regex_search(settings, std::regex(R"(\nfullscreen\s*=\s*0\n)"))) << settings;
    EXPECT_NE(settings.find("cards"), std::string::npos) << settings;
    // The pad hotkeys are the defaults a first start has, not unbound.
    EXPECT_TRUE(std::regex_search(settings, std::regex(R"(\nrewind_pad = 1272\n)"))) << settings;
    EXPECT_TRUE(std::regex_search(settings, std::regex(R"(\nfast_forward_pad = 1528\n)"))) << settings;
    EXPECT_EQ(settings.find("save_state_menu_pad = 0"), std::string::npos) << settings;
}

TEST(LauncherSavesPanel, TheCardsUsedBlocksShowOnItsTabAndTile) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    // A formatted card of ours with one save of three blocks (first, middle, last).
    const std::string card = psx_test::card_with_saves({kThreeBlockSave});
    fs::create_directories(l.run.dir() / "cards");
    psx_test::write_file(l.run.dir() / "cards/card1.mcd", card);
    const psx_test::ProductRunResult r = l.play("wait:4;" + l.shoot("saves.png") + ";quit");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_saves_panel", l.shot("saves.png")));
    EXPECT_EQ(l.run.text("cards/card1.mcd"), card) << "showing a card never writes it";
}

TEST(LauncherSavesPanel, ASaveCopiedToTheOtherCardKeepsTheSource) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    const std::string card = psx_test::card_with_saves({kThreeBlockSave});
    fs::create_directories(l.run.dir() / "cards");
    psx_test::write_file(l.run.dir() / "cards/card1.mcd", card);
    // Card 2 has no file yet: the copy makes a formatted card holding the save.
    const std::string script = std::string("wait:4;") + kSavesButton + ";wait:4;" + kCopyFirstSave + ";wait:3;" +
                               l.shoot("copied.png") + ";" + kCloseSaves + ";wait:3;" + l.shoot("after.png") + ";quit";
    const psx_test::ProductRunResult r = l.play(script);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_saves_copied", l.shot("copied.png")));
    EXPECT_TRUE(looks_like("product_saves_after_copy", l.shot("after.png")));
    EXPECT_EQ(l.run.text("cards/card1.mcd"), card) << "the source card is only read";
    const std::string copy = l.run.text("cards/card2.mcd");
    ASSERT_EQ(copy.size(), card.size());
    EXPECT_EQ(copy.substr(0, 4 * SIO_CARD_FRAME), card.substr(0, 4 * SIO_CARD_FRAME)) << "frames of the save";
    for (int b = 1; b <= 3; ++b) EXPECT_EQ(psx_test::card_block(copy, b), psx_test::card_block(card, b)) << b;
}

TEST(LauncherSavesPanel, ACardFileThatIsNoCardImageIsNamedSoAndNotShownAsAnEmptyCard) {
    PagesRun l;
    ASSERT_TRUE(l.x.ok()) << l.x.error();
    // Card 1 is a damaged file the runtime refuses; card 2 has no file, so it is a fresh card.
    const std::string damaged(5000, 'x');
    fs::create_directories(l.run.dir() / "cards");
    psx_test::write_file(l.run.dir() / "cards/card1.mcd", damaged);
    const psx_test::ProductRunResult r = l.play("wait:4;" + l.shoot("not_a_card.png") + ";quit");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_saves_not_a_card", l.shot("not_a_card.png")));
    // The card tabs and the tile's first line alone, where a word of difference shows.
    EXPECT_TRUE(looks_like("product_saves_not_a_card", l.shot("not_a_card.png"), {440, 300, 610, 90}));
    EXPECT_EQ(l.run.text("cards/card1.mcd"), damaged) << "showing a card never writes it";
}

}  // namespace
