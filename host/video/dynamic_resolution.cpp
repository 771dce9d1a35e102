// Dynamic resolution controllers (see the header). Both controllers share the predictor, the
// per-level up blocks and the step bookkeeping; their window rules differ because their inputs do.
#include "host/video/dynamic_resolution.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns per-frame timing samples into an integer render scale. Each sample passes the gates in
// order (forced or no target, excluded, hold, long gap), then adds to running sums until they
// cover a window of guest time. Closing a window yields a load, settles the pending step and only
// then considers moving down or up. All state lives in the caller's record, so init has to run
// before the first sample. Holds, blocks and spacings are absolute seconds, so every call on one
// record needs the same clock.
constexpr double kEps = 1e-9;
// Limits for a learned share, so one noisy window cannot teach that the cost is all area or none
// of it.
constexpr double kShareMin = 0.1, kShareMax = 0.95;
// Below this load a window says too little about the cost to learn from a step.
constexpr double kLearnMinLoad = 0.05;

// Both dimensions grow with the level, hence the squares: 4 to 3 gives 9/16 = 0.5625.
double area_ratio(int from, int to) { return static_cast<double>(to) * to / (static_cast<double>(from) * from); }

double predict(double share, double load, int from, int to) {
    if (from <= 0 || to <= 0) return load;
    return load * (area_ratio(from, to) * share + 1.0 - share);
}

void up_blocks_init(DynresUpBlocks* u, double first_block) {
    for (int i = 0; i <= DYNRES_MAX_LEVEL; ++i) {
        u->up_time[i] = DYNRES_NEVER;
        u->blocked_until[i] = DYNRES_NEVER;
        u->block_len[i] = first_block;
    }
}

double up_blocked_s(const DynresUpBlocks& u, int level, double now) {
    if (level < 0 || level > DYNRES_MAX_LEVEL) return 0.0;
    return std::max(0.0, u.blocked_until[level] - now);
}

// A level whose last up step is long past starts again from the first block length.
void up_block_reset(DynresUpBlocks* u, int level, double now, double reset_s, double first_block) {
    // A relapse clears up_time but keeps the doubled block length. Without the sentinel test, now
    // minus DYNRES_NEVER would look like a very old step and drop that length at once.
    if (u->up_time[level] > DYNRES_NEVER && now - u->up_time[level] >= reset_s) {
        u->up_time[level] = DYNRES_NEVER;
        u->block_len[level] = first_block;
    }
}

// Leaving `level` downwards soon after stepping up into it: up steps into it are blocked for its
// block length, which doubles for the next relapse.
void note_down_from(DynresUpBlocks* u, int level, double now, double relapse_s, double longest, uint64_t* relapses) {
    if (u->up_time[level] > DYNRES_NEVER && now - u->up_time[level] <= relapse_s) {
        // The current length is used before it doubles, so with a first block of 10 s and a limit
        // of 160 s, relapses block for 10, 20, 40, 80 and then 160 s.
        u->blocked_until[level] = now + u->block_len[level];
        u->block_len[level] = std::min(u->block_len[level] * 2.0, longest);
        ++*relapses;
    }
    // Cleared after a relapse or not, so a later departure counts only if a new up step led into
    // the level.
    u->up_time[level] = DYNRES_NEVER;
}

bool fell_short(const DynresPendingStep& st, double load, double undo_fraction) {
    const double promised = st.before - st.predicted;
    return st.was_down && promised > 0 && promised * undo_fraction > st.before - load;
}

double learn_share(double share, const DynresPendingStep& st, double load, double rate) {
    if (!(st.before > kLearnMinLoad) || st.from == st.to) return share;
    // Solves predict() for the share. Going from 4 to 3 with the load falling from 1.0 to 0.75
    // gives -0.25 / -0.4375 = 0.571, and a share of 0.6 at rate 0.3 then moves to about 0.591.
    // Equal levels were rejected above because the divisor would be zero.
    const double est = std::clamp((load / st.before - 1.0) / (area_ratio(st.from, st.to) - 1.0), kShareMin, kShareMax);
    return share + (est - share) * rate;
}

