// The guest clock's records as the core's charge paths, clock queue and device catch-up and the
// inline readers of psx_cycles.h reach them; other folders use those readers and setters.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The guest clock's count: the one guest time a save state carries.
typedef struct CyclesState {
    uint64_t psx_cycle_count;  // folded guest cycles
} CyclesState;
extern CyclesState g_cycles;

// Charges not folded yet, the service deadline, the time windows and the run modes: rebuilt by
// the resync after a state load, so not guest state.
typedef struct CyclesScratch {
    uint64_t psx_next_service_cycle;  // device service deadline; 0 forces a service
    uint32_t g_psx_cyc_batch;
    uint32_t g_psx_cyc_batch_limit;
    uint32_t* g_psx_cyc_local_acc;
    int32_t g_psx_cyc_bb_defer;
    int psx_in_device_service;
    int g_event_step_conservative;
    int g_psx_guest_time_frozen;
    int g_psx_render_pass_active;
    // Set while a recorded run is replayed: the clock then takes its cycle counts from the
    // recording and the speed-ups that skip guest work stay off. Written by the replayer.
    int g_ls_replay_active;
    uint64_t g_psx_device_gen;  // bumped at each device service and state load; keys device caches
    // Set wherever the clock runs code beside its own bookkeeping: a device's step or service, a
    // hook, a call-back (cycles_to_event and horizon queries aside, which only answer). Whoever
    // watches a span clears it first; still clear at the end, the clock ran none of that.
    uint8_t g_psx_clock_called_out;
} CyclesScratch;
extern CyclesScratch g_cycles_scratch;

typedef void (*PsxCycleSampleHook)(uint64_t target, uint32_t periods, uint64_t due);
// Counters and the cycle sampler of the diagnostics.
typedef struct CyclesCounts {
    uint32_t g_plp_cycle_diag;
    uint64_t g_plp_svc_calls;
    PsxCycleSampleHook psx_cycle_sample_hook;
    uint32_t psx_cycle_sample_period;
} CyclesCounts;
extern CyclesCounts g_cycles_counts;

#ifdef __cplusplus
}
#endif
