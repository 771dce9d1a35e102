// Frame-generation schedule, breaker, cost tracker, ceiling and pacing note. Every routine works
// on a caller-owned record without allocating or locking, so the render thread can run them on
// every present and every generated frame.
#include "enhance/fg_schedule.h"

#include <algorithm>
#include <cmath>

namespace {
// A generated frame is never placed into the last 1.5 % of a real interval.
constexpr double kSlotFit = 0.985;

// The smallest slot count 1..63 whose slots cover the interval, else 64.
int32_t slot_count(double interval_s, double rate_hz) {
    const double r = 1.0 / (interval_s * rate_hz);
    for (int32_t i = 1; i <= 63; i++)
        if (i * r >= kSlotFit) return i;
    return 64;
}
}  // namespace

int32_t fg_slots(double interval_s, double rate_hz) {
    if (interval_s <= 0.0 || rate_hz <= 0.0) return 0;
    return slot_count(interval_s, rate_hz);
}

double fg_plan_hz(double interval_s, double rate_hz) {
    if (interval_s <= 0.0 || rate_hz <= 0.0) return rate_hz;
    return slot_count(interval_s, rate_hz) / interval_s;
}

int32_t fg_plan(double interval_s, double plan_hz, double used_s, double cost_s, double share, int32_t ceiling) {
    if (interval_s <= 0.0 || plan_hz <= 0.0 || ceiling <= 0) return 0;
    const int32_t slots = (int32_t)std::floor(plan_hz * interval_s + 0.5);
    if (slots <= 1) return 0;
    const double room = interval_s * share - std::max(used_s, 0.0);
    if (room <= 0.0) return 0;
    // Without an estimate a single probe frame goes out when a third of the budget is free.
    if (cost_s <= 0.0) return room >= interval_s * share / 3.0 ? 1 : 0;
    const int32_t n = (int32_t)std::floor(room / cost_s);
    const int32_t cap = std::min(ceiling, slots - 1);
    return n >= cap ? cap : std::max(n, 0);
}

double fg_step_s(double interval_s, double plan_hz, int32_t n) {
    if (plan_hz > 0.0) return 1.0 / plan_hz;
    if (n <= 0) return std::max(interval_s, 0.0);
    return interval_s <= 0.0 ? 0.0 : interval_s / (n + 1);
}

double fg_clock_phase(uint64_t elapsed_ns, uint64_t step_ns, uint64_t interval_ns) {
    if (interval_ns == 0) return 0.0;
    const double x = ((double)elapsed_ns + (double)step_ns) / (double)interval_ns;
    return x < kSlotFit ? x : 0.0;
}

uint64_t fg_next_due(uint64_t prev_ns, uint64_t now_ns, uint64_t step_ns) {
    // Keep the cadence's phase while the previous slot was met closely; otherwise restart.
    if (prev_ns != 0 && prev_ns <= now_ns && now_ns - prev_ns < step_ns / 2) return prev_ns + step_ns;
    return now_ns + step_ns;
}

void fg_breaker_init(FgBreaker* b, double base_s, double max_s, double window_s) {
    *b = FgBreaker{};
    b->base_s = base_s;
    b->max_s = max_s;
    b->window_s = window_s;
}

void fg_breaker_trip(FgBreaker* b, double now_s, const char* reason) {
    b->trips++;
    b->reason = reason;
    if (now_s < b->open_at_s) return;  // already suspended: the back-off is not extended
    const bool repeat = b->backoff_s > 0.0 && now_s - b->last_end_s <= b->window_s;
    b->backoff_s = repeat ? std::min(2.0 * b->backoff_s, b->max_s) : b->base_s;
    b->open_at_s = b->last_end_s = now_s + b->backoff_s;
}

bool fg_breaker_open(const FgBreaker* b, double now_s) { return now_s >= b->open_at_s; }

void fg_cost_init(FgCost* t, double hold_base_s, double hold_max_s) {
    *t = FgCost{};
    t->hold = t->hold_base = hold_base_s;
    t->hold_max = hold_max_s;
}

void fg_cost_cold(FgCost* t, int32_t n) { t->cold = std::max(t->cold, n); }

