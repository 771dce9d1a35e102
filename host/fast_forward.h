// Fast-forward, turbo loads and FMV skip: the speed in force, the latch, and the per-frame
// present-skipping cadence the host frame applies after its audio update. Main thread only.
#pragma once
#include <stdint.h>

extern double g_fast_forward_preference;
extern uint8_t g_fast_forward_toggle_mode;
extern int g_manual_turbo_latched;
extern int g_turbo_load_wall_multiplier;
extern uint64_t g_turbo_loads_frames;
extern int s_presentation_fast_forward;

double psx_fast_forward_preference(double value);
double manual_fast_forward_multiplier(void);
void fast_forward_toggle_flip(void);

// Outcome of the pacing and present-skip step of one host frame.
struct FastForwardFrame {
    bool skip_present;    // do not present this frame
    bool already_paced;   // the wall-clock pacer must not wait again
    double wait_period_ms;  // > 0: the caller waits on the frame pacer at this period
    const char* notice;   // a notice to show for 900 ms, or null
    char notice_buf[48];
};

// Steps 28-30 of the host frame: fast-forward, turbo loads, FMV skip, in that order.
FastForwardFrame fast_forward_frame_step(bool fast_forward_down, bool turbo, bool fmv_skip,
                                         double frame_period_ms);
extern int g_auto_skip_fmv;
extern int g_fmv_skip_no_xa;
extern int g_fmv_skip_no_xa_hold;
extern uint32_t g_fmv_skip_movie_id;
extern uint32_t g_fmv_skip_total_table;
extern uint16_t g_fmv_skip_end_total;

// FMV skip (frame step 21): from this frame's MDEC decode count and whether XA audio streams,
// decides whether the movie is skipped this frame and, when it is, acts on the guest (writes the
// end total into the game's movie table, or holds Start on port 1). Returns the frame's flag.
bool fmv_skip_frame_step(int mdec_decode_count, bool xa_stream_active);

// Clears the dividers (host pause loop, present reset).
void fast_forward_reset_dividers(void);
// Forget the cached PSX_FAST_FORWARD_SPEED and every counter (tests).
void fast_forward_reset(void);
