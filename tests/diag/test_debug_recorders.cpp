// The debug recorders and the commands over them: the dispatch and BIOS-call rings with their
// distinct tables, the recorded frame's read window and overflow, the one-shot dirty break, the
// frame history's window (history, read_frame_ram, snapshots), FMV-quiet frames and the phase
// sampler's buckets and hot tables. Commands run through the server's own dispatch.
#include "diag/debug_recorders.h"
#include "diag/debug_recorders_internal.h"
#include "debug/debug_server.h"
#include "diag/phase_sampler.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "exec/exec_hooks.h"
#include "machine/machine.h"
#include "tests/support/debug_client.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Recorders : public ::testing::Test {
protected:
    void SetUp() override {
        debug_server_shutdown();
        psx_test::spine_machine_reset(cpu_);
        debug_server_set_cpu(&cpu_);
        DebugServerOptions o{};
        o.port = -1;
        o.token = psx_test::kDebugTestToken;
        o.output_dir = dir_.path().c_str();
        ASSERT_EQ(debug_server_start(&o), 1);
    }
    // The recorders keep the CPU record's address: it goes with this fixture.
    void TearDown() override {
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
    }

    std::string request(const std::string& text) { return psx_test::debug_ask_polling(debug_server_bound_port(), text); }

    psx_test::TestCpu cpu_;
    psx_test::TempDir dir_;
};

}  // namespace

TEST_F(Recorders, DispatchRingKeepsTheNewestAndCountsOneDistinctTarget) {
    for (int i = 0; i < 70000; ++i) debug_unknown_dispatch_record(0x80020000u + uint32_t(i), 0x00123450u, 1, 2, 3);
    EXPECT_EQ(crash_trace_unknown_seq_get(), 70000u);
    EXPECT_EQ(g_debug_rec.unknown_unique_count, 1u);
    EXPECT_EQ(debug_unknown_unique_hits(0x00123450u), 70000u);
    UnknownDispatchEntry e{};
    ASSERT_TRUE(crash_trace_unknown_get(&e, 69999));
    EXPECT_EQ(e.seq, 69999u);
    ASSERT_TRUE(crash_trace_unknown_get(&e, 70000 - 65536));
    EXPECT_EQ(e.seq, 70000u - 65536u);  // the oldest still held
    psx_bioscall_record(0xB0, 0x3D, 0, 0, 0, 0, 0, 0);
    psx_bioscall_record(0xB0, 0x3D, 0, 0, 0, 0, 0, 0);
    psx_bioscall_record(0xA0, 0x3D, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(debug_bioscall_unique_hits(0xB0, 0x3D), 2u);
    EXPECT_EQ(g_debug_rec.bioscall_unique_count, 2u);
    EXPECT_NE(request("ping\n").find("\"dispatch_miss_total\":70000,\"dispatch_miss_unique\":1,"), std::string::npos);
    machine_reset();  // the recorders are listed with the machine: a reset empties them
    EXPECT_EQ(crash_trace_unknown_seq_get(), 0u);
    EXPECT_EQ(debug_unknown_unique_hits(0x00123450u), 0u);
}

TEST_F(Recorders, ReadWatchRecordsOnlyTheArmedFrameAndCountsOverflow) {
    psx_video_timing_set_frame_count(5);
    debug_recorders_set_read_watch(0x100, 0x100);  // lo >= hi: never
    g_debug_rec.rec_frame = 5;
    debug_server_trace_ram_read_watch(0x100, 1);
    EXPECT_EQ(g_debug_rec.rec_count, 0u);
    debug_recorders_set_read_watch(0x100, 0x200);
    g_debug_rec.rec_frame = -1;
    debug_server_trace_ram_read_watch(0x100, 1);
    EXPECT_EQ(g_debug_rec.rec_count, 0u);
    EXPECT_NE(request("{\"cmd\":\"record_frame\",\"frame\":5}\n").find("\"armed_frame\":5,\"cur_frame\":5"), std::string::npos);
    for (uint32_t i = 0; i < kRecMax + 1; ++i) debug_server_trace_ram_read_watch(0x180, i);
    EXPECT_EQ(g_debug_rec.rec_count, kRecMax);
    EXPECT_EQ(g_debug_rec.rec_overflow, 1u);
    const std::string dump = request("{\"cmd\":\"record_frame_dump\",\"offset\":3,\"count\":0}\n");
    EXPECT_NE(dump.find("\"overflow\":1,\"offset\":3,\"entries\":[{\"i\":3,\"kind\":\"ramr\",\"addr\":\"0x00000180\",\"val\":\"0x00000003\""),
              std::string::npos)
        << dump.substr(0, 300);
    EXPECT_EQ(dump.find("\"i\":4"), std::string::npos);  // count 0 lists one record
    EXPECT_NE(request("{\"cmd\":\"record_frame_dump\",\"offset\":400000}\n").find("\"entries\":[]}"), std::string::npos);
    EXPECT_NE(request("record_frame\n").find("\"armed_frame\":-1"), std::string::npos);
    EXPECT_EQ(g_debug_rec.rec_count, 0u);
}

TEST_F(Recorders, DirtyBreakFiresOnceUntilArmedAgain) {
    cpu_.gpr[31] = 0x80011111u;
    debug_dirty_break_arm(0x80030000u, 0x80031000u);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x8002FFFCu, &cpu_), 0);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030010u, &cpu_), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030010u, &cpu_), 0);
    EXPECT_EQ(g_debug_rec.dirty.hits, 1u);
    EXPECT_EQ(g_debug_rec.dirty.ra, 0x80011111u);
    debug_dirty_break_arm(0x80030000u, 0x80031000u);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030010u, nullptr), 1);
}