void fg_cost_add(FgCost* t, double cost_s, double budget_s) {
    if (cost_s <= 0.0) return;
    if (t->cold > 0) {
        t->skipped++;
        t->cold--;
        return;
    }
    t->samples++;
    if (t->held) {
        // The probe replaces the estimate outright; a failed probe doubles the next hold.
        t->held = 0;
        t->estimate = cost_s;
        if (budget_s > 0.0 && cost_s > budget_s) {
            t->hold = std::min(t->hold_max, 2.0 * t->hold);
        } else {
            t->hold = t->hold_base;
            t->over_since = -1.0;
        }
        return;
    }
    if (t->estimate > 0.0) {
        if (t->spike_clamp) cost_s = std::min(cost_s, 4.0 * t->estimate);
        t->estimate = 0.2 * cost_s + 0.8 * t->estimate;
    } else {
        t->estimate = cost_s;
    }
    if (budget_s <= 0.0 || budget_s >= t->estimate) t->over_since = -1.0;
}

double fg_cost_estimate(FgCost* t, double now_s, double budget_s) {
    if (t->estimate <= 0.0) return 0.0;
    if (t->held) {
        if (now_s - t->hold_start < t->hold) return t->estimate;
        t->held = 0;
        t->over_since = now_s;
    }
    if (budget_s > 0.0 && t->estimate > budget_s) {
        if (t->over_since < 0.0) {
            t->over_since = now_s;
            return t->estimate;
        }
        if (now_s - t->over_since >= t->hold) {
            t->holds++;
            t->held = 1;
            t->over_since = t->hold_start = now_s;
            return 0.0;  // "no estimate": the planner then allows one probe frame
        }
        return t->estimate;
    }
    t->over_since = -1.0;
    return t->estimate;
}

void fg_ceiling_init(FgCeiling* c, int32_t start, double interval_s) {
    *c = FgCeiling{start, start, -1e30, interval_s};
}

void fg_ceiling_trip(FgCeiling* c, int32_t n, double now_s) {
    if (n <= 0) return;
    const int32_t m = std::max(n, 2) - 1;
    if (c->value > m) c->value = m;
    c->last_s = now_s;  // the raise clock restarts even when the value did not drop
}

int32_t fg_ceiling_get(FgCeiling* c, double now_s) {
    if (c->value >= c->start) return c->value;
    // Bounded: the value reaches the start value in at most `start` raises.
    while (now_s - c->last_s >= c->interval_s) {
        c->value++;
        c->last_s = c->last_s < -1e29 ? now_s : c->last_s + c->interval_s;
        if (c->value >= c->start) break;
    }
    return c->value;
}

bool fg_pace_note(FgPace* p, double now_s, double interval_s, double tolerance_s) {
    if (interval_s <= 0.0) return false;
    if (!p->started) {
        p->started = 1;
        p->expected_s = now_s + interval_s;
        return false;
    }
    if (now_s > p->expected_s + tolerance_s) {
        p->expected_s = now_s + interval_s;
        return true;
    }
    // A frame more than one interval early resynchronises the note.
    p->expected_s = interval_s + (now_s < p->expected_s - interval_s ? now_s : p->expected_s);
    return false;
}

uint32_t fg_hash(uint32_t h, const uint32_t* w, int count) {
    for (int i = 0; i < count; i++)
        for (int b = 0; b < 4; b++) {
            h ^= (w[i] >> (8 * b)) & 0xFFu;
            h *= 16777619u;
        }
    return h;
}

FgIdleReason fg_idle_reason(const FgActivity& before, const FgActivity& after, uint64_t min_flips) {
    if (after.generated != before.generated || after.flips - before.flips < min_flips) return kFgIdleNone;
    if (after.slots <= 1) return kFgIdleNoSlot;
    // The guard that stopped the most present steps is the one to name.
    const uint64_t counts[3] = {after.no_room - before.no_room, after.held_back - before.held_back,
                                after.unmatched - before.unmatched};
    constexpr FgIdleReason kWhy[3] = {kFgIdleNoTime, kFgIdleHeldBack, kFgIdleUnmatched};
    int most = 0;
    for (int i = 1; i < 3; i++)
        if (counts[i] > counts[most]) most = i;
    return kWhy[most];
}
