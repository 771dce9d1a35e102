// Freeze watchdog decisions, apart from threads and files: the wedge kind of a window of
// heartbeat samples, the count of distinct guest functions in that window, and the policy that
// turns the stream of per-tick kinds into a few dumps (one per episode, one per class until
// re-armed after a long healthy stretch, at most four a run). Driven by the watchdog thread only.
#pragma once
#include <stdint.h>

enum FreezeWedgeKind : uint32_t {
    FREEZE_HEALTHY = 0,
    FREEZE_HARD = 1,       // frames stopped
    FREEZE_REENTRY = 2,    // exception re-entry storm
    FREEZE_SLOW = 3,       // under 10 frames in the window
    FREEZE_FATAL = 4,      // set only by the fatal dump
    FREEZE_SPIN = 5,       // frames move, the guest stays on one spot
    FREEZE_REQUESTED = 6,  // a dump asked for by frame number
};

// The part of a heartbeat sample the classifier reads.
struct FreezeClassSample {
    uint64_t frame;
    uint64_t reentry_blocks;
    uint64_t progress;  // a count that moves while the guest makes progress
    uint32_t cur_fn;
    uint32_t store_pc;
};

struct FreezeDumpPolicy {
    uint32_t dumps, failed, suppressed;
    uint32_t quiet_ticks, episode_kind, pending_kind;
    uint32_t fail_b, fail_a;
    uint32_t spent_b, spent_a;
    uint32_t episode_active, healthy_ticks;
    uint32_t refilled_b, refilled_a;
};

// Whether the motion decoder was busy within the last `frames` frames (null: it never is).
typedef int (*FreezeMdecTest)(uint32_t frames);
// Reads profile sample `seq`: its function and its in-exception flag; 0 when no longer held.
typedef int (*FreezeProfileSampleFn)(uint64_t seq, uint32_t* fn, uint32_t* flags);

uint32_t freeze_wedge_classify(const FreezeClassSample* s, int n, int64_t diversity, FreezeMdecTest mdec);
int freeze_window_fn_diversity(uint64_t start, uint64_t end, uint64_t oldest, FreezeProfileSampleFn sample);
// 1 when a dump should be written now (its kind is then pending).
int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal_pending);
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok);
// "psx_freeze_dump_<backend>_<seconds>_<seq>.json" into buf; 0 when it does not fit.
int freeze_dump_format_path(char* buf, uint32_t size, const char* backend, long long wall_seconds, uint32_t seq);
// A set of up to nine values with its count in word 9: 1 once it is full.
int freeze_distinct_add(uint32_t set[10], uint32_t value);
const char* freeze_wedge_kind_name(uint32_t kind);
