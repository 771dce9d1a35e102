// The guest-side rings: event ring, GPU timeline, device and parity traces, latency ring. Each is
// filled past its capacity or through its rules and read back the way the debug commands would.
#include "diag/event_ring.h"
#include "diag/guest_cycle_profile.h"
#include "diag/guest_traces.h"
#include "exec/overlay_loader.h"
#include "diag/latency_ring.h"
#include "tests/diag/json_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// While a compiled module's entry runs, the records name it: the event ring's mode and module
// field and the cycle profile's native entry; before and after, none.
TEST(EventRing, RecordsNameTheCompiledModuleInProgress) {
    event_ring_clear();
    guest_cycle_profile_reset();
    event_ring_append(5, 1);
    overlay_loader_set_native_nesting(1, 0x80100000u);  // as a native call is entered
    EXPECT_EQ(event_ring_append(5, 2), 2);
    guest_cycle_profile_record(1000, 1, 0);
    overlay_loader_set_native_nesting(0, 0);
    std::vector<char> buf(1 << 16);
    const std::string json(buf.data(), size_t(event_ring_dump_json(buf.data(), long(buf.size()), 0)));
    EXPECT_NE(json.find("\"mode\":\"STATIC\",\"pc\""), std::string::npos) << json;
    const size_t second = json.find("{\"seq\":1,");
    ASSERT_NE(second, std::string::npos) << json;
    EXPECT_NE(json.find("\"mode\":\"NATIVE_OVERLAY\"", second), std::string::npos) << json;
    EXPECT_NE(json.find("\"ovl\":\"0x80100000\"", second), std::string::npos) << json;
    GuestCycleSample g{};
    ASSERT_EQ(guest_cycle_profile_get(guest_cycle_profile_total() - 1, &g), 1);
    EXPECT_EQ(g.native, 0x80100000u);
    event_ring_clear();
    guest_cycle_profile_reset();
}

TEST(EventRing, KeepsTheNewestAndDumpsThemWhole) {
    event_ring_clear();
    for (uint32_t i = 0; i < 70000; ++i) event_ring_append_aux(1 + i % 10, i & 0xFF, i);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(event_ring_dump_stream(f), 65536);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    std::fclose(f);
    EXPECT_EQ(text.rfind("[{\"seq\":4464,", 0), 0u) << text.substr(0, 80);
    EXPECT_TRUE(diag_test::json_valid(text));
    EXPECT_EQ(event_ring_dump_stream(nullptr), -1);
    std::vector<char> buf(1 << 20);
    const long n = event_ring_dump_json(buf.data(), long(buf.size()), 0);
    const std::string json(buf.data(), size_t(n));
    EXPECT_TRUE(diag_test::json_valid(json));
    EXPECT_NE(json.find("{\"seq\":69744,"), std::string::npos);  // the last 256
    EXPECT_EQ(json.find("{\"seq\":69743,"), std::string::npos);
    // A small buffer stops at a record and still closes the document.
    char small[2000];
    EXPECT_TRUE(diag_test::json_valid(std::string(small, size_t(event_ring_dump_json(small, sizeof small, 50)))));
    EXPECT_STREQ(event_ring_kind_name(0), "NONE");
    event_ring_clear();
    EXPECT_EQ(event_ring_total(), 0u);
}

TEST(GpuTimeline, HoldsItsLastCapacityUnlessFrozen) {
    const uint64_t t0 = gpu_timeline_total();
    for (uint32_t i = 0; i < 32769; ++i) gpu_timeline_append(1 + i % 9, i, ~i);
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEntry e{};
    EXPECT_EQ(gpu_timeline_get(total - 32769, &e), 0);
    ASSERT_EQ(gpu_timeline_get(total - 1, &e), 1);
    EXPECT_EQ(e.a, 32768u);
    EXPECT_EQ(e.b, ~32768u);
    EXPECT_EQ(e.kind, 1 + 32768 % 9);  // the kind shares its word with the slot's lap tag
    gpu_timeline_set_frozen(1);
    gpu_timeline_append(6, 1, 2);
    EXPECT_EQ(gpu_timeline_total(), t0 + 32769);
    gpu_timeline_set_frozen(0);
    EXPECT_STREQ(gpu_timeline_kind_name(0), "?");
    EXPECT_STREQ(gpu_timeline_kind_name(9), "fill");
}

namespace {
std::map<uint32_t, uint32_t> s_guest;  // guest words the parity trace reads
uint32_t read_word(void*, uint32_t a) { return s_guest.count(a) ? s_guest[a] : 0; }
}  // namespace