// What both controllers' init does once their parameters are in place.
template <typename State>
void init_common(State* s, int floor, int ceiling, int start_level) {
    // The ceiling comes first, as the floor is limited by it and std::clamp needs its lower bound
    // no higher than its upper one.
    s->ceiling = std::clamp(ceiling, 1, static_cast<int>(DYNRES_MAX_LEVEL));
    s->floor = floor <= 0 ? 1 : std::min(floor, s->ceiling);
    s->level = std::clamp(start_level, s->floor, s->ceiling);
    s->share = s->p.initial_share;
    up_blocks_init(&s->up, s->p.first_up_block_s);
    s->downs_blocked_until = DYNRES_NEVER;
    s->down_block_len = s->p.first_down_block_s;
    // With DYNRES_NEVER as the last time, every spacing test passes from the start.
    s->last_undo = s->last_step_time = s->last_down_time = s->last_decision = DYNRES_NEVER;
    s->hold_until = DYNRES_NEVER;
}

// A forced level (0 or less releases it) as both controllers take it; true when one was set,
// so the caller also forgets what its own rules were waiting for.
template <typename State>
bool force_common(State* s, int level) {
    if (level <= 0) {
        // Releasing leaves the level where it was forced; later samples move it from there.
        s->forced = 0;
        s->reason = "force released";
        return false;
    }
    s->forced = std::clamp(level, s->floor, s->ceiling);
    s->level = s->forced;
    // The forced level ends the experiment: a verdict now would compare loads of unrelated levels.
    s->step.pending = 0;
    s->reason = "forced";
    return true;
}

// Whether a sample is judged at all: not while a level is forced, nor without a frame target.
template <typename State, typename Input>
bool sample_opens(State* s, const Input* in) {
    // Cleared before the tests, so the flag of an earlier window does not linger when this sample
    // is ignored.
    s->window_done = 0;
    return !s->forced && in && in->target_s > 0;
}

template <typename Params>
Params default_of(void (*fill)(Params*)) {
    Params p{};
    fill(&p);
    return p;
}

void pend(DynresPendingStep* st, int from, int to, int was_down, double before, double predicted, double ring) {
    *st = DynresPendingStep{1, from, to, 0, was_down, before, predicted, ring};
}

// ---- frame-time controller ----

void ft_drop_window(DynresState* s) {
    // An empty window is not counted, so a long run of excluded frames adds one held window at
    // most.
    if (s->frames > 0) s->held_windows++;
    s->frames = s->late_acc = 0;
    s->target_sum = s->wall_sum = s->busy_sum = 0;
}

void ft_decide(DynresState* s, double now, const char* reason) {
    // Only the pointer is kept, so the text has to outlive the state; the callers here pass string
    // literals.
    s->reason = reason;
    s->last_decision = now;
}

}  // namespace