TEST_F(Recorders, FrameHistoryWindowAndSnapshotReads) {
    EXPECT_EQ(request("history\n"), "{\"id\":0,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n");
    EXPECT_EQ(request("{\"cmd\":\"set_snapshot\",\"slot\":-1,\"addr\":\"80010000\"}\n"),
              "{\"id\":0,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"set_snapshot\",\"slot\":1,\"addr\":\"80010000\"}\n"),
              "{\"id\":0,\"ok\":true,\"slot\":1,\"addr\":\"0x80010000\"}\n");
    psx_host_write_byte(0x80010040u, 0x5A);
    ASSERT_EQ(debug_server_record_frame(), 1);  // frame 0
    psx_host_write_byte(0x80010040u, 0x6B);
    ASSERT_EQ(debug_server_record_frame(), 1);  // frame 1
    EXPECT_EQ(psx_video_timing_frame_count(), 2u);
    EXPECT_EQ(request("{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"80010040\",\"len\":1}\n"),
              "{\"id\":0,\"ok\":true,\"frame\":0,\"addr\":\"0x80010040\",\"len\":1,\"hex\":\"5a\"}\n");
    EXPECT_NE(request("{\"cmd\":\"read_frame_ram\",\"frame\":1,\"addr\":\"80010040\"}\n").find("\"hex\":\"6b\""), std::string::npos);
    struct {
        const char* req;
        const char* error;
    } errors[] = {
        {"{\"cmd\":\"read_frame_ram\",\"addr\":\"80010040\"}", "missing frame"},
        {"{\"cmd\":\"read_frame_ram\",\"frame\":2,\"addr\":\"80010040\"}", "frame not in buffer"},
        {"{\"cmd\":\"read_frame_ram\",\"frame\":0}", "missing addr"},
        {"{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"80010070\",\"len\":32}", "address not in any snapshot region for this frame"},
        {"{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":0,\"len\":1}", "address not in any snapshot region for this frame"},
    };
    for (const auto& c : errors)
        EXPECT_EQ(request(std::string(c.req) + "\n"), std::string("{\"id\":0,\"ok\":false,\"error\":\"") + c.error + "\"}\n") << c.req;
    for (int i = 0; i < 40000 - 2; ++i) debug_server_record_frame();
    EXPECT_EQ(request("history\n"), "{\"id\":0,\"ok\":true,\"count\":40000,\"oldest\":4000,\"newest\":39999}\n");
    EXPECT_NE(request("{\"cmd\":\"read_frame_ram\",\"frame\":3999,\"addr\":\"80010040\"}\n").find("frame not in buffer"), std::string::npos);
    EXPECT_NE(request("{\"cmd\":\"read_frame_ram\",\"frame\":4000,\"addr\":\"80010040\"}\n").find("\"ok\":true"), std::string::npos);
    // FMV-quiet frames advance the counter and write no record.
    debug_server_set_fmv_quiet(1);
    const uint64_t before = psx_video_timing_frame_count();
    ASSERT_EQ(debug_server_record_frame(), 1);
    EXPECT_EQ(psx_video_timing_frame_count(), before + 1);
    EXPECT_EQ(debug_frame_history_get(before), nullptr);
    debug_server_set_fmv_quiet(0);
}

// Empties tables that outlive a test (their hot tables keep their blocks, so nothing is lost).
static void clear_tables(PhaseTables& t) {
    for (auto& b : t.buckets) b.second = 0, b.total = 0, b.interp = 0, b.native = 0, b.stat = 0, b.gpu = 0, b.exc = 0;
    for (auto* n : {&t.samples_all, &t.interp_all, &t.native_total, &t.static_total, &t.drops[0], &t.drops[1]}) *n = 0;
    for (auto& h : t.hot) h.clear();
}

TEST(PhaseSampler, BucketsPerSecondAndBoundedHotTables) {
    static PhaseTables t;  // the test's own tables: the server's sampler thread writes the process's
    clear_tables(t);       // empty on every repetition
    phase_sampler_sample(t, 5000, 1, 0, 0, 1);
    phase_sampler_sample(t, 5001, 3, 0, 0, 0);  // static with no function entry: not in the hot table
    phase_sampler_sample(t, 5002, 3, 0, 0x80040000u, 0);
    PhaseBucket b{};
    phase_sampler_bucket(t, 5, &b);
    EXPECT_EQ(b.second, 5u);
    EXPECT_EQ(b.total, 3u);
    EXPECT_EQ(b.interp, 1u);
    EXPECT_EQ(b.stat, 2u);
    EXPECT_EQ(b.exc, 1u);
    EXPECT_EQ(phase_sampler_hot_count(t, 1, 0x80040000u), 1u);
    EXPECT_EQ(phase_sampler_hot_count(t, 1, 0u), 0u);
    // A starved second leaves the bucket of 64 seconds earlier as it was, until it is written.
    phase_sampler_bucket(t, 5 + 64, &b);
    EXPECT_EQ(b.second, 5u);
    phase_sampler_sample(t, 69000, 4, 0, 0, 0);
    phase_sampler_bucket(t, 5, &b);
    EXPECT_EQ(b.second, 69u);
    EXPECT_EQ(b.total, 1u);
    EXPECT_EQ(b.gpu, 1u);
    // Seventeen entries whose probe runs start in one slot: the seventeenth finds no room.
    for (uint32_t i = 0; i < 17; ++i) phase_sampler_sample(t, 70000, 2, 0x80000000u + (i << 14), 0, 0);
    EXPECT_EQ(t.drops[0].load(), 1u);
    EXPECT_EQ(t.native_total.load(), 17u);
    EXPECT_EQ(t.samples_all.load(), 21u);
}
