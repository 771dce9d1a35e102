// Memory-card protocol through the port registers: read of a fresh card, writes that reach the
// file through the card writer, a save that cannot reach its file answered 'N', bad checksums,
// identify, bad sectors, empty slots, and the hand-off to the saved machine when a selection ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/psx_cycles.h"
#include "host/cards/memcard.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "tests/support/sio_bus.h"
#include "tests/support/sio_unprivileged.h"
#include "tests/support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SioCard : public ::testing::Test {
protected:
    void SetUp() override {
        sio_bus::reset();
        memcard_init(dir.path().c_str());
        card1 = dir / "card1.mcd";
    }
    void TearDown() override { memcard_reset(); }
    psx_test::TempDir dir;
    std::filesystem::path card1;
};

TEST_F(SioCard, ReadSectorZeroOfFreshCard) {
    auto r = sio_bus::transfer(0, sio_bus::read_frame(0));
    ASSERT_EQ(r.size(), 140u);
    Bytes head = sio_bus::rx_of({r.begin(), r.begin() + 10});
    EXPECT_EQ(head, (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
    EXPECT_EQ(r[10].rx, 'M');
    EXPECT_EQ(r[11].rx, 'C');
    for (int i = 12; i < 137; ++i) ASSERT_EQ(r[i].rx, 0) << i;
    EXPECT_EQ(r[137].rx, 0x0E);
    EXPECT_EQ(r[138].rx, 0x00);  // checksum: the check byte makes the XOR zero
    EXPECT_EQ(r[139].rx, 'G');
    for (int i = 0; i < 139; ++i) ASSERT_TRUE(r[i].ack) << i;
    EXPECT_FALSE(r[139].ack);
    EXPECT_EQ(sio_get_mc_read_done(), 1u);
    EXPECT_FALSE(sio_card_protocol_active());
}

TEST_F(SioCard, WriteReachesFileAndClearsFlag) {
    uint8_t data[128];
    for (int i = 0; i < 128; ++i) data[i] = uint8_t(i * 7 + 3);
    auto r = sio_bus::transfer(0, sio_bus::write_frame(0x0123, data));
    EXPECT_EQ(r.back().rx, 'G');
    EXPECT_FALSE(r.back().ack);
    EXPECT_EQ(r[1].rx, 0x08);
    memcard_wait_writes();  // the card writer publishes off the emulation thread
    std::string file = psx_test::read_file(card1);
    ASSERT_EQ(file.size(), size_t(MEMCARD_SIZE));
    EXPECT_EQ(memcmp(file.data() + 0x123 * 128, data, 128), 0);
    auto again = sio_bus::transfer(0, sio_bus::read_frame(0x0123));
    EXPECT_EQ(again[1].rx, 0x00);  // FLAG cleared by the write
    EXPECT_EQ(again[10].rx, data[0]);
    EXPECT_EQ(again[137].rx, data[127]);
}

TEST_F(SioCard, BadChecksumAnswersNAndLeavesFile) {
    std::string before = psx_test::read_file(card1);
    uint8_t data[128];
    memset(data, 0x5A, 128);
    auto r = sio_bus::transfer(0, sio_bus::write_frame(40, data, 1));
    EXPECT_EQ(r.back().rx, 'N');
    EXPECT_EQ(psx_test::read_file(card1), before);
    EXPECT_EQ(sio_bus::transfer(0, sio_bus::read_frame(40))[10].rx, 0x00);
}

TEST_F(SioCard, IdentifyAnswers) {
    auto r = sio_bus::transfer(0, {0x81, 'S', 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio_bus::rx_of(r), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_TRUE(r[6].ack);
    EXPECT_FALSE(r[7].ack);
}

TEST_F(SioCard, SectorOutOfRange) {
    auto r = sio_bus::transfer(0, sio_bus::read_frame(1024));
    EXPECT_EQ(r[10].rx, 0xFF);
    EXPECT_EQ(r[139].rx, 0xFF);
    std::string before = psx_test::read_file(card1);
    uint8_t data[128] = {};
    EXPECT_EQ(sio_bus::transfer(0, sio_bus::write_frame(2000, data)).back().rx, 0xFF);
    EXPECT_EQ(psx_test::read_file(card1), before);
}

TEST_F(SioCard, EmptySlotAndUnknownCommand) {
    auto r = sio_bus::transfer(1, {0x81, 'R'});  // no card 2 file was refused: slot 2 present
    EXPECT_TRUE(r[0].ack);
    memcard_rebind_path(1, "");
    r = sio_bus::transfer(1, {0x81, 'R'});
    EXPECT_FALSE(r[0].ack);
    EXPECT_EQ(r[1].rx, 0xFF);
    r = sio_bus::transfer(0, {0x81, 'X', 0});
    EXPECT_EQ(r[1].rx, 0xFF);
    EXPECT_FALSE(r[1].ack);
}

TEST_F(SioCard, DeselectMidReadEndsTransactionRecord) {
    sio_bus::transfer(0, {0x81, 'R', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(sio_card_protocol_active());
    const SioCardTxn* ring = nullptr;
    uint32_t n = sio_get_card_txns(&ring, nullptr, nullptr);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(ring[0].end_type, 6);
    EXPECT_EQ(ring[0].cmd, 'R');
    EXPECT_EQ(ring[0].sector, 1);
    EXPECT_EQ(ring[0].count, 12);
    // A complete read closes its record as complete.
    sio_bus::transfer(0, sio_bus::read_frame(2));
    EXPECT_EQ(sio_get_card_txns(&ring, nullptr, nullptr), 2u);
    EXPECT_EQ(ring[1].end_type, 1);
}

// A writable card in a folder that takes no new file: no write can be published there, so the
// first write is answered 'N' already, and so is every next one.
TEST_F(SioCard, PublishIntoReadOnlyFolderAnswersN) {
    std::string before = psx_test::read_file(card1);
    if (geteuid() == 0) { ASSERT_EQ(chown(card1.c_str(), 65534, 65534), 0); }  // the checker's own card
    chmod(dir.path().c_str(), 0555);
    bool ok = sio_test::run_unprivileged([&] {
        uint8_t data[128];
        memset(data, 0x77, 128);
        const uint8_t first = sio_bus::transfer(0, sio_bus::write_frame(9, data)).back().rx;
        memcard_wait_writes();
        auto r = sio_bus::transfer(0, sio_bus::write_frame(10, data));
        return first == 'N' && r.back().rx == 'N' && memcard_last_flush_result(0) == -1 &&
               psx_test::read_file(card1) == before;
    });
    chmod(dir.path().c_str(), 0755);
    EXPECT_TRUE(ok);
}

}  // namespace

namespace {

// The reference card model writes the sector only after its checksum byte, but its end status
// still follows the write: a card file that cannot take it is answered 'N'.
TEST_F(SioCard, ReferenceCardModelAnswersWhetherTheWriteReachedTheFile) {
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only card" : "writable card");
        memcard_reset();
        setenv("PSX_INPUT_ROUTE_CARD_MODEL", "nimbusline-2.8", 1);
        sio_bus::reset();
        memcard_init(dir.path().c_str());
        unsetenv("PSX_INPUT_ROUTE_CARD_MODEL");
        if (read_only) chmod(card1.c_str(), 0444);
        const std::string before = psx_test::read_file(card1);
        uint8_t data[128];
        memset(data, read_only ? 0x3D : 0x3C, 128);
        EXPECT_EQ(sio_bus::transfer(0, sio_bus::write_frame(12, data)).back().rx, read_only ? 'N' : 'G');
        memcard_wait_writes();
        const std::string after = psx_test::read_file(card1);
        EXPECT_EQ(uint8_t(after[12 * 128]), read_only ? uint8_t(before[12 * 128]) : 0x3C);
        chmod(card1.c_str(), 0644);
    }
    sio_init();
}

TEST_F(SioCard, ReferenceCardModelGoesSilentAfterUnknownCommand) {
    setenv("PSX_INPUT_ROUTE_CARD_MODEL", "nimbusline-2.8", 1);
    sio_bus::reset();
    memcard_init(dir.path().c_str());
    unsetenv("PSX_INPUT_ROUTE_CARD_MODEL");
    auto r = sio_bus::transfer(0, {0x81, 'S', 0, 0, 0});
    EXPECT_EQ(r[1].rx, 0x08);  // FLAG, without ACK
    EXPECT_FALSE(r[1].ack);
    for (size_t i = 2; i < r.size(); ++i) {
        EXPECT_EQ(r[i].rx, 0xFF);
        EXPECT_FALSE(r[i].ack);
    }
    // After the deselect the card answers again; its ACK is a timed pulse 256 cycles late.
    sio_bus::select(0);
    sio_write(0x1F801040u, 0x81);
    sio_advance(1088);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 256u);
    sio_bus::deselect();
    sio_init();
}

TEST(SioCardDeath, UnsupportedModelStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_INPUT_ROUTE_CARD_MODEL", "other-9", 1);
            sio_init();
        },
        ::testing::ExitedWithCode(1), "Unsupported input route card model: other-9");
}

}  // namespace

namespace {

TEST_F(SioCard, PresentHeldWhileCardTransferMakesProgress) {
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    sio_bus::select(0);
    for (uint8_t b : Bytes{0x81, 'R', 0, 0, 0, 7}) sio_bus::exchange(b);
    uint64_t start = psx_cycles_count();
    EXPECT_EQ(sio_hold_present_for_card(), 1);  // arms
    psx_cycles_set_count(start + 5644799);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycles_set_count(start + 5644800);
    EXPECT_EQ(sio_hold_present_for_card(), 0);  // no progress for a sixth of a second
    sio_bus::exchange(0);
    EXPECT_EQ(sio_hold_present_for_card(), 1);  // progress re-arms
    sio_bus::deselect();
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    psx_cycles_set_count(start);
}

}  // namespace
