// Host time: the clock never goes backwards and the sleeps return having let time pass.
// No assertion on how long a sleep took: the machines running tests are shared and noisy.
#include "platform/host_time.h"

#include <gtest/gtest.h>

namespace {

TEST(HostTime, MonotonicAndSleepsReturn) {
    uint64_t prev_ms = psx_host_mono_ms();
    uint64_t prev_ns = psx_host_mono_ns();
    for (int i = 0; i < 1000; i++) {
        uint64_t ms = psx_host_mono_ms();
        uint64_t ns = psx_host_mono_ns();
        ASSERT_GE(ms, prev_ms);
        ASSERT_GE(ns, prev_ns);
        prev_ms = ms;
        prev_ns = ns;
    }
    uint64_t before = psx_host_mono_ns();
    psx_host_sleep_micros(500);
    EXPECT_GT(psx_host_mono_ns(), before);
    psx_host_sleep_micros(0);
    psx_host_sleep_ms(0);
    before = psx_host_mono_ns();
    psx_host_sleep_ms(1);
    EXPECT_GT(psx_host_mono_ns(), before);
}

}  // namespace
