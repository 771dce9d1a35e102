// Dynamic resolution controllers: when the internal resolution is "auto", they move the integer
// internal scale (the level, 1..32) between a floor and a ceiling so that each frame keeps its
// budget. The frame-time controller (dynres_) reads the host frame's wall and busy time while the
// renderer draws on the emulation thread; the render-thread controller (dynrt_) reads the render
// thread's cost per frame and the emulation thread's wait on a full ring. Samples fill windows of
// fixed guest time; a window may step the level; a step is judged two windows later, which teaches
// how much of the cost scales with picture area; steps that keep failing are blocked for growing
// times. Plain records owned by the host glue (dynamic_resolution_host), one thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DYNRES_MAX_LEVEL = 32 };
#define DYNRES_NEVER (-1e9)

typedef struct DynresParams {
    double window_s, late_factor, gap_factor, gap_hold_s;
    double busy_load;
    int late_needed;
    double sustained_load, down_target, min_down_spacing_s;
    int late_override;
    double undo_fraction, undo_delay_s, first_down_block_s, longest_down_block_s, down_block_reset_s;
    double up_load, headroom_s, up_after_up_s, up_after_down_s, relapse_window_s;
    double first_up_block_s, longest_up_block_s, up_block_reset_s;
    double initial_share, share_rate, initial_step_cost_s;
} DynresParams;

typedef struct DynrtParams {
    double window_s, budget_margin;
    int over_windows_needed;
    double interval_load, queue_share, quiet_share, guest_slow_factor, guest_bound_cost_factor;
    double up_load, headroom_s, up_after_step_s, undo_fraction;
    double first_down_block_s, longest_down_block_s, down_block_reset_s, strike_expiry_s, relapse_window_s;
    double first_up_block_s, longest_up_block_s, up_block_reset_s;
    double initial_share, share_rate, gap_factor, gap_hold_s, thin_fraction, descent_arming_s, descent_target_load;
} DynrtParams;

// A step waiting for its verdict, two completed windows after it was taken.
typedef struct DynresPendingStep {
    int pending, from, to, windows, was_down;
    double before, predicted, before_ring;
} DynresPendingStep;

// Per-level up-step memory, indexed by level.
typedef struct DynresUpBlocks {
    double up_time[DYNRES_MAX_LEVEL + 1];        // last up step into the level (DYNRES_NEVER: none)
    double blocked_until[DYNRES_MAX_LEVEL + 1];  // up steps into the level refused until then
    double block_len[DYNRES_MAX_LEVEL + 1];      // the level's next block length
} DynresUpBlocks;

typedef struct DynresInput {
    double target_s;  // the guest frame period; 0 or less makes the sample a no-op
    double wall_s;    // wall time since the previous sample
    double busy_s;    // host work of the frame
    int excluded;     // a frame that says nothing about the cost (boot, fast-forward, FMV)
} DynresInput;

typedef struct DynrtInput {
    double target_s, wall_s;
    int frames;               // frames the render thread finished since the previous sample
    double cost_s;            // their render cost, frame generation included
    double ring_wait_s;       // the emulation thread's wait on the full ring
    int excluded;
    double frame_gen_cost_s;  // the frame-generation part of cost_s
} DynrtInput;

typedef struct DynresState {
    DynresParams p;
    int floor, ceiling, level, forced;
    double share;
    // The window in progress.
    int frames, late_acc;
    double target_sum, wall_sum, busy_sum;
    // The last completed window.
    double load, fps;
    int late;
    int window_done;  // set by the sample that completed a window
    double hold_until, headroom, prev_load;
    int up_ready;
    DynresUpBlocks up;
    double downs_blocked_until, down_block_len, last_undo;
    DynresPendingStep step;
    int undo_level;
    double undo_time;
    double step_cost_s;
    double last_step_time, last_down_time;
    int last_step_was_up;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    const char* reason;
    double last_decision;
} DynresState;

typedef struct DynrtState {
    DynrtParams p;
    int floor, ceiling, level, forced;
    double share;
    int frames, measured;
    double target_sum, wall_sum, cost_sum, fg_sum, ring_sum;
    double load, ring_share, guest_hz, load_nofg;
    int guest_bound, over, over_strikes;
    int window_done;
    double hold_until, headroom;
    DynresUpBlocks up;
    double downs_blocked_until, down_block_len, last_undo;
    DynresPendingStep step;
    int strike, strike_level;
    double strike_time;
    int descent_armed, stepped_while_armed;
    double descent_deadline;  // DYNRES_NEVER: not started
    double last_step_time, last_down_time;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char* reason;
    double last_decision;
} DynrtState;

// What the presenter spent of a frame's wall time since the previous sample (the growth of the
// renderer's host ledger), in seconds and swaps.
typedef struct DynresPresenter {
    double idle_s;     // interpolated presents waiting for their schedule
    double present_s;  // interpolated presents' own time, without their swaps
    double swap_s;     // every swap's time
    uint64_t swaps;
} DynresPresenter;
// The part of it that is no work of the frame, for the frame-time controller's busy time:
// idle, the frame's own swap and, when several swaps happened, the other swaps' share; and the
// interpolated presents' time unless the frame was late (wall above target x the late factor)
// without any swap wait: then nothing waited for the display, and that time made it late.
typedef struct DynresPresenterWait {
    double idle_s, present_s, swap_s, extra_swap_s;
    double total_s;
} DynresPresenterWait;
DynresPresenterWait video_dynres_presenter_wait(const DynresParams* p, double target_s, double wall_s,
                                                const DynresPresenter* t);

void dynres_default_params(DynresParams* p);
const char* dynres_init(DynresState* s, const DynresParams* p, int floor, int ceiling, int start_level);
int dynres_sample(DynresState* s, double now, const DynresInput* in);
void dynres_hold(DynresState* s, double now, double seconds);
int dynres_force(DynresState* s, int level);  // 0 or less releases the force
double dynres_predict(const DynresState* s, double load, int from, int to);
double dynres_up_blocked_s(const DynresState* s, int level, double now);
void dynres_note_step_cost(DynresState* s, double seconds);

void dynrt_default_params(DynrtParams* p);
const char* dynrt_init(DynrtState* s, const DynrtParams* p, int floor, int ceiling, int start_level);
int dynrt_sample(DynrtState* s, double now, const DynrtInput* in);
void dynrt_hold(DynrtState* s, double now, double seconds);
int dynrt_force(DynrtState* s, int level);
double dynrt_predict(const DynrtState* s, double load, int from, int to);
double dynrt_up_blocked_s(const DynrtState* s, int level, double now);
void dynrt_arm_descent(DynrtState* s);
int dynrt_descent_target(const DynrtState* s, double load, int level);

#ifdef __cplusplus
}
#endif
