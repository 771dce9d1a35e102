// Per-frame costs of the OpenGL renderer (gl_perf.cpp): the presenter notes where a picture's
// present begins and where its frame ends; gl_renderer_perf_aggregate reads the samples. The
// post effects time their passes with the same timestamp queries; the debug replies read the
// totals. Context thread only.
#pragma once

#include <stdint.h>

// Before the picture is drawn into the window.
void gl_perf_present_begin(void);
// After its swap; `wide` 1 for a native-wide picture, 0 for a 4:3 one.
void gl_perf_frame_end(int wide);

// Timed passes. A pass on a generated in-between frame is counted apart from one on a real frame.
enum GlPerfPass { GL_PERF_BLOOM, GL_PERF_POST_AA, GL_PERF_PASS_KINDS };
void gl_perf_pass_begin(int pass, int generated);
void gl_perf_pass_end(int pass);

// Sums of the timed passes whose results have arrived; `gen_*` for generated frames.
struct GlPassTotals {
    uint64_t timed = 0, gen_timed = 0;
    double us = 0.0, gen_us = 0.0;
    double us_mean() const { return timed ? us / double(timed) : 0.0; }
    double gen_us_mean() const { return gen_timed ? gen_us / double(gen_timed) : 0.0; }
};
// Totals of one pass kind; with `reset` the sums start again.
GlPassTotals gl_perf_pass_totals(int pass, int reset);

// Bookkeeping of one pass kind's queries in flight, kept apart from GL: a pass claims a slot
// (none while all are waiting: that pass goes untimed rather than stall), and a slot whose two
// timestamps arrived settles into the totals.
class GlPassLedger {
public:
    static constexpr int kSlots = 8;
    // The slot for a pass starting now, or -1 when every slot still waits for its results.
    int claim(int generated);
    // The slot's pass ended; its results may be read from now on.
    void close(int slot);
    bool waiting(int slot) const { return slot >= 0 && slot < kSlots && slots_[slot].state == kClosed; }
    // Results of a closed slot: t0 at the pass's start, t1 at its end, in nanoseconds.
    void settle(int slot, uint64_t t0, uint64_t t1);
    // A claimed slot whose pass never closed (the context went away) is given back.
    void abandon(int slot);
    GlPassTotals totals(bool reset);
    int open() const { return open_; }

private:
    enum { kFree, kOpen, kClosed };
    struct Slot {
        int state = kFree;
        bool generated = false;
    };
    Slot slots_[kSlots];
    int next_ = 0, open_ = -1;
    GlPassTotals sums_;
};