TEST(ParityTrace, WatchedThreadStoresAndTrigger) {
    const uint32_t tcb = 0xA000E35Cu, watch[2] = {0x800CD3F8u, 0x80100000u};
    parity_trace_config(tcb, 0x80012345u, 0x88, 0, watch, 2);
    parity_trace_arm(1);
    parity_trace_reset();
    s_guest = {{0x108, 0x200}, {0x200, tcb}, {tcb + 0x88, 0x55}, {0x800CD3F8u, 7}};
    parity_trace_note_write(0x000CD3FBu, 1, 0x80020000u);  // the watch's last byte: a hit
    parity_trace_note_write(0x000CD3FCu, 1, 0x80020004u);  // the next word: no hit
    parity_trace_record(0, 0x80011000u, 1, 2, 0x80011000u, read_word, nullptr);
    s_guest[0x200] = 0xA000E400u;  // another thread runs: not recorded, no sequence used
    parity_trace_record(0, 0x80011004u, 1, 2, 0x80011004u, read_word, nullptr);
    s_guest[0x200] = tcb;
    parity_trace_record(3, 0x80012345u, 0, 0, 0x80012345u, read_word, nullptr);
    parity_trace_record(0, 0x80013000u, 0, 0, 0x80013000u, read_word, nullptr);  // frozen
    ParityEntry e[4];
    ASSERT_EQ(parity_trace_get(e, 4), 2u);
    EXPECT_EQ(e[0].state_a, 0x55u);
    EXPECT_EQ(e[0].watch_value[0], 7u);
    EXPECT_EQ(e[0].writer_pc[0], 0x80020000u);
    EXPECT_STREQ(parity_kind_str(e[1].kind), "trigger");
    EXPECT_TRUE(parity_trace_is_frozen());
    parity_trace_arm(0);
    parity_trace_reset();
}

TEST(DeviceTrace, RecordsOnlyWhileArmed) {
    device_trace_reset();
    device_trace_record(0, 0);
    device_trace_arm(1);
    device_trace_record(2, 5);
    device_trace_arm(0);
    DeviceTraceEntry e[2];
    ASSERT_EQ(device_trace_get(e, 2), 1u);
    EXPECT_EQ(e[0].source, 2u);
    EXPECT_STREQ(device_source_str(e[0].source), "cdrom");
    EXPECT_STREQ(device_source_str(11), "?");
}

namespace {
uint64_t s_ticks = 0;
uint64_t ticks() { return s_ticks; }
}  // namespace

TEST(LatencyRing, MarksIntervalsAndTheirSummary) {
    latency_ring_set_clock(ticks, 1000000);  // one tick = 1 us
    latency_ring_reset();
    latency_ring_mark(LATENCY_PACED);  // before the first frame: nothing to mark
    for (int f = 0; f < 3; ++f) {
        s_ticks = 1000 + uint64_t(f) * 16000;
        latency_ring_frame_begin();
        s_ticks += 2000;
        latency_ring_mark(LATENCY_PACED);
        s_ticks += 1000;
        latency_ring_mark(LATENCY_SWAP_BEGIN);
        s_ticks += 500;
        if (f != 2) latency_ring_mark(LATENCY_SWAP_END);
    }
    char buf[2048];
    const std::string dump(buf, size_t(latency_ring_dump_json(buf, sizeof buf, 0)));
    EXPECT_TRUE(diag_test::json_valid(dump)) << dump;
    EXPECT_NE(dump.find("{\"f\":0,\"input\":0.0,\"paced\":2000.0,\"swap_begin\":3000.0,\"swap_end\":3500.0}"),
              std::string::npos) << dump;
    EXPECT_NE(dump.find("\"swap_end\":-1.0}]"), std::string::npos);
    const std::string sum(buf, size_t(latency_ring_summary_json(buf, sizeof buf, 0)));
    EXPECT_TRUE(diag_test::json_valid(sum)) << sum;
    EXPECT_NE(sum.find("\"frame_period\":{\"mean_us\":16000.0,\"min_us\":16000.0,\"max_us\":16000.0,\"p50_us\":16000.0,"
                       "\"p95_us\":16000.0,\"n\":2}"), std::string::npos) << sum;
    EXPECT_NE(sum.find("\"swap_block\":{\"mean_us\":500.0,\"min_us\":500.0,\"max_us\":500.0,\"p50_us\":500.0,"
                       "\"p95_us\":500.0,\"n\":2}"), std::string::npos) << sum;
    latency_ring_set_clock(nullptr, 0);
    latency_ring_reset();
}
