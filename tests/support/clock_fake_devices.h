// Scripted devices for the guest clock's tests: events at absolute cycles, a log of every device
// step and event serve, and the horizon the clock would get from real devices with those events.
#pragma once
#include <cstdint>
#include <vector>

namespace clock_fake {

struct Log {
    std::vector<uint32_t> steps;        // k of every device step, in order
    std::vector<uint64_t> step_ends;    // clock count seen by the devices at each step
    std::vector<uint64_t> served;       // events served (their cycle)
    uint32_t serve_calls = 0;
};

// Installs the fake set into the clock (and resets the clock). Events are absolute cycles.
void install(std::vector<uint64_t> events = {}, uint64_t vblank_at = 0);
// Restores the real devices.
void uninstall();
Log& log();
// A horizon answer forced for every query (0xFFFFFFFF = none); cleared by install.
void force_horizon(uint32_t h);

} // namespace clock_fake
