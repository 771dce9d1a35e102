// Turbo-loads gate: decides frame by frame whether a disc-loading stretch runs fast, from a
// 60-frame window of data-read bits (fast after 40 of 60, held while reads or the load continue
// and for the release frames after). Pure state in the caller's record; the host frame steps it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TurboLoadsGate {
    uint64_t window;    // newest frame in bit 0; only the low 60 bits count
    int32_t active;     // a fast stretch is on
    int32_t countdown;  // quiet frames the stretch may still last
} TurboLoadsGate;

void turbo_loads_gate_reset(TurboLoadsGate* gate);
int turbo_loads_gate_allowed(int wanted, int netplay, int resim, int route_armed);
int turbo_loads_gate_window_reads(const TurboLoadsGate* gate);
int turbo_loads_gate_step(TurboLoadsGate* gate, int read, int activity, int release_frames);

#ifdef __cplusplus
}
#endif
