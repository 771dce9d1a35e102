// The register sequence of the sio_card guest program, driven from the host through the guest
// memory map and I/O dispatch (no machine runs guest programs end to end yet): a pad poll, a
// card write and a read-back, then the card file on disk is checked.
#include <gtest/gtest.h>

#include <cstring>

#include "core/interrupts.h"
#include "core/memory.h"
#include "guest/sio_card/sio_card_frame.h"
#include "host/cards/memcard.h"
#include "sio/sio.h"
#include "tests/support/mem_fakes.h"
#include "tests/support/sio_bus.h"
#include "tests/support/test_paths.h"

namespace {

constexpr uint32_t DATA = 0x1F801040u, STAT = 0x1F801044u, CTRL = 0x1F80104Au,
                   ISTAT = 0x1F801070u, IMASK = 0x1F801074u;

// The guest's xfer(): DATA store, wait for RX ready, then for I_STAT bit 7, DATA load, CTRL ack.
uint8_t xfer(uint8_t b, bool* ack = nullptr) {
    psx_write_byte(DATA, b);
    sio_advance(1088);  // the guest spins here; the clock hands the port its cycles
    EXPECT_TRUE(psx_read_half(STAT) & 0x0002);
    sio_advance(170);
    bool a = (psx_read_word(ISTAT) & 0x80u) != 0;
    if (ack) *ack = a;
    uint8_t r = uint8_t(psx_read_byte(DATA));
    psx_write_half(CTRL, 0x1013);
    psx_write_word(ISTAT, ~0x80u);
    return r;
}

class SioCardProgram : public ::testing::Test {
protected:
    void SetUp() override {
        mem_test::reset_neighbours();
        mem_test::boot(mem_test::make_bios(0x1000));
        sio_bus::reset();
        memcard_init(dir.path().c_str());
    }
    void TearDown() override {
        memcard_reset();
        mem_test::reset_neighbours();
    }
    psx_test::TempDir dir;
};

TEST_F(SioCardProgram, PadPollCardWriteAndReadBackThroughMemoryMap) {
    sio_set_pad_state(0xFFF7);  // start held
    psx_write_word(IMASK, 0x80);
    psx_write_half(CTRL, 0x0040);

    psx_write_half(CTRL, 0x1003);
    xfer(0x01);
    uint8_t id = xfer(0x42);
    xfer(0x00);
    uint8_t lo = xfer(0x00);
    bool ack = true;
    uint8_t hi = xfer(0x00, &ack);
    psx_write_half(CTRL, 0);
    EXPECT_EQ(id, 0x41);
    EXPECT_EQ(lo, 0xF7);
    EXPECT_EQ(hi, 0xFF);
    EXPECT_FALSE(ack);

    uint8_t msb = SIO_CARD_SECTOR >> 8, lsb = SIO_CARD_SECTOR & 0xFF, sum = msb ^ lsb;
    psx_write_half(CTRL, 0x1003);
    for (uint8_t b : std::vector<uint8_t>{0x81, 'W', 0, 0, msb, lsb}) xfer(b);
    for (unsigned i = 0; i < 128; ++i) {
        xfer(sio_card_pattern(i));
        sum ^= sio_card_pattern(i);
    }
    xfer(sum);
    xfer(0);
    xfer(0);
    uint8_t status = xfer(0);
    psx_write_half(CTRL, 0);
    EXPECT_EQ(status, 'G');

    psx_write_half(CTRL, 0x1003);
    for (uint8_t b : std::vector<uint8_t>{0x81, 'R', 0, 0, msb, lsb, 0, 0, 0, 0}) xfer(b);
    std::vector<uint8_t> back;
    for (unsigned i = 0; i < 128; ++i) back.push_back(xfer(0));
    xfer(0);
    EXPECT_EQ(xfer(0), 'G');
    psx_write_half(CTRL, 0);
    for (unsigned i = 0; i < 128; ++i) ASSERT_EQ(back[i], sio_card_pattern(i)) << i;

    memcard_wait_writes();
    std::string file = psx_test::read_file(dir / "card1.mcd");
    ASSERT_EQ(file.size(), size_t(MEMCARD_SIZE));
    for (unsigned i = 0; i < 128; ++i)
        ASSERT_EQ(uint8_t(file[SIO_CARD_SECTOR * 128 + i]), sio_card_pattern(i)) << i;
}

}  // namespace
