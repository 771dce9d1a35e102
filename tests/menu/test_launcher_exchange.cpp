// The launcher exchange: console identity, the menu's game description, the settings mapping,
// the memory-card inspector and the host-shortcut pad defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/runtime_paths.h"
#include "exec/psx_bios_backend.h"
#include "host/launcher/launcher_bios_verify.h"
#include "host/launcher/launcher_disc_verify.h"
#include "host/launcher/launcher_exchange.h"
#include "host/input/player_devices.h"
#include "host/disc/regional_build.h"
#include "host/startup/startup_game_defaults.h"
#include "mods/mod_netplay.h"
#include "tests/support/test_paths.h"

namespace {

// Checks the records that pass between the host and the launcher: the console identity, the two
// game descriptions, the video settings in both directions, the memory-card result and the
// shortcut defaults. The game-start description depends on process-wide state (title shortcuts and
// offers, the regional lock, sidecar paths, the netplay profile), so its tests set that state
// first, fill the record and then compare fields. Because that state outlives a test, it is put
// back or cleared at the end. The remaining tests pass their inputs directly and compare what
// comes back.
TEST(LauncherExchange, PlatformWordPicksTheConsole) {
    struct Case {
        const char* word;
        const char* name;
        const char* id;
        const char* noun;
    } cases[] = {
        {"psx", "PLAYSTATION", "psx", "Disc"},   {"PlayStation", "PLAYSTATION", "psx", "Disc"},
        {"SFC", "SUPER NINTENDO", nullptr, "ROM"}, {"md", "SEGA GENESIS", "genesis", "ROM"},
        {"dmg", "GAME BOY", "gb", "ROM"},         {"gg", "MASTER SYSTEM", nullptr, "ROM"},
        {"ps", nullptr, nullptr, "ROM"},          {nullptr, nullptr, nullptr, "ROM"},
    };
    for (const Case& c : cases) {
        // "ps" is not accepted as a short form of "psx". Unknown and null words give no name or id
        // but still the noun "ROM", and a known console may lack an id, as SFC and gg do, so name
        // and id must each be checked for null.
        const ConsoleIdentity id = launcher_console_identity(c.word);
        const char* w = c.word ? c.word : "null";
        EXPECT_STREQ(id.system_name, c.name) << w;
        EXPECT_STREQ(id.system_id, c.id) << w;
        EXPECT_STREQ(id.media_noun, c.noun) << w;
    }
}

TEST(LauncherExchange, MenuDescriptionOffersTwoRenderersAndOnePlayer) {
    VantorLauncherCGameInfo info;
    std::memset(&info, 0xFF, sizeof info);  // every listed field is written, zeros included
    // The 0xFF fill would leave a meaningless pointer here, so the field gets a known value that
    // the check after the call can compare.
    info.languages = nullptr;
    mh_launcher_game_info(&info, "Demo", "/x/config.ini");
    EXPECT_STREQ(info.title, "Demo");
    EXPECT_STREQ(info.system_id, "psx");
    EXPECT_EQ(info.renderer_count, 2);
    EXPECT_STREQ(info.renderer_labels[1], "OpenGL");
    EXPECT_EQ(info.max_players, 1);
    EXPECT_EQ(info.vsync_offered, 0);
    EXPECT_EQ(info.aspect_choices, 0);
    EXPECT_EQ(info.offers_render_pipeline, 1);
    EXPECT_EQ(info.languages, nullptr);  // not listed: left as the caller had it
    // A null record has no result to compare; the call only has to return.
    mh_launcher_game_info(nullptr, "x", nullptr);
}

// Every field the game-start description sets, from sessions of ours: a single-disc game with
// nothing locked, a locked two-disc game offering Vulkan, and a run without a game configuration.
TEST(LauncherExchange, GameStartDescriptionFromTheSession) {
    // These switches belong to the process, not to the test, so the values found here are put back
    // after the last case.
    const int saved_select = launcher_title_shortcuts().select_shortcuts,
              saved_direct = launcher_title_shortcuts().direct_shortcut,
              saved_button = input_player_switches().title_direct_button;
    const bool saved_locked = AmbertideV4::regional::state().disc_selection_locked;
    // Built from the same program name that ae_vui_set_sidecar_paths gets below, so both lead to
    // the same directory.
    const std::string config_ini = (exe_dir_from_argv("ambertide") / "config.ini").string();
    struct Case {
        const char* name;
        bool sidecars;  // false: start-up never set them
        const char* title;
        const char* region;
        int players;
        bool vulkan, pad_fixed, hide_tabs;
        std::vector<std::string> discs;
        int disc_count;  // -1: the list's own size
        bool null_list;
        int select_shortcuts, direct, button;
        bool regional_locked;
        int offer_pipeline, offer_interp;  // game.toml's offers, handed over as they are
        // expected
        int renderer_count, type_editable, player_tabs, roster_count;
        // When this is false both default lists must be null, which differs from a handed list of
        // four zeros as in the "no game config" row.
        bool pads_handed;
        int32_t pads[4];
    } cases[] = {
        {"single disc", true, "Gale Harbor", "NTSC-U", 1, false, false, false, {}, -1, false, 1, -1, 0, false, 1, 1,
         2, 1, 1, 0, false, {}},
        {"locked set", true, "Tide Two", "PAL", 2, true, true, true, {"/d/disc1.cue", "/d/disc2.cue"}, -1, false,
         1, 2, 0, true, 0, 0, 3, 0, 0, 2, true, {1272, 2040, 1001, 0}},
        {"no game config", false, nullptr, nullptr, 1, false, false, false, {"/d/x.cue"}, 0, false, 0, -1, 0, false,
         1, 1, 2, 1, 1, 0, true, {0, 0, 0, 0}},
        {"null list, count 2", true, "T", nullptr, 1, false, false, false, {}, 2, true, 1, -1, 0, false, 0, 1, 2, 1,
         1, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switches must be in place before the record is filled, since the description takes
        // the shortcuts, offers and regional lock from them and not from its arguments.
        launcher_title_shortcuts_set_select(c.select_shortcuts);
        launcher_title_shortcuts_set_direct(c.direct);
        launcher_title_offers_set(c.offer_pipeline, c.offer_interp);
        input_player_set_title_direct_button(c.button);
        AmbertideV4::regional::set_disc_selection_locked(c.regional_locked);
        // Set to true in each round so that the false expected at the end must come from the calls
        // in between.
        launcher_disc_set_netplay_available(true);
        // Cleared first because the paths outlast a round: "no game config" expects a null path
        // although the two cases before it set one.
        ae_vui_clear_sidecar_paths();
        if (c.sidecars) ae_vui_set_sidecar_paths("ambertide");
        VantorLauncherCGameInfo info;
        // Zeroed here, unlike the 0xFF fill of the menu test, because this test also checks that
        // unlisted fields keep the caller's zeros.
        std::memset(&info, 0, sizeof info);
        {
            // The caller's path texts end before the launcher reads the record.
            std::vector<std::string> discs = c.discs;
            // These pointers lead into the strings of discs, so both lists must live until the
            // call returns, and no longer.
            std::vector<const char*> ptrs;
            for (const std::string& d : discs) ptrs.push_back(d.c_str());
            // A count of -1 in the table means the real list size. The explicit counts make
            // mismatches: 0 with one path, and 2 with a null list, must both give an empty roster.
            ae_fill_psx_launcher_game_info(&info, c.title, c.region, c.players, c.vulkan, c.pad_fixed, c.hide_tabs,
                                           c.pad_fixed ? 2 : 1, c.null_list ? nullptr : ptrs.data(),
                                           c.disc_count >= 0 ? c.disc_count : static_cast<int>(ptrs.size()));
            // Overwriting at equal length marks the text before the strings are freed, so a roster
            // that kept the caller's pointers would show '#' instead of the paths expected below.
            for (std::string& d : discs) d.assign(d.size(), '#');
        }
        EXPECT_STREQ(info.title, c.title);
        EXPECT_STREQ(info.region, c.region);
        EXPECT_EQ(info.max_players, c.players);
        EXPECT_STREQ(info.system_name, "PLAYSTATION");
        EXPECT_STREQ(info.system_id, "psx");
        EXPECT_STREQ(info.media_noun, "Disc");
        EXPECT_STREQ(info.config_ini_path, c.sidecars ? config_ini.c_str() : nullptr);
        // The pad type is always shown; a game that locks it offers its own type as the one choice.
        EXPECT_EQ(info.offers_pad_modes, 1);
        // The type is editable exactly when the game does not fix the pad; fixed_pad_type carries
        // the given type in both cases.
        EXPECT_EQ(info.offers_multitap_analog, c.type_editable);
        EXPECT_EQ(info.fixed_pad_type, c.pad_fixed ? 2 : 1);
        EXPECT_EQ(info.offers_player_tabs, c.player_tabs);
        EXPECT_EQ(info.aspect_choices, 7);
        EXPECT_EQ(info.offers_renderer, 1);
        EXPECT_EQ(info.uses_bios, psx_bios_has_selectable());
        EXPECT_EQ(info.disc_roster_count, c.roster_count);
        // The roster pointer is null exactly when the count is 0. A mismatch ends the test here,
        // before the loop reads through the pointer.
        ASSERT_EQ(info.disc_roster == nullptr, c.roster_count == 0);
        for (int i = 0; i < c.roster_count; ++i) {
            // Disc numbers start at 1: the second path, at index 1, is disc 2.
            EXPECT_EQ(info.disc_roster[i].disc_number, i + 1);
            EXPECT_STREQ(info.disc_roster[i].default_path, c.discs[i].c_str());
        }
        EXPECT_EQ(info.disc_verify, &ae_disc_verify);
        EXPECT_EQ(info.memcard_inspect, &ae_memcard_inspect);
        EXPECT_EQ(info.bios_verify, &ae_bios_verify);
        // Vulkan is appended as the third entry, so Software and OpenGL keep indexes 0 and 1
        // whether or not it is offered. The count must hold before the third label is read.
        ASSERT_EQ(info.renderer_count, c.renderer_count);
        EXPECT_STREQ(info.renderer_labels[0], "Software");
        EXPECT_STREQ(info.renderer_labels[1], "OpenGL (Recommended)");
        if (c.renderer_count == 3) {
            EXPECT_STREQ(info.renderer_labels[2], "Vulkan");
        }
        EXPECT_EQ(info.vsync_offered, 1);
        EXPECT_EQ(info.host_shortcut_count, 4);
        // Both lists come or stay away together, and both pointers are settled before the loop
        // reads four entries from each.
        ASSERT_EQ(info.hotkey_pad_defaults != nullptr, c.pads_handed);
        ASSERT_EQ(info.hotkey_key_defaults != nullptr, c.pads_handed);
        for (int k = 0; c.pads_handed && k < 4; ++k) {
            EXPECT_EQ(info.hotkey_pad_defaults[k], c.pads[k]) << k;
            EXPECT_EQ(info.hotkey_key_defaults[k], 0) << k;
        }
        // The direct shortcut's lone button must stay a one-button chord when the player captures it again.
        EXPECT_EQ(info.direct_shortcut, c.direct >= 0 ? c.direct + 1 : 0);
        EXPECT_EQ(info.fast_forward_min, 10);
        EXPECT_EQ(info.fast_forward_max, 50);
        EXPECT_EQ(info.regional_locked, c.regional_locked ? 1 : 0);
        EXPECT_EQ(info.offers_record_replay, 1);
        EXPECT_FALSE(launcher_disc_check().netplay_available);
        // Fields it does not list stay as the caller cleared them: the launcher offers nothing there.
        EXPECT_EQ(info.offers_internal_resolution, 0);
        EXPECT_EQ(info.rewind_offered, 0);
        EXPECT_EQ(info.offers_render_pipeline, c.offer_pipeline);
        EXPECT_EQ(info.offers_frame_interp, c.offer_interp);
    }
    // The offers are set to 1 and 1 outright, as no earlier value was saved for them; the other
    // switches get their saved values back.
    launcher_title_offers_set(1, 1);
    launcher_title_shortcuts_set_select(saved_select);
    launcher_title_shortcuts_set_direct(saved_direct);
    input_player_set_title_direct_button(saved_button);
    AmbertideV4::regional::set_disc_selection_locked(saved_locked);
    ae_vui_clear_sidecar_paths();
}

TEST(LauncherExchange, SettingsMappingKeepsTheFullscreenMode) {
    PsxHostVideoSettings cur{};
    cur.fullscreen = 2;
    cur.renderer = 1;
    cur.internal_resolution = 4;
    cur.supersample = 2000;
    VantorLauncherCSettings in;
    std::memset(&in, 0, sizeof in);
    launcher_settings_from_video(cur, &in);
    EXPECT_EQ(in.fullscreen, 2);
    EXPECT_EQ(in.pad_mode[0], 1);
    struct Case {
        int field, current, want;
    } modes[] = {{1, 2, 2}, {1, 0, 1}, {0, 2, 0}, {5, 1, 1}};
    // On the way back the launcher's field only turns fullscreen on or off, and the current mode
    // fills in the rest: 1 over 2 keeps 2, 1 over 0 gives 1, 0 over 2 gives 0, and the odd value 5
    // over 1 gives 1.
    for (const Case& c : modes) {
        in.fullscreen = c.field;
        cur.fullscreen = c.current;
        EXPECT_EQ(launcher_settings_to_video(in, cur).fullscreen, c.want) << c.field << " over " << c.current;
    }
    // 7 is outside the on/off range and must come back as 1.
    in.render_thread = 7;
    in.renderer_index = 0;
    // The result mixes both inputs: the renderer changes from the current 1 to the launcher's 0,
    // while resolution and supersampling come from the current settings.
    const PsxHostVideoSettings want = launcher_settings_to_video(in, cur);
    EXPECT_EQ(want.render_thread, 1);
    EXPECT_EQ(want.renderer, 0);
    EXPECT_EQ(want.internal_resolution, 4);  // never taken from the launcher
    EXPECT_EQ(want.supersample, 2000);
}

TEST(LauncherExchange, MemcardInspector) {
    psx_test::TempDir dir;
    const auto small = dir / "small.mcd";
    std::ofstream(small) << std::string(100, 'M');
    VantorLauncherCMemcard out{};
    // A stale count of 9 shows that the inspector resets the field even for a card it finds
    // unformatted.
    out.used_blocks = 9;
    // The return value says whether an answer was given, not whether the card is good: a 100-byte
    // file and a missing one both return 1 with formatted 0. Only an empty path or a null result
    // record returns 0.
    EXPECT_EQ(ae_memcard_inspect(small.c_str(), &out), 1);
    EXPECT_EQ(out.formatted, 0);
    EXPECT_EQ(out.used_blocks, 0);
    EXPECT_EQ(ae_memcard_inspect((dir / "missing.mcd").c_str(), &out), 1);
    EXPECT_EQ(out.formatted, 0);
    EXPECT_EQ(ae_memcard_inspect("", &out), 0);
    EXPECT_EQ(ae_memcard_inspect(small.c_str(), nullptr), 0);
}

TEST(LauncherExchange, HostShortcutPadDefaults) {
    struct Case {
        bool select;
        int direct, button;
        int32_t pad[4];
        bool handed;
        int title;
    } cases[] = {
        {true, 2, 0, {1272, 2040, 1001, 0}, true, 3},
        {false, -1, 0, {0, 0, 0, 0}, true, 0},
        {true, -1, 0, {1272, 2040, 1528, 0}, false, 0},
        {false, 0, 3, {1008, 0, 0, 0}, true, 1},
    };
    for (const Case& c : cases) {
        // A direct shortcut replaces the value in its own slot: index 2 turns 1528 into 1001, and
        // index 0 with button 3 puts 1008 in slot 0. With the select shortcuts off, the other
        // slots are 0.
        const HostShortcutDefaults d = launcher_shortcut_defaults(c.select, c.direct, c.button);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(d.pad[k], c.pad[k]) << c.select << " " << c.direct << " #" << k;
        // The third row has its pad values filled in and yet is not handed over, so this flag, not
        // the values, tells whether the launcher gets the list.
        EXPECT_EQ(d.handed_over, c.handed);
        EXPECT_EQ(d.title_shortcut, c.title);
    }
}

}  // namespace

namespace {

// Only a title whose netplay profile shares a loading option hears about the lobby view.
TEST(LauncherExchange, TheLobbyViewSwitchComesWithALoadingOptionProfile) {
    // The registered profile is process-wide; without this reset one left by an earlier test would
    // spoil the "no profile" check.
    psx_mod_netplay_profile_reset_for_tests();
    VantorLauncherCGameInfo info;
    std::memset(&info, 0, sizeof info);
    ae_fill_psx_launcher_game_info(&info, "T", "U", 1, false, false, false, 1, nullptr, 0);
    EXPECT_EQ(info.lobby_view_changed, nullptr) << "no profile";
    // Static storage keeps the record valid after the registering call, whether or not the
    // registry holds on to its address.
    static DAREruNetplayProfile loading{};
    loading.name = "title.sim";
    loading.version = "1";
    loading.loading_package = "pack";
    loading.loading_feature = "loader";
    loading.loading_plugin = "title.loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&loading), 1);
    ae_fill_psx_launcher_game_info(&info, "T", "U", 1, false, false, false, 1, nullptr, 0);
    ASSERT_NE(info.lobby_view_changed, nullptr);
    // Both switch positions are called with nothing to compare; each call only has to return.
    info.lobby_view_changed(1);
    info.lobby_view_changed(0);
    psx_mod_netplay_profile_reset_for_tests();
    // The record still holds the callback from the fill before and is not cleared, so the null
    // below shows that the field is written even when there is no profile.
    ae_fill_psx_launcher_game_info(&info, "T", "U", 1, false, false, false, 1, nullptr, 0);
    EXPECT_EQ(info.lobby_view_changed, nullptr);
}

}  // namespace
