// Scripted devices for the guest clock's tests (see the header).
#include "tests/support/clock_fake_devices.h"

#include "core/psx_cycles.h"

#include <algorithm>

namespace clock_fake {
namespace {

// Plays the clock's devices from a sorted event list: horizon reports the distance to the first
// event, serve removes those that are due, and the log records steps and serves. The state is
// static and shared by the callbacks, so install starts it afresh.
std::vector<uint64_t> s_events;
uint64_t s_vblank = 0;
Log s_log;
bool s_forced = false;
uint32_t s_forced_h = 0;

uint32_t dist(uint64_t at) {
    uint64_t now = psx_cycles_count();
    if (at <= now) return 0;
    uint64_t d = at - now;
    // Capped one below 0xFFFFFFFF, which means no event.
    return d > 0xFFFFFFFEu ? 0xFFFFFFFEu : (uint32_t)d;
}

void step(uint32_t k) {
    s_log.steps.push_back(k);
    s_log.step_ends.push_back(psx_cycles_count());
}

void serve() {
    ++s_log.serve_calls;
    // One call serves everything due, duplicates included.
    while (!s_events.empty() && s_events.front() <= psx_cycles_count()) {
        s_log.served.push_back(s_events.front());
        s_events.erase(s_events.begin());
    }
}

uint32_t horizon() {
    if (s_forced) return s_forced_h;
    return s_events.empty() ? 0xFFFFFFFFu : dist(s_events.front());
}

// A VBlank cycle of 0 means none is scheduled.
uint32_t to_vblank() { return s_vblank ? dist(s_vblank) : 0xFFFFFFFFu; }

} // namespace

void install(std::vector<uint64_t> events, uint64_t vblank_at) {
    std::sort(events.begin(), events.end());
    s_events = std::move(events);
    s_vblank = vblank_at;
    s_log = Log{};
    s_forced = false;
    // Must precede setting the ops, since this same reset brings the real devices back in
    // uninstall.
    psx_cycles_reset_all();
    static const PsxClockDeviceOps ops = {step, serve, horizon, to_vblank};
    psx_cycles_set_device_ops(&ops);
}

void uninstall() { psx_cycles_reset_all(); }

Log& log() { return s_log; }

void force_horizon(uint32_t h) {
    s_forced = true;
    s_forced_h = h;
}

} // namespace clock_fake
