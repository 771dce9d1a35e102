// Host deadline waits. Each slice sleeps 200 us short of what remains and never when 300 us or
// less remain, absorbing the host sleep's overshoot (clock_nanosleep wakes late, not early); the
// final approach spins on the counter. No state beyond the injectable clock.
#include "platform/host_deadline.h"

#include "platform/host_time.h"

#include <atomic>

namespace {

uint64_t host_counter() { return psx_host_mono_ns(); }

// Kept outside the records: any thread waits on them, so they are atomics, and they are host
// time, never machine state.
std::atomic<PsxHostCounterFn> s_counter{host_counter};
std::atomic<PsxHostSleepFn> s_sleep{psx_host_sleep_micros};

uint64_t umin(uint64_t a, uint64_t b) { return a < b ? a : b; }

// Microseconds a slice sleeps with `remaining` ticks left (already capped), 0 to spin.
uint32_t slice_us(uint64_t remaining, uint64_t frequency) {
    double us = (double)remaining * 1000000.0 / (double)frequency;
    uint64_t whole = (uint64_t)us;
    if (whole <= 300) return 0;
    uint64_t s = whole - 200;
    return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)s;
}

} // namespace

uint64_t psx_host_perf_counter(void) { return s_counter.load()(); }
uint64_t psx_host_perf_frequency(void) { return 1000000000ull; }

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t frequency, uint64_t max_wait) {
    if (frequency == 0 || max_wait == 0 || deadline == 0) return 0;
    PsxHostCounterFn counter = s_counter.load();
    PsxHostSleepFn sleep = s_sleep.load();
    uint64_t start = counter();
    if (start >= deadline) return 0;
    if (deadline - start > max_wait) deadline = start + max_wait;
    uint64_t t = start;
    for (;;) {
        uint32_t us = psx_host_deadline_sleep_us(t, deadline, frequency, max_wait);
        if (us) sleep(us);
        t = counter();
        if (t >= deadline) return t - start;
    }
}

// One slice of the wait: at most max_wait and at most one second.
uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_wait) {
    if (max_wait == 0 || now >= deadline || frequency == 0) return 0;
    return slice_us(umin(umin(deadline - now, max_wait), frequency), frequency);
}

int psx_build_idle_wait_configure(void) { return -1; }

void psx_host_deadline_set_clock(PsxHostCounterFn counter, PsxHostSleepFn sleep) {
    s_counter.store(counter ? counter : host_counter);
    s_sleep.store(sleep ? sleep : psx_host_sleep_micros);
}
