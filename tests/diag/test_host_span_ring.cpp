// Host spans and frame stamps: the rules for what is kept, and writers on several threads at once
// (each record is either whole or dropped, never mixed).
#include "diag/host_span_ring.h"

#include "cdrom/iso_reader_c.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(HostSpanRing, WhatIsKeptAndWhere) {
    const uint64_t t0 = host_span_total();
    host_span_record(HOST_SPAN_DISC_READ, 10, 49, 1);
    EXPECT_EQ(host_span_total(), t0);  // too short: not even a sequence number
    host_frame_stamp(77, 5, 6);        // this thread is now the emulation thread, frame 77
    host_span_record(HOST_SPAN_DISC_READ, 10, 50, 2);
    std::thread([] { host_span_record(HOST_SPAN_AC_CHILD, 20, 1ull << 33, 3); }).join();
    ASSERT_EQ(host_span_total(), t0 + 2);
    HostSpan a{}, b{};
    ASSERT_EQ(host_span_get(t0, &a), 1);
    ASSERT_EQ(host_span_get(t0 + 1, &b), 1);
    EXPECT_EQ(a.kind, HOST_SPAN_DISC_READ);
    EXPECT_EQ(a.frame, 77u);
    EXPECT_EQ(a.on_emu_thread, 1);
    EXPECT_EQ(b.on_emu_thread, 0);  // a compile thread's span still carries the current frame
    EXPECT_EQ(b.frame, 77u);
    EXPECT_EQ(b.duration_us, 0xFFFFFFFFu);
    EXPECT_EQ(host_span_get(t0 + 2, &a), 0);  // not written yet
    EXPECT_STREQ(host_span_kind_name(17), "?");
    EXPECT_STREQ(host_span_kind_name(HOST_SPAN_DISC_READ), "disc_read");
    uint32_t frame = 0, ca = 0, cb = 0;
    ASSERT_EQ(host_frame_stamp_get(host_frame_stamp_total() - 1, &frame, nullptr, &ca, &cb, nullptr, nullptr), 1);
    EXPECT_EQ(frame, 77u);
    EXPECT_EQ(ca, 5u);
    EXPECT_EQ(cb, 6u);
}

TEST(HostSpanRing, ConcurrentWritersNeverMixRecords) {
    const uint64_t t0 = host_span_total();
    constexpr int kThreads = 4, kEach = 40000;  // more than the ring: old slots are overwritten
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (uint32_t i = 0; i < kEach; ++i) host_span_record(uint16_t(1 + t), 1000u + i, 50u + i, i * 7u + uint32_t(t));
        });
    for (auto& w : writers) w.join();
    const uint64_t total = host_span_total();
    EXPECT_EQ(total, t0 + uint64_t(kThreads) * kEach);
    int held = 0;
    for (uint64_t seq = total - 65536; seq < total; ++seq) {
        HostSpan s{};
        if (!host_span_get(seq, &s)) continue;
        ++held;
        const uint32_t i = uint32_t(s.start_us - 1000u);
        ASSERT_EQ(s.duration_us, 50u + i);
        ASSERT_EQ(s.arg, i * 7u + uint32_t(s.kind - 1));
    }
    EXPECT_GT(held, 60000);
    HostSpan s{};
    EXPECT_EQ(host_span_get(total - 65537, &s), 0);  // further back than the ring holds
}

// Started before any test runs: by the time a test calls it, more than 50 us have passed (the
// test framework's own start-up alone takes longer), so a span from 0 to now is kept.
const uint64_t kClockStarted = host_clock_us();

TEST(HostSpanRing, DiscReadsAreTimedThroughTheDrivesHook) {
    host_span_attach_disc_reads();
    ASSERT_TRUE(iso_hooks_get()->span_begin && iso_hooks_get()->span_end);
    EXPECT_LE(kClockStarted, iso_hooks_get()->span_begin());
    const uint64_t t0 = host_span_total();
    iso_hooks_get()->span_end(16, host_clock_us() + 1000000, 7);  // a clock that went back: nothing
    EXPECT_EQ(host_span_total(), t0);
    iso_hooks_get()->span_end(16, 0, 1234);
    ASSERT_EQ(host_span_total(), t0 + 1);
    HostSpan s{};
    ASSERT_EQ(host_span_get(t0, &s), 1);
    EXPECT_STREQ(host_span_kind_name(s.kind), "disc_read");
    EXPECT_EQ(s.arg, 1234u);
    iso_set_hooks(nullptr);
}