extern "C" {

DynresPresenterWait video_dynres_presenter_wait(const DynresParams* p, double target_s, double wall_s,
                                                const DynresPresenter* t) {
    DynresPresenterWait w{};
    w.idle_s = std::max(t->idle_s, 0.0);
    const double swap = std::max(t->swap_s, 0.0);
    // The ledger sums every swap: one is the frame's own, the rest came with interpolated presents.
    if (t->swaps > 1) {
        // Three swaps taking 6 ms in total count as 2 ms for the frame's own and 4 ms for the
        // extra ones.
        w.swap_s = swap / static_cast<double>(t->swaps);
        w.extra_swap_s = swap - w.swap_s;
    } else {
        w.swap_s = swap;
    }
    const bool late = wall_s > target_s * p->late_factor;
    if (!(late && swap <= 0)) w.present_s = std::max(t->present_s, 0.0);
    w.total_s = w.idle_s + w.present_s + w.swap_s + w.extra_swap_s;
    return w;
}

// The values are positional: adding or moving a field in DynresParams means changing this list in
// the same place, or later values land in the wrong fields.
void dynres_default_params(DynresParams* p) {
    if (!p) return;
    *p = DynresParams{0.5, 1.1, 4.0, 1.0, 0.9, 2, 0.92, 0.8, 2.0, 6, 0.3, 1.0, 30.0, 480.0, 300.0,
                      0.75, 3.0, 3.0, 5.0, 10.0, 10.0, 160.0, 60.0, 0.6, 0.3, 0.004};
}

const char* dynres_init(DynresState* s, const DynresParams* p, int floor, int ceiling, int start_level) {
    if (!s) return "start";
    // Copied before the state is wiped, so p may point at the state's own parameters, as when
    // restarting with the same tuning.
    const DynresParams params = p ? *p : default_of<DynresParams>(dynres_default_params);
    *s = DynresState{};
    s->p = params;
    init_common(s, floor, ceiling, start_level);
    // A negative load means there is no previous window; it cannot pass the two-window test in
    // dynres_sample.
    s->prev_load = -1;
    s->step_cost_s = s->p.initial_step_cost_s;
    s->reason = "start";
    return s->reason;
}

double dynres_predict(const DynresState* s, double load, int from, int to) {
    return s ? predict(s->share, load, from, to) : load;
}

double dynres_up_blocked_s(const DynresState* s, int level, double now) { return s ? up_blocked_s(s->up, level, now) : 0; }

void dynres_note_step_cost(DynresState* s, double seconds) {
    // A running average that moves 30% of the way to each measurement: 4 ms followed by a step of
    // 8 ms gives 5.2 ms.
    if (s && seconds > 0) s->step_cost_s += (seconds - s->step_cost_s) * 0.3;
}

void dynres_hold(DynresState* s, double now, double seconds) {
    if (!s) return;
    // A hold can be extended but not shortened, and negative seconds count as zero.
    s->hold_until = std::max(s->hold_until, now + std::max(seconds, 0.0));
    ft_drop_window(s);
    s->headroom = 0;
    s->up_ready = 0;
    s->step.pending = 0;
}

int dynres_force(DynresState* s, int level) {
    if (!s) return 0;
    if (force_common(s, level)) s->undo_level = 0;
    ft_drop_window(s);
    s->headroom = 0;
    s->up_ready = 0;
    return s->level;
}

// Returns the level to draw at, whether or not it changed. Up steps happen early in a sample, on a
// frame with spare time; down steps and undos happen only when a window closes.
int dynres_sample(DynresState* s, double now, const DynresInput* in) {
    if (!s) return 0;
    if (!sample_opens(s, in)) return s->level;
    const DynresParams& p = s->p;
    if (in->excluded) {
        ft_drop_window(s);
        // Windows before and after an excluded stretch are not neighbours, so they must not add up
        // to two busy windows in a row.
        s->prev_load = -1;
        s->headroom = 0;
        s->up_ready = 0;
        s->step.pending = 0;
        return s->level;
    }
    if (now < s->hold_until) {
        ft_drop_window(s);
        return s->level;
    }
    // A frame this long is a stall, not a measure of drawing cost. Only the window is dropped; a
    // pending step and collected headroom survive, unlike in dynres_hold.
    if (in->wall_s > in->target_s * p.gap_factor) {
        s->hold_until = std::max(s->hold_until, now + p.gap_hold_s);
        ft_drop_window(s);
        ft_decide(s, now, "gap");
        return s->level;
    }
    // Enough slack in this very frame to pay for a step: take it without waiting for a window.
    if (s->up_ready && in->target_s - in->busy_s >= s->step_cost_s && s->level < s->ceiling) {
        const int to = s->level + 1;
        // Recorded before the level changes, with the last window's load as the baseline for the
        // verdict.
        pend(&s->step, s->level, to, 0, s->load, dynres_predict(s, s->load, s->level, to), 0);
        s->level = to;
        // Lets note_down_from recognise a quick retreat from this level as a relapse.
        s->up.up_time[to] = now;
        s->ups++;
        s->last_step_was_up = 1;
        s->headroom = 0;
        s->up_ready = 0;
        s->prev_load = -1;
        s->last_step_time = now;
        ft_decide(s, now, "headroom");
        return s->level;
    }
    s->target_sum += in->target_s;
    s->busy_sum += std::max(in->busy_s, 0.0);
    s->frames++;
    s->wall_sum += in->wall_s;
    if (in->wall_s > in->target_s * p.late_factor) s->late_acc++;
    // Windows are measured in guest time, not wall time, so slow frames do not shorten them: 0.5 s
    // at 60 Hz is 30 frames. kEps absorbs the rounding of the sum.
    if (s->target_sum < p.window_s - kEps) return s->level;

    // Saved before the sums are cleared, because the headroom count below still needs it.
    const double window_target = s->target_sum;
    s->load = s->busy_sum / s->target_sum;
    s->late = s->late_acc;
    s->fps = s->wall_sum > 0 ? s->frames / s->wall_sum : 0;
    s->windows++;
    s->window_done = 1;
    s->frames = s->late_acc = 0;
    s->target_sum = s->wall_sum = s->busy_sum = 0;
    const double load = s->load;

    // The instant up step can land in the middle of a window, whose frames then come from both
    // levels. The second window after a step is the first one sure to be unmixed.
    if (s->step.pending && ++s->step.windows >= 2) {
        s->step.pending = 0;
        if (fell_short(s->step, load, p.undo_fraction)) {
            // Repeated failures lengthen the block (30, 60, 120 s and on by default); a long time
            // without one starts over.
            if (now - s->last_undo > p.down_block_reset_s) s->down_block_len = p.first_down_block_s;
            s->last_undo = now;
            s->undo_level = s->step.from;
            // The way back is scheduled rather than taken now. Until it is done, the early return
            // below keeps other window decisions out.
            s->undo_time = now + p.undo_delay_s;
            s->downs_blocked_until = now + s->down_block_len;
            s->down_block_len = std::min(s->down_block_len * 2.0, p.longest_down_block_s);
            ft_decide(s, now, "down step did not lower the load (not resolution-bound)");
        } else {
            s->share = learn_share(s->share, s->step, load, p.share_rate);
        }
    }
    // The undo leaves up_time alone, so a later step down from here is not taken for a relapse,
    // and it opens no pending step, so nothing is learned from it.
    if (s->undo_level && now >= s->undo_time) {
        const int target = std::clamp(s->undo_level, s->floor, s->ceiling);
        s->undo_level = 0;
        if (target != s->level) {
            s->level = target;
            s->undos++;
            s->last_step_was_up = 1;
            s->headroom = 0;
            s->up_ready = 0;
            s->last_step_time = now;
            ft_decide(s, now, "undo");
        }
    }
    up_block_reset(&s->up, s->level, now, p.up_block_reset_s, p.first_up_block_s);
    const double prev = s->prev_load;
    s->prev_load = load;
    // Comes after prev_load is stored, so the two-window rule still sees an unbroken series once
    // the verdict is in.
    if (s->step.pending || s->undo_level) return s->level;

    // Either a high load together with late frames in this window, or two windows in a row above
    // sustained_load even if nothing was late.
    const bool busy = load >= p.busy_load && s->late >= p.late_needed;
    if (busy || (load > p.sustained_load && prev > p.sustained_load)) {
        s->headroom = 0;
        s->up_ready = 0;
        // Enough late frames in one window override the minimum time between down steps.
        const bool spaced = now - s->last_down_time >= p.min_down_spacing_s || s->late >= p.late_override;
        if (s->level > s->floor && now >= s->downs_blocked_until && spaced) {
            // Skips levels until the prediction fits down_target or the floor is reached. At level
            // 8 with load 1.2, share 0.6 and target 0.8, the predictions for 7, 6 and 5 are 1.03,
            // 0.885 and 0.76, so it goes straight to 5.
            int n = s->level - 1;
            while (n > s->floor && dynres_predict(s, load, s->level, n) > p.down_target) n--;
            // Needs the level being left, so it has to run before s->level changes.
            note_down_from(&s->up, s->level, now, p.relapse_window_s, p.longest_up_block_s, &s->relapses);
            pend(&s->step, s->level, n, 1, load, dynres_predict(s, load, s->level, n), 0);
            s->level = n;
            s->downs++;
            s->last_step_was_up = 0;
            s->last_step_time = s->last_down_time = now;
            ft_decide(s, now, s->late >= p.late_needed ? "busy with late frames" : "busy for two windows");
        }
        // Also reached when the down step was refused, so an overloaded window cannot get to the
        // up test.
        return s->level;
    }
    if (s->level < s->ceiling) {
        // Headroom is guest time in unbroken good windows; a single late frame or a prediction
        // above up_load sets it back to zero.
        if (s->late == 0 && dynres_predict(s, load, s->level, s->level + 1) <= p.up_load) s->headroom += window_target;
        else s->headroom = 0;
        const double spacing = s->last_step_was_up ? p.up_after_up_s : p.up_after_down_s;
        // This only arms the step. The next frame with slack for step_cost_s takes it near the top
        // of dynres_sample.
        s->up_ready = s->headroom >= p.headroom_s - kEps && now - s->last_step_time >= spacing &&
                      dynres_up_blocked_s(s, s->level + 1, now) <= 0;
    } else {
        s->headroom = 0;
        s->up_ready = 0;
    }
    return s->level;
}

}  // extern "C"

