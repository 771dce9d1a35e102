// Drive registers and interrupt delivery: the one-slot command queue, partial acks, the
// parameter FIFO limit, irq_enable masking and the scheduler query.
#include "tests/cdrom/test_drive_common.h"

using namespace cdrom_test;

class DriveRegisters : public DriveTest {
protected:
    void SetUp() override { mount(100); }
};

TEST_F(DriveRegisters, CommandDuringUnackedInt3RunsAfterAckAndLatestReplaces) {
    command(0x01);
    EXPECT_FALSE(line2_raised()); // presentable 5000 cycles later
    run(5000);
    EXPECT_TRUE(line2_raised());
    command(0x19, {0x20}); // queued: INT3 still set
    EXPECT_TRUE(status_reg() & 0x80);
    command(0x0F); // replaces the queued Test
    EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
    ack();
    EXPECT_FALSE(status_reg() & 0x80);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(irq_type(), 3);
    EXPECT_EQ(responses().size(), 5u); // Getparam, not Test
}

TEST_F(DriveRegisters, PartialAckDoesNotReRaise) {
    command(0x01);
    run_until_irq();
    run(6000);
    EXPECT_TRUE(line2_raised());
    ack(0x01);
    EXPECT_EQ(irq_type(), 2);
    run(20000);
    EXPECT_FALSE(line2_raised());
    ack(0x02);
    EXPECT_EQ(irq_type(), 0);
    command(0x01);
    run(6000);
    EXPECT_TRUE(line2_raised());
}

TEST_F(DriveRegisters, SeventeenthParameterDroppedAndFifoFlags) {
    cdrom_write(0x1F801800u, 0);
    EXPECT_EQ(status_reg() & 0x18, 0x18);
    for (int i = 0; i < 17; ++i) cdrom_write(0x1F801802u, (uint32_t)i);
    EXPECT_EQ(status_reg() & 0x18, 0); // neither empty nor room
    ack(0x40);                          // empties the parameter FIFO with no interrupt set
    EXPECT_EQ(status_reg() & 0x18, 0x18);
}

TEST_F(DriveRegisters, DisabledInterruptIsReadableButNeverRaised) {
    cdrom_write(0x1F801800u, 1);
    cdrom_write(0x1F801802u, 0);
    command(0x01);
    run(20000);
    EXPECT_EQ(irq_type(), 3);
    cdrom_write(0x1F801800u, 1);
    EXPECT_EQ(cdrom_read(0x1F801803u), 0xE3u);
    EXPECT_FALSE(line2_raised());
}

TEST_F(DriveRegisters, EmptyResponseReadsZeroAndSchedulerMask) {
    command(0x01);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFBu), 0xFFFFFFFFu);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 5000u);
    run(5000);
    responses();
    EXPECT_EQ(cdrom_read(0x1F801801u), 0u);
    EXPECT_FALSE(status_reg() & 0x20);
}

TEST_F(DriveRegisters, VolumeAppliesOnlyWithBit5) {
    // Applying the matrix is checked by the audio suite; here: writes at index 3 without bit 5
    // leave the in-force matrix alone, visible through the save section.
    std::vector<uint8_t> before(cdrom_snapshot_bytes()), after(cdrom_snapshot_bytes());
    cdrom_snapshot_write(before.data());
    cdrom_write(0x1F801800u, 2);
    cdrom_write(0x1F801802u, 0x00);
    cdrom_write(0x1F801800u, 3);
    cdrom_write(0x1F801803u, 0x00);
    cdrom_snapshot_write(after.data());
    size_t decode = 4935 + 18804 + 5 + 5 + 4 + 4;
    EXPECT_EQ(0, memcmp(before.data() + decode, after.data() + decode, 4));
    cdrom_write(0x1F801803u, 0x20);
    cdrom_snapshot_write(after.data());
    EXPECT_EQ(after[decode], 0x00);
}
