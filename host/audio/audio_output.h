// Host audio device and pump: one SDL2 audio device (SDL2 stands in for SDL3's device streams),
// in pull mode fed by SDL's audio thread from the rate-controlled ring (the output record's
// `drc`), or in push mode (AMBERTIDE_AUDIO_LEGACY) queued from the emulation thread. The pump runs
// on the emulation thread once per host frame and at mid-frame points; the frame's audio update
// decides the mode.
#pragma once
#include <stdint.h>

#include "host/audio/audio_ring.h"

typedef void (*PsxSdlAudioCallback)(void* userdata, uint8_t* buffer, int bytes);

struct PsxSdlAudioSpec {
    int32_t freq;
    uint16_t format;
    uint8_t channels;
    uint8_t silence;
    uint16_t samples;
    int32_t pull_mode;
    PsxSdlAudioCallback callback;
    void* userdata;
};

extern "C" {
uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec* spec, PsxSdlAudioSpec* obtained);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close(void);
void psx_sdl_audio_clear(void);
int psx_sdl_audio_queued_size(void);
int psx_sdl_audio_queue(uint32_t device, const void* data, int bytes);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

void sdl_drc_callback(void* userdata, uint8_t* buffer, int bytes);
void sdl_audio_pump(bool sink);
void sdl_audio_pump_midframe(void);
int spu_output_suppressed(void);
bool audio_legacy_mode(void);
void psx_audio_sync_set_enabled(int on);
int psx_audio_sync_enabled(void);
int psx_audio_sync_target(int ms);
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflows, double* correction, int* push_path, int* host_rate);

// Game-session set-up and tear-down of the host audio (device, ring, hooks).
void audio_session_start(bool headless, double target_fill_ms);
void audio_session_stop(void);
// Audio update of the host frame: moves this frame's sound, or mutes or sinks it.
void audio_frame_update(int turbo, int fmv_skip, int fast_forward_down);
// Catch-up sink step of the frame's audio update, given whether another sink is wanted: 1 when
// this frame's sound is to be discarded. Its clock is the pacer's performance counter; tests
// substitute a scripted one (null restores it).
int audio_catchup_sink_step(int sink_wanted);
int audio_catchup_sink_active(void);
void audio_set_catchup_clock(uint64_t (*frequency)(void), uint64_t (*counter)(void));
// Back to the state before any session (tests).
void audio_reset(void);
}

// The output's values with their start values; "rw" marks the fields other folders write, through
// a setter, "ro" those only host/audio writes. Reset by audio_reset: the pull gate (0 open,
// 1 fading in after a mute, 2 sinking a catch-up), the resynchronisations due after a pause or
// load and after an unmute, the fade-in frames left, the frames the turbo sink discarded, the
// device's rate, and whether the sink runs now. The session's (set up and cleared by
// audio_session_start and _stop): the device and whether the ring is ready. No reset: the
// turbo sink enabled (the player's or a mod's).
#define AUDIO_OUTPUT_FIELDS(X)              \
    X(int32_t, gate, 0, ro)                 \
    X(int32_t, cycle_resync, 0, rw)         \
    X(int32_t, unmute_resync, 0, ro)        \
    X(int32_t, fadein_left, 0, rw)          \
    X(uint64_t, turbo_sink_frames, 0, ro)   \
    X(int32_t, host_rate, 44100, ro)        \
    X(int, turbo_sink_active, 0, ro)
#define AUDIO_OUTPUT_SESSION_FIELDS(X)      \
    X(uint32_t, device, 0, ro)              \
    X(bool, drc_ready, false, ro)
#define AUDIO_OUTPUT_SETTING_FIELDS(X) X(int, turbo_sink_enabled, 0, rw)

#define AUDIO_OUTPUT_ALL_FIELDS(X) \
    AUDIO_OUTPUT_FIELDS(X) AUDIO_OUTPUT_SESSION_FIELDS(X) AUDIO_OUTPUT_SETTING_FIELDS(X)

#define AUDIO_OUTPUT_RECORD_FIELD(type, name, value, access) type name = value;
struct AudioOutput {
    AUDIO_OUTPUT_ALL_FIELDS(AUDIO_OUTPUT_RECORD_FIELD)
    // The rate-controlled ring the pull callback reads (the session sets it up).
    RabRing drc{};
};
#undef AUDIO_OUTPUT_RECORD_FIELD

// Read through audio_output(), changed through audio_output_set_<field>(value), one per "rw"
// field (host/audio's own files use the record itself).
const AudioOutput& audio_output();
#define AUDIO_OUTPUT_SETTER_ro(type, name)
#define AUDIO_OUTPUT_SETTER_rw(type, name) void audio_output_set_##name(type v);
#define AUDIO_OUTPUT_SETTER(type, name, value, access) AUDIO_OUTPUT_SETTER_##access(type, name)
AUDIO_OUTPUT_ALL_FIELDS(AUDIO_OUTPUT_SETTER)
#undef AUDIO_OUTPUT_SETTER
#undef AUDIO_OUTPUT_SETTER_rw
#undef AUDIO_OUTPUT_SETTER_ro
