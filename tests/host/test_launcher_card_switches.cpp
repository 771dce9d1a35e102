// The memory-card switches through a launcher run: what the player set comes back unchanged
// when nothing was touched, and a toggle in the launcher is what gets saved.
#include <gtest/gtest.h>

#include <memory>

#include "config/user_settings.h"
#include "host/launcher/launcher_exchange.h"
#include "host/startup/startup_launcher_window.h"
#include "launcher/model/launcher_model.h"

namespace {

TEST(LauncherCardSwitches, UntouchedSwitchesStayAndAToggleIsSaved) {
    struct Case {
        bool slot1, slot2;
        int toggle;  // -1: none
        bool want1, want2, changed;
    } cases[] = {
        {true, true, -1, true, true, false},   {false, true, -1, false, true, false},
        {false, false, -1, false, false, false}, {false, true, 0, true, true, true},
        {true, true, 1, true, false, true},
    };
    // The game description the launcher gets at start-up: it bounds the record's other values.
    VantorLauncherCGameInfo game{};
    ae_fill_psx_launcher_game_info(&game, "Test", nullptr, 1, false, false, false, 1, nullptr, 0);
    for (const Case& c : cases) {
        AmbertideV4::UserSettings u;
        u.enable1 = c.slot1, u.enable2 = c.slot2;
        VantorLauncherCSettings before;
        LauncherSessionView view;
        startup_launcher_settings_fill(u, view, &before);
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), &before, &game, "");
        if (c.toggle >= 0) launcher_model_toggle_memcard(m.get(), c.toggle);
        VantorLauncherCSettings after = before;
        launcher_model_commit(m.get(), &after);
        AmbertideV4::UserSettings saved = u;
        EXPECT_EQ(startup_launcher_settings_take(before, after, &saved, &view), c.changed) << c.slot1 << c.slot2 << c.toggle;
        EXPECT_EQ(saved.enable1, c.want1) << c.slot1 << c.slot2 << c.toggle;
        EXPECT_EQ(saved.enable2, c.want2) << c.slot1 << c.slot2 << c.toggle;
    }
}

}  // namespace
