// A benchmark loop driven by the guest's frames: each frame after the untimed warm-up is one
// iteration, and once the loop is done (at once after the warm-up when nothing is timed) guest
// execution leaves through the lobby escape. The VBlank callback calls step().
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/psx_cycles.h"
#include "exec/scheduler.h"

namespace bench_frames {

struct FrameLoop {
    benchmark::State* state = nullptr;  // null: stop once the warm-up frames ran
    uint64_t warmup = 0, frames = 0;
    bool finished = false;

    void start(benchmark::State* timed, uint64_t warmup_frames) {
        state = timed;
        warmup = warmup_frames;
        frames = 0;
        finished = false;
    }
    // Frames that come before the escape is taken are not iterations: KeepRunning is not asked
    // again once it said no.
    void step() {
        if (++frames <= warmup || finished) return;
        if (!state || !state->KeepRunning()) {
            finished = true;
            psx_cycles_set_in_device_service(0);
            psx_request_return_to_lobby();
        }
    }
};

}  // namespace bench_frames
