// Drive statistics and debug rings: ring wrap, histories, timing records and silent reads.
#include <string>
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_internal.h"
#include "core/cpu_state.h"
#include "core/guest_context.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "tests/cdrom/test_drive_common.h"

using namespace cdrom_test;

class DriveDebug : public DriveTest {
protected:
    void SetUp() override { mount(100); }
};

// One read more than the ring holds must land in slot 0 again. Sequence numbers count from 0 after
// the clear, so the last read carries CDROM_TRACE_CAPACITY, and that number modulo the capacity is
// 0. The returned count keeps growing past the capacity.
TEST_F(DriveDebug, TraceRingWrapsBySequence) {
    cdrom_debug_clear_trace();
    for (uint32_t i = 0; i < CDROM_TRACE_CAPACITY + 1; ++i) cdrom_read(0x1F801800u);
    const CdromTraceEntry* ring = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&ring), CDROM_TRACE_CAPACITY + 1ull);
    EXPECT_EQ(ring[0].seq, CDROM_TRACE_CAPACITY);
    EXPECT_EQ(ring[0].kind, 0x52);
    EXPECT_EQ(ring[0].first, 0x1F801800);
}

TEST_F(DriveDebug, CommandHistoryRecordsQueuedAndExecuted) {
    // The history is not cleared here, so positions are counted from this base.
    uint64_t base = cdrom_debug_get_command_history(nullptr);
    command(0x01);
    command(0x19, {0x20}); // queued behind the unacknowledged INT3
    run(5000);
    ack();
    const CdromCommandHistoryEntry* ring = nullptr;
    uint64_t n = cdrom_debug_get_command_history(&ring);
    // Three entries: GetStat executed at base, Test queued at base + 1, Test executed at base + 2.
    // The test runs no cycles after the ack, yet the queued command must already be recorded as
    // executed.
    ASSERT_EQ(n - base, 3u);
    const auto& q = ring[(base + 1) % CDROM_HISTORY_CAPACITY];
    EXPECT_EQ(q.kind, 0x51);
    EXPECT_EQ(q.cmd, 0x19);
    const auto& e = ring[(base + 2) % CDROM_HISTORY_CAPACITY];
    EXPECT_EQ(e.kind, 0x43);
    EXPECT_EQ(e.param_count, 1);
    EXPECT_EQ(e.params[0], 0x20);
    EXPECT_EQ(e.response_count, 4);
    EXPECT_EQ(e.responses[0], 0x94);
}

TEST_F(DriveDebug, TimingRecordsAndSectorHistory) {
    first(0x0E, {0x80});
    setloc(5);
    first(0x06);
    uint64_t t0 = cdrom_timing_total();
    uint64_t s0 = cdrom_debug_get_sector_history(nullptr);
    // The reset restarts the statistics printed as JSON but must leave the running total alone: t0
    // was taken before it, and the difference below is still 3.
    cdrom_timing_reset();
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(run_until_irq(), UINT64_MAX);
        // The interrupt has to stay set while the drive steps, since the ack takes it away.
        run(10); // raised on line 2 right away
        ack();
    }
    EXPECT_EQ(cdrom_timing_total() - t0, 3u);
    CdromTimingRecord r{};
    // Records t0 to t0 + 2 exist, for LBAs 5, 6 and 7, so t0 + 1 is LBA 6 and t0 + 3 has not been
    // written yet.
    ASSERT_EQ(cdrom_timing_record(t0 + 1, &r), 1);
    EXPECT_EQ(r.lba, 6);
    EXPECT_EQ(r.marks, 0x01 | 0x10 | 0x20);
    EXPECT_EQ(r.read_cycle, r.due_cycle);
    EXPECT_EQ(cdrom_timing_record(t0 + 3, &r), 0);
    const CdromSectorHistoryEntry* sh = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&sh) - s0, 3u);
    EXPECT_EQ(sh[s0 % CDROM_HISTORY_CAPACITY].lba, 5);
    // The stored data starts at the sector's user bytes, not its header: pattern_byte(5, 0) is 5 *
    // 7 = 35.
    EXPECT_EQ(sh[s0 % CDROM_HISTORY_CAPACITY].data[0], pattern_byte(5, 0));
    char json[2048];
    cdrom_timing_stats_json(json, sizeof json);
    std::string j(json);
    EXPECT_NE(j.find("\"data_sectors\":3,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"schedule_exact\":3,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"irq_armed\":3,"), std::string::npos) << j;
}

