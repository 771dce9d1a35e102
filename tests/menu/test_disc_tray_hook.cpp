// The start-up hook of the disc tray: the disc becomes the saved choice and the player is told;
// an unreadable settings file is never replaced.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "exec/overlay_loader.h"
#include "host/disc/disc_tray.h"
#include "host/osd/host_osd.h"
#include "host/replay/replay_host.h"
#include "host/startup/startup_state.h"
#include "tests/support/discsel_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(DiscTrayHook, SwapIsSavedAndShownButABrokenFileStays) {
    psx_test::TempDir dir;
    const auto path = dir / "settings.toml";
    const std::string saved_path = video_player_settings_path();
    video_player_settings_set_path(path.string());
    struct Case {
        const char* file;
        int disc, result;
        bool written;
    } cases[] = {
        {"[video]\nbloom = 0.5\n", 2, PSX_DISC_TRAY_OK, true},
        {"[video]\nbloom = 0.5\n", 2, PSX_DISC_TRAY_OPEN_FAILED, false},
        {"[video\nbloom = ", 2, PSX_DISC_TRAY_OK, false},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << c.file;
        replay_disc_tray_startup_hook(nullptr, c.disc, "/discs/b.cue", c.result);
        const std::string now = read_file(path);
        if (c.written) {
            EXPECT_NE(now.find("selected = 2"), std::string::npos) << now;
            EXPECT_NE(now.find("bloom = 0.5"), std::string::npos) << now;
            EXPECT_STREQ(host_osd_current_message(), "Disc 2 inserted");
        } else {
            EXPECT_EQ(now, c.file);
        }
    }
    video_player_settings_set_path(saved_path);
}

// Later recordings must name the disc now in the drive, not the one the session booted.
TEST(DiscTrayHook, SwapReidentifiesTheDiscForReplays) {
    psx_test::TempDir dir;
    const std::string saved_path = video_player_settings_path();
    video_player_settings_set_path((dir / "settings.toml").string());
    const std::string a = psx_test::make_ps1_disc(dir.path(), "a.iso", "SLES_111.11").string();
    const std::string b = psx_test::make_ps1_disc(dir.path(), "b.iso", "SLES_222.22").string();
    const std::string blank = psx_test::make_headerless_image(dir.path(), "blank.bin", 64 * 2352).string();
    replay_identity_follow_disc("SLES-11111", a);
    struct Case {
        std::string path;
        int result;
        std::string want_path, want_serial;
    } cases[] = {
        {b, PSX_DISC_TRAY_OPEN_FAILED, a, "SLES-11111"},
        {b, PSX_DISC_TRAY_OK, b, "SLES-22222"},
        {blank, PSX_DISC_TRAY_OK, blank, "blank"},  // no boot serial: the file's stem stands in
    };
    for (const Case& c : cases) {
        replay_disc_tray_startup_hook(nullptr, 2, c.path.c_str(), c.result);
        std::string path, serial;
        replay_host_disc(&path, &serial);
        EXPECT_EQ(path, c.want_path) << c.path;
        EXPECT_EQ(serial, c.want_serial) << c.path;
    }
    video_player_settings_set_path(saved_path);
}

}  // namespace

namespace {

// A swap ends the replay, and with it the replay's hold on compiled code at once: the new disc's
// code runs compiled from its first frame. A refused swap changes nothing.
TEST(DiscTrayHook, SwapReleasesTheEndedReplaysCompiledCodeHold) {
    psx_test::TempDir dir;
    const std::string saved_path = video_player_settings_path();
    video_player_settings_set_path((dir / "settings.toml").string());
    unsetenv("PSX_REPLAY_NO_OVERLAY_PIN");
    replay_host_start(nullptr, "", "", "");
    const auto holds = [] {
        OverlayTierWitness w{};
        overlay_loader_tier_witness(&w);
        return w.holders[0];
    };
    replay_host_power_on_begin();
    ASSERT_EQ(holds(), 1);
    replay_disc_tray_startup_hook(nullptr, 2, "/discs/b.cue", PSX_DISC_TRAY_OPEN_FAILED);
    EXPECT_EQ(holds(), 1) << "a refused swap";
    replay_disc_tray_startup_hook(nullptr, 2, "/discs/b.cue", PSX_DISC_TRAY_OK);
    EXPECT_EQ(holds(), 0);
    replay_digest_thread_join();
    video_player_settings_set_path(saved_path);
}

}  // namespace
