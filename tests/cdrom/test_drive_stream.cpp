// Read streams: first-sector timing, data FIFO and DMA bytes, whole-sector mode, the held-back
// INT1 while another interrupt is set, and the accelerated hold-back.
#include "tests/cdrom/test_drive_common.h"

using namespace cdrom_test;

class DriveStream : public DriveTest {
protected:
    void SetUp() override { mount(300); }
    std::vector<uint8_t> fifo_bytes(size_t n) {
        std::vector<uint8_t> out;
        cdrom_write(0x1F801800u, 0);
        for (size_t i = 0; i < n; ++i) out.push_back((uint8_t)cdrom_read(0x1F801802u));
        return out;
    }
};

TEST_F(DriveStream, FirstInt1TimingColdAndWarm) {
    first(0x0E, {0x80});
    setloc(16);
    uint64_t t0 = now();
    command(0x06);
    run_until_irq();
    EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
    ack();
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(irq_type(), 1);
    // Two single-speed periods before the first sector at either speed: the console's log gives
    // the first sector no sooner at double speed than at single. A drive that has to spin up
    // first adds its travel after it.
    EXPECT_EQ(now() - t0, 903168u + 20000u + 1237952u);
    EXPECT_EQ(responses(), (std::vector<uint8_t>{0x22}));
    ack();
    first(0x09);
    ASSERT_NE(run_until_irq(), UINT64_MAX); // the Pause INT2
    EXPECT_EQ(irq_type(), 2);
    ack();
    // The read position is back at 16; 16 sectors further, motor on, no seek-paused flag.
    setloc(32);
    t0 = now();
    command(0x06);
    run_until_irq();
    ack();
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(irq_type(), 1);
    // The short seek runs in the first sector's wait on the turning disc: the console's log gives
    // a 2,400-sector seek's read its first sector soonest of all.
    EXPECT_EQ(now() - t0, 903168u);
}

TEST_F(DriveStream, AfterInitAFarReadPaysItsTravelOnly) {
    // The console's log: after Init the first read pays no spin-up, and a 2,400-sector seek no
    // extra 0.3 s (its first sector 554,000 cycles after ReadN's answer at double speed).
    mount(3000);
    first(0x0A);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    ASSERT_EQ(irq_type(), 2);
    ack();
    first(0x0E, {0x80});
    setloc(2400);
    const uint64_t t0 = now();
    command(0x06);
    run_until_irq();
    ack();
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(irq_type(), 1);
    // Its travel (2400 * 1568 / 15 cycles) runs in the first sector's wait on the turning disc:
    // the console's read after that seek gave its first sector soonest of all.
    EXPECT_EQ(now() - t0, 903168u);
}

TEST_F(DriveStream, NoSetlocStartsReadingWithoutSeek) {
    first(0x0E, {0x80});
    EXPECT_EQ(first(0x06), (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x22}));
}

TEST_F(DriveStream, FifoAndDmaCarryTheUserData) {
    first(0x0E, {0x80});
    setloc(40);
    first(0x06);
    for (uint32_t lba = 40; lba < 43; ++lba) {
        ASSERT_NE(run_until_irq(), UINT64_MAX);
        ASSERT_EQ(irq_type(), 1);
        set_request(0x80);
        EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
        std::vector<uint8_t> got;
        if (lba == 41) {
            for (int w = 0; w < 512; ++w) {
                ASSERT_TRUE(cdrom_dma_ready());
                uint32_t v = cdrom_dma_read();
                for (int b = 0; b < 4; ++b) got.push_back((uint8_t)(v >> (8 * b)));
            }
            EXPECT_FALSE(cdrom_dma_ready());
        } else {
            got = fifo_bytes(2048);
            EXPECT_FALSE(status_reg() & 0x40);
            EXPECT_EQ(cdrom_read(0x1F801802u), 0u);
        }
        for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(got[i], pattern_byte(lba, i)) << "lba " << lba << " byte " << i;
        set_request(0x00);
        ack();
    }
}

TEST_F(DriveStream, WholeSectorModeGives2340Bytes) {
    first(0x0E, {0xA0});
    setloc(50);
    first(0x06);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    set_request(0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    auto b = fifo_bytes(2341);
    EXPECT_EQ(b[0], 0x00); // 00:02:50 as BCD
    EXPECT_EQ(b[1], 0x02);
    EXPECT_EQ(b[2], 0x50);
    EXPECT_EQ(b[3], 0x02);
    for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(b[12 + i], pattern_byte(50, i));
    EXPECT_EQ(b[2340], 0x00); // past the end
    // Toggling the request bit reloads the same sector.
    set_request(0x00);
    set_request(0x80);
    auto again = fifo_bytes(4);
    EXPECT_EQ(again, (std::vector<uint8_t>{0x00, 0x02, 0x50, 0x02}));
}

TEST_F(DriveStream, SectorDuringUnackedInt3IsHeldBackAndReplaced) {
    first(0x0E, {0x80});
    setloc(60);
    first(0x06);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    ack();
    uint64_t pended = cdrom_stat_int1_pended(), lost = cdrom_stat_int1_lost();
    command(0x01); // INT3 left unacknowledged across two sector periods
    run(2 * 225792 + 10);
    EXPECT_EQ(irq_type(), 3);
    EXPECT_EQ(cdrom_stat_int1_pended() - pended, 2u);
    EXPECT_EQ(cdrom_stat_int1_lost() - lost, 1u);
    responses();
    uint64_t t0 = now();
    ack();
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(irq_type(), 1);
    EXPECT_EQ(now() - t0, 500u);
    set_request(0x80);
    EXPECT_EQ(fifo_bytes(1)[0], pattern_byte(62, 0)); // the newer sector
}

TEST_F(DriveStream, AcceleratedStreamStaysOneRealPeriodAhead) {
    cdrom_set_speed(2);
    setloc(80);
    first(0x06);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    uint64_t t1 = now();
    ack();
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(now() - t1, 225792u); // half the single-speed period
    // Unacknowledged: sectors come no faster than the real period (six would at the divided one).
    uint64_t before = cdrom_stat_int1_pended();
    run(451584 * 3);
    EXPECT_GE(cdrom_stat_int1_pended() - before, 2u);
    EXPECT_LE(cdrom_stat_int1_pended() - before, 3u);
}

TEST_F(DriveStream, DmaTailWordsPlainAndPadded) {
    first(0x0E, {0x80});
    setloc(70);
    first(0x06);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    set_request(0x80);
    fifo_bytes(2046);
    EXPECT_FALSE(cdrom_dma_ready());
    EXPECT_EQ(cdrom_dma_read(), 0u); // two bytes left stay
    EXPECT_TRUE(status_reg() & 0x40);
    uint32_t w = cdrom_dma_read_padded();
    EXPECT_EQ(w, (uint32_t)pattern_byte(70, 2046) | (uint32_t)pattern_byte(70, 2047) << 8);
    EXPECT_FALSE(status_reg() & 0x40);
    EXPECT_EQ(cdrom_dma_read_padded(), 0u);
}
