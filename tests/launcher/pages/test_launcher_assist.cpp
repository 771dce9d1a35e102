// The host-shortcut card's rules: the controller cell's "select + " prefix on the PlayStation
// profile for single buttons and axes only, the fast-forward speed typed or slid into the host's
// units and range, when the controller column is shown, and which hosts get the shortcut and
// Zapper cards at all (drawn in headless frames, which must leave every setting as it was).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_assist.h"
#include "tests/launcher/launcher_headless.h"

namespace {

std::unique_ptr<LauncherModel> model_of(const char* system, void (*host)(VantorLauncherCGameInfo*) = nullptr) {
    static VantorLauncherCGameInfo game{};
    game = VantorLauncherCGameInfo{};
    if (host) host(&game);
    game.system_name = system;
    game.max_players = 2;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    return m;
}

TEST(AssistShortcuts, SingleButtonsReadWithSelectOnThePlayStationOnly) {
    auto psx = model_of("PLAYSTATION");
    auto snes = model_of("SNES");
    ASSERT_STREQ(psx->profile->id, "psx");
    struct Case {
        const LauncherModel* m;
        int32_t code;
        const char* want;
    } cases[] = {
        {psx.get(), 1, "select + a"},           // a single button needs Select held
        {psx.get(), 101, "select + leftx+"},    // so does an axis push
        {psx.get(), 1000 + (1 << 0 | 1 << 1), "a + b"},  // a chord fires without Select
        {psx.get(), 0, "(unbound)"},
        {snes.get(), 1, "a"},
    };
    for (const Case& c : cases) {
        char text[112];
        assist_pad_text(c.m, c.code, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.code;
    }
}

TEST(AssistShortcuts, FastForwardSpeedIsClampedAndRoundedToTheHostsUnits) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int32_t lo, hi, scale, want;
    } cases[] = {
        {7.0, 10, 50, 10, 50},   // typed beyond the range
        {3.0, 10, 50, 10, 30},   // a preset
        {2.46, 10, 50, 10, 25},  // the nearest tenth
        {0.2, 10, 50, 10, 10},
        {nan, 10, 50, 10, 33},   // not a number: the speed stays
        {inf, 10, 50, 10, 33},
        {3.4, 1, 5, 1, 3},       // whole multiples
    };
    for (const Case& c : cases) EXPECT_EQ(assist_fast_forward_units(c.x, c.lo, c.hi, c.scale, 33), c.want) << c.x;
}

TEST(AssistShortcuts, TheControllerColumnNeedsPlayerOnesConnectedGamepad) {
    auto psx = model_of("PLAYSTATION");
    struct Case {
        int source;
        int32_t pad_index;
        bool want;
    } cases[] = {{LAUNCHER_SRC_KEYBOARD, 0, false}, {LAUNCHER_SRC_GAMEPAD, 0, false}, {LAUNCHER_SRC_GAMEPAD, 7, true},
                 {LAUNCHER_SRC_KEYBOARD, 7, false}};
    for (const Case& c : cases) {
        psx->settings.player_source[0] = c.source;
        psx->pad_index[0] = c.pad_index;
        EXPECT_EQ(assist_pad_column_available(psx.get()), c.want) << c.source << " " << c.pad_index;
    }
    auto snes = model_of("SNES");
    snes->settings.player_source[0] = LAUNCHER_SRC_KEYBOARD;
    EXPECT_TRUE(assist_pad_column_available(snes.get())) << "only the PlayStation profile hides it";
}

const char* const kLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

TEST(AssistShortcuts, OnlyHostsThatOfferThemGetTheShortcutAndZapperCards) {
    struct Case {
        const char* what;
        const char* system;
        void (*host)(VantorLauncherCGameInfo*);
        bool shortcuts, zapper;
    } cases[] = {
        {"PS1 host", "PLAYSTATION",
         [](VantorLauncherCGameInfo* g) {
             g->host_shortcut_count = 4;
             g->host_shortcut_labels = kLabels;
             g->fast_forward_min = 10;
             g->fast_forward_max = 50;
             g->fast_forward_scale = 10;
         },
         true, false},
        {"shortcuts without labels", "PLAYSTATION", [](VantorLauncherCGameInfo* g) { g->host_shortcut_count = 4; },
         false, false},
        {"NES host with the Zapper", "NES",
         [](VantorLauncherCGameInfo* g) {
             g->offers_zapper = 1;
             g->offers_host_shortcuts = 1;
         },
         false, true},
    };
    for (const Case& c : cases) {
        auto m = model_of(c.system, c.host);
        const VantorLauncherCSettings before = m->settings;
        HeadlessFrame ui;
        bool shortcuts = false, zapper = false;
        for (int player : {0, 1, 0})
            ui.frame([&] {
                shortcuts = cfg_card_assist(m.get(), &ui.theme, player);
                zapper = cfg_card_zapper(m.get(), &ui.theme);
            });
        EXPECT_EQ(shortcuts, c.shortcuts) << c.what;
        EXPECT_EQ(zapper, c.zapper) << c.what;
        EXPECT_EQ(std::memcmp(&before, &m->settings, sizeof before), 0) << c.what << ": drawing changed a setting";
    }
}

}  // namespace
