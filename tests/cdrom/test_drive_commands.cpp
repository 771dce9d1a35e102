// Drive command engine: responses, error codes and second-response timings of the command table.
#include "tests/cdrom/test_drive_common.h"

using namespace cdrom_test;

class DriveCommands : public DriveTest {
protected:
    void SetUp() override { mount(5000); }
};

TEST_F(DriveCommands, SimpleResponses) {
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(first(0x19, {0x20}), (std::vector<uint8_t>{0x94, 0x09, 0x19, 0xC0}));
    EXPECT_EQ(first(0x19, {0x05}), (std::vector<uint8_t>{0x00, 0x00}));
    EXPECT_EQ(first(0x13), (std::vector<uint8_t>{0x02, 0x01, 0x01}));
    EXPECT_EQ(first(0x14, {0x00}), (std::vector<uint8_t>{0x02, 0x01, 0x08})); // lead-out 5000+150
    EXPECT_EQ(first(0x14, {0x01}), (std::vector<uint8_t>{0x02, 0x00, 0x02}));
    EXPECT_EQ(first(0x0E, {0x80}), (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(first(0x0D, {0x01, 0x02}), (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(first(0x0F), (std::vector<uint8_t>{0x02, 0x80, 0x00, 0x01, 0x02}));
    EXPECT_EQ(first(0x07, {}, 5), (std::vector<uint8_t>{0x03, 0x20})); // motor already on
    EXPECT_EQ(first(0x00, {}, 5), (std::vector<uint8_t>{0x03}));
    // No header read yet: the console refuses with its plain status ("GetlocL failed, IRQ = 5,
    // status = 0x02" after its first reset).
    EXPECT_EQ(first(0x10, {}, 5), (std::vector<uint8_t>{0x02, 0x80}));
}

TEST_F(DriveCommands, SetlocValidation) {
    EXPECT_EQ(first(0x02, {0x00, 0x02, 0x75}, 5), (std::vector<uint8_t>{0x03, 0x10}));
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(first(0x02, {0x00, 0x02}), (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    uint64_t g = cdrom_get_stream_generation();
    EXPECT_EQ(first(0x02, {0x00, 0x03, 0x10}), (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(cdrom_get_setloc_lba(), 3 * 75 + 10 - 150);
    EXPECT_EQ(cdrom_get_stream_generation(), g + 1);
}

TEST_F(DriveCommands, SeekTimesByDistance) {
    struct Case {
        uint32_t target;
        int divisor;
        uint64_t cycles;
    } cases[] = {{17, 1, 1806336}, {16, 1, 2048}, {17, 0, 17640}, {16, 0, 17640}};
    for (const Case& c : cases) {
        reset(cue);
        cdrom_set_speed(c.divisor);
        setloc(0);
        setloc(c.target);
        uint64_t t0 = now();
        command(0x15);
        run_until_irq();
        EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
        ack();
        ASSERT_NE(run_until_irq(), UINT64_MAX);
        EXPECT_EQ(irq_type(), 2);
        EXPECT_EQ(now() - t0, c.cycles) << "target " << c.target << " divisor " << c.divisor;
        EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
        ack();
        // A landed seek has read its target's header: the console answers GetlocL after SeekL
        // ("GetlocL succeeded - [00:02:16] mode 2" after seeking there).
        const uint8_t frame = (uint8_t)(((150 + c.target) % 75 / 10) << 4 | ((150 + c.target) % 75) % 10);
        EXPECT_EQ(first(0x10), (std::vector<uint8_t>{0x00, 0x02, frame, 0x02, 0x00, 0x00, 0x00, 0x00}));
    }
}

TEST_F(DriveCommands, PauseWhileReadingCompletesInTheConsolesTimeAtEitherSpeed) {
    // The console's Pause completes 1,011,910 cycles (single speed) or 1,036,808 (double) after
    // its answer, seen 35,716 cycles after the write (its log's averages over five reads each,
    // with no trend by position); the second response takes the line 5,000 cycles after it is set.
    struct Case {
        uint32_t lba;
        uint8_t mode;
        uint64_t cycles;
    } cases[] = {{4500, 0x00, 35716 + 1011910 - 5000}, {4900, 0x00, 35716 + 1011910 - 5000},
                 {4500, 0x80, 35716 + 1036808 - 5000}};
    for (const Case& c : cases) {
        reset(cue);
        first(0x0E, {c.mode});
        setloc(c.lba);
        first(0x06);  // stream started, nothing read yet
        command(0x09);
        uint64_t t0 = now();
        run_until_irq();
        EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
        ack();
        run_until_irq(3000000);
        EXPECT_EQ(irq_type(), 2);
        EXPECT_EQ(now() - t0, c.cycles) << "LBA " << c.lba << " mode " << int(c.mode);
        EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
    }
}

TEST_F(DriveCommands, NewCommandCancelsOutstandingSecondResponse) {
    first(0x09);
    first(0x01);
    run(3000000);
    EXPECT_EQ(irq_type(), 0);
}

TEST_F(DriveCommands, InitAndGetlocAfterRead) {
    setloc(20);
    first(0x06);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(irq_type(), 1);
    ack();
    auto l = first(0x10);
    EXPECT_EQ(l, (std::vector<uint8_t>{0x00, 0x02, 0x20, 0x02, 0x00, 0x00, 0x08, 0x00}));
    auto p = first(0x11);
    EXPECT_EQ(p, (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00, 0x21, 0x00, 0x02, 0x21}));
    command(0x0A);
    uint64_t t0 = now();
    run_until_irq();
    EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
    ack();
    run_until_irq();
    EXPECT_EQ(irq_type(), 2);
    // The console's Init completes 476,300 cycles (its log's average) after its answer, seen at
    // 75,086; the second response then takes the line 5,000 cycles after it is set.
    EXPECT_EQ(now() - t0, 75086u + 476300 - 5000);
}

TEST_F(DriveCommands, GetIdAndNoDisc) {
    first(0x1A);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(irq_type(), 2);
    auto id = responses();
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id[1], 0x00);
    EXPECT_EQ(id[2], 0x20);
    ack();
    reset({});
    EXPECT_EQ(first(0x06, {}, 5), (std::vector<uint8_t>{0x11}));
    EXPECT_EQ(first(0x15, {}, 5), (std::vector<uint8_t>{0x15}));
    EXPECT_EQ(first(0x13), (std::vector<uint8_t>{0x10, 0x01, 0x01}));
}

// Getloc after a reset, a seek and a seek past the end, as the console's log answers it: the
// head parks 7 sectors before track 1, a pregap counts down in index 0, the lead-out is track
// 0xAA counted from its start, and a seek past the 90-second lead-out loses the head. A holding
// head's subchannel is not its header: the decoder hands a sector over some 4 sectors after its
// subchannel went by, and a seek that landed on its header turns back a track.
TEST_F(DriveCommands, GetlocFollowsTheHeadThroughResetsSeeksAndTheDiscsEnd) {
    auto init = [&] {
        first(0x0A);
        ASSERT_NE(run_until_irq(), UINT64_MAX);
        ASSERT_EQ(irq_type(), 2);
        ack();
    };
    auto seek = [&](uint32_t lba) {
        setloc(lba);
        first(0x15);
        EXPECT_NE(run_until_irq(), UINT64_MAX);
        const int type = irq_type();
        const auto r = responses();
        ack();
        return std::make_pair(type, r);
    };
    using Bytes = std::vector<uint8_t>;
    const Bytes parked_p{0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x68};  // the console's 00:01:68
    init();
    EXPECT_EQ(first(0x10, {}, 5), (Bytes{0x02, 0x80})) << "no header since power-on";
    EXPECT_EQ(first(0x11), parked_p);
    // Inside track 1 (00:02:16): the target's header, the subchannel 5 sectors back (00:02:11).
    seek(16);
    EXPECT_EQ(first(0x10), (Bytes{0x00, 0x02, 0x16, 0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(first(0x11), (Bytes{0x01, 0x01, 0x00, 0x00, 0x11, 0x00, 0x02, 0x11}));
    // Into track 1's pregap (LBA -120, 00:00:30): one header short (00:00:29), the subchannel at
    // 00:00:33, index 0 with 01:41 (116 sectors) to go.
    seek(uint32_t(-120));
    EXPECT_EQ(first(0x10), (Bytes{0x00, 0x00, 0x29, 0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(first(0x11), (Bytes{0x01, 0x00, 0x00, 0x01, 0x41, 0x00, 0x00, 0x33}));
    // Into the lead-out (the disc's 5,000 sectors end at 01:08:50): track 0xAA from its start,
    // one header short again (01:08:59) and the subchannel 4 past it (01:08:63).
    EXPECT_EQ(seek(5010).first, 2);
    EXPECT_EQ(first(0x11), (Bytes{0xAA, 0x01, 0x00, 0x00, 0x13, 0x01, 0x08, 0x63}));
    EXPECT_EQ(first(0x10)[2], 0x59) << "the landed seek's header";
    // Past the 90-second lead-out: INT5 with the seek error alone; positions refused until a seek lands.
    auto lost = seek(5000 + 6750);
    EXPECT_EQ(lost.first, 5);
    EXPECT_EQ(lost.second, (Bytes{0x04}));
    EXPECT_EQ(first(0x10, {}, 5), (Bytes{0x04, 0x80}));
    EXPECT_EQ(first(0x11, {}, 5), (Bytes{0x04, 0x80}));
    EXPECT_EQ(seek(5000 + 6749).first, 2) << "the lead-out's last sector";
    EXPECT_EQ(seek(100), std::make_pair(2, Bytes{0x02}));
    // A paused read: the last header (00:02:20), the subchannel 3 past it (00:02:23).
    ASSERT_NO_FATAL_FAILURE(read_one_sector_and_pause(20));
    EXPECT_EQ(first(0x10)[2], 0x20);
    EXPECT_EQ(first(0x11), (Bytes{0x01, 0x01, 0x00, 0x00, 0x23, 0x00, 0x02, 0x23}));
    // A reset after a header was read: GetlocL answers the header the parked head holds on
    // (the console's 00:01:72), GetlocP the parked head.
    init();
    const Bytes parked_l = first(0x10);
    EXPECT_EQ(Bytes(parked_l.begin(), parked_l.begin() + 4), (Bytes{0x00, 0x01, 0x72, 0x02}));
    EXPECT_EQ(first(0x11), parked_p);
}