TEST_F(DriveDebug, TimingRecordTooFarBehindIsGone) {
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096); // 500-cycle sectors
    setloc(0);
    first(0x06);
    uint64_t start = cdrom_timing_total();
    // Two records beyond the capacity make sure that the one just outside the window, checked
    // below, was really written by this read and then overwritten.
    while (cdrom_timing_total() - start < CDROM_TIMING_CAPACITY + 2) {
        ASSERT_NE(run_until_irq(10000000), UINT64_MAX);
        ack();
    }
    uint64_t total = cdrom_timing_total();
    CdromTimingRecord r{};
    // The total is the next number to be given out, so the ring holds total -
    // CDROM_TIMING_CAPACITY up to total - 1. One older is refused, and so is a null destination
    // even for the newest record.
    EXPECT_EQ(cdrom_timing_record(total - CDROM_TIMING_CAPACITY, &r), 1);
    EXPECT_EQ(cdrom_timing_record(total - CDROM_TIMING_CAPACITY - 1, &r), 0);
    EXPECT_EQ(cdrom_timing_record(total - 1, nullptr), 0);
}

TEST_F(DriveDebug, PauseBeforeFirstSectorCountsSilentReads) {
    uint64_t starts0, silent0, max0;
    cdrom_silent_read_stats(&starts0, &silent0, &max0);
    for (int i = 0; i < 3; ++i) {
        setloc(10);
        first(0x06);
        // Pause goes out as soon as the read is answered, before a sector interrupt has come,
        // which makes the read a silent one.
        first(0x09);
        // Waits for Pause's second response; the next round's Setloc would otherwise cancel it.
        run_until_irq();
        ack();
    }
    uint64_t starts, silent, run_max;
    cdrom_silent_read_stats(&starts, &silent, &run_max);
    EXPECT_EQ(starts - starts0, 3u);
    EXPECT_EQ(silent - silent0, 3u);
    // A longest run cannot be measured against a baseline, and an earlier run may have been
    // longer, so only the lower bound is checked.
    EXPECT_GE(run_max, 3u);
}

TEST_F(DriveDebug, SnapshotAndLastSectorCopy) {
    setloc(7);
    first(0x06);
    // Left unacknowledged, so that the snapshot still shows INT1 in irq_flag.
    run_until_irq();
    CdromDebugSnapshot s{};
    ASSERT_EQ(cdrom_debug_snapshot(&s), &s);
    EXPECT_EQ(s.irq_flag, 1);
    EXPECT_EQ(s.reading, 1);
    EXPECT_EQ(s.last_sector_lba, 7);
    EXPECT_EQ(cdrom_debug_snapshot(nullptr), nullptr);
    uint8_t buf[16];
    CdromLastSectorInfo info{};
    // The copy is cut at the end of the sector: from offset 2040 only 2048 - 2040 = 8 of the 16
    // bytes remain. An offset past the end copies nothing, and the info pointer may be null.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2040, 16, buf, &info), 8u);
    EXPECT_EQ(buf[0], pattern_byte(7, 2040));
    EXPECT_EQ(info.last_sector_size, 2048);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2049, 16, buf, nullptr), 0u);
}

