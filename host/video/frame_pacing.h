// Wall-clock pacing and vsync policy: the guest's video period, the display refresh probe, the
// swap interval every presenter is given, the policy line, and the absolute-deadline pacer the
// host frame waits on once per guest VBlank; also the speed in force (fast-forward and turbo
// loads), which the host frame sets and the presenters, the sound output and replays read.
// Main thread; `psx_present_vsync_owns_cadence` may also be read from a presenter thread
// (single-word reads).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern double g_guest_frame_period_ms;
extern double g_frame_period_ms;
extern double g_host_refresh_hz;
extern double g_host_refresh_max_hz;
extern int g_mod_native_vblank_rate;
extern int g_frame_interpolation;
extern int g_netplay_vsync_forced_off;
extern int g_present_vsync_disabled;
extern uint64_t s_frame_pacer;
// Performance-counter ticks the host frame has spent in the wall pacer since start (the frame
// report and the resolution controller read the total).
extern uint64_t g_frame_report_wait_ticks;
extern int g_frame_interpolation_fps;

int host_driver_vsync_unreliable(void);
int present_effective_swap_interval(void);
void apply_present_cadence(void);
int present_should_wall_pace(void);
int psx_present_vsync_owns_cadence(void);
void refresh_host_display_cadence(int force, int reprobe);
void sync_guest_cadence_to_video_standard(void);
void log_present_cadence(void);
// Text of the policy line (without the newline), for tests and the log.
void present_cadence_text(char* buffer, int size);
void frame_pacer_wait(uint64_t* deadline, double period_ms);
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_ticks);

// The counter the pacer reads and the wait it performs; null restores SDL's performance counter
// and the high-resolution wait (tests substitute a scripted counter).
typedef struct FramePacingClock {
    uint64_t (*frequency)(void);
    uint64_t (*counter)(void);
    void (*wait_until)(uint64_t deadline, uint64_t frequency, uint64_t period);
} FramePacingClock;
void frame_pacing_set_clock(const FramePacingClock* clock);
void frame_pacing_reset(void);

#ifdef __cplusplus
}
#endif

// The speed in force: the player's fast-forward speed and mode, the latch, whether this frame
// presents at speed, and turbo loads with their wall-clock multiplier.
extern double g_fast_forward_preference;
extern uint8_t g_fast_forward_toggle_mode;
extern int g_manual_turbo_latched;
extern int s_presentation_fast_forward;
extern int g_turbo_loads_enabled;
extern int g_turbo_load_wall_multiplier;
// A fast-forward speed setting clamped to 1..5 and rounded to a tenth (NaN: 4).
double psx_fast_forward_preference(double value);
// The fast-forward multiplier in force: PSX_FAST_FORWARD_SPEED (1..16, "max"/"0": -1), else the
// player's preference; -1 means as fast as possible.
double manual_fast_forward_multiplier(void);
