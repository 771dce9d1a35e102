// Lid and disc changes: the lid-open INT5 and statuses of a disc change, the roster, a failed
// selection keeping the mounted disc, route tray events and the temporary restore mount.
#include "tests/cdrom/test_drive_common.h"

using namespace cdrom_test;

class DriveLid : public DriveTest {
protected:
    std::filesystem::path disc2;
    void SetUp() override {
        disc2 = write_disc(dir.path(), "disc2", pattern_sectors(40), {});
        mount(30);
    }
    void roster(std::vector<std::string> paths) {
        CdromDiscRoster r{};
        for (size_t i = 0; i < paths.size(); ++i) r.paths[i] = paths[i].c_str();
        cdrom_disc_roster_set(&r, (int)paths.size(), 1);
    }
};

TEST_F(DriveLid, DiscChangeReportsLidOpenThenClosesAfterTwoSeconds) {
    roster({cue.string(), disc2.string()});
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cdrom_mounted_sector_count(), 40u);
    // The console's log of a lid opened and closed: INT5 with status 0x01, then GetStat 0x12
    // while the disc still turns, 0x10 once it stopped, 0x00 after the close while it spins up.
    run_until_irq();
    EXPECT_EQ(irq_type(), 5);
    EXPECT_EQ(responses(), (std::vector<uint8_t>{0x01, 0x08}));
    ack();
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x12}));
    EXPECT_EQ(first(0x06, {}, 5), (std::vector<uint8_t>{0x13})); // no disc while open
    run(33868800);  // the disc turns down in a second
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x10}));
    run(33868800);  // the lid closes two seconds after it opened
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x10})) << "the opened lid, once more";
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x00})) << "spinning up";
    run(33868800);
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x02}));
    CdromRouteObservation o{};
    cdrom_route_observe(&o);
    EXPECT_EQ(o.lid_open, 0);
    EXPECT_EQ(o.media_present, 1);
    EXPECT_EQ(o.sector_count, 40);
}

TEST_F(DriveLid, ChangeDuringUnackedInt3WaitsForTheAck) {
    roster({cue.string(), disc2.string()});
    command(0x01);
    run(5000);
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(irq_type(), 3);
    EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
    ack();
    EXPECT_EQ(irq_type(), 5);
    EXPECT_EQ(responses(), (std::vector<uint8_t>{0x01, 0x08}));
}

TEST_F(DriveLid, SelectionTellsTheSaveStateScopeThroughTheHook) {
    static std::vector<int> scopes;
    scopes.clear();
    CdromHooks h{};
    h.set_disc_scope = [](int disc) { scopes.push_back(disc); };
    cdrom_set_hooks(&h);
    roster({cue.string(), disc2.string()});
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(cdrom_disc_select(3), 0);  // refused: no scope change
    cdrom_set_hooks(nullptr);
    ASSERT_EQ(cdrom_disc_select(1), 1);  // unset table: nothing told
    EXPECT_EQ(scopes, (std::vector<int>{2}));
}

TEST_F(DriveLid, RefusedSelectionsChangeNothing) {
    roster({cue.string(), (dir / "missing.cue").string()});
    EXPECT_EQ(cdrom_disc_select(3), 0);
    EXPECT_EQ(cdrom_disc_select(0), 0);
    // A disc that does not open leaves the mounted one in place and the lid closed.
    EXPECT_EQ(cdrom_disc_select(2), 0);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(cdrom_mounted_sector_count(), 30u);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(irq_type(), 0);
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(cdrom_replace_disc((dir / "missing.cue").c_str(), nullptr), 0);
    EXPECT_EQ(cdrom_replace_disc("", nullptr), 0);
    EXPECT_EQ(cdrom_mounted_sector_count(), 30u);
}

TEST_F(DriveLid, RosterSkipsOverlongAndNullPaths) {
    std::string longp(1024, 'a');
    CdromDiscRoster r{};
    std::string a = cue.string(), b = disc2.string();
    r.paths[0] = longp.c_str();
    r.paths[1] = nullptr;
    r.paths[2] = a.c_str();
    r.paths[3] = b.c_str();
    cdrom_disc_roster_set(&r, 4, 2);
    EXPECT_EQ(cdrom_disc_roster_count(), 2);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(std::string(cdrom_disc_roster_path(1)), a);
    EXPECT_EQ(cdrom_disc_roster_path(3), nullptr);
}

TEST_F(DriveLid, RouteEvents) {
    char msg[64] = "";
    EXPECT_EQ(cdrom_route_apply_event(4, "", nullptr, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "unsupported route event");
    EXPECT_EQ(cdrom_route_apply_event(3, nullptr, nullptr, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "tray close failed");
    EXPECT_EQ(cdrom_route_apply_event(4, disc2.c_str(), nullptr, msg, sizeof msg), 0); // lid closed
    ASSERT_EQ(cdrom_route_apply_event(2, nullptr, nullptr, msg, sizeof msg), 1);
    run(5000);
    EXPECT_EQ(responses(), (std::vector<uint8_t>{0x01, 0x08}));
    ack();
    run(67737600 * 2); // stays open until the route closes it
    CdromRouteObservation o{};
    cdrom_route_observe(&o);
    EXPECT_EQ(o.lid_open, 1);
    EXPECT_EQ(cdrom_route_apply_event(4, disc2.c_str(), nullptr, msg, sizeof msg), 1);
    EXPECT_EQ(cdrom_route_apply_event(3, nullptr, nullptr, msg, sizeof msg), 1);
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x10}));
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x00})) << "spinning up";
    run(33868800);
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(cdrom_mounted_sector_count(), 40u);
}

TEST_F(DriveLid, RestoreMountEndWithFailureRestoresPrevious) {
    ASSERT_EQ(cdrom_restore_mount_begin(disc2.c_str(), nullptr), 1);
    EXPECT_EQ(cdrom_restore_mount_begin(disc2.c_str(), nullptr), 0); // one at a time
    EXPECT_EQ(cdrom_mounted_sector_count(), 40u);
    cdrom_restore_mount_end(0);
    EXPECT_EQ(cdrom_mounted_sector_count(), 30u);
    ASSERT_EQ(cdrom_restore_mount_begin(disc2.c_str(), nullptr), 1);
    cdrom_restore_mount_end(1);
    EXPECT_EQ(cdrom_mounted_sector_count(), 40u);
    // The host names the roster disc it mounted; only a roster disc is taken.
    roster({cue.string(), disc2.string()});
    EXPECT_EQ(cdrom_disc_set_selected(2), 1);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cdrom_disc_set_selected(3), 0);
    EXPECT_EQ(cdrom_disc_set_selected(0), 0);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cdrom_mounted_sector_count(), 40u);  // the image stays; no lid change
    EXPECT_EQ(irq_type(), 0);
}