// Every record names where the guest stood: return address of the registered CPU record, the
// guest function, the store in progress and the host frame.
TEST_F(DriveDebug, RecordsCarryTheGuestPositionAndHostFrame) {
    CPUState cpu{};
    cpu.gpr[31] = 0x80012344u;
    // The CPU record and frame count outlive this test while cpu is a local, so both are saved
    // here and put back at the end.
    CPUState* const saved_cpu = psx_debug_cpu();
    const uint64_t saved_frame = psx_video_timing_frame_count();
    psx_set_debug_cpu(&cpu);
    psx_set_current_function(0x80020000u);
    memory_set_last_store_pc(0x80020010u);
    psx_video_timing_set_frame_count(77);
    // Counts taken before the first command double as the indexes of the first new entries, which
    // the checks below look up modulo each ring's capacity.
    const uint64_t t0 = cdrom_debug_get_trace(nullptr), c0 = cdrom_debug_get_command_history(nullptr);
    const uint64_t s0 = cdrom_debug_get_sector_history(nullptr), r0 = cdrom_timing_total();
    first(0x0E, {0x80});
    setloc(5);
    first(0x06);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    ack();
    const CdromTraceEntry* trace = nullptr;
    ASSERT_GT(cdrom_debug_get_trace(&trace), t0);
    const CdromTraceEntry& t = trace[t0 % CDROM_TRACE_CAPACITY];
    EXPECT_EQ(t.guest_ra, 0x80012344u);
    EXPECT_EQ(t.current_func, 0x80020000u);
    EXPECT_EQ(t.last_store_pc, 0x80020010u);
    EXPECT_EQ(t.host_frame, 77u);
    const CdromCommandHistoryEntry* cmds = nullptr;
    ASSERT_GT(cdrom_debug_get_command_history(&cmds), c0);
    const CdromCommandHistoryEntry& c = cmds[c0 % CDROM_HISTORY_CAPACITY];
    EXPECT_EQ(c.host_frame, 77u);
    EXPECT_EQ(c.current_func, 0x80020000u);
    EXPECT_EQ(c.last_store_pc, 0x80020010u);
    const CdromSectorHistoryEntry* sectors = nullptr;
    ASSERT_GT(cdrom_debug_get_sector_history(&sectors), s0);
    EXPECT_EQ(sectors[s0 % CDROM_HISTORY_CAPACITY].host_frame, 77u);
    CdromTimingRecord r{};
    ASSERT_EQ(cdrom_timing_record(r0, &r), 1);
    EXPECT_EQ(r.host_frame, 77u);
    // Without a registered CPU record the return address reads 0.
    psx_set_debug_cpu(nullptr);
    // A single register read adds the newest trace entry, found at n - 1.
    cdrom_read(0x1F801800u);
    const uint64_t n = cdrom_debug_get_trace(&trace);
    EXPECT_EQ(trace[(n - 1) % CDROM_TRACE_CAPACITY].guest_ra, 0u);
    psx_set_debug_cpu(saved_cpu);
    memory_set_last_store_pc(0), psx_set_current_function(0);
    psx_video_timing_set_frame_count(saved_frame);
}

// An interrupt raised while the guest has not acknowledged the last one replaces its code: the
// drive counts each such loss with the codes and frames of the first and the last.
TEST_F(DriveDebug, InterruptsRaisedOverAPendingOneAreCounted) {
    using namespace cdrom_detail;
    psx_video_timing_set_frame_count(40);
    // Frees the slot directly, without an ack through the registers.
    g_cdrom.irq_flag = 0;
    set_irq(3, 0);  // a free slot: no loss
    // Compared with 0 and not with a baseline, so the count must start from zero for this test.
    EXPECT_EQ(cdrom_overwrite_counts()->g_cd_overwrite_count, 0u);
    set_irq(2, 0);
    psx_video_timing_set_frame_count(41);
    set_irq(1, 0);
    // INT2 over INT3 in frame 40 is the first loss and INT1 over INT2 in frame 41 the last. The
    // first pair must survive the second loss, while the last pair follows it.
    const CdromOverwriteCounts& o = *cdrom_overwrite_counts();
    EXPECT_EQ(o.g_cd_overwrite_count, 2u);
    EXPECT_EQ(o.g_cd_overwrite_first_prev, 3);
    EXPECT_EQ(o.g_cd_overwrite_first_new, 2);
    EXPECT_EQ(o.g_cd_overwrite_first_frame, 40u);
    EXPECT_EQ(o.g_cd_overwrite_last_prev, 2);
    EXPECT_EQ(o.g_cd_overwrite_last_new, 1);
    EXPECT_EQ(o.g_cd_overwrite_last_frame, 41u);
    psx_video_timing_set_frame_count(0);
}
