// The render command ring without OpenGL: record sizes and refusal, wrap and a full ring (the
// producer waits and nothing is lost), frame back-pressure and take-overs. Needs nothing but the
// ring itself, so scripts/tsan_render_thread.sh --short builds this file alone under
// ThreadSanitizer for CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "render_gl/gl_ring.h"

namespace {

// The consumer's view: every record it was handed, and a gate it waits at before each one.
struct Sink {
    std::vector<std::pair<uint32_t, uint32_t>> got;  // (kind, first payload word)
    std::atomic<int> open{1};
    std::atomic<int> ctx_on_thread{0};  // context made current on the render thread
    std::atomic<int> ctx_calls{0};
};
Sink* s_sink = nullptr;

void sink_exec(void*, const RenderCommandHeader* h, const void* p) {
    while (!s_sink->open.load()) std::this_thread::yield();
    uint32_t w = 0;
    if (h->payload >= 4) memcpy(&w, p, 4);
    s_sink->got.emplace_back(h->kind, w);
}
int sink_ctx(void*, int on) {
    s_sink->ctx_calls++;
    if (on && rt_on_render_thread()) s_sink->ctx_on_thread++;
    return 1;
}

class Ring : public ::testing::Test {
protected:
    void SetUp() override { s_sink = &sink; }
    void TearDown() override {
        sink.open = 1;
        rt_stop();
        s_sink = nullptr;
    }
    bool start(uint64_t bytes = 1u << 20, int frames = 8) {
        RenderThreadConfig c{bytes, frames, sink_exec, sink_ctx, nullptr, nullptr};
        return rt_start(&c) == 1;
    }
    static bool put(int kind, uint32_t n, uint32_t word) {
        void* p = rt_cmd_begin(kind, 0, n);
        if (!p) return false;
        if (n >= 4) memcpy(p, &word, 4);
        rt_cmd_commit();
        return true;
    }
    Sink sink;
};

TEST(RingRecord, SizesPadToSixteenWithTheHeader) {
    const struct {
        uint32_t payload;
        uint64_t bytes;
    } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {524272, 524288}};
    for (const auto& c : cases) EXPECT_EQ(rt_record_bytes(c.payload), c.bytes) << c.payload;
}

TEST_F(Ring, RefusesBadConfigurationsAndOversizeRecords) {
    RenderThreadConfig bad{(1u << 20) + 16, 1, sink_exec, sink_ctx, nullptr, nullptr};
    EXPECT_EQ(rt_start(&bad), 0);
    bad.ring_bytes = 1u << 19;
    EXPECT_EQ(rt_start(&bad), 0);
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr) << "not running";
    ASSERT_TRUE(start());
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr) << "kind 0";
    ASSERT_NE(rt_cmd_begin(1, 0, 4), nullptr);
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr) << "a record already open";
    rt_cmd_commit();
    RenderThreadStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.oversize, 0u);
    EXPECT_EQ(rt_cmd_begin(2, 0, 524273), nullptr);
    rt_get_stats(&st);
    EXPECT_EQ(st.oversize, 1u);
    ASSERT_NE(rt_cmd_begin(2, 0, 524272), nullptr) << "exactly half the ring";
    rt_cmd_commit();
    rt_drain();
    ASSERT_EQ(sink.got.size(), 2u);
}

// A consumer stuck at its first record: the producer fills the ring, waits, and once the consumer
// goes on every record arrives in order, across several wraps (each with its padding record).
TEST_F(Ring, FullRingMakesTheProducerWaitAndLosesNothing) {
    ASSERT_TRUE(start());
    sink.open = 0;
    constexpr uint32_t kRecords = 3000;  // about 3.4 MiB through a 1 MiB ring
    std::thread producer([] {
        for (uint32_t i = 0; i < kRecords; i++) ASSERT_TRUE(put(1 + (int)(i % 40), 1000 + (i % 700) * 4, i));
        rt_drain();
    });
    RenderThreadStats st{};
    do {
        std::this_thread::yield();
        rt_get_stats(&st);
    } while (st.ring_full_waits == 0);
    sink.open = 1;
    producer.join();
    rt_get_stats(&st);
    EXPECT_GE(st.ring_full_waits, 1u);
    EXPECT_LE(st.ring_high_water, 1u << 20);
    ASSERT_EQ(sink.got.size(), kRecords);
    for (uint32_t i = 0; i < kRecords; i++) {
        ASSERT_EQ(sink.got[i].first, 1 + i % 40) << i;
        ASSERT_EQ(sink.got[i].second, i) << i;
    }
}

TEST_F(Ring, TooManyQueuedFramesHoldTheProducerAtTheMarker) {
    ASSERT_TRUE(start(1u << 20, 1));
    sink.open = 0;
    std::atomic<int> ends{0};
    std::thread producer([&] {
        put(5, 4, 1);
        rt_frame_end();
        ends++;
        rt_frame_end();  // frame 1 is still unconsumed: waits here
        ends++;
    });
    while (ends.load() < 1) std::this_thread::yield();
    RenderThreadStats st{};
    do {
        std::this_thread::yield();
        rt_get_stats(&st);
    } while (st.frame_waits == 0);
    EXPECT_EQ(ends.load(), 1);
    sink.open = 1;
    producer.join();
    EXPECT_EQ(ends.load(), 2);
    rt_drain();
    EXPECT_EQ(rt_frames_ahead(), 0u);
}

TEST_F(Ring, AcquireParksTheThreadAndReleaseResumesIt) {
    ASSERT_TRUE(start());
    for (int i = 0; i < 100; i++) put(3, 4, (uint32_t)i);
    rt_acquire("first");
    EXPECT_EQ(sink.got.size(), 100u) << "the ring drains before the take-over";
    EXPECT_EQ(rt_held(), 1);
    rt_acquire("second");  // already held: nothing
    EXPECT_EQ(rt_cmd_begin(3, 0, 4) != nullptr, true);
    rt_cmd_commit();  // recorded while held is the caller's fault; it is replayed after release
    const uint64_t ahead = rt_frames_ahead();
    rt_frame_end();
    EXPECT_EQ(rt_frames_ahead(), ahead) << "a frame while held counts on both sides";
    RenderAcquireEvent ev[4];
    ASSERT_EQ(rt_acquire_events(ev, 4), 1);
    EXPECT_STREQ(ev[0].reason, "first");
    rt_release();
    for (int i = 0; i < 10; i++) put(4, 4, (uint32_t)i);
    rt_stop();  // replays everything still queued first
    EXPECT_EQ(sink.got.size(), 111u);
    EXPECT_EQ(sink.ctx_on_thread.load(), 2) << "made current on the render thread at start and after the release";
}

TEST_F(Ring, AcquireLogKeepsTheLast64NewestFirst) {
    ASSERT_TRUE(start());
    static const char* names[70];
    static std::string texts[70];
    for (int i = 0; i < 70; i++) {
        texts[i] = "r" + std::to_string(i);
        names[i] = texts[i].c_str();
        rt_acquire(names[i]);
        rt_release();
    }
    RenderAcquireEvent ev[80];
    ASSERT_EQ(rt_acquire_events(ev, 80), 64);
    EXPECT_STREQ(ev[0].reason, "r69");
    EXPECT_STREQ(ev[63].reason, "r6");
}

}  // namespace
