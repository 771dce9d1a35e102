// Seats and captures: source cycling, the one-player mouse pairing and when it is offered, the
// mouse beside the keyboard as the port-2 mouse, a gamepad moving between seats, the multitap's
// seat count, map-all order and bindings beyond the pad's inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "launcher/model/launcher_seats.h"

namespace {

std::unique_ptr<LauncherModel> psx_model(int players) {
    static VantorLauncherCGameInfo g;
    std::memset(&g, 0, sizeof g);
    g.system_name = "PLAYSTATION";
    g.max_players = players;
    g.offers_pad_modes = g.offers_multitap_analog = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

TEST(LauncherSeats, SourcesAndSeats) {
    auto m = psx_model(1);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        launcher_model_cycle_player_src(m.get(), 0);
        seen.push_back(m->settings.player_source[0]);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 0}));

    // The mouse as primary source in a one-player game moves the pad beside it.
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_GAMEPAD, 3, "Pad Pro", "guid-a");
    launcher_model_set_primary_source(m.get(), LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.player_source[0], LAUNCHER_SRC_MOUSE);
    EXPECT_EQ(m->settings.player_source[1], LAUNCHER_SRC_GAMEPAD);
    EXPECT_STREQ(m->pad_name[1], "Pad Pro");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "PS1 Mouse");
    // Picking seat 2's gamepad for seat 1 frees seat 2.
    launcher_model_set_primary_source(m.get(), LAUNCHER_SRC_GAMEPAD, 3, "Pad Pro", "guid-a");
    EXPECT_EQ(m->settings.player_source[0], LAUNCHER_SRC_GAMEPAD);
    EXPECT_EQ(m->settings.player_source[1], LAUNCHER_SRC_NONE);
    EXPECT_EQ(m->settings.player_source_kind[0], 4);

    auto four = psx_model(4);
    EXPECT_EQ(launcher_model_visible_player_count(four.get()), 2);
    launcher_model_toggle_multitap(four.get());
    EXPECT_EQ(launcher_model_visible_player_count(four.get()), 4);
    launcher_model_open_config(four.get(), 3);
    launcher_model_toggle_multitap(four.get());
    EXPECT_EQ(four->controller_tab, 1);

    launcher_model_set_pad_mode(m.get(), 0, 2);  // not a PlayStation pad mode
    EXPECT_NE(m->settings.pad_mode[0], 2);
    launcher_model_set_pad_mode(m.get(), 0, 3);
    EXPECT_EQ(m->settings.pad_mode[0], 3);
}

// The mouse in one port and a pad in the other, only where the runtime drives both ports.
TEST(LauncherSeats, MousePairingSwapsWholeSeatsAndNeedsARuntimeThatServesIt) {
    auto m = psx_model(1);
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_GAMEPAD, 3, "Pad Pro", "guid-a");
    launcher_model_set_primary_source(m.get(), LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
    EXPECT_FALSE(launcher_model_mouse_pair_available(m.get())) << "this runtime serves port 1 only";
    EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 0);
    EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), -1);

    VantorLauncherCGameInfo g = *m->game;
    g.serves_mouse_pairing = 1;
    m->game = &g;
    ASSERT_TRUE(launcher_model_mouse_pair_available(m.get()));
    EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 1);
    EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), 1);
    launcher_model_set_mouse_pair_port(m.get(), 1);  // already there
    EXPECT_EQ(m->settings.player_source[0], LAUNCHER_SRC_MOUSE);
    launcher_model_set_mouse_pair_port(m.get(), 2);
    EXPECT_EQ(m->settings.player_source[1], LAUNCHER_SRC_MOUSE);
    EXPECT_EQ(m->settings.player_source[0], LAUNCHER_SRC_GAMEPAD);
    EXPECT_STREQ(m->settings.pad_guid[0], "guid-a");
    EXPECT_EQ(m->settings.player_source_kind[0], 4) << "the pad's record moved with it";
    EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 2);
    EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), 0);
    launcher_model_set_mouse_pair_port(m.get(), 3);  // no such port
    EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 2);

    auto two = psx_model(2);
    VantorLauncherCGameInfo g2 = *two->game;
    g2.serves_mouse_pairing = 1;
    two->game = &g2;
    EXPECT_FALSE(launcher_model_mouse_pair_available(two.get())) << "two players each have a port";
    EXPECT_TRUE(launcher_model_mouse_source_available(two.get()));
    EXPECT_TRUE(launcher_model_guncon_source_available(two.get()));
    EXPECT_TRUE(launcher_model_negcon_mode_available(two.get()));
    EXPECT_EQ(launcher_model_analog_note(two.get()), nullptr);
}

