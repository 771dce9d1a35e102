// Phase sampler: a statistical profiler of the emulation thread. A host thread wakes every
// millisecond and counts what the emulation is doing (interpreting, native or static code, GPU
// service, inside a guest exception) per wall-clock second in 64 reused buckets, and which static
// function is running. Started by the debug server, never stopped; it takes no locks, and readers
// on the emulation thread may see the counts of a second in progress.
#pragma once
#include <stdint.h>

struct PhaseBucket {
    uint64_t second;
    uint32_t total, interp, native, stat, gpu, exc;
};
struct PhaseHotSlot {
    uint32_t addr, count;
};

constexpr int kPhaseBuckets = 64;
constexpr int kPhaseHotSlots = 4096;

// Starts the thread once (later calls do nothing); 0 when it could not start.
int phase_sampler_start(void);
// One sample at `tick_ms` with the given phase (1 interp, 2 native, 3 static, 4 GPU), the running
// native entry, the last function entry and the exception flag. The thread calls it each
// millisecond; tests call it directly.
void phase_sampler_sample(uint64_t tick_ms, int phase, uint32_t native_entry, uint32_t last_fn, int in_exception);
// Copies of the tables for readers.
void phase_sampler_bucket(int index, PhaseBucket* out);
uint64_t phase_sampler_samples_all(void);
uint64_t phase_sampler_interp_all(void);
uint64_t phase_sampler_native_total(void);
uint64_t phase_sampler_static_total(void);
// Table 0 native entries, 1 static functions: count of an address (0 when absent) and overflows.
uint32_t phase_sampler_hot_count(int table, uint32_t addr);
uint64_t phase_sampler_hot_drops(int table);
// Empties every table (tests; the thread must not run).
void phase_sampler_reset(void);
