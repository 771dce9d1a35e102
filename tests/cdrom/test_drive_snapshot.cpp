// Drive save-state section: round trip, relative times, shorter tails and refused blocks.
#include <cstring>
#include "cdrom/cdrom.h"
#include "cdrom/cdrom_internal.h"
#include "core/psx_cycles.h"
#include "tests/cdrom/test_drive_common.h"
#include "tests/support/state_records.h"

using namespace cdrom_test;

namespace {
std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> b(cdrom_snapshot_bytes());
    cdrom_snapshot_write(b.data());
    return b;
}
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + (size_t)i] = (uint8_t)(v >> (8 * i));
}
} // namespace

class DriveSnapshot : public DriveTest {
protected:
    void SetUp() override { mount(100); }
    // A drive in mid-stream: a sector in the FIFO, a queued command, an unacknowledged INT1.
    void busy_drive() {
        first(0x0E, {0x80});
        setloc(10);
        first(0x06);
        run_until_irq();
        set_request(0x80);
        cdrom_read(0x1F801802u);
        command(0x01);
    }
};

TEST_F(DriveSnapshot, RoundTripIsByteIdentical) {
    EXPECT_EQ(cdrom_snapshot_bytes(), 23770u);
    busy_drive();
    auto a = snapshot();
    ASSERT_EQ(cdrom_snapshot_validate(a.data(), a.size()), 1);
    psx_cycles_set_count(psx_cycles_count() + (12345)); // read at another clock: delays are relative
    ASSERT_EQ(cdrom_snapshot_read(a.data(), a.size()), 1);
    auto b = snapshot();
    EXPECT_EQ(a, b);
    // The drive carries on: the queued GetStat runs after the INT1 is acknowledged.
    ack();
    run_until_irq();
    EXPECT_EQ(irq_type(), 3);
}

// The drive's guest records, byte for byte, after a save in mid-stream with a GetStat answer on
// its way, more reading, a reset of the drive and the read at the same clock. (Due times are
// stored relative to the clock, so one already passed comes back as none: the save is taken
// while every due time lies ahead.)
TEST_F(DriveSnapshot, GuestRecordsComeBackByteForByte) {
    first(0x0E, {0x80});
    setloc(10);
    first(0x06);
    command(0x01);
    size_t count = 0;
    const PsxStateRecord* records = cdrom_state_records(&count);
    const auto saved = psx_test::take_records(records, count,
                                              [](const PsxStateRecord& r) { return r.kind == PSX_STATE_GUEST; });
    ASSERT_FALSE(saved.empty());
    const auto a = snapshot();
    const uint64_t at_save = psx_cycles_count();
    ack();
    run(2000000);
    cdrom_init(nullptr);  // the disc stays
    ASSERT_STREQ(records[0].name, "cdrom");
    EXPECT_NE(psx_test::first_difference(saved[0]), saved[0].bytes.size());  // the reset moved it
    psx_cycles_set_count(at_save);
    ASSERT_EQ(cdrom_snapshot_read(a.data(), a.size()), 1);
    EXPECT_EQ(psx_test::records_differing(saved), "");
}

// The record beside the section: the lid as it stood (an INT5 still to be presented included) and
// the warm route's place come back; a route this configuration lacks leaves the route disarmed,
// and values no drive holds are refused.
TEST_F(DriveSnapshot, TheExtraRecordBringsTheLidAndTheWarmRouteBack) {
    using namespace cdrom_detail;
    const int32_t route[] = {120, 121, 400};
    cdrom_register_warm_route(100, route, 3, 16);
    for (int32_t lba : {100, 120, 121}) warm_route_match(lba);
    ASSERT_TRUE(warm_route_active());
    g_cdrom.lid_irq_pending = 1, g_cdrom.lid.open = 1, g_cdrom.lid.latch = 1;
    g_cdrom.lid.timer = psx_cycles_count() + 5000;
    ASSERT_EQ(cdrom_extra_snapshot_bytes(), 40u);
    std::vector<uint8_t> saved(40);
    cdrom_extra_snapshot_write(saved.data());
    const LidState lid = g_cdrom.lid;
    lid_reset();
    warm_route_disarm();
    ASSERT_EQ(cdrom_extra_snapshot_read(saved.data(), 40, 1), 1);
    EXPECT_EQ(g_cdrom.lid_irq_pending, 1);
    EXPECT_EQ(g_cdrom.lid.timer, lid.timer);
    EXPECT_EQ(g_cdrom.lid.open, 1);
    EXPECT_EQ(g_cdrom.lid.latch, 1);
    EXPECT_TRUE(warm_route_active());
    EXPECT_EQ(g_cdrom_aids.active_index, 0);
    EXPECT_EQ(g_cdrom_aids.next, 2);
    EXPECT_EQ(g_cdrom_aids.last_lba, 121);

    g_cdrom_aids.routes_count = 0;  // a start whose game.toml names no routes
    ASSERT_EQ(cdrom_extra_snapshot_read(saved.data(), 40, 1), 1);
    EXPECT_FALSE(warm_route_active());
    EXPECT_EQ(g_cdrom.lid_irq_pending, 1);

    lid_reset();
    for (size_t at : {8u, 10u, 16u, 24u}) {
        std::vector<uint8_t> in = saved;
        in[at] = 2;
        EXPECT_EQ(cdrom_extra_snapshot_read(in.data(), 40, 1), 0) << at;
        EXPECT_EQ(g_cdrom.lid_irq_pending, 0) << at;
    }
    EXPECT_EQ(cdrom_extra_snapshot_read(saved.data(), 39, 1), 0);
}

