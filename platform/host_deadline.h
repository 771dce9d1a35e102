// Host deadline waits for presentation pacing: sleep in slices while more than 300 us remain,
// then spin on the host counter. Host time only, never guest time; any thread. The counter is
// CLOCK_MONOTONIC in nanoseconds (frequency 1,000,000,000); tests substitute counter and sleep.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t (*PsxHostCounterFn)(void);
typedef void (*PsxHostSleepFn)(uint32_t micros);

// The performance counter the deadlines are expressed in, and its ticks per second.
uint64_t psx_host_perf_counter(void);
uint64_t psx_host_perf_frequency(void);

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t frequency, uint64_t max_wait);
uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_wait);
int psx_build_idle_wait_configure(void);

// Replaces the counter and the sleep (null restores the host's); for tests.
void psx_host_deadline_set_clock(PsxHostCounterFn counter, PsxHostSleepFn sleep);

#ifdef __cplusplus
}
#endif
