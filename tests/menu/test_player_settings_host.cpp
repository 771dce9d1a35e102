// The player settings applied to the host's option variables, and their start values.
#include <gtest/gtest.h>

#include "host/startup/player_settings_host.h"
#include "host/startup/startup_game_defaults.h"
#include "host/video/video_startup.h"
#include "host/input/psx_stick.h"

namespace {

// Applies a map of text settings over known host values and checks, entry by entry, whether the
// host took the new value or kept its own. The video, stick and shortcut values live in
// process-wide state, while the intro flag and buffer size come back through the two out pointers.
TEST(PlayerSettingsHost, AppliesValidValuesAndKeepsTheHostsOnInvalidOnes) {
    // Each starting value differs from what its entry asks for, so a kept value and an applied one
    // cannot be confused: bloom must move from 0 to 1.5, aniso must stay 4.
    video_set_dithering(1);
    video_set_aniso(4);
    video_set_bloom(0.0f);
    psx_stick_set_anti_deadzone(100);
    video_set_dynres_min(720);
    AmbertideV4::UserSettings s;
    s.extra_player_settings = {
        {"video.dithering", "fine"},          {"video.anisotropic_filtering", "17"},  // out of range
        {"video.bloom", "1.5"},               {"controller.anti_deadzone", "x"},      // not a number
        {"video.dynamic_resolution_min", "1080p"}, {"audio.buffer_ms", "250"},
        {"runtime.bios_hle_keep_intro", "true"},
    };
    bool keep = false;
    int buffer = 0;
    apply_extra_player_settings(s, &keep, &buffer);
    EXPECT_EQ(video_settings().dithering, 2);
    EXPECT_EQ(video_settings().aniso, 4);
    EXPECT_FLOAT_EQ(video_settings().bloom, 1.5f);
    EXPECT_EQ(psx_stick_anti_deadzone(), 100);
    EXPECT_EQ(video_settings().dynres_min, 1080);
    EXPECT_EQ(buffer, 250);
    EXPECT_TRUE(keep);
    // The number goes back to its text form here, 1080 to "1080p".
    EXPECT_EQ(player_settings_baseline(false, false, keep, buffer, "cards", 1.0).at("video.dynamic_resolution_min"),
              "1080p");
}

TEST(PlayerSettingsHost, SelectShortcutsStayOffWhenTheGameForbidsThem) {
    AmbertideV4::UserSettings s;
    s.extra_player_settings["controller.select_shortcuts"] = "true";
    for (int allowed : {0, 1}) {
        startup_player_startup_settings_set_title_select_allowed(allowed);
        // Cleared each round, so a 1 afterwards can only come from the apply call.
        launcher_title_shortcuts_set_select(0);
        apply_extra_player_settings(s, nullptr, nullptr);
        EXPECT_EQ(launcher_title_shortcuts().select_shortcuts, allowed);
    }
    startup_player_startup_settings_set_title_select_allowed(1);
}

}  // namespace
