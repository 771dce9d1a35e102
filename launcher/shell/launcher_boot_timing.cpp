// Start-up timing marks (see the header). Decided once per process on the first mark.
#include "launcher/shell/launcher_boot_timing.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/env_switch.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    bool on = false;
    Clock::time_point first, previous;
};

Timing& timing() {
    // The function-local static runs its initialiser once, even when threads race, so both
    // switches are read a single time. Changing the environment later has no effect, and the first
    // mark shows about 0 ms in both columns.
    static Timing t = [] {
        Timing s;
        const char* v = psx_env_raw("PSX_LAUNCHER_BOOT_TIMING");
        s.on = v && *v ? psx_env_on("PSX_LAUNCHER_BOOT_TIMING") != 0 : psx_env_on("VIZ_BOOT_TIMING") != 0;
        s.first = s.previous = Clock::now();
        return s;
    }();
    return t;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

void launcher_boot_timing_mark(const char* label) {
    Timing& t = timing();
    if (!t.on) return;
    static std::mutex m;
    // The clock is read under the lock, so marks from several threads print in time order and no
    // step comes out negative.
    std::lock_guard<std::mutex> lock(m);
    const Clock::time_point now = Clock::now();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", ms(now - t.previous), ms(now - t.first),
                 label && *label ? label : "?");
    t.previous = now;
    std::fflush(stderr);
}
