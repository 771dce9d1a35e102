// Drive registers and interrupt delivery: the one-slot command queue, partial acks, the
// parameter FIFO limit, irq_enable masking and the scheduler query.
#include <cstring>
#include "cdrom/cdrom_internal.h"
#include "tests/cdrom/test_drive_common.h"

using namespace cdrom_test;

class DriveRegisters : public DriveTest {
protected:
    void SetUp() override { mount(100); }
};

TEST_F(DriveRegisters, CommandDuringUnackedInt3RunsAfterAckAndLatestReplaces) {
    command(0x01);
    run(kGetStatAnswer - 1);
    EXPECT_FALSE(line2_raised()); // set, but the controller has not answered yet
    run(1);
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
    run(kGetStatAnswer);
    EXPECT_TRUE(line2_raised());
    ack(0x01);
    EXPECT_EQ(irq_type(), 2);
    run(20000);
    EXPECT_FALSE(line2_raised());
    ack(0x02);
    EXPECT_EQ(irq_type(), 0);
    command(0x01);
    run(kGetStatAnswer);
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
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), kGetStatAnswer);
    run(kGetStatAnswer);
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

// The drive's step skips all its parts when step_idle() holds. Each case puts one part in a
// state that a one-cycle step must act on (the shortcut must not hold), or must leave alone (the
// whole step must then change nothing, so skipping it is exact). A spun-up disc's timer ends
// on the first step past it.
TEST_F(DriveRegisters, IdleShortcutHoldsOnlyWhereTheWholeStepDoesNothing) {
    using namespace cdrom_detail;
    struct Case {
        const char* name;
        void (*set)(DriveState&, uint64_t now);
        enum { Idle, Acts, Waits } expect;
    };
    const Case cases[] = {
        {"nothing", [](DriveState&, uint64_t) {}, Case::Idle},
        {"interrupt already latched",
         [](DriveState& d, uint64_t t) {
             d.irq_flag = 3, d.cdrom_irq_present_due = t, d.cdrom_intc_request_latched = 1;
         },
         Case::Idle},
        {"interrupt masked",
         [](DriveState& d, uint64_t t) { d.irq_flag = 3, d.cdrom_irq_present_due = t, d.irq_enable = 0x18; },
         Case::Idle},
        {"interrupt due", [](DriveState& d, uint64_t t) { d.irq_flag = 3, d.cdrom_irq_present_due = t; }, Case::Acts},
        {"second response due",
         [](DriveState& d, uint64_t t) { d.pending.active = 1, d.pending.cmd = 0x09, d.pending.due = t; }, Case::Acts},
        {"queued command", [](DriveState& d, uint64_t) { d.queued.valid = 1, d.queued.cmd = 0x01, d.queued.count = 0; },
         Case::Acts},
        {"held sector due", [](DriveState& d, uint64_t t) { d.pending_dataready = 1, d.pending_present_due = t; },
         Case::Acts},
        {"reading", [](DriveState& d, uint64_t) { d.reading = 1, d.read_delay = 100; }, Case::Acts},
        {"audio playing", [](DriveState& d, uint64_t) { d.cdda_playing = 1, d.cdda_delay = 100; }, Case::Acts},
        {"audio end owed", [](DriveState& d, uint64_t) { d.cdda_data_end_pending = 1; }, Case::Acts},
        {"stream end owed", [](DriveState& d, uint64_t) { d.xa_data_end_pending = 1; }, Case::Acts},
        {"lid closing", [](DriveState& d, uint64_t t) { d.lid.open = 1, d.lid.timer = t; }, Case::Acts},
        {"disc spinning up", [](DriveState& d, uint64_t t) { d.lid.timer = t, d.stat_reg &= (uint8_t)~2; }, Case::Acts},
        {"lid interrupt owed",
         [](DriveState& d, uint64_t) { d.lid_irq_pending = 1, d.lid.open = 1, d.lid.timer = ~0ull; }, Case::Acts},
        {"lid notice owed", [](DriveState& d, uint64_t) { d.lid_notice_pending = 1; }, Case::Acts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(cue);
        run(200000);
        ack();
        ASSERT_TRUE(step_idle()) << "a drive at rest";
        c.set(g_cdrom, cdrom_test::now());
        const DriveState before = g_cdrom;
        const DriveCounts counts = g_cdrom_counts;
        const bool idle = step_idle();
        drive_step(1);
        const bool changed = memcmp(&before, &g_cdrom, sizeof before) != 0 || memcmp(&counts, &g_cdrom_counts, sizeof counts) != 0;
        EXPECT_EQ(changed, c.expect == Case::Acts);
        EXPECT_EQ(idle, c.expect == Case::Idle);
    }
}
