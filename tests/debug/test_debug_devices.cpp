// The debug server's CD-ROM, DMA, freeze-check and device-trace commands through a socket
// client, on a machine whose devices the test drives: the instant-read limit and its clamp, the
// DMA register trace and channel state after guest register writes, the last writes to the
// watched RAM word, the device trace's source filter, the parity and device switches, and the
// recent-function histogram's replacement rule.
#include "tests/debug/debug_fixture.h"

#include <string>
#include <vector>

#include "core/memory.h"
#include "debug/debug_freeze.h"
#include "diag/guest_traces.h"

namespace {

// Drives the emulated devices by register and memory writes or by direct recorder calls, then
// checks what the matching debug commands answer. Tables of requests run in order against one
// server, so an early row can set a value that a later row reads back. TearDown disarms and
// empties the device and parity traces, which would otherwise carry armed state and records into
// the next test. The histogram test at the end needs no server and calls its function directly.
class DebugDevices : public DebugServerTest {
protected:
    void TearDown() override {
        device_trace_arm(0);
        device_trace_reset();
        parity_trace_arm(0);
        parity_trace_reset();
        DebugServerTest::TearDown();
    }
};

TEST_F(DebugDevices, DriveLimitsAndEmptyHistories) {
    // The rows build on each other: 10000 is cut to 4096, 0 changes nothing and reports that 4096,
    // and 7 is taken as it is, then shows again in the cdrom_bursts reply. The history commands
    // must give well-formed empty lists when nothing has been read.
    run_table({
        {R"({"cmd":"cdrom_instant_rate","id":1,"n":10000})", "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":4096}\n"},
        {R"({"cmd":"cdrom_instant_rate","id":2,"n":0})", "{\"id\":2,\"ok\":true,\"instant_max_per_frame\":4096}\n"},
        {R"({"cmd":"cdrom_instant_rate","id":3,"n":7})", "{\"id\":3,\"ok\":true,\"instant_max_per_frame\":7}\n"},
        {R"({"cmd":"cdrom_bursts","id":4,"count":500})", "{\"id\":4,\"ok\":true,\"total\":0,\"instant_max_per_frame\":7,\"bursts\":[\n]}\n"},
        {R"({"cmd":"cd_read_log","id":5,"tail":0})", "{\"id\":5,\"ok\":true,\"total\":0,\"count\":0,\"entries\":[\n]}\n"},
        {R"({"cmd":"cd_overwrite","id":6})",
         "{\"id\":6,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n"},
        {R"({"cmd":"cdrom_command_history","id":7})", R"({"id":7,"ok":true,"total":0,"oldest":0,"entries":[],"emitted":0})"},
        {R"({"cmd":"cdrom_sector_history_clear","id":8})", R"({"id":8,"ok":true})"},
    });
    const std::string state = ask(R"({"cmd":"cdrom_state","id":9})");
    EXPECT_EQ(state.rfind("{\"id\":9,\"ok\":true,\"seq\":", 0), 0u) << state;
    EXPECT_NE(state.find("\"has_disc\":0,"), std::string::npos) << state;
    // An offset of -3 is raised to 0. The length is left open here, as the check ends before its
    // value.
    const std::string sector = ask(R"({"cmd":"cdrom_sector_dump","id":10,"len":5000,"offset":-3})");
    EXPECT_NE(sector.find("\"offset\":0,\"len\":"), std::string::npos) << sector;
}

TEST_F(DebugDevices, DmaRegisterWritesShowInTheStateAndTheTrace) {
    // Emptying the trace first is what allows the exact "emitted":1 at the end.
    ASSERT_EQ(ask(R"({"cmd":"dma_trace_clear","id":1})"), "{\"id\":1,\"ok\":true}\n");
    psx_write_word(0x1F8010F0u, 0x0ABCDEF0u);  // DPCR
    psx_write_word(0x1F8010F4u, 0x00800000u);  // DICR master enable
    const std::string state = ask(R"({"cmd":"dma_state","id":2})");
    EXPECT_EQ(state.rfind("{\"id\":2,\"ok\":true,\"dpcr\":\"0x0ABCDEF0\",\"dicr\":\"0x00800000\",\"channels\":[{\"ch\":0,", 0), 0u) << state;
    // Channel 6 is looked for on its own to show that the list runs to the last of the seven DMA
    // channels.
    EXPECT_NE(state.find("{\"ch\":6,"), std::string::npos);
    EXPECT_NE(state.find("\"gpu_ot_cancels\":[]}"), std::string::npos) << state;
    const std::string trace = ask(R"({"cmd":"dma_trace_dump","id":3})");
    EXPECT_NE(trace.find("\"kind\":\"write\""), std::string::npos) << trace;
    // Two registers were written but one entry is expected. It shows DICR already at 0x00800000,
    // so it is the entry for the second write; the DPCR write shows in the state reply alone.
    EXPECT_NE(trace.find("\"dicr_after\":\"0x00800000\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"emitted\":1}"), std::string::npos) << trace;
}

TEST_F(DebugDevices, WatchedWordRingKeepsTheLast32OldestFirst) {
    // Forty writes overfill the 32 places, so the oldest one left is seq 40 - 32 = 8. Seq n
    // replaces the value n with n + 1: seq 8 goes from 8 to 9, and seq 39 from 0x27 to 0x28.
    for (uint32_t i = 1; i <= 40; ++i) psx_write_word(0x80079D44u, i);
    const std::string ring = ask(R"({"cmd":"d44_ring","id":1})");
    EXPECT_EQ(ring.rfind("{\"id\":1,\"ok\":true,\"total\":40,\"entries\":[{\"seq\":8,\"frame\":0,\"old\":\"0x00000008\",\"new\":\"0x00000009\"", 0), 0u)
        << ring;
    EXPECT_NE(ring.find("{\"seq\":39,\"frame\":0,\"old\":\"0x00000027\",\"new\":\"0x00000028\""), std::string::npos);
}

TEST_F(DebugDevices, DeviceTraceFiltersBySourceAndTheSwitchesReport) {
    // An arm value of 2 leaves the trace disarmed. The second row resets and arms it, so the three
    // records below start at seq 0.
    run_table({
        {R"({"cmd":"devtrace_ctl","id":1,"arm":2})", "{\"id\":1,\"ok\":true,\"armed\":0,\"total\":0}\n"},
        {R"({"cmd":"devtrace_ctl","id":2,"reset":1,"arm":1})", "{\"id\":2,\"ok\":true,\"armed\":1,\"total\":0}\n"},
        {R"({"cmd":"parity_ctl","id":3,"arm":1})", "{\"id\":3,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n"},
        {R"({"cmd":"parity_dump","id":4,"count":0})",
         "{\"id\":4,\"ok\":true,\"total\":0,\"armed\":1,\"frozen\":0,\"count\":0,\"entries\":[],\"emitted\":0}\n"},
    });
    device_trace_record(3, 11);
    device_trace_record(2, 22);
    device_trace_record(3, 33);
    const std::string dump = ask(R"({"cmd":"devtrace_dump","id":5,"src":3})");
    // "total" and "count" are 3 because they are taken before the source filter; "emitted" is 2,
    // the events with source 3. Their sequence numbers are 0 and 2, so the gap left by the source
    // 2 event stays visible.
    EXPECT_EQ(dump.rfind("{\"id\":5,\"ok\":true,\"total\":3,\"armed\":1,\"count\":3,\"events\":[{\"seq\":0,", 0), 0u) << dump;
    EXPECT_NE(dump.find("\"srcn\":3,\"src\":\"dma\",\"detail\":11},{\"seq\":2,"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"detail\":33}],\"emitted\":2}\n"), std::string::npos) << dump;
    // With both cycle bounds at 0 the list is empty, although the three events are still held.
    EXPECT_NE(ask(R"({"cmd":"devtrace_dump","cyc_lo":"0","cyc_hi":"0"})").find("\"events\":[],\"emitted\":0}"), std::string::npos);
}

TEST_F(DebugDevices, FreezeCheckGathersTheCountersWithItsWindowClamped) {
    // A window of 0 is raised to 1, and 100000 below is cut to 65536. With no functions recorded,
    // the smallest and largest address both read 0 and the histogram is empty.
    const std::string zero = ask(R"({"cmd":"freeze_check","id":1,"window":0})");
    EXPECT_EQ(zero.rfind("{\"id\":1,\"ok\":true,\"current_func\":", 0), 0u) << zero;
    EXPECT_NE(zero.find("\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":0,\"window\":1,\"recent_func_min\":\"0x00000000\","
                        "\"recent_func_max\":\"0x00000000\",\"recent_total\":0,"),
              std::string::npos)
        << zero;
    EXPECT_NE(zero.find("\"hist\":[]}\n"), std::string::npos);
    EXPECT_NE(ask(R"({"cmd":"freeze_check","window":100000})").find("\"window\":65536,"), std::string::npos);
}

TEST(DebugFuncHistogram, ReplacementFollowsTheSmallestCount) {
    struct Case {
        const char* what;
        std::vector<uint32_t> funcs;
        std::vector<DebugFuncCount> want;
    };
    std::vector<uint32_t> once, twice;
    for (uint32_t f = 1; f <= 17; ++f) once.push_back(f), twice.push_back(f), twice.push_back(f);
    // There are 16 places for 17 functions. When each came once, 17 takes the place of function 1,
    // the first of the equal counts, and so heads the list. When each came twice, the smallest
    // count held is 2 and function 17 does not displace it.
    std::vector<DebugFuncCount> once_want = {{17, 1}}, twice_want;
    for (uint32_t f = 2; f <= 16; ++f) once_want.push_back({f, 1});
    for (uint32_t f = 1; f <= 16; ++f) twice_want.push_back({f, 2});
    const Case cases[] = {
        {"empty", {}, {}},
        {"most frequent first, ties in order", {5, 6, 6, 7, 5, 6}, {{6, 3}, {5, 2}, {7, 1}}},
        {"17 once each: the seventeenth replaces the first", once, once_want},
        {"17 twice each: the seventeenth is dropped", twice, twice_want},
    };
    for (const Case& c : cases) {
        DebugFuncCount out[16];
        const size_t n = debug_func_histogram(c.funcs.data(), c.funcs.size(), out);
        // The ASSERT on the size keeps the loop below inside c.want, and entries of out beyond n
        // are not looked at, as they were never initialised.
        ASSERT_EQ(n, c.want.size()) << c.what;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].func, c.want[i].func) << c.what << " pair " << i;
            EXPECT_EQ(out[i].count, c.want[i].count) << c.what << " pair " << i;
        }
    }
}

}  // namespace
