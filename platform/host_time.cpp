// Host time on CLOCK_MONOTONIC. clock_nanosleep with a relative interval already wakes within
// tens of microseconds on Linux, so no per-thread timer object is needed: the sleep keeps no
// state and is safe on every thread and fiber.
#include "platform/host_time.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr uint32_t kSleepMsCap = 1000000;

void sleep_ns(uint64_t ns) {
    timespec req;
    req.tv_sec = static_cast<time_t>(ns / 1000000000ull);
    req.tv_nsec = static_cast<long>(ns % 1000000000ull);
    timespec rem;
    // A signal cuts the sleep short; resume with what is left so callers get the time asked.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem) == EINTR) req = rem;
}

}  // namespace

uint64_t psx_host_mono_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t psx_host_mono_ms(void) { return psx_host_mono_ns() / 1000000ull; }

void psx_host_sleep_micros(uint32_t micros) {
    if (micros == 0) return;
    sleep_ns(static_cast<uint64_t>(micros) * 1000ull);
}

void psx_host_sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    if (ms > kSleepMsCap) ms = kSleepMsCap;
    sleep_ns(static_cast<uint64_t>(ms) * 1000000ull);
}
