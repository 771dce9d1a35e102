// The discs of save states in a multi-disc set, on the drive with real images: slot names follow
// the set's disc in the drive (also after a swap, and for a build that boots part of the set),
// and a load of another disc's state mounts that disc: refused with the reason the player reads,
// or mounted and then kept or put back by the load's outcome, the image remembered for next time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "host/disc/disc_roster.h"
#include "host/replay/replay_host.h"
#include "host/savestate/savestate_frontend.h"
#include "state/savestate.h"
#include "tests/support/discsel_fixtures.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

class SaveStateDiscs : public ::testing::Test {
protected:
    psx_test::TempDir dir;
    fs::path disc1, disc2, copy1;
    std::vector<std::string> paths;

    void SetUp() override {
        disc1 = psx_test::make_ps1_disc(dir.path(), "disc1.iso", "SLUS_904.17");
        disc2 = psx_test::make_ps1_disc(dir.path(), "disc2.iso", "SLUS_904.18", "the second disc");
        copy1 = psx_test::make_ps1_disc(dir.path(), "moved1.iso", "SLUS_904.17");
        if (disc1.empty()) GTEST_SKIP() << "genisoimage is needed for this test";
        disc_roster_set_metadata_roster({disc1, disc2});
        disc_roster_set_route_serials({"SLUS-90417", "SLUS-90418"});
        disc_roster_set_program_discs({});
        drive({disc1.string(), disc2.string()}, 2);
        savestate_reset();
        savestate_frontend_disc_start();
    }
    void TearDown() override {
        replay_digest_thread_join();
        cdrom_set_hooks(nullptr);
        cdrom_disc_roster_set(nullptr, 0, 0);
        cdrom_init("/nonexistent/none.cue");
        disc_roster_reset_for_tests();
        savestate_reset();
    }
    // The drive with `roster` and its disc `selected` in it.
    void drive(std::vector<std::string> roster, int selected) {
        paths = std::move(roster);
        cdrom_init(paths[(size_t)selected - 1].c_str());
        CdromDiscRoster r{};
        for (size_t i = 0; i < paths.size(); ++i) r.paths[i] = paths[i].c_str();
        cdrom_disc_roster_set(&r, (int)paths.size(), selected);
    }
    static std::string mount(int disc, int* ok) {
        char reason[200] = "x";
        *ok = psx_frontend_savestate_mount_disc(disc, reason, sizeof reason);
        return reason;
    }
};

TEST_F(SaveStateDiscs, SlotNamesFollowTheSetsDiscInTheDrive) {
    EXPECT_EQ(savestate_disc_scope(), 2);
    ASSERT_EQ(cdrom_disc_select(1), 1);  // a swap through the tray
    EXPECT_EQ(savestate_disc_scope(), 1);
    // A build that boots discs 2 and 3 of a three-disc set: its drive's first disc is disc 2.
    disc_roster_set_metadata_roster({disc1, disc2, copy1});
    disc_roster_set_program_discs({2, 3});
    drive({disc2.string(), copy1.string()}, 1);
    savestate_frontend_disc_start();
    EXPECT_EQ(savestate_disc_scope(), 2);
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(savestate_disc_scope(), 3);
    // One disc: no disc in the names.
    disc_roster_set_program_discs({});
    drive({disc1.string()}, 1);
    savestate_frontend_disc_start();
    EXPECT_EQ(savestate_disc_scope(), 0);
}

TEST_F(SaveStateDiscs, AMountIsRefusedWithTheReasonThePlayerReads) {
    const struct {
        const char* what;
        int disc;
        std::vector<int> program;
        std::vector<std::string> serials;
        fs::path roster_disc1;
        std::string reason;
    } cases[] = {
        {"disc 0", 0, {}, {"SLUS-90417", "SLUS-90418"}, disc1, "it is not a disc of this game"},
        {"past the set", 3, {}, {"SLUS-90417", "SLUS-90418"}, disc1, "it is not a disc of this game"},
        {"not a disc this build boots", 1, {2}, {"SLUS-90417", "SLUS-90418"}, disc1, "it is not a disc of this game"},
        {"no image, serial known", 1, {}, {"SLUS-90417", "SLUS-90418"}, dir / "gone.iso",
         "its image (SLUS-90417) was not found"},
        {"no image, no serial", 1, {}, {}, dir / "gone.iso", "its image was not found"},
        {"another disc at its path", 1, {}, {"SLUS-90417", "SLUS-90418"}, disc2,
         "the image at its path is not that disc (SLUS-90417)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        disc_roster_set_program_discs(c.program);
        disc_roster_set_route_serials(c.serials);
        disc_roster_set_metadata_roster({c.roster_disc1, disc2});
        int ok = -1;
        EXPECT_EQ(mount(c.disc, &ok), c.reason);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(cdrom_disc_selected(), 2);
    }
}

TEST_F(SaveStateDiscs, AMountedDiscIsKeptOnSuccessAndRememberedOrPutBackOnFailure) {
    const uint32_t disc2_sectors = cdrom_mounted_sector_count();
    int ok = 0;
    EXPECT_EQ(mount(1, &ok), "");
    ASSERT_EQ(ok, 1);
    EXPECT_NE(cdrom_mounted_sector_count(), disc2_sectors);
    psx_frontend_savestate_mount_result(1, 0);  // the load failed: disc 2 again
    EXPECT_EQ(cdrom_mounted_sector_count(), disc2_sectors);
    EXPECT_EQ(cdrom_disc_selected(), 2);

    // The set's disc 1 was moved; the player mounted its new place once (here: the load that
    // succeeded), and the session finds it there from then on.
    disc_roster_set_metadata_roster({copy1, disc2});
    ASSERT_EQ(mount(1, &ok), "");
    ASSERT_EQ(ok, 1);
    testing::internal::CaptureStdout();
    psx_frontend_savestate_mount_result(1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ambertide: disc 1 mounted for a save state (" + copy1.string() + ")\n");
    EXPECT_EQ(cdrom_disc_selected(), 1);
    std::string path, serial;
    replay_host_disc(&path, &serial);
    EXPECT_EQ(path, copy1.string());
    EXPECT_EQ(serial, "SLUS-90417");
    // Back on disc 2, with the set's path gone: the remembered image is tried first.
    ASSERT_EQ(cdrom_disc_select(2), 1);
    disc_roster_set_metadata_roster({dir / "gone.iso", disc2});
    EXPECT_EQ(mount(1, &ok), "");
    EXPECT_EQ(ok, 1);
    psx_frontend_savestate_mount_result(1, 0);
    fs::remove(copy1);
    EXPECT_EQ(mount(1, &ok), "its image (SLUS-90417) was not found");
    EXPECT_EQ(ok, 0);
}

}  // namespace
