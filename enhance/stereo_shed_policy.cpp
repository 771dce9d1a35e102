// Stereo shed policy (see the header). Pure arithmetic over the caller's record.
#include "enhance/stereo_shed_policy.h"

#include <cmath>
#include <cstdlib>

namespace {

// Decides whether to skip a pair by comparing a running average of pair times with a budget. The
// caller sets the budget, asks stereo_shed_policy_should_shed before drawing and reports the time
// to stereo_shed_policy_note_pair afterwards; a skipped pair is not reported. When a streak
// reaches its limit, should_shed lets one pair through as a probe, and note_pair judges the load
// by that pair alone.
double clamp_env_double(const char* name, double lo, double hi, double keep) {
    const char* v = std::getenv(name);
    if (!v || !v[0]) return keep;
    const double d = std::strtod(v, nullptr);
    if (std::isnan(d) || d < lo) return lo;
    return d > hi ? hi : d;
}

}  // namespace

void stereo_shed_policy_init(StereoShedPolicy* p) {
    if (!p) return;
    *p = StereoShedPolicy{};
    p->enabled = 1;
    p->probe_ms = 250;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

// Call after init: unset variables keep the values already in the record.
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p) {
    if (!p) return;
    if (const char* v = std::getenv("PSX_STEREO_SHED")) p->enabled = v[0] && v[0] != '0';
    p->probe_ms = clamp_env_double("PSX_STEREO_SHED_PROBE_MS", 10, 5000, p->probe_ms);
    if (const char* v = std::getenv("PSX_STEREO_SHED_MAX_STREAK"); v && v[0]) {
        const long n = std::strtol(v, nullptr, 0);
        // Text that is not a number parses as 0 and so gives the minimum of 1.
        p->max_streak = n <= 0 ? 1u : n > 240 ? 240u : unsigned(n);
    }
    p->hysteresis = clamp_env_double("PSX_STEREO_SHED_HYSTERESIS", 0.5, 1.0, p->hysteresis);
}

void stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms) {
    // With a budget of 0, any positive average counts as over budget.
    if (p) p->budget_ms = ms > 0 ? ms : 0;
}

void stereo_shed_policy_reset(StereoShedPolicy* p) {
    if (!p) return;
    p->avg_ms = 0;
    p->streak_active = p->probe_pending = p->streak_sheds = 0;
    p->streak_start = 0;
    // Zero pairs makes the next reported time the whole average. Settings, total_sheds and the
    // last pair's time survive.
    p->pairs = 0;
}

int stereo_shed_policy_should_shed(StereoShedPolicy* p, int64_t now_ms) {
    if (!p || !p->enabled) return 0;
    if (p->avg_ms > p->budget_ms) {
        if (!p->streak_active) p->streak_active = 1, p->streak_start = now_ms, p->streak_sheds = 0;
    } else {
        // With budget 20 and hysteresis 0.9, a streak starts above 20, goes on at 19 and ends
        // below 18.
        if (p->avg_ms < p->budget_ms * p->hysteresis) {
            p->streak_active = p->streak_sheds = 0;
            return 0;
        }
        if (!p->streak_active) return 0;
    }
    const int64_t elapsed = now_ms > p->streak_start ? now_ms - p->streak_start : 0;
    if (unsigned(p->streak_sheds) < p->max_streak && elapsed < int64_t(p->probe_ms)) {
        ++p->streak_sheds;
        ++p->total_sheds;
        return 1;
    }
    // A streak long enough: one full pair to measure again.
    p->probe_pending = 1;
    // The streak stays active while its count and start time begin anew, so shedding resumes if
    // the probe is still too slow.
    p->streak_sheds = 0;
    p->streak_start = now_ms;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy* p, double pair_ms, int64_t now_ms, int published) {
    if (!p) return;
    if (pair_ms < 0) pair_ms = 0;
    if (p->probe_pending) {
        p->probe_pending = 0;
        // Replaces the average instead of blending: from 40, a probe of 10 would otherwise give 37
        // and prolong the streak.
        p->avg_ms = pair_ms;
        if (pair_ms <= p->budget_ms) p->streak_active = p->streak_sheds = 0;
    } else {
        p->avg_ms = p->pairs == 0 ? pair_ms : 0.1 * pair_ms + 0.9 * p->avg_ms;
    }
    ++p->pairs;
    if (published) p->last_pair_ms = now_ms, p->have_last_pair = 1;
}

int stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) { return p ? p->streak_sheds : 0; }

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, int64_t now_ms) {
    if (!p || !p->streak_active || now_ms < p->streak_start) return 0;
    const int64_t d = now_ms - p->streak_start;
    // Saturates at the 32-bit maximum instead of wrapping to a small number.
    return d > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) { return p ? p->avg_ms : 0; }

uint32_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, int64_t now_ms) {
    if (!p || !p->have_last_pair || now_ms < p->last_pair_ms) return 0;
    const int64_t d = now_ms - p->last_pair_ms;
    return d > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(d);
}
