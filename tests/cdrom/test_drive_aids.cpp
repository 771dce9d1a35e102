// Drive loading aids: speed divisor and instant rate, warm routes, resident feed and completed
// reads, the post-load boost, and read bursts.
#include <cstring>
#include <string>
#include <vector>
#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "core/psx_video_timing.h"
#include "tests/cdrom/test_drive_common.h"

using namespace cdrom_test;

// Fixture with a single data track of 200 pattern sectors, mounted afresh before each test. Its
// helpers supply the two things the aids are judged by: the cycles between sectors, and the bytes
// that a sector must hold.
class DriveAids : public DriveTest {
protected:
    void SetUp() override { mount(200); }
    // Sets the mode, starts a read at LBA 10 and times the gap from the first interrupt to the
    // second. The first one also contains the seek, so it is waited for but not measured. Both are
    // acknowledged, which leaves the drive reading with nothing pending.
    uint64_t period_after_first(uint8_t mode) {
        first(0x0E, {mode});
        setloc(10);
        first(0x06);
        run_until_irq();
        ack();
        uint64_t t = now();
        run_until_irq();
        ack();
        return now() - t;
    }
    // Rebuilds a sector's 2048 user bytes from the pattern generator, without going through the
    // drive, so they can be offered to it as outside data.
    std::vector<uint8_t> user(uint32_t lba) {
        std::vector<uint8_t> u(2048);
        for (uint32_t i = 0; i < 2048; ++i) u[i] = pattern_byte(lba, i);
        return u;
    }
};

