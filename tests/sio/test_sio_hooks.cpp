// The port's hook tables: the card protocol reaches storage only through sio_card_hooks (a fake
// store here, so each answer is traced to one table entry), an empty table means no card, and
// the diagnostics table sees the pad poll and the card read summary.
#include <gtest/gtest.h>

#include <cstring>

#include "host/cards/memcard.h"
#include "sio/sio.h"
#include "tests/support/sio_bus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A card store behind the table: one image per slot, the calls it saw, a scripted flush result.
struct FakeCards {
    uint8_t image[2][MEMCARD_SIZE];
    int present[2];
    int read_result, flush_result;
    int writes, flushes, last_sector;
};
FakeCards fake;

const SioCardHooks kFakeTable = {
    [](int slot) { return fake.present[slot]; },
    [](int slot, int sector, uint8_t* out) {
        if (fake.read_result != 0) return fake.read_result;
        memcpy(out, fake.image[slot] + sector * MEMCARD_SECTOR, MEMCARD_SECTOR);
        return 0;
    },
    [](int slot, int sector, const uint8_t* data) {
        fake.writes++;
        fake.last_sector = sector;
        memcpy(fake.image[slot] + sector * MEMCARD_SECTOR, data, MEMCARD_SECTOR);
        return 0;
    },
    [](int) { fake.flushes++; },
    [](int) { return fake.flush_result; },
};

class SioHookTables : public ::testing::Test {
protected:
    void SetUp() override {
        sio_bus::reset();
        memset(&fake, 0, sizeof fake);
        fake.present[0] = 1;
        for (int i = 0; i < MEMCARD_SECTOR; ++i) fake.image[0][5 * MEMCARD_SECTOR + i] = uint8_t(i ^ 0x3C);
        sio_set_card_hooks(&kFakeTable);
    }
    void TearDown() override {
        sio_set_card_hooks(nullptr);
        sio_set_hooks(nullptr);
    }
};

TEST_F(SioHookTables, ResetOfTheCardFilesEmptiesTheTable) {
    memcard_reset();  // the host module owns the table once it set the cards up
    auto r = sio_bus::transfer(0, {0x81, 'R'});
    EXPECT_FALSE(r[0].ack);
    EXPECT_EQ(r[1].rx, 0xFF);
}

TEST_F(SioHookTables, PresenceComesFromTheTable) {
    struct Case {
        int present, port;
        bool ack;
    } cases[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}};
    for (const Case& c : cases) {
        fake.present[0] = c.present;
        auto r = sio_bus::transfer(c.port, {0x81, 'R'});
        EXPECT_EQ(r[0].ack, c.ack) << c.present << " " << c.port;
    }
}

TEST_F(SioHookTables, ReadServesTheStoreOrFillsOnFailure) {
    for (int failing : {0, -1}) {
        fake.read_result = failing;
        auto r = sio_bus::transfer(0, sio_bus::read_frame(5));
        ASSERT_EQ(r.size(), 140u);
        for (int i = 0; i < MEMCARD_SECTOR; ++i)
            ASSERT_EQ(r[10 + i].rx, failing ? 0xFF : uint8_t(i ^ 0x3C)) << failing << " " << i;
        EXPECT_EQ(r[139].rx, 'G') << failing;
    }
}

TEST_F(SioHookTables, WriteStoresFlushesAndReportsTheFlushResult) {
    struct Case {
        int flush_result;
        uint8_t status;
    } cases[] = {{0, 'G'}, {-1, 'N'}};
    uint8_t data[128];
    for (int i = 0; i < 128; ++i) data[i] = uint8_t(255 - i);
    for (const Case& c : cases) {
        fake.flush_result = c.flush_result;
        fake.writes = fake.flushes = 0;
        auto r = sio_bus::transfer(0, sio_bus::write_frame(0x21, data));
        EXPECT_EQ(r.back().rx, c.status) << c.flush_result;
        EXPECT_EQ(fake.writes, 1);
        EXPECT_EQ(fake.flushes, 1);
        EXPECT_EQ(fake.last_sector, 0x21);
        EXPECT_EQ(memcmp(fake.image[0] + 0x21 * MEMCARD_SECTOR, data, 128), 0);
    }
}

TEST_F(SioHookTables, DiagnosticsTableSeesPadPollAndCardReads) {
    static int summaries, summary_sector;
    summaries = summary_sector = 0;
    SioHooks table{};
    table.debug_pad_poll = [](int, uint16_t buttons, int) { return uint16_t(buttons & ~0x0008u); };
    table.card_read_summary = [](int, uint8_t, uint16_t sector, uint8_t, int, const uint8_t*) {
        summaries++;
        summary_sector = sector;
    };
    sio_set_hooks(&table);
    auto pad = sio_bus::transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_bus::rx_of(pad)[3], 0xF7);  // START held by the debug route
    sio_bus::transfer(0, sio_bus::read_frame(5));
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(summary_sector, 5);
    sio_set_hooks(nullptr);
    pad = sio_bus::transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_bus::rx_of(pad)[3], 0xFF);
}

}  // namespace
