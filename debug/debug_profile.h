// What the profiling commands need of the layers above the debug server, filled by start-up: the
// host stack-use profile as a JSON object, and the launch-timing ring of the mod runtime copied
// out newest last. An empty slot is a service this run does not have.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef struct DebugLaunchTiming {
    uint64_t seq, scope_id, parent_id, start_us, duration_us;
    uint32_t stage, ok, labels_truncated;
    char package[64], feature[64];
} DebugLaunchTiming;

typedef struct DebugProfileServices {
    size_t (*stack_profile_json)(char* buffer, size_t size);
    // The newest min(held, max) records oldest first; the count copied, the total ever written.
    unsigned (*launch_timings)(DebugLaunchTiming* out, unsigned max, uint64_t* total);
    const char* (*launch_stage_name)(unsigned stage);
} DebugProfileServices;

void debug_profile_set_services(const DebugProfileServices* services);