TEST_F(DriveAids, DivisorAndXaModePacing) {
    cdrom_set_speed(4);
    // A double-speed sector takes 33868800 / 150 = 225792 cycles; divided by 4 that is 56448.
    EXPECT_EQ(period_after_first(0x80), 56448u);
    reset(cue);
    cdrom_set_speed(4);
    // Mode 0xC0 adds the XA-ADPCM bit to double speed. The divisor must not act then, so the full
    // 225792 cycles remain, as real-time audio needs.
    EXPECT_EQ(period_after_first(0xC0), 225792u);
    reset(cue);
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    // With speed 0 the instant rate sets the pace. 225792 / 4096 would be about 55 cycles, so 500
    // is the floor on the period.
    EXPECT_EQ(period_after_first(0x80), 500u);
    cdrom_set_instant_rate(0);
    // The rate is held within 1 to 4096: 0 is raised to 1 and 5000 is cut to 4096.
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(5000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    cdrom_set_game_speed(2);
    cdrom_notify_game_started();
    EXPECT_EQ(cdrom_get_speed(), 2);
}

TEST_F(DriveAids, WarmRouteMatchesAndPacesAtItsRate) {
    const int32_t entries[2] = {100, 120};
    std::vector<int32_t> too_many(65, 1);
    cdrom_register_warm_route(80, too_many.data(), 65, 8); // ignored
    cdrom_register_warm_route(80, entries, 2, 64);
    // Setloc 80 arms the route and 100 is its first entry, so the read that follows runs at the
    // route's pace.
    setloc(80);
    setloc(100);
    first(0x06);
    run_until_irq();
    ack();
    uint64_t t = now();
    run_until_irq();
    // 564480 / 64 = 8820 cycles, far less than the 225792 of a plain double-speed read.
    EXPECT_EQ(now() - t, 564480u / 64);
    ack();
    setloc(120);
    setloc(140); // mismatch ends the route
    char json[512];
    cdrom_warm_route_stats_json(json, sizeof json);
    std::string j(json);
    // Two sectors were delivered under the route. LBA 100 and 120 both follow the list, yet
    // matches is 1, so it counts the route and not its entries.
    EXPECT_NE(j.find("\"matches\":1,\"mismatches\":1,\"sectors\":2,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"active\":0,\"routes\":1,\"active_route\":-1,\"arm_lba\":80,"), std::string::npos) << j;
    // With the route ended, a new read must fall back to the ordinary double-speed period.
    first(0x0E, {0x80});
    first(0x06);
    run_until_irq();
    ack();
    t = now();
    run_until_irq();
    EXPECT_EQ(now() - t, 225792u);
}

TEST_F(DriveAids, ResidentFeedDeliversOnlyTheDiscsBytes) {
    first(0x0E, {0x80});
    setloc(20);
    first(0x06);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    // INT1 of LBA 20 unacknowledged: refused.
    EXPECT_EQ(cdrom_resident_feed_sector(21, user(21).data()), 0);
    // Requests the sector, drains its 2048 bytes, drops the request and clears the interrupt, so
    // that nothing of LBA 20 is left to hold back a feed.
    set_request(0x80);
    for (int i = 0; i < 2048; ++i) cdrom_read(0x1F801802u);
    set_request(0x00);
    responses();
    ack();
    auto wrong = user(21);
    // One flipped bit is enough for a refusal, so the bytes offered are checked against the disc.
    wrong[5] ^= 1;
    EXPECT_EQ(cdrom_resident_feed_sector(21, wrong.data()), 0);
    EXPECT_EQ(cdrom_resident_feed_sector(22, user(22).data()), 0); // not the next sector
    // The two refusals above left the position alone: LBA 21 is still the next sector and is
    // accepted.
    ASSERT_EQ(cdrom_resident_feed_sector(21, user(21).data()), 1);
    EXPECT_EQ(irq_type(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 21);
}

namespace {
// Shared by the whole process, so a test that reads it must set it to 0 first.
int commit_count;
// Counts the call, then returns 1 through the comma operator to accept the run.
int commit_ok(void*) { return ++commit_count, 1; }
int commit_refuse(void*) { return 0; }
} // namespace

TEST_F(DriveAids, ResidentCompleteReadLeavesDriveAfterTheRun) {
    commit_count = 0;
    first(0x0E, {0x80});
    setloc(30);
    first(0x06);
    // A refused commit must leave the read as it was, since the same run is completed two calls
    // later.
    EXPECT_EQ(cdrom_resident_complete_read(30, 10, user(39).data(), commit_refuse, nullptr), 0);
    EXPECT_EQ(cdrom_resident_complete_read(30, 10, user(38).data(), commit_ok, nullptr), 0); // wrong last sector
    // Ten sectors from LBA 30 end at 39, whose bytes are the ones to pass. The count of 1
    // afterwards shows that the call with sector 38 was turned down before its commit ran.
    ASSERT_EQ(cdrom_resident_complete_read(30, 10, user(39).data(), commit_ok, nullptr), 1);
    EXPECT_EQ(commit_count, 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 39);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    EXPECT_FALSE(status_reg() & 0x40); // FIFO fully taken
    // A later ReadN without Setloc continues at 40.
    first(0x06);
    run_until_irq();
    EXPECT_EQ(cdrom_get_delivered_lba(), 40);
}

TEST_F(DriveAids, PostLoadBoostCapsPendingPause) {
    first(0x0E, {0x80});
    setloc(10);
    first(0x06);
    run_until_irq();
    ack();
    first(0x09); // pause INT2 due in about a million cycles
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    uint64_t t = now();
    run_until_irq();
    EXPECT_EQ(irq_type(), 2);
    // The boost cuts the wait for the pending pause from about a million cycles to at most 4096.
    EXPECT_LE(now() - t, 4096u);
    cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
}

TEST_F(DriveAids, ResetKeepsMediaAndSettingsAndDropsTheRest) {
    cdrom_set_game_speed(2);
    cdrom_set_instant_rate(8);
    first(0x0E, {0x80});
    setloc(10);
    first(0x06);
    run_until_irq();
    ack();
    cdrom_accelerate_after_savestate();
    const uint64_t generation = cdrom_get_stream_generation();
    cdrom_init(nullptr);  // no path: the mounted disc stays
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
    EXPECT_EQ(cdrom_get_game_speed(), 2);
    EXPECT_EQ(cdrom_get_instant_rate(), 8);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(cdrom_mounted_sector_count(), 200u);
    // The generation may stay or grow over a reset but must not go back.
    EXPECT_GE(cdrom_get_stream_generation(), generation);
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x02}));  // motor on, no read running
}