// The pairing is offered for a one-player PlayStation game whose runtime drives both ports, and
// for no other.
TEST(LauncherSeats, MousePairingIsOfferedForOnePlayerWhereTheRuntimeServesIt) {
    const struct {
        const char* system;
        int players;
        int serves;
        bool offered;
    } cases[] = {
        {"PLAYSTATION", 1, 1, true},     {"PLAYSTATION", 1, 0, false}, {"PLAYSTATION", 2, 1, false},
        {"PLAYSTATION", 4, 1, false},    {"PLAYSTATION", 0, 1, false},  // 0: the two-seat default
        {"SUPER NINTENDO", 1, 1, false}, {"NINTENDO 64", 1, 1, false},
    };
    for (const auto& c : cases) {
        VantorLauncherCGameInfo g{};
        g.system_name = c.system;
        g.max_players = c.players;
        g.serves_mouse_pairing = c.serves;
        LauncherModel m{};
        launcher_model_init(&m, nullptr, &g, nullptr);
        SCOPED_TRACE(testing::Message() << c.system << ", " << c.players << " players, serves " << c.serves);
        EXPECT_EQ(launcher_model_mouse_pair_available(&m), c.offered);
        m.settings.player_source[1] = LAUNCHER_SRC_MOUSE;
        EXPECT_EQ(launcher_model_mouse_pair_port(&m), c.offered ? 2 : 0);
        EXPECT_EQ(launcher_model_mouse_pair_pad_seat(&m), c.offered ? 0 : -1);
    }
    EXPECT_FALSE(launcher_model_mouse_pair_available(nullptr));
}

// Where the pairing is served, "Keyboard + Mouse" is the keyboard in port 1 beside the PS1 Mouse
// in port 2, and the choice reads so whichever control put the seats there.
TEST(LauncherSeats, TheMouseBesideTheKeyboardIsThePort2MouseWhereThePairingIsServed) {
    enum Step { KBM_ON, KBM_OFF, PRIMARY_KEYBOARD, PRIMARY_MOUSE, MOUSE_PORT_1, MOUSE_PORT_2 };
    const struct {
        const char* why;
        std::vector<Step> steps;
        int seat1, seat2, mouse_source;
        const char* label;  // player 1's source as the card reads it
    } cases[] = {
        {"Keyboard + Mouse", {KBM_ON}, LAUNCHER_SRC_KEYBOARD, LAUNCHER_SRC_MOUSE, 1, "Keyboard + Mouse"},
        {"then Keyboard", {KBM_ON, KBM_OFF}, LAUNCHER_SRC_KEYBOARD, LAUNCHER_SRC_NONE, 0, "Keyboard"},
        {"then the mouse moved to port 1", {KBM_ON, MOUSE_PORT_1}, LAUNCHER_SRC_MOUSE, LAUNCHER_SRC_KEYBOARD, 0,
         "PS1 Mouse"},
        {"then the keyboard as the one source", {KBM_ON, PRIMARY_KEYBOARD}, LAUNCHER_SRC_KEYBOARD,
         LAUNCHER_SRC_NONE, 0, "Keyboard"},
        {"the mouse picked beside the keyboard", {PRIMARY_KEYBOARD, PRIMARY_MOUSE}, LAUNCHER_SRC_MOUSE,
         LAUNCHER_SRC_KEYBOARD, 0, "PS1 Mouse"},
        {"and moved to port 2", {PRIMARY_KEYBOARD, PRIMARY_MOUSE, MOUSE_PORT_2}, LAUNCHER_SRC_KEYBOARD,
         LAUNCHER_SRC_MOUSE, 1, "Keyboard + Mouse"},
    };
    for (const auto& c : cases) {
        auto m = psx_model(1);
        VantorLauncherCGameInfo g = *m->game;
        g.offers_mouse_source = g.serves_mouse_pairing = 1;
        m->game = &g;
        launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_GAMEPAD, 3, "Pad Pro", "guid-a");
        for (Step s : c.steps) {
            if (s == KBM_ON || s == KBM_OFF) launcher_model_set_mouse_source(m.get(), s == KBM_ON);
            if (s == PRIMARY_KEYBOARD) launcher_model_set_primary_source(m.get(), LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
            if (s == PRIMARY_MOUSE) launcher_model_set_primary_source(m.get(), LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
            if (s == MOUSE_PORT_1 || s == MOUSE_PORT_2) launcher_model_set_mouse_pair_port(m.get(), s == MOUSE_PORT_1 ? 1 : 2);
        }
        SCOPED_TRACE(c.why);
        EXPECT_EQ(m->settings.player_source[0], c.seat1);
        EXPECT_EQ(m->settings.player_source[1], c.seat2);
        EXPECT_EQ(m->settings.mouse_source, c.mouse_source);
        EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), c.label);
    }
}

