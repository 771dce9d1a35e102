// Turbo-loads gate (see turbo_loads_gate.h). Constant time per frame: the window count is a
// population count, so the gate costs nothing on the frames that load.
#include "host/frame/turbo_loads_gate.h"

namespace {
constexpr uint64_t kWindowMask = (1ull << 60) - 1;
constexpr int kStartReads = 40;  // 40 of 60, not a majority test
}  // namespace

extern "C" {

void turbo_loads_gate_reset(TurboLoadsGate* gate) {
    if (!gate) return;
    gate->window = 0;
    gate->active = 0;
    gate->countdown = 0;
}

int turbo_loads_gate_allowed(int wanted, int netplay, int resim, int route_armed) {
    return wanted && !netplay && !resim && !route_armed ? 1 : 0;
}

int turbo_loads_gate_window_reads(const TurboLoadsGate* gate) {
    return gate ? __builtin_popcountll(gate->window & kWindowMask) : 0;
}

int turbo_loads_gate_step(TurboLoadsGate* gate, int read, int activity, int release_frames) {
    if (!gate) return 0;
    gate->window = ((gate->window << 1) & kWindowMask) | (read ? 1u : 0u);
    if (!gate->active) {
        if (!read && gate->window == 0) return 0;
        if (turbo_loads_gate_window_reads(gate) < kStartReads) return 0;
        gate->active = 1;
    }
    if (read || activity) {
        gate->countdown = release_frames;
        return 1;
    }
    const int32_t before = gate->countdown--;
    if (before > 0) return 1;
    // Leaving the stretch forgets the window, so the next one again needs 40 reads.
    turbo_loads_gate_reset(gate);
    return 0;
}

}  // extern "C"
