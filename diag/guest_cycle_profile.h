// Guest cycle profile: a sampling profiler of guest execution. Every PSX_GCP_PERIOD guest cycles
// the clock's device service calls the sample hook, which records where the guest is (function,
// return address, current dispatch, phase, in-exception flag) into a ring of 524,288 samples
// allocated on first use. The freeze watchdog counts the distinct functions of a window from it
// (from its own thread: samples are stored as atomic words); the CSV export is for developers.
// Off unless PSX_GCP_PERIOD is set: sampling sends every device service down the clock's full
// catch-up path, which costs speed in every run.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/state_record.h"

struct GuestCycleSample {
    uint64_t cycle;
    uint32_t frame, block, fn, ra, native, disp, weight;
    uint8_t phase, flags;  // flags bit 0: inside a guest exception handler
};

// Reads PSX_GCP_PERIOD (decimal, 0x hex or 0 octal; unset or empty: off) and installs the hook.
// Returns the period (0: off).
uint32_t guest_cycle_profile_install(void);
// The hook itself (the clock passes the cycle, the periods this sample stands for and the due cycle).
void guest_cycle_profile_record(uint64_t cycle, uint32_t weight, uint64_t due);
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint64_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
// 1 and the sample when seq is held (below the total, at most the capacity behind it).
int guest_cycle_profile_get(uint64_t seq, GuestCycleSample* out);
// Rows of the held samples whose frame lies in [lo, hi]; 1 when the file was written.
int guest_cycle_profile_write_csv(const char* path, uint32_t lo, uint32_t hi, uint64_t* rows, uint64_t* weight_sum);
// Empties the ring (tests, machine reset); the period is the clock's setting.
void guest_cycle_profile_reset(void);
const PsxStateRecord* guest_cycle_profile_state_records(size_t* count);

// The starvation ring: moments the guest waited on a device (kind, cycle, host time, function,
// last store, in exception). Nothing records into it on this platform: it is present and empty.
struct StarvationEntry {
    uint64_t seq, cycle, us;
    uint32_t kind, func, store_pc, in_exc;
};
// The port's events (kind, byte, CTRL, STAT, pacing state) offered to the ring: nothing is kept.
void starvation_ring_record(int kind, uint8_t byte, uint16_t ctrl, uint16_t stat, const uint32_t* pace, int pace_count);
uint64_t starvation_ring_total(void);
// 1 and the entry when seq is held; else 0.
int starvation_ring_get(uint64_t seq, StarvationEntry* out);
