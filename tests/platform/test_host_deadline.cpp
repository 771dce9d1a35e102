// Host deadline waits, decided against a fake counter: sleep slices stop 200 us short, the last
// 300 us are spun, max_wait pulls the deadline in, and bad arguments return at once.
#include "platform/host_deadline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint64_t kFreq = 10000000; // 10 MHz: 10 ticks per microsecond

uint64_t g_now = 0;
std::vector<uint32_t> g_sleeps;

uint64_t fake_counter() { return g_now += 1; } // every read costs a tick, like a spin
void fake_sleep(uint32_t us) {
    g_sleeps.push_back(us);
    g_now += uint64_t(us) * 10 + 50; // the host sleep overshoots by 5 us
}

class HostDeadline : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000000;
        g_sleeps.clear();
        psx_host_deadline_set_clock(fake_counter, fake_sleep);
    }
    void TearDown() override { psx_host_deadline_set_clock(nullptr, nullptr); }
};

TEST_F(HostDeadline, SleepsShortThenSpinsToTheDeadline) {
    uint64_t deadline = g_now + 20000; // 2 ms
    uint64_t waited = psx_host_wait_until(deadline, kFreq, kFreq);
    ASSERT_FALSE(g_sleeps.empty());
    EXPECT_EQ(g_sleeps[0], 1800u - 1u); // one tick already spent reading the start
    EXPECT_EQ(g_sleeps.size(), 1u);
    EXPECT_GE(g_now, deadline);
    EXPECT_GE(waited, 19999u);
    EXPECT_LT(waited, 20010u);
}

TEST_F(HostDeadline, ShortRemainderIsSpunWithoutSleeping) {
    uint64_t waited = psx_host_wait_until(g_now + 2500, kFreq, kFreq); // 250 us
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_GE(waited, 2499u);
}

TEST_F(HostDeadline, MaxWaitPullsTheDeadlineIn) {
    uint64_t waited = psx_host_wait_until(g_now + 5 * kFreq, kFreq, kFreq);
    EXPECT_GE(waited, kFreq);
    EXPECT_LT(waited, kFreq + 10);
    for (uint32_t us : g_sleeps) EXPECT_LE(us, 1000000u - 200u);
}

TEST_F(HostDeadline, DegenerateArgumentsReturnAtOnce) {
    EXPECT_EQ(psx_host_wait_until(0, kFreq, kFreq), 0u);
    EXPECT_EQ(psx_host_wait_until(g_now + 100, 0, kFreq), 0u);
    EXPECT_EQ(psx_host_wait_until(g_now + 100, kFreq, 0), 0u);
    EXPECT_EQ(psx_host_wait_until(g_now - 1, kFreq, kFreq), 0u);
    EXPECT_TRUE(g_sleeps.empty());
}

TEST(HostDeadlineSleepLength, OneSliceOfTheLoop) {
    struct Case {
        uint64_t now, deadline, freq, max_wait;
        uint32_t us;
    };
    const Case cases[] = {
        {0, 20000, kFreq, kFreq, 1800},         // 2 ms
        {0, 3010, kFreq, kFreq, 101},           // 301 us
        {0, 3000, kFreq, kFreq, 0},             // exactly 300 us: spin
        {500, 500, kFreq, kFreq, 0},            // now = deadline
        {0, 5 * kFreq, kFreq, kFreq, 999800},   // capped at one second
        {0, 5 * kFreq, kFreq, 10000, 800},      // capped at max_wait
        {0, 20000, 0, kFreq, 0},
        {0, 20000, kFreq, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_host_deadline_sleep_us(c.now, c.deadline, c.freq, c.max_wait), c.us) << c.deadline;
}

TEST(HostDeadlineSleepLength, RealCounterIsNanoseconds) {
    EXPECT_EQ(psx_host_perf_frequency(), 1000000000u);
    uint64_t a = psx_host_perf_counter(), b = psx_host_perf_counter();
    EXPECT_LE(a, b);
    EXPECT_EQ(psx_build_idle_wait_configure(), -1);
}

} // namespace
