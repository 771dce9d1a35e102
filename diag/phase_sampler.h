// Phase sampler: a statistical profiler of the emulation thread. A host thread wakes every
// millisecond and counts what the emulation is doing (interpreting, native or static code, GPU
// service, inside a guest exception) per wall-clock second in 64 reused buckets, and which static
// function is running. Started by the debug server, never stopped; it takes no locks, and readers
// on the emulation thread may see the counts of a second in progress.
#pragma once
#include <stdint.h>

#include <atomic>

#include "platform/lazy_memory.h"

struct PhaseBucket {
    uint64_t second;
    uint32_t total, interp, native, stat, gpu, exc;
};
struct PhaseHotSlot {
    uint32_t addr, count;
};

constexpr int kPhaseBuckets = 64;
constexpr int kPhaseHotSlots = 4096;

// The sampler's tables: relaxed atomics with one writer, so readers never see a torn word. The
// thread writes the process's own instance; tests sample into one of their own.
struct PhaseTables {
    struct Bucket {
        std::atomic<uint64_t> second{0};
        std::atomic<uint32_t> total{0}, interp{0}, native{0}, stat{0}, gpu{0}, exc{0};
    } buckets[kPhaseBuckets];
    std::atomic<uint64_t> samples_all{0}, interp_all{0}, native_total{0}, static_total{0};
    struct HotSlot {
        std::atomic<uint32_t> addr, count;
    };
    PsxLazyArray<HotSlot, kPhaseHotSlots> hot[2];  // 0 native entries, 1 static functions
    std::atomic<uint64_t> drops[2] = {};
};
// The instance the sampler thread writes.
PhaseTables& phase_sampler_tables(void);

// Starts the thread once (later calls do nothing); 0 when it could not start.
int phase_sampler_start(void);
// One sample at `tick_ms` with the given phase (1 interp, 2 native, 3 static, 4 GPU), the running
// native entry, the last function entry and the exception flag. The thread calls it each
// millisecond; tests call it directly.
void phase_sampler_sample(PhaseTables& t, uint64_t tick_ms, int phase, uint32_t native_entry, uint32_t last_fn, int in_exception);
// A copy of one bucket, and the count of an address in hot table 0 or 1 (0 when absent).
void phase_sampler_bucket(const PhaseTables& t, int index, PhaseBucket* out);
uint32_t phase_sampler_hot_count(const PhaseTables& t, int table, uint32_t addr);