// The tabbed dashboard's tab count and the stored tab, as the cards and the script's "tab:" see them.
TEST(LauncherSeats, PlayerTabsFollowTheSeatsTheGameShows) {
    struct Case {
        int players;
        bool multitap, hidden, untabbed;
        int tabs;
    } const cases[] = {
        {1, false, false, false, 0},  // one player: no strip
        {2, false, false, false, 2},  {4, false, false, false, 2},  // a PS1 game without the multitap shows two
        {4, true, false, false, 4},   {8, true, false, false, 8},   {2, false, true, false, 0},
        {4, true, false, true, 0},
    };
    for (const Case& c : cases) {
        auto m = psx_model(c.players);
        if (c.multitap) launcher_model_toggle_multitap(m.get());
        VantorLauncherCGameInfo g = *m->game;
        g.controllers_hidden = c.hidden;
        m->game = &g;
        LauncherSystemProfile flat = *m->profile;
        if (c.untabbed) {
            flat.dashboard_tabbed = 0;
            m->profile = &flat;
        }
        SCOPED_TRACE(testing::Message() << c.players << " players, multitap " << c.multitap << ", hidden " << c.hidden);
        EXPECT_EQ(launcher_model_player_tabs(m.get()), c.tabs);
        launcher_model_set_player_tab(m.get(), 6);
        EXPECT_EQ(launcher_model_player_tab(m.get()), c.tabs ? std::min(6, c.tabs - 1) : 0);
    }
    auto m = psx_model(8);
    launcher_model_toggle_multitap(m.get());
    launcher_model_set_player_tab(m.get(), 42);
    EXPECT_EQ(m->player_tab, 7) << "stored within the eight seats";
    launcher_model_set_player_tab(m.get(), -3);
    EXPECT_EQ(launcher_model_player_tab(m.get()), 0);
    m->player_tab = -1;  // a value from elsewhere is read within the tabs too
    EXPECT_EQ(launcher_model_player_tab(m.get()), 0);
}

// Two card slots give two card tabs: a stored tab never points past the second.
TEST(LauncherSeats, TheCardTabIsStoredWithinTheTwoCards) {
    auto m = psx_model(1);
    for (const auto& [asked, kept] : {std::pair{-4, 0}, {0, 0}, {1, 1}, {2, 1}, {99, 1}}) {
        launcher_model_set_card_tab(m.get(), asked);
        EXPECT_EQ(m->card_tab, kept) << asked;
        EXPECT_EQ(launcher_model_card_tab(m.get()), kept) << asked;
    }
    EXPECT_EQ(launcher_model_card_tabs(m.get()), 2);
    // A tab stored past the cards of a one-card profile is shown as its one card; an untabbed
    // profile or one without memory cards has no card tabs and shows tab 0.
    LauncherSystemProfile one_card = *m->profile;
    one_card.memcard_slots = 1;
    m->profile = &one_card;
    EXPECT_EQ(launcher_model_card_tabs(m.get()), 1);
    EXPECT_EQ(launcher_model_card_tab(m.get()), 0);
    for (const auto& [tabbed, slots] : {std::pair{0, 2}, {1, 0}}) {
        one_card.dashboard_tabbed = tabbed;
        one_card.memcard_slots = slots;
        EXPECT_EQ(launcher_model_card_tabs(m.get()), 0) << tabbed << slots;
        EXPECT_EQ(launcher_model_card_tab(m.get()), 0) << tabbed << slots;
    }
}

// The title's direct shortcut fires from a lone button without Select, which only the chord form
// does: a lone button captured for it must be stored as that one-button chord, not as a plain
// button that would then need Select held.
TEST(LauncherSeats, ALoneButtonCapturedForTheDirectShortcutIsStoredAsAOneButtonChord) {
    auto m = psx_model(1);
    VantorLauncherCGameInfo g = *m->game;
    m->game = &g;
    struct Case {
        int direct;  // the record's 1-based direct shortcut, 0 none
        int shortcut, button, stored;
    } const cases[] = {
        {3, 2, 0, 1001},  {3, 2, 5, 1000 + 32}, {3, 1, 5, 6}, {3, 2, 32, 0},
        {0, 2, 5, 6},     {0, 0, 0, 1},         {1, 0, 25, 1000 + (1 << 25)},
        {1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        g.direct_shortcut = c.direct;
        EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), c.shortcut, c.button), c.stored)
            << "direct " << c.direct << " shortcut " << c.shortcut << " button " << c.button;
    }
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(nullptr, 0, 4), 5) << "no record: a plain button";
}

