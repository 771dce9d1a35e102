// SIO snapshots: every field round-trips, older shapes load with their defaults, out-of-range
// values and foreign sizes are refused before anything changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/cards/memcard.h"
#include "sio/sio.h"
#include "sio/sio_internal.h"
#include "sio/sio_snapshot.h"
#include "tests/sio/sio_fixture.h"
#include "tests/support/sio_bus.h"
#include "tests/support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SioSnapshot : public sio_test::SioBusTest {
protected:
    static Bytes take() {
        Bytes b(sio_snapshot_bytes());
        sio_snapshot_write(b.data());
        return b;
    }
    // A snapshot whose every byte is distinct-ish, with the constrained fields made valid.
    static Bytes patterned() {
        Bytes b(553);
        uint32_t x = 12345;
        for (auto& v : b) {
            x = x * 1103515245u + 12345u;
            v = uint8_t(x >> 16);
        }
        b[28] = 8;                 // response length
        b[29] = 3;                 // response index
        b[32] = 0x02, b[33] = 0;   // pending type request
        b[549] = 0x85;             // steering
        b[550] = 0x0C;             // motor command
        b[551] = 1;                // lock
        b[552] = 2;                // analog device
        return b;
    }
};

TEST_F(SioSnapshot, SizesAndSectionEnds) {
    EXPECT_EQ(sio_snapshot_bytes(), 553u);
    EXPECT_EQ(sio_replay_snapshot_bytes(), 549u);
    uint32_t ends[5];
    EXPECT_EQ(sio_snapshot_section_ends(ends), 553u);
    EXPECT_EQ(ends[0], 10u);
    EXPECT_EQ(ends[1], 34u);
    EXPECT_EQ(ends[2], 471u);
    EXPECT_EQ(ends[3], 529u);
    for (uint32_t n : {553u, 551u, 549u, 541u}) EXPECT_TRUE(sio_snapshot_shape_ok(n)) << n;
    for (uint32_t n : {552u, 550u, 545u, 554u, 0u}) EXPECT_FALSE(sio_snapshot_shape_ok(n)) << n;
}

TEST_F(SioSnapshot, EveryFieldRoundTrips) {
    Bytes in = patterned();
    ASSERT_TRUE(sio_snapshot_validate(in.data(), 553));
    ASSERT_TRUE(sio_snapshot_read(in.data(), 553));
    EXPECT_EQ(take(), in);
    sio_init();
    EXPECT_NE(take(), in);
    ASSERT_TRUE(sio_snapshot_read(in.data(), 553));
    EXPECT_EQ(take(), in);
}

// The record beside section 13: SIO1, the device choice, the mouse, negCon and GunCon inputs and
// the card's present-hold come back; values no port holds are refused with nothing changed.
TEST_F(SioSnapshot, TheExtraRecordBringsBackWhatTheSectionMisses) {
    sio_write(0x1F801058u, 0x1234u);
    sio_write(0x1F80105Au, 0x0013u);
    sio_write(0x1F80105Eu, 0x00DCu);
    sio_set_port_device(0, SIO_DEV_GUNCON);
    sio_set_guncon_state(0, 0, 300, 120);
    g_sio_pad.negcon_data[3] = 0x44, g_sio_pad.pad_negcon_analog[1] = 0x66;
    g_sio_pad.mouse_motion[0] = -300, g_sio_pad.mouse_motion[1] = 17, g_sio_pad.mouse_buttons = 2;
    g_sio_card.hold_armed = 1, g_sio_card.hold_cycle = 0x123456789ull, g_sio_card.hold_seq = 77;
    ASSERT_EQ(sio_extra_snapshot_bytes(), 40u);
    Bytes saved(40);
    sio_extra_snapshot_write(saved.data());
    const SioPadState pad = g_sio_pad;
    sio_init();
    ASSERT_TRUE(sio_extra_snapshot_read(saved.data(), 40, 1));
    EXPECT_EQ(sio_read(0x1F801058u), 0x0034u);  // the mode's eight defined bits
    EXPECT_EQ(sio_read(0x1F80105Au), 0x0003u);  // its acknowledge bit (4) is never stored
    EXPECT_EQ(sio_read(0x1F80105Eu), 0x00DCu);
    EXPECT_EQ(sio_get_port_device(0), SIO_DEV_GUNCON);
    EXPECT_EQ(std::memcmp(g_sio_pad.guncon_data, pad.guncon_data, 6), 0);
    EXPECT_EQ(std::memcmp(g_sio_pad.negcon_data, pad.negcon_data, 6), 0);
    EXPECT_EQ(std::memcmp(g_sio_pad.pad_negcon_analog, pad.pad_negcon_analog, 3), 0);
    EXPECT_EQ(g_sio_pad.mouse_motion[0], -300);
    EXPECT_EQ(g_sio_pad.mouse_motion[1], 17);
    EXPECT_EQ(g_sio_pad.mouse_buttons, 2);
    EXPECT_EQ(g_sio_card.hold_armed, 1);
    EXPECT_EQ(g_sio_card.hold_cycle, 0x123456789ull);
    EXPECT_EQ(g_sio_card.hold_seq, 77u);
    const struct {
        const char* what;
        size_t at;
        uint8_t value;
    } bad[] = {{"a fifth device", 6, 4}, {"a third mouse button", 11, 4}, {"a hold armed twice", 27, 2}};
    sio_init();
    Bytes fresh(40);
    sio_extra_snapshot_write(fresh.data());
    for (const auto& b : bad) {
        Bytes in = saved;
        in[b.at] = b.value;
        EXPECT_FALSE(sio_extra_snapshot_read(in.data(), 40, 1)) << b.what;
        Bytes now(40);
        sio_extra_snapshot_write(now.data());
        EXPECT_EQ(now, fresh) << b.what;
    }
    EXPECT_FALSE(sio_extra_snapshot_read(saved.data(), 39, 1));
    EXPECT_FALSE(sio_extra_snapshot_read(saved.data(), 41, 1));
}

