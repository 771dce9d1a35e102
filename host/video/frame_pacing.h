// Wall-clock pacing and vsync policy: the guest's video period, the display refresh probe, the
// swap interval every presenter is given, the policy line, and the absolute-deadline pacer the
// host frame waits on once per guest VBlank; also the speed in force (fast-forward and turbo
// loads), which the host frame sets and the presenters, the sound output and replays read. Its
// values are one record, read through frame_pacing() and changed through one setter per field
// (host/video's own files use the record itself). Main thread; `psx_present_vsync_owns_cadence`
// may also be read from a presenter thread (single-word reads).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int host_driver_vsync_unreliable(void);
// The rule behind it, over what it reads: renderer asked for (1 OpenGL), OpenGL running, window
// fullscreen mode (2 exclusive), the OpenGL render thread running, an NVIDIA driver; and the
// PSX_TRUST_DRIVER_VSYNC value (null when unset).
typedef struct DriverVsyncFacts {
    int renderer, gl_active, fullscreen_mode, gl_render_thread, vendor_nvidia;
} DriverVsyncFacts;
int host_driver_vsync_unreliable_for(const char* trust_switch, const DriverVsyncFacts* facts);
int present_effective_swap_interval(void);
void apply_present_cadence(void);
int present_should_wall_pace(void);
int psx_present_vsync_owns_cadence(void);
void refresh_host_display_cadence(int force, int reprobe);
void sync_guest_cadence_to_video_standard(void);
void log_present_cadence(void);
// Text of the policy line (without the newline), for tests and the log.
void video_present_cadence_text(char* buffer, int size);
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

// The guest's NTSC frame period, which pacing starts from (PAL is 20 ms).
inline constexpr double kNtscFramePeriodMs = 16.683350016683352;

// The pacing record's fields with their start values, each list reset by its owner; "rw" marks
// the fields other folders write, through a setter, "ro" those only host/video writes.
// frame_pacing_reset's: the guest's video period and the period the pacer keeps (the panel's
// when it matches), the display refresh and its highest rate at that size (0 unknown), a mod's
// native VBlank rate (0 none; it owns the periods), frame interpolation on, vsync forced off by
// a netplay match, vsync disabled by the present path, and the pacer's absolute deadline in
// performance-counter ticks (0 none yet).
#define FRAME_PACING_FIELDS(X)                               \
    X(double, guest_frame_period_ms, kNtscFramePeriodMs, rw) \
    X(double, frame_period_ms, kNtscFramePeriodMs, rw)       \
    X(double, host_refresh_hz, 0, ro)                        \
    X(double, host_refresh_max_hz, 0, ro)                    \
    X(int, mod_native_vblank_rate, 0, rw)                    \
    X(int, frame_interpolation, 0, rw)                       \
    X(int, netplay_vsync_forced_off, 0, rw)                  \
    X(int, present_vsync_disabled, 0, ro)                    \
    X(uint64_t, frame_pacer, 0, rw)

// Reset by the frame report (host_frame_report_reset): the performance-counter ticks the host frame has
// spent in the wall pacer (the frame report and the resolution controller read the total). By the
// host frame (host_frame_reset): the display rate frame interpolation aims at (0 the panel's).
#define FRAME_PACING_HOST_FIELDS(X)             \
    X(uint64_t, frame_report_wait_ticks, 0, rw) \
    X(int, frame_interpolation_fps, 0, rw)

// The speed in force (fast_forward_reset): the player's fast-forward speed and mode (1 the key
// toggles a latch), the latch, whether this frame presents at speed, and turbo loads with their
// wall-clock multiplier.
#define FRAME_SPEED_FIELDS(X)                   \
    X(double, fast_forward_preference, 4.0, rw) \
    X(uint8_t, fast_forward_toggle_mode, 0, rw) \
    X(int, manual_turbo_latched, 0, rw)         \
    X(int, presentation_fast_forward, 0, rw)    \
    X(int, turbo_loads_enabled, 0, rw)          \
    X(int, turbo_load_wall_multiplier, 0, rw)

#define FRAME_PACING_ALL_FIELDS(X) FRAME_PACING_FIELDS(X) FRAME_PACING_HOST_FIELDS(X) FRAME_SPEED_FIELDS(X)

#define FRAME_PACING_RECORD_FIELD(type, name, value, access) type name = value;
struct FramePacing {
    FRAME_PACING_ALL_FIELDS(FRAME_PACING_RECORD_FIELD)
};
#undef FRAME_PACING_RECORD_FIELD

const FramePacing& frame_pacing();
// frame_pacing_set_<field>(value), one per "rw" field.
#define FRAME_PACING_SETTER_ro(type, name)
#define FRAME_PACING_SETTER_rw(type, name) void frame_pacing_set_##name(type v);
#define FRAME_PACING_SETTER(type, name, value, access) FRAME_PACING_SETTER_##access(type, name)
FRAME_PACING_ALL_FIELDS(FRAME_PACING_SETTER)
#undef FRAME_PACING_SETTER
#undef FRAME_PACING_SETTER_rw
#undef FRAME_PACING_SETTER_ro
// The wait total itself, for the frame report's state list.
uint64_t& frame_pacing_wait_ticks_record();

// A fast-forward speed setting clamped to 1..5 and rounded to a tenth (NaN: 4).
double psx_fast_forward_preference(double value);
// The fast-forward multiplier in force: PSX_FAST_FORWARD_SPEED (1..16, "max"/"0": -1), else the
// player's preference; -1 means as fast as possible.
double manual_fast_forward_multiplier(void);