// ---- render-thread controller ----

namespace {

void rt_drop_window(DynrtState* s) {
    if (s->frames > 0) s->held_windows++;
    s->frames = s->measured = 0;
    s->target_sum = s->wall_sum = s->cost_sum = s->fg_sum = s->ring_sum = 0;
}

void rt_decide(DynrtState* s, double now, const char* reason) {
    s->reason = reason;
    s->last_decision = now;
}

// Stronger than dropping the window: strikes, headroom and the pending verdict go too, since the
// samples around the interruption cannot be compared.
void rt_forget_window(DynrtState* s) {
    rt_drop_window(s);
    s->over_strikes = 0;
    s->headroom = 0;
    s->step.pending = 0;
}

// The up test of a window that took no down step.
void rt_up_test(DynrtState* s, double now, double window_target) {
    // Unlike the frame-time controller, this one steps up right here at the end of the window,
    // without waiting for a frame with slack.
    const DynrtParams& p = s->p;
    if (s->level >= s->ceiling) {
        s->headroom = 0;
        return;
    }
    if (s->ring_share < p.quiet_share && dynrt_predict(s, s->load, s->level, s->level + 1) <= p.up_load)
        s->headroom += window_target;
    else
        s->headroom = 0;
    if (s->headroom >= p.headroom_s - kEps && now - s->last_step_time >= p.up_after_step_s &&
        dynrt_up_blocked_s(s, s->level + 1, now) <= 0) {
        const int to = s->level + 1;
        // An up step ends the fast-descent phase; later down steps go one level at a time until it
        // is armed again.
        s->descent_armed = 0;
        pend(&s->step, s->level, to, 0, s->load, dynrt_predict(s, s->load, s->level, to), s->ring_share);
        s->up.up_time[to] = now;
        s->level = to;
        s->ups++;
        s->headroom = 0;
        s->last_step_time = now;
        rt_decide(s, now, "headroom");
    }
}

}  // namespace

