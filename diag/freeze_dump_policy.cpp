// Freeze classification and dump policy (see the header). Pure functions of their arguments and
// the caller's policy record; the watchdog thread is the only caller in the product.
#include "diag/freeze_dump_policy.h"

#include <cstdio>

namespace {

// Decides what kind of freeze a window of samples shows and whether it deserves a dump. The kind
// from freeze_wedge_classify goes to freeze_dump_policy_observe once per tick; when that returns
// 1, the caller tries the dump and reports the outcome to freeze_dump_policy_record_result, which
// charges the budget. Hard freezes have one budget and the other kinds share a second, each good
// for one dump until refilled.
constexpr uint32_t kRefillAfterHealthy = 600;  // about a minute of healthy ticks
constexpr uint32_t kEpisodeQuietEnd = 19;      // 20 healthy ticks close an episode

bool class_a(uint32_t kind) { return kind == FREEZE_HARD; }

void end_episode(FreezeDumpPolicy* p) { p->quiet_ticks = p->episode_kind = p->episode_active = 0; }

// Leaves the budget alone and only notes the kind, since a dump is charged once its result is
// known.
int check_class(FreezeDumpPolicy* p, uint32_t kind) {
    const uint32_t spent = class_a(kind) ? p->spent_a : p->spent_b;
    if (!spent) {
        p->pending_kind = kind;
        return 1;
    }
    ++p->suppressed;
    return 0;
}

}  // namespace

uint32_t freeze_wedge_classify(const FreezeClassSample* s, int n, int64_t diversity, FreezeMdecTest mdec) {
    if (!s || n <= 1) return FREEZE_HEALTHY;
    const FreezeClassSample& first = s[0];
    const FreezeClassSample& last = s[n - 1];
    // A frame counter that stands still or runs backwards over the window is a hard freeze.
    if (last.frame < first.frame || last.frame == first.frame) return FREEZE_HARD;
    const uint64_t frames = last.frame - first.frame;
    // The first test keeps a counter that went backwards from wrapping to a huge rate. Over 10
    // frames, 200,010 blocks give 20,001 per frame and match; 200,000 do not.
    if (last.reentry_blocks >= first.reentry_blocks && (last.reentry_blocks - first.reentry_blocks) / frames > 20000)
        return FREEZE_REENTRY;
    if (frames <= 9) return FREEZE_SLOW;
    // A spin needs every sample to agree with the first; one difference means the guest moves.
    for (int i = 1; i < n; ++i)
        if (s[i].cur_fn != first.cur_fn || s[i].store_pc != first.store_pc || s[i].progress != first.progress)
            return FREEZE_HEALTHY;
    // Nine or more distinct functions in the window: the guest is busy, not pinned.
    if (diversity >= 9 && diversity <= 0xFFFFFFFELL) return FREEZE_HEALTHY;
    if (!mdec) return FREEZE_SPIN;
    // Counts both end frames: 100 to 110 is a window of 11.
    const uint32_t window = frames + 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(frames + 1);
    return mdec(window) ? FREEZE_HEALTHY : FREEZE_SPIN;
}

int freeze_window_fn_diversity(uint64_t start, uint64_t end, uint64_t oldest, FreezeProfileSampleFn sample) {
    if (!sample) return -1;
    // Eight places are enough, as a ninth distinct function returns 9 at once, meaning nine or
    // more. With no usable sample the result is -1, which the classifier does not take as busy.
    uint32_t seen[8];
    int count = 0, counted = 0;
    for (uint64_t seq = start > oldest ? start : oldest; seq < end; ++seq) {
        uint32_t fn = 0, flags = 0;
        if (!sample(seq, &fn, &flags) || (flags & 1u)) continue;  // gone, or inside an exception
        ++counted;
        bool known = false;
        for (int i = 0; i < count && !known; ++i) known = seen[i] == fn;
        if (known) continue;
        if (count == 8) return 9;
        seen[count++] = fn;
    }
    return counted ? count : -1;
}

int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal_pending) {
    if (!p || fatal_pending) return 0;
    if (kind == FREEZE_HEALTHY) {
        if (p->healthy_ticks < kRefillAfterHealthy) ++p->healthy_ticks;
        if (p->healthy_ticks >= kRefillAfterHealthy) {
            // Each budget is refilled once; nothing here clears the refilled marks.
            if (p->spent_a && !p->refilled_a) p->spent_a = p->fail_a = 0, p->refilled_a = 1;
            if (p->spent_b && !p->refilled_b) p->spent_b = p->fail_b = 0, p->refilled_b = 1;
        }
        if (p->episode_active && ++p->quiet_ticks > kEpisodeQuietEnd) end_episode(p);
        return 0;
    }
    if (kind != FREEZE_HARD && kind != FREEZE_REENTRY && kind != FREEZE_SLOW && kind != FREEZE_SPIN) return 0;
    // Any freeze tick restarts the healthy count, so a refill needs 600 healthy ticks in a row.
    p->quiet_ticks = p->healthy_ticks = 0;
    if (p->episode_active) {
        // Only a slow or spinning episode that turns into a hard freeze earns a second dump.
        if (kind != FREEZE_HARD || p->episode_kind == FREEZE_HARD) return 0;
        p->episode_kind = FREEZE_HARD;
        return check_class(p, kind);
    }
    p->episode_active = 1;
    p->episode_kind = kind;
    return check_class(p, kind);
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
    if (!p || !p->pending_kind) return;
    const bool a = class_a(p->pending_kind);
    if (ok) {
        (a ? p->spent_a : p->spent_b) = 1;
        ++p->dumps;
    } else {
        ++p->failed;
        uint32_t& fails = a ? p->fail_a : p->fail_b;
        if (fails++ >= 2) (a ? p->spent_a : p->spent_b) = 1;  // three failures in a row
        // Closing the episode lets the next freeze tick open a new one and ask again; an active
        // episode would block the retry.
        end_episode(p);
    }
    p->pending_kind = 0;
}

int freeze_dump_format_path(char* buf, uint32_t size, const char* backend, long long wall_seconds, uint32_t seq) {
    if (!buf || size == 0 || !backend) return 0;
    const int n = std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend, wall_seconds, seq);
    // A name that was cut counts as failure.
    return n > 0 && uint32_t(n) < size;
}

// set[0] to set[8] hold values and set[9] their count, so the array must start zeroed. Returns 1
// for the ninth distinct value and for new ones after it, 0 for a repeat.
int freeze_distinct_add(uint32_t set[10], uint32_t value) {
    uint32_t& count = set[9];
    for (uint32_t i = 0; i < count && i < 9; ++i)
        if (set[i] == value) return 0;
    if (count >= 9) return 1;
    set[count++] = value;
    return count == 9;
}

const char* freeze_wedge_kind_name(uint32_t kind) {
    switch (kind) {
    case FREEZE_HARD: return "hard_freeze";
    case FREEZE_REENTRY: return "reentry_storm";
    case FREEZE_SLOW: return "slow_frames";
    case FREEZE_FATAL: return "fatal";
    case FREEZE_SPIN: return "spin_freeze";
    default: return "unknown";
    }
}
