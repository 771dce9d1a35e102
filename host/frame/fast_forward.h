// Fast-forward, turbo loads and FMV skip: the speed in force, the latch, the held state of the
// fast-forward key, the turbo-loads step with its load-transition ring, and the per-frame
// present-skipping cadence the host frame applies after its audio update. Main thread only.
#pragma once
#include <stdint.h>

#include "host/frame/turbo_loads_gate.h"
#include "host/video/frame_pacing.h"  // the speed in force, which this module sets

// Frames turbo loads ran fast since the last reset.
uint64_t turbo_loads_frame_count(void);

void fast_forward_toggle_flip(void);

// Outcome of the pacing and present-skip step of one host frame.
struct FastForwardFrame {
    bool skip_present;    // do not present this frame
    bool already_paced;   // the wall-clock pacer must not wait again
    double wait_period_ms;  // > 0: the caller waits on the frame pacer at this period
    bool withhold_present;  // netplay movie divider: return without presenting, not a skip
    const char* notice;   // a notice to show for 900 ms, or null
    char notice_buf[48];
};

// Steps 28-31 of the host frame: fast-forward, turbo loads, FMV skip and the netplay movie
// divider, in that order.
FastForwardFrame fast_forward_frame_step(bool fast_forward_down, bool turbo, bool fmv_skip,
                                         double frame_period_ms);
// The game's FMV skip: whether it is on, whether movies without XA audio are skipped (holding
// Start for `no_xa_hold` frames), and the movie table the skip writes `end_total` into (none when
// `total_table` is 0), indexed by the byte at `movie_id`.
struct FmvSkipSettings {
    int auto_skip = 0;
    int no_xa = 0;
    int no_xa_hold = 4;
    uint32_t movie_id = 0;
    uint32_t total_table = 0;
    uint16_t end_total = 3;
};
const FmvSkipSettings& host_frame_fmv_skip_settings(void);
void host_frame_fmv_skip_settings_set(const FmvSkipSettings& settings);
void host_frame_fmv_skip_set_auto(int on);

// FMV skip (frame step 21): from this frame's MDEC decode count and whether XA audio streams,
// decides whether the movie is skipped this frame and, when it is, acts on the guest (writes the
// end total into the game's movie table, or holds Start on port 1). Returns the frame's flag.
bool host_frame_fmv_skip_step(int mdec_decode_count, bool xa_stream_active);

// Clears the dividers (host pause loop, present reset).
void fast_forward_reset_dividers(void);
// Forget the cached PSX_FAST_FORWARD_SPEED and every counter (tests).
void fast_forward_reset(void);

extern "C" {
// Frame step 22: fast-forward is down (latched, or in hold mode the Turbo key or the pad
// fast-forward hotkey held now).
int fast_forward_key_held(void);
}

// Frame step 20: whether turbo loads (or the BIOS boot turbo) run this frame fast; steps the gate
// and appends to the load-transition ring when the read, load or turbo state changed.
int turbo_loads_frame_step(uint32_t frame_number);
// The same decision from its inputs (the caller has read the drive, display and settings).
struct TurboLoadsInputs {
    bool allowed;           // turbo_loads_gate_allowed said yes
    bool game_started;
    bool load_in_progress;  // the drive loads
    bool state_cd_wait;     // a state load waits for the drive
    bool depth24;           // the display shows a movie
    bool read_now;          // a data sector was read this frame
    bool xa_mode;           // XA streaming is on
    bool data_read_active;
    bool boot_turbo;
};
int turbo_loads_decide(const TurboLoadsInputs& in, uint32_t frame_number, uint32_t ticks);

// Netplay 24-bit movie divider: true when this frame is withheld (not presented, not a skip).
bool host_frame_netplay_depth24_present_divider(bool netplay, bool depth24, bool mdec_recent);

struct LoadTransitionRecord {
    uint32_t frame;
    uint32_t ticks;
    uint16_t reads;  // frames of the last 60 with disc reads
    uint8_t read_active;
    uint8_t load_busy;
    uint8_t turbo;
    uint8_t pad;
};
static_assert(sizeof(LoadTransitionRecord) == 16, "a load-transition record is 16 bytes");
uint64_t load_transition_total(void);
// 1 and the record when seq is among the last 512 written, else 0.
int load_transition_get(uint64_t seq, LoadTransitionRecord* out);
