// Host monotonic time and high-resolution sleep, callable from any thread. The wall-clock pacer
// and the guest clock's deadline waits rest on these; clock_gettime and clock_nanosleep stand in
// for the performance counter and the high-resolution waitable timers.
#pragma once
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

// Milliseconds since an arbitrary origin; never decreases.
uint64_t psx_host_mono_ms(void);
// Nanoseconds since the same origin, for callers that need finer steps than a millisecond.
uint64_t psx_host_mono_ns(void);
// Sleeps about `micros` microseconds; returns at once for 0.
void psx_host_sleep_micros(uint32_t micros);
// Sleeps about `ms` milliseconds, capped at 1,000,000 ms; returns at once for 0.
void psx_host_sleep_ms(uint32_t ms);

#ifdef __cplusplus
}
#endif
