// The drive and device histories an observed route leaves at its end: a command row carries the
// replica members only when the replica models timed that command, and device-events.json holds
// the device event ring as its own dump writes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "diag/event_ring.h"
#include "state/input_route_streams.h"
#include "tests/support/test_paths.h"

namespace {

using psx::route_cd_command_row;

// Builds command history entries and event ring contents by hand, then checks the text that comes
// out of them. The row test formats one shared base entry, with or without replica fields, and
// searches the resulting JSON line. The event test fills the process-wide ring, has the histories
// written to a temporary folder and compares that file with a direct dump, so the ring must be
// cleared first and left unchanged in between.
CdromCommandHistoryEntry play_command() {
    CdromCommandHistoryEntry e{};
    e.seq = 7, e.host_frame = 12, e.cycle = 900000, e.kind = 0x43, e.cmd = 0x03;
    e.param_count = 1, e.params[0] = 2;
    return e;
}

TEST(RouteHistories, CommandRowsCarryTheReplicaMembersOnlyWhenRecorded) {
    CdromCommandHistoryEntry clock = play_command();
    // The tape packs two counters: the high 32 bits hold the calls and the low 32 the cursor, so
    // this value prints as random_calls 5 and random_cursor 1234.
    clock.replica_clock = 1, clock.replica_tape = (uint64_t(5) << 32) | 1234;
    CdromCommandHistoryEntry cdda = play_command();
    cdda.replica_cdda.recorded = 1, cdda.replica_cdda.requested_track = 2, cdda.replica_cdda.target_lba = 4500;
    // A due cycle of 2^33 does not fit in 32 bits, so a formatter that narrowed it would print 0
    // instead of 8589934592.
    cdda.replica_cdda.random_calls_after = 9, cdda.replica_cdda.computed_due_cycle = 1ull << 33;
    const struct {
        const char* name;
        CdromCommandHistoryEntry entry;
        bool clock, play;
    } cases[] = {
        {"no replica model", play_command(), false, false},
        {"the replica clock", clock, true, false},
        {"a recorded replica Play", cdda, false, true},
    };
    for (const auto& c : cases) {
        const std::string row = route_cd_command_row(c.entry);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test; kind 0x43 appears in decimal as 67.
        EXPECT_EQ(row.rfind("{\"seq\":7,\"frame\":12,\"cycle\":900000,\"kind\":67,\"cmd\":3,", 0), 0u) << c.name << row;
        EXPECT_NE(row.find("\"params\":[2]"), std::string::npos) << c.name << row;
        EXPECT_EQ(row.back(), '\n') << c.name;
        EXPECT_EQ(row.find("\"source_clock\":true,\"random_cursor\":1234,\"random_calls\":5") != std::string::npos, c.clock)
            << c.name << row;
        EXPECT_EQ(row.find("\"source_cdda_play\":{\"cycle\":0,") != std::string::npos, c.play) << c.name << row;
        if (c.play) {
            EXPECT_NE(row.find("\"requested_track\":2,"), std::string::npos) << row;
            EXPECT_NE(row.find("\"target_lba\":4500,"), std::string::npos) << row;
            EXPECT_NE(row.find("\"computed_due_cycle\":8589934592,"), std::string::npos) << row;
            // The two closing braces pin this as the last member of the play object, and that
            // object as the last in the row.
            EXPECT_NE(row.find("\"random_calls_after\":9}}"), std::string::npos) << row;
        }
    }
}

TEST(RouteHistories, DeviceEventsAreTheEventRingsDump) {
    psx_test::TempDir dir;
    event_ring_clear();
    event_ring_append_aux(5, 2, 0x1234);  // a DMA start
    event_ring_append(1, 0);              // an interrupt delivered
    std::string err;
    ASSERT_TRUE(psx::route_histories_write(dir.path().string(), &err)) << err;
    const std::string written = psx_test::read_file(dir / "device-events.json");
    const std::filesystem::path again = dir / "again.json";
    // The count of 2 also shows that writing the histories did not drain the ring.
    ASSERT_EQ(event_ring_dump_file(again.c_str()), 2);
    EXPECT_EQ(written, psx_test::read_file(again));
    EXPECT_NE(written.find("\"kind\":\"DMA_KICK\""), std::string::npos) << written;
    EXPECT_NE(written.find("\"aux\":\"0x00001234\""), std::string::npos) << written;
    EXPECT_FALSE(psx::route_histories_write(dir.path().string(), &err)) << "a capture folder serves one run";
    EXPECT_EQ(err, "cannot create new output");
    event_ring_clear();
}

}  // namespace