// "Keyboard + Mouse" and "Keyboard" put player 1 on the keyboard, pad fields cleared, and only
// where the host drives the mouse beside it; the pointer devices are the mouse and the gun.
TEST(LauncherSeats, TheKeyboardMouseChoiceNeedsTheHostsOffer) {
    auto m = psx_model(1);
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_GAMEPAD, 3, "Pad Pro", "guid-a");
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(m->settings.player_source[0], LAUNCHER_SRC_GAMEPAD) << "not offered: nothing changes";
    EXPECT_EQ(m->settings.mouse_source, 0);

    VantorLauncherCGameInfo g = *m->game;
    g.offers_mouse_source = 1;
    m->game = &g;
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(m->settings.player_source[0], LAUNCHER_SRC_KEYBOARD);
    EXPECT_EQ(m->settings.mouse_source, 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    EXPECT_EQ(m->settings.player_source_kind[0], 0);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
    launcher_model_set_mouse_source(m.get(), 0);
    EXPECT_EQ(m->settings.mouse_source, 0);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard");

    const int kinds[] = {LAUNCHER_SRC_NONE, LAUNCHER_SRC_KEYBOARD, LAUNCHER_SRC_GAMEPAD, LAUNCHER_SRC_MOUSE,
                         LAUNCHER_SRC_GUN, 5, -1};
    std::vector<int> pointers;
    for (int k : kinds)
        if (launcher_model_source_is_pointer(k)) pointers.push_back(k);
    EXPECT_EQ(pointers, (std::vector<int>{LAUNCHER_SRC_MOUSE, LAUNCHER_SRC_GUN}));
}

TEST(LauncherSeats, MapAllVisitsTheBindOrderAndStoresBindings) {
    auto m = psx_model(2);
    m->settings.pad_mode[0] = 1;
    launcher_model_begin_hk_capture(m.get(), 4);
    launcher_model_begin_map_all(m.get());
    EXPECT_FALSE(m->hk_capture_active);
    std::vector<int> order;
    while (m->map_all_active) {
        ASSERT_TRUE(m->capture_active);
        order.push_back(m->capture_index);
        launcher_model_set_captured_key(m.get(), 100 + m->capture_index);
        launcher_model_map_all_advance(m.get());
    }
    EXPECT_EQ(order, std::vector<int>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
    EXPECT_FALSE(m->capture_active || m->capture_pad || m->map_all_pad);
    EXPECT_EQ(m->settings.key_bindings[0][23], 123);
    EXPECT_EQ(launcher_model_begin_capture(m.get(), 24), 24);  // beyond the pad's inputs: nothing starts
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(launcher_hotkey_name(26), "Diagnostic capture mark");
    EXPECT_STREQ(launcher_hotkey_name(27), "?");
}

}  // namespace

namespace {

// A host that keeps bindings in its settings gets a seat's keys and pads back from its defaults;
// one that keeps them in its stores (or has no defaults) is left alone.
TEST(LauncherSeats, ResettingASeatsSettingsBindingsTakesTheHostsDefaults) {
    static VantorLauncherCSettings defaults{};
    for (int i = 0; i < VANTOR_LAUNCHER_PAD_INPUTS; ++i) {
        defaults.key_bindings[1][i] = 4 + i;
        defaults.pad_bindings[1][i] = 100 + i;
    }
    struct Case {
        int shortcuts;
        const VantorLauncherCSettings* defaults;
        bool reset;
    } const cases[] = {{1, &defaults, true}, {0, &defaults, false}, {1, nullptr, false}};
    for (const Case& c : cases) {
        VantorLauncherCGameInfo g{};
        g.system_name = "SUPER NINTENDO";
        g.max_players = 2;
        g.offers_host_shortcuts = c.shortcuts;
        g.defaults_settings = c.defaults;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        m->settings.key_bindings[1][3] = 77;
        m->settings.pad_bindings[1][3] = 1077;
        m->settings.key_bindings[0][3] = 55;
        launcher_model_reset_player_bindings(m.get(), 1);
        EXPECT_EQ(m->settings.key_bindings[1][3], c.reset ? 7 : 77) << c.shortcuts;
        EXPECT_EQ(m->settings.pad_bindings[1][3], c.reset ? 103 : 1077) << c.shortcuts;
        EXPECT_EQ(m->settings.key_bindings[0][3], 55) << "another seat stays";
    }
}

}  // namespace