TEST_F(DriveSnapshot, InterruptDueTimeIsRelative) {
    command(0x01); // presentable when the controller answers
    run(1000);
    auto a = snapshot();
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), kGetStatAnswer - 1000);
    psx_cycles_set_count(psx_cycles_count() + (1000000));
    ASSERT_EQ(cdrom_snapshot_read(a.data(), a.size()), 1);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), kGetStatAnswer - 1000);
}

TEST_F(DriveSnapshot, ShorterTailsLoadOtherLengthsAreRefused) {
    busy_drive();
    auto a = snapshot();
    for (size_t len : {4935u, 23761u, 23749u, 23744u, 23739u}) {
        EXPECT_EQ(cdrom_snapshot_validate(a.data(), len), 1) << len;
        std::vector<uint8_t> cut(a.begin(), a.begin() + (long)len);
        EXPECT_EQ(cdrom_snapshot_read(cut.data(), cut.size()), 1) << len;
    }
    for (size_t len : {0u, 4934u, 4936u, 23769u, 23771u}) EXPECT_EQ(cdrom_snapshot_validate(a.data(), len), 0) << len;
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, a.size()), 0);
}

TEST_F(DriveSnapshot, DamagedBlocksAreRefusedWithoutChange) {
    busy_drive();
    auto good = snapshot();
    struct Case {
        const char* what;
        size_t off;
        uint32_t value;
    } cases[] = {
        {"param count 17", 37, 17},        {"param count -1", 37, 0xFFFFFFFFu},
        {"response read 17", 57, 17},      {"response count 17", 61, 17},
        {"queued count 17", 4925, 17},     {"ring read slot 8", 4935 + 4, 8},
        {"slot size 2341", 4935 + 20 + 2340 + 4, 2341}, {"slot pos above size", 4935 + 20 + 2340, 2341},
        {"present delay 502", 4935 + 16, 502},
    };
    for (const Case& c : cases) {
        auto bad = good;
        put32(bad, c.off, c.value);
        EXPECT_EQ(cdrom_snapshot_validate(bad.data(), bad.size()), 0) << c.what;
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), bad.size()), 0) << c.what;
        EXPECT_EQ(snapshot(), good) << c.what;
    }
    auto tag = good;
    memcpy(tag.data() + 4935, "CDFX", 4);
    EXPECT_EQ(cdrom_snapshot_validate(tag.data(), tag.size()), 0);
}

TEST_F(DriveSnapshot, BlockWithoutTailResetsVolumeAndKeepsFifoInSlotZero) {
    busy_drive();
    cdrom_write(0x1F801800u, 2);
    cdrom_write(0x1F801802u, 0x40);
    cdrom_write(0x1F801800u, 3);
    cdrom_write(0x1F801803u, 0x20);
    auto a = snapshot();
    ASSERT_EQ(cdrom_snapshot_read(a.data(), 4935), 1);
    auto b = snapshot();
    const size_t vol = 4935 + 18804 + 5 + 5 + 4;
    EXPECT_EQ(b[vol], 0x80);
    EXPECT_EQ(b[vol + 4], 0x80);
    EXPECT_EQ(b[4935 + 18804 + 5 + 4], 0); // read_has_sector
    // Slot 0 holds the data FIFO, partly read.
    EXPECT_EQ(0, memcmp(b.data() + 4935 + 20, a.data() + 65, 2340));
}