// The machine's power-on after a read stream, a new volume matrix, a post-load boost and debug
// records: every record but the settings is byte for byte a fresh power-on's, the disc is out,
// and the start-up settings stay.
TEST_F(DriveAids, PowerOnAfterWorkMatchesAFreshPowerOn) {
    size_t count = 0;
    const PsxStateRecord* records = cdrom_state_records(&count);
    ASSERT_GT(count, 0u);
    // The first power-on supplies the reference. Its records are copied, because the pointers lead
    // to live state that the work below changes.
    cdrom_power_on();
    std::vector<std::vector<uint8_t>> fresh;
    for (size_t i = 0; i < count; ++i) {
        const auto* b = static_cast<const uint8_t*>(records[i].record);
        fresh.emplace_back(b, b + records[i].size);
    }
    // Power-on took the disc out, so it has to be mounted again before the read.
    reset(cue);
    cdrom_set_game_speed(2);
    for (uint8_t reg : {0x01, 0x02, 0x03}) {  // a mono volume matrix, then applied
        cdrom_write(0x1F801800u, reg == 0x03 ? 0x03 : 0x02);
        cdrom_write(0x1F801800u + reg, 0x40);
    }
    cdrom_write(0x1F801800u, 0x03);
    // Bit 5 written here under index 3 applies the volumes.
    cdrom_write(0x1F801803u, 0x20);
    cdrom_write(0x1F801800u, 0x00);
    first(0x0E, {0x80});
    setloc(10);
    first(0x06);
    run_until_irq();
    set_request(0x80);
    // Takes 64 of the sector's 2048 bytes, so power-on meets a partly read data FIFO.
    for (int i = 0; i < 64; ++i) cdrom_read(0x1F801802u);
    ack();
    cdrom_accelerate_after_savestate();

    cdrom_power_on();
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(cdrom_get_game_speed(), 2);
    for (size_t i = 0; i < count; ++i) {
        // Settings outlive power-on and the game speed was changed after the reference was taken,
        // so these records may differ.
        if (records[i].kind == PSX_STATE_SETTINGS) continue;
        const auto* b = static_cast<const uint8_t*>(records[i].record);
        size_t at = 0;
        while (at < records[i].size && b[at] == fresh[i][at]) ++at;
        // The scan stops at the first differing byte; reaching the record's size means that none
        // differs.
        EXPECT_EQ(at, records[i].size) << records[i].name << " differs at byte " << at;
    }
    // Power-on keeps this setting, so it is put back by hand for later tests in the same process.
    cdrom_set_game_speed(1);
}

TEST_F(DriveAids, BurstsSplitAfterThirtyFrames) {
    uint64_t frame0 = psx_video_timing_frame_count();
    psx_video_timing_set_frame_count(psx_video_timing_frame_count() + (1000)); // far from the bursts of earlier reads
    // The total runs on across tests, so the checks below use the difference from this start.
    uint64_t total0 = cdrom_get_burst_total();
    first(0x0E, {0x80});
    setloc(10);
    first(0x06);
    run_until_irq();
    ack();
    EXPECT_EQ(cdrom_get_burst_total() - total0, 1u);
    // A gap of exactly 30 frames still belongs to the same burst; the 31 further down opens a new
    // one.
    psx_video_timing_set_frame_count(psx_video_timing_frame_count() + (30));
    run_until_irq();
    ack();
    EXPECT_EQ(cdrom_get_burst_total() - total0, 1u);
    psx_video_timing_set_frame_count(psx_video_timing_frame_count() + (31));
    run_until_irq();
    ack();
    EXPECT_EQ(cdrom_get_burst_total() - total0, 2u);
    CdromBurst b[2];
    ASSERT_EQ(cdrom_get_bursts(b, 2), 2);
    // The newest burst comes first: it holds the third sector alone, and the older one holds the
    // first two.
    EXPECT_EQ(b[0].sectors, 1u);
    EXPECT_EQ(b[1].sectors, 2u);
    first(0x09);
    EXPECT_EQ(cdrom_load_in_progress(), 1); // burst ended this frame
    psx_video_timing_set_frame_count(psx_video_timing_frame_count() + (31));
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    // The frame counter is shared state, so the jumps made here are undone.
    psx_video_timing_set_frame_count(frame0);
}