extern "C" {

void dynrt_default_params(DynrtParams* p) {
    if (!p) return;
    *p = DynrtParams{0.25, 0.15, 2,     1.0,  0.05,  0.01,  1.03, 0.9, 0.7, 3.0, 2.0, 0.3, 20.0, 320.0,
                     300.0, 2.0,  10.0, 10.0, 160.0, 60.0,  0.8,  0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

const char* dynrt_init(DynrtState* s, const DynrtParams* p, int floor, int ceiling, int start_level) {
    if (!s) return "start";
    const DynrtParams params = p ? *p : default_of<DynrtParams>(dynrt_default_params);
    *s = DynrtState{};
    s->p = params;
    init_common(s, floor, ceiling, start_level);
    s->strike_time = DYNRES_NEVER;
    s->descent_deadline = DYNRES_NEVER;
    // The fast descent starts armed, unless the arming time is zero or less, which turns it off.
    s->descent_armed = s->p.descent_arming_s > 0;
    s->reason = "start";
    return s->reason;
}

double dynrt_predict(const DynrtState* s, double load, int from, int to) {
    return s ? predict(s->share, load, from, to) : load;
}

double dynrt_up_blocked_s(const DynrtState* s, int level, double now) { return s ? up_blocked_s(s->up, level, now) : 0; }

void dynrt_arm_descent(DynrtState* s) {
    if (!s || !(s->p.descent_arming_s > 0)) return;
    s->descent_armed = 1;
    // The countdown starts with the first window that has enough measured frames, not here, so
    // time before that does not use it up.
    s->descent_deadline = DYNRES_NEVER;
}

int dynrt_descent_target(const DynrtState* s, double load, int level) {
    if (!s) return level;
    // Treats the whole load as area, unlike dynrt_predict, which uses the learned share. At level
    // 8 with load 1.5 and target 0.78, level 6 gives 0.84 and level 5 gives 0.59, so the answer is
    // 5. If no level above the floor fits, the floor is returned untested.
    for (int i = level - 1; i >= s->floor + 1; --i)
        if (static_cast<double>(i) * i * load / (static_cast<double>(level) * level) <= s->p.descent_target_load)
            return i;
    return std::min(s->floor, level);
}

void dynrt_hold(DynrtState* s, double now, double seconds) {
    if (!s) return;
    s->hold_until = std::max(s->hold_until, now + std::max(seconds, 0.0));
    rt_forget_window(s);
}

int dynrt_force(DynrtState* s, int level) {
    if (!s) return 0;
    if (force_common(s, level)) s->strike = 0;
    rt_forget_window(s);
    return s->level;
}

int dynrt_sample(DynrtState* s, double now, const DynrtInput* in) {
    if (!s) return 0;
    if (!sample_opens(s, in)) return s->level;
    const DynrtParams& p = s->p;
    if (in->excluded) {
        rt_forget_window(s);
        return s->level;
    }
    if (now < s->hold_until) {
        rt_drop_window(s);
        return s->level;
    }
    // Waiting on a full ring is a sign of an overloaded renderer, not a stall, so it is taken off
    // before the gap test.
    if (in->wall_s - in->ring_wait_s > in->target_s * p.gap_factor) {
        s->hold_until = std::max(s->hold_until, now + p.gap_hold_s);
        rt_forget_window(s);
        rt_decide(s, now, "gap");
        return s->level;
    }
    s->frames++;
    s->target_sum += in->target_s;
    s->wall_sum += in->wall_s;
    // A sample may bring no finished frame or several. Its guest time counts either way, but the
    // mean cost is taken over measured frames only.
    if (in->frames > 0 && in->cost_s >= 0) {
        s->measured += in->frames;
        s->cost_sum += in->cost_s;
        // Limited to the cost itself, so the load without frame generation cannot turn negative.
        s->fg_sum += std::min(in->cost_s, std::max(in->frame_gen_cost_s, 0.0));
    }
    if (in->ring_wait_s > 0) s->ring_sum += in->ring_wait_s;
    if (s->target_sum < p.window_s - kEps) return s->level;

    const int frames = s->frames, measured = s->measured;
    const double target_sum = s->target_sum, wall_sum = s->wall_sum, cost = s->cost_sum, fg = s->fg_sum,
                 ring = s->ring_sum;
    s->frames = s->measured = 0;
    s->target_sum = s->wall_sum = s->cost_sum = s->fg_sum = s->ring_sum = 0;
    s->windows++;
    s->window_done = 1;
    // With 15 frames and a fraction of 0.5, 7 measured frames are too few and 8 are enough. The
    // zero test also protects the division below.
    if (measured == 0 || measured < frames * p.thin_fraction) {
        // Too few frames were measured for the cost to mean anything.
        s->thin_windows++;
        s->over_strikes = 0;
        s->headroom = 0;
        s->step.pending = 0;
        return s->level;
    }
    // The cost is divided by measured frames, the target and wall time by sampled ones, as the two
    // counts can differ.
    const double w = target_sum / frames, mean_cost = cost / measured, mean_wall = wall_sum / frames;
    s->load = mean_cost / w;
    s->load_nofg = (cost - fg) / measured / w;
    s->ring_share = wall_sum > 0 ? ring / wall_sum : 0;
    s->guest_hz = wall_sum > 0 ? frames / wall_sum : 0;
    const double load = s->load;
    if (s->descent_armed) {
        if (s->descent_deadline <= DYNRES_NEVER) s->descent_deadline = now + p.descent_arming_s;
        else if (now > s->descent_deadline) s->descent_armed = 0;
    }
    // The guest is slow by itself when the ring is quiet, frames overrun the target and rendering
    // fills clearly less than the wall time. With a 16 ms target, 20 ms wall and 15 ms cost, the
    // defaults give 20 > 16.48 and 18 > 15, so no down step follows although the load is 0.94.
    s->guest_bound = s->ring_share < p.quiet_share && mean_wall > p.guest_slow_factor * w &&
                     mean_wall * p.guest_bound_cost_factor > mean_cost;
    if (s->guest_bound) s->guest_bound_windows++;

    if (s->step.pending) {
        if (++s->step.windows < 2) {
            up_block_reset(&s->up, s->level, now, p.up_block_reset_s, p.first_up_block_s);
            return s->level;
        }
        s->step.pending = 0;
        // A step that emptied a full queue did its job, even if the cost per frame fell less than
        // predicted.
        const bool queue_cleared = s->step.before_ring >= p.queue_share && s->ring_share < p.quiet_share;
        if (fell_short(s->step, load, p.undo_fraction) && !queue_cleared) {
            s->descent_armed = 0;
            // One bad verdict may be noise, so it only leaves a strike, and this same window can
            // still lead to another down step.
            if (!s->strike) {
                s->strike = 1;
                s->strike_level = s->step.from;
                s->strike_time = now;
                rt_decide(s, now, "down step removed less than predicted (one strike)");
            } else {
                s->strike = 0;
                if (now - s->last_undo > p.down_block_reset_s) s->down_block_len = p.first_down_block_s;
                // Goes back to the higher of the two starting levels: after failed steps from 8 to
                // 6 and from 6 to 5, the level returns to 8.
                const int target = std::clamp(std::max(s->step.from, s->strike_level), s->floor, s->ceiling);
                s->last_undo = now;
                s->downs_blocked_until = now + s->down_block_len;
                s->down_block_len = std::min(s->down_block_len * 2.0, p.longest_down_block_s);
                if (target != s->level) {
                    s->undos++;
                    s->level = target;
                    s->last_step_time = now;
                }
                s->headroom = 0;
                s->over_strikes = 0;
                rt_decide(s, now, "two down steps did not lower the cost: undone, down steps blocked");
                return s->level;
            }
        } else {
            // Only a down step that worked clears the strike; the verdict on an up step says
            // nothing about it.
            if (s->step.was_down) s->strike = 0;
            s->share = learn_share(s->share, s->step, load, p.share_rate);
        }
    }
    if (s->strike && now - s->strike_time > p.strike_expiry_s) s->strike = 0;
    up_block_reset(&s->up, s->level, now, p.up_block_reset_s, p.first_up_block_s);

    if (s->guest_bound) {
        // The guest, not the renderer, sets the pace: a step would change nothing.
        s->over = 0;
        s->over_strikes = 0;
        // Once a step was taken while armed, the first window without need for another closes the
        // fast phase.
        if (s->stepped_while_armed) s->descent_armed = 0;
        rt_decide(s, now, "guest-bound (no step)");
        rt_up_test(s, now, target_sum);
        return s->level;
    }
    const bool over = load >= 1.0 - p.budget_margin, queue = s->ring_share >= p.queue_share;
    if (!over && !queue) {
        s->over = 0;
        s->over_strikes = 0;
        if (s->stepped_while_armed) s->descent_armed = 0;
        rt_up_test(s, now, target_sum);
        return s->level;
    }
    s->over = 1;
    s->headroom = 0;
    s->over_strikes++;
    if (s->level <= s->floor) {
        rt_decide(s, now, "over budget at the floor");
        return s->level;
    }
    // Strikes go on counting during the block, so a step can follow in the first overloaded window
    // after it ends.
    if (now < s->downs_blocked_until) return s->level;
    const char* reason = nullptr;
    // A full queue or a cost above the whole interval acts at once; a cost merely inside the
    // budget margin has to last over_windows_needed windows.
    if (queue) reason = "queue full (render thread behind)";
    else if (load >= p.interval_load) reason = "render cost over the interval";
    else if (s->over_strikes >= p.over_windows_needed) reason = "render cost over budget";
    if (!reason) return s->level;
    int n = s->level - 1;
    // A full queue alone does not allow the deep jump, because the target is computed from the
    // load, which may still be low.
    if (s->descent_armed && (load >= p.interval_load || s->over_strikes >= p.over_windows_needed)) {
        const int deep = dynrt_descent_target(s, load, s->level);
        if (deep < n) {
            n = deep;
            s->fast_downs++;
            reason = "fast descent (predicted from area)";
        }
    }
    if (s->descent_armed) s->stepped_while_armed = 1;
    // The verdict uses the learned share even for a deep jump, so the baseline, the ring share and
    // the old level are all stored before the level moves.
    pend(&s->step, s->level, n, 1, load, dynrt_predict(s, load, s->level, n), s->ring_share);
    note_down_from(&s->up, s->level, now, p.relapse_window_s, p.longest_up_block_s, &s->relapses);
    s->level = n;
    s->downs++;
    s->over_strikes = 0;
    s->last_step_time = s->last_down_time = now;
    rt_decide(s, now, reason);
    return s->level;
}

}  // extern "C"
