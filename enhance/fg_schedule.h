// Frame-generation arithmetic: how many in-between frames one real frame can carry and when each
// is due, and the guards that back generation off (breaker, cost tracker, ceiling, pacing note).
// Pure functions over records the caller owns; the renderer's present step and tick call them on
// the render thread, the pacing note runs on the emulation thread.
#pragma once
#include <stdint.h>

// Suspends generation after a pacing failure; repeated failures double the back-off.
struct FgBreaker {
    double open_at_s = -1e30;      // generation is suspended while now is before this
    double backoff_s = 0.0;        // length of the last back-off applied
    double last_end_s = -1e30;     // when the last back-off ended
    double base_s = 0.0, max_s = 0.0, window_s = 0.0;
    int32_t trips = 0;             // every trip, also those while already suspended
    const char* reason = nullptr;  // last trip's reason (not owned)
};

// Running estimate of one generated frame's cost, with hold-offs while it stays over budget.
struct FgCost {
    double estimate = 0.0;  // 0: none yet
    int32_t samples = 0, skipped = 0, holds = 0, cold = 0;
    int32_t held = 0;        // a hold-off is in force; the next sample is a probe
    double over_since = -1.0, hold_start = 0.0, hold = 0.0, hold_base = 0.0, hold_max = 0.0;
    int32_t spike_clamp = 0;  // clamp each sample to 4x the estimate
};

// Generated frames per real frame: drops after a failure, climbs back one per quiet interval.
struct FgCeiling {
    int32_t value = 0, start = 0;
    double last_s = -1e30, interval_s = 0.0;
};

// Emulation-thread note of when the next real frame is expected.
struct FgPace {
    double expected_s = 0.0;
    int32_t started = 0;
};

constexpr uint32_t kFgHashBasis = 2166136261u;

int32_t fg_slots(double interval_s, double rate_hz);
double fg_plan_hz(double interval_s, double rate_hz);
int32_t fg_plan(double interval_s, double plan_hz, double used_s, double cost_s, double share, int32_t ceiling);
double fg_step_s(double interval_s, double plan_hz, int32_t n);
double fg_clock_phase(uint64_t elapsed_ns, uint64_t step_ns, uint64_t interval_ns);
uint64_t fg_next_due(uint64_t prev_ns, uint64_t now_ns, uint64_t step_ns);

void fg_breaker_init(FgBreaker* b, double base_s, double max_s, double window_s);
void fg_breaker_trip(FgBreaker* b, double now_s, const char* reason);
bool fg_breaker_open(const FgBreaker* b, double now_s);

void fg_cost_init(FgCost* t, double hold_base_s, double hold_max_s);
void fg_cost_cold(FgCost* t, int32_t n);
void fg_cost_add(FgCost* t, double cost_s, double budget_s);
double fg_cost_estimate(FgCost* t, double now_s, double budget_s);

void fg_ceiling_init(FgCeiling* c, int32_t start, double interval_s);
void fg_ceiling_trip(FgCeiling* c, int32_t n, double now_s);
int32_t fg_ceiling_get(FgCeiling* c, double now_s);

// True when the real frame arrived later than expected plus the tolerance.
bool fg_pace_note(FgPace* p, double now_s, double interval_s, double tolerance_s);

// What the renderer's present steps counted so far, for telling a player why smooth motion made
// no in-between frame. Counters only grow.
struct FgActivity {
    uint64_t generated = 0;  // in-between frames shown
    uint64_t flips = 0;      // new pictures of the game
    uint64_t no_room = 0;    // present steps whose budget left no room or that found the render
                             // thread behind, and runs it ended early
    uint64_t held_back = 0;  // present steps the breaker or a hold kept from planning
    uint64_t unmatched = 0;  // present steps whose last two pictures could not be matched
    int32_t slots = 0;       // display refreshes one picture of the game spans (last present step)
};

enum FgIdleReason {
    kFgIdleNone = 0,    // frames were made, or too little happened to tell
    kFgIdleNoSlot = 1,  // the display refreshes no faster than the game draws
    kFgIdleNoTime = 2,  // drawing the game's pictures leaves no time for one more
    kFgIdleHeldBack = 3,   // the game or the render thread ran late, or dynamic resolution held it
    kFgIdleUnmatched = 4,  // the camera between the game's pictures could not be fitted
};
// Why nothing was generated between two readings of the counters; kFgIdleNone when something was
// or when the game showed fewer than `min_flips` new pictures meanwhile.
FgIdleReason fg_idle_reason(const FgActivity& before, const FgActivity& after, uint64_t min_flips);

// FNV-1a over the bytes of 32-bit words, least significant byte first, chained from `start`.
uint32_t fg_hash(uint32_t start, const uint32_t* words, int count);