TEST_F(SioSnapshot, LiveTransferResumesAfterRestore) {
    // A card read parked mid-data with a byte waiting in the transmit buffer.
    psx_test::TempDir tmp;
    memcard_init(tmp.path().c_str());
    sio_bus::select(1);
    for (uint8_t b : Bytes{0x81, 'R', 0, 0, 0, 0, 0, 0, 0, 0}) sio_bus::exchange(b);
    sio_write(0x1F801040u, 0);
    sio_write(0x1F801040u, 0);
    Bytes snap = take();
    sio_advance(1088);
    uint8_t first = sio_peek_rx_data();
    sio_init();
    ASSERT_TRUE(sio_snapshot_read(snap.data(), uint32_t(snap.size())));
    EXPECT_EQ(take(), snap);
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), first);
    EXPECT_EQ(first, 'M');
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), 'C');  // the buffered byte was promoted
    memcard_reset();
}

// The port's guest records, byte for byte, after a snapshot, more transfer, a reset and the read:
// a card read parked mid-data and a pad poll just behind it.
TEST_F(SioSnapshot, GuestRecordsComeBackByteForByte) {
    psx_test::TempDir tmp;
    memcard_init(tmp.path().c_str());
    sio_bus::select(0);
    for (uint8_t b : Bytes{0x01, 0x42, 0x00}) sio_bus::exchange(b);
    sio_bus::select(1);
    for (uint8_t b : Bytes{0x81, 'R', 0, 0, 0, 0, 0}) sio_bus::exchange(b);
    sio_write(0x1F801040u, 0);
    size_t count = 0;
    const PsxStateRecord* records = sio_state_records(&count);
    std::vector<Bytes> saved;
    for (size_t i = 0; i < count; ++i) {
        const auto* b = static_cast<const uint8_t*>(records[i].record);
        saved.emplace_back(b, b + records[i].size);
    }
    const Bytes snap = take();
    sio_advance(5000);
    sio_init();
    size_t changed = 0;  // the reset moved the port and the card machine away from the save
    for (size_t i = 0; i < count; ++i)
        if (records[i].kind == PSX_STATE_GUEST && std::memcmp(records[i].record, saved[i].data(), records[i].size))
            ++changed;
    EXPECT_GE(changed, 2u);
    ASSERT_TRUE(sio_snapshot_read(snap.data(), uint32_t(snap.size())));
    for (size_t i = 0; i < count; ++i) {
        if (records[i].kind != PSX_STATE_GUEST) continue;
        const auto* b = static_cast<const uint8_t*>(records[i].record);
        size_t at = 0;
        while (at < records[i].size && b[at] == saved[i][at]) ++at;
        EXPECT_EQ(at, records[i].size) << records[i].name << " differs at byte " << at;
    }
    memcard_reset();
}

TEST_F(SioSnapshot, OldShapeGetsDefaultRumbleMapAndDevice) {
    Bytes in = patterned();
    in.resize(541);
    ASSERT_TRUE(sio_snapshot_read(in.data(), 541));
    Bytes out = take();
    EXPECT_EQ(Bytes(out.begin() + 541, out.begin() + 549),
              (Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(out[549], 0);  // steering
    EXPECT_EQ(out[551], 0);  // lock cleared
    EXPECT_EQ(out[552], 1);  // analog device
    // The 551-byte shape keeps the map but has no lock or device byte.
    Bytes mid = patterned();
    mid.resize(551);
    ASSERT_TRUE(sio_snapshot_read(mid.data(), 551));
    out = take();
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 551), mid);
    EXPECT_EQ(out[552], 1);
}

TEST_F(SioSnapshot, InvalidValuesAreRefusedWithoutChange) {
    Bytes before = take();
    struct Case {
        size_t at;
        uint8_t value;
    } cases[] = {{552, 3}, {552, 0}, {551, 2}, {550, 16}};
    for (const Case& c : cases) {
        Bytes in = patterned();
        in[c.at] = c.value;
        EXPECT_FALSE(sio_snapshot_validate(in.data(), 553)) << c.at;
        EXPECT_FALSE(sio_snapshot_read(in.data(), 553)) << c.at;
        EXPECT_EQ(take(), before);
    }
    EXPECT_FALSE(sio_snapshot_read(nullptr, 553));
}

TEST_F(SioSnapshot, ModelSnapshotRefusedWithoutModel) {
    setenv("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "quartzline-2.2.2-digital", 1);
    sio_init();
    Bytes with_model = take();
    EXPECT_EQ(with_model.size(), 553u + 4 + 4 + 2 + 4 + 2 + 2 + 1);  // pulse, timed, pad, flags
    EXPECT_FALSE(sio_snapshot_shape_ok(553));  // older shapes need no model
    unsetenv("PSX_INPUT_ROUTE_PAD_ACK_MODEL");
    sio_init();
    EXPECT_FALSE(sio_snapshot_read(with_model.data(), uint32_t(with_model.size())));
}

}  // namespace
