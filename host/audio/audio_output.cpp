// Host audio device and pump (see audio_output.h). SDL2's audio device lock plays the role of
// the device stream's lock: SDL holds it around the pull callback and the pump takes it around
// rab_push, so push and pull never overlap. The pump allocates nothing.
#include "host/audio/audio_output_internal.h"

#include <SDL.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <cstdio>
#include <string.h>

#include "platform/host_deadline.h"
#include "core/psx_video_timing.h"
#include "exec/bios_hle.h"
#include "host/video/frame_pacing.h"
#include "host/osd/host_osd.h"
#include "diag/audio_trace.h"
#include "state/rollback_selfcheck.h"
#include "core/netplay_probe.h"
#include "host/video/video_hooks.h"
#include "spu/spu.h"
#include "spu/spu_shadow.h"
#include "host/video/video_settings.h"  // enhanced audio
#include "host/audio/audio_state.h"
#include "core/state_record.h"

// Drains the SPU's samples, applies fades and volume, and hands them to SDL through a resampling
// ring that SDL's thread pulls from or, in legacy mode, through SDL's own queue.
// audio_session_start installs the SPU hooks and opens the device; after that audio_frame_update
// decides for each frame whether sound is played, muted or dropped, and the mid-frame pump follows
// the gate it leaves behind. That gate is 0 to play, 1 for silence during a video skip and 2 to
// drop samples. With no device the pump still empties the SPU's output, so the game runs the same
// without sound.
AudioOutput g_audio_output;

const AudioOutput& audio_output() { return g_audio_output; }
#define AUDIO_OUTPUT_SETTER_ro(type, name)
// Generates one setter for each field marked rw in the field list; a field marked ro expands to
// nothing, so other modules can only read it.
#define AUDIO_OUTPUT_SETTER_rw(type, name) \
    void audio_output_set_##name(type v) { g_audio_output.name = v; }
#define AUDIO_OUTPUT_SETTER(type, name, value, access) AUDIO_OUTPUT_SETTER_##access(type, name)
AUDIO_OUTPUT_ALL_FIELDS(AUDIO_OUTPUT_SETTER)
#undef AUDIO_OUTPUT_SETTER

namespace {

// The most frames one pump handles, and the size of the shared buffer below.
constexpr int kPumpFrames = 2048;
// 40 ms at 44100 Hz. It must not exceed kPumpFrames, because the fade-out pops this many frames
// into the pump's buffer.
constexpr int kFadeFrames = 1764;
// 200 ms of 16-bit stereo: 8820 frames of 4 bytes. Above this the push path stops adding to the
// queue.
constexpr int kLegacySkipBytes = 35280;

// The one device this module can hold; zero means none is open, and psx_sdl_audio_open refuses a
// second.
SDL_AudioDeviceID s_audio_dev = 0;
bool s_audio_subsystem = false;  // this session initialised SDL's audio and quits it at the end
PsxSdlAudioCallback s_audio_callback = nullptr;
void* s_audio_userdata = nullptr;
// Interleaved stereo, used by both the pump and the fade-out, so the two must not run at the same
// time.
int16_t sdl_audio_buf[kPumpFrames * 2];
// The underrun count seen at the last step, and whether late frames are being dropped at present.
struct CatchupSinkState {
    uint64_t underruns = 0;
    int active = 0;
};
// Pump and frame-update state in one record, which audio_reset assigns afresh; the device
// handle, its callback and the catch-up clock are wiring and are not part of it.
struct AudioOutputState {
    // Baseline for the pull path's underrun events: only the growth since this count is traced.
    uint64_t prev_underruns = 0;
    uint64_t legacy_underruns = 0;  // the push path's
    // Set by the first push, so that the empty queue before it does not count as an underrun.
    int32_t had_audio = 0;
    // -1 means that the environment has not been read yet.
    int legacy_cached = -1;
    int audio_sync = 0;
    // muted stays set from a video skip's fade-out until sound resumes, hangover counts the silent
    // frames still to pass after the skip, and sink_was_active records that the last frame's sound
    // was dropped, so that the next audible one fades in.
    int muted = 0, hangover = 0, sink_was_active = 0;
    CatchupSinkState catchup;
};
AudioOutputState s_out;
struct {
    uint64_t (*frequency)(void);
    uint64_t (*counter)(void);
} s_catchup_clock = {psx_host_perf_frequency, psx_host_perf_counter};

// SDL's pull callback: hands the inner callback chunks of at most 16 KiB so its buffer size
// stays bounded whatever period the device chose.
void psx_sdl_audio_feed(void* userdata, Uint8* stream, int len) {
    (void)userdata;
    int done = 0;
    while (done < len) {
        PsxSdlAudioCallback cb = s_audio_callback;
        if (!cb) {
            memset(stream + done, 0, (size_t)(len - done));
            return;
        }
        // A request of 40000 bytes reaches the callback as 16384, 16384 and 7232.
        int chunk = len - done < 16384 ? len - done : 16384;
        cb(s_audio_userdata, stream + done, chunk);
        done += chunk;
    }
}

// Applies a linear gain ramp in place, with the same gain for both channels of a frame; a step of
// 0 gives a constant volume. Results are truncated towards zero and not clamped, so callers must
// keep the gain between 0 and 1.
void pump_scale(int16_t* buf, int frames, double gain_start, double gain_step) {
    double g = gain_start;
    for (int i = 0; i < frames; i++, g += gain_step) {
        buf[2 * i] = (int16_t)(buf[2 * i] * g);
        buf[2 * i + 1] = (int16_t)(buf[2 * i + 1] * g);
    }
}

void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib prints its own diagnostics on standard error when no sound card exists, a dozen lines
// before SDL gives up; the one line of host_audio_open_device says it to the player instead. The
// library is only looked up, never loaded: without it SDL uses none of it either.
void audio_quiet_alsa_errors() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return;
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"))) set(alsa_quiet);
    dlclose(lib);  // drops only the reference taken here
}

// Opens the session's device and, in pull mode, the ring its callback reads. Any failure leaves
// the session silent (the pump then discards) and says so in one line.
void host_audio_open_device(double target_fill_ms) {
    audio_quiet_alsa_errors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "ambertide: no sound: the audio system could not start (%s); the game runs "
                     "silently. Check that a sound device is present, and SDL_AUDIODRIVER if it is set.\n", SDL_GetError());
        return;
    }
    // Set only after SDL's audio has started, so audio_session_stop quits it exactly when this
    // session began it, even if no device opens afterwards.
    s_audio_subsystem = true;
    const bool legacy = audio_legacy_mode();
    PsxSdlAudioSpec want{}, got{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.pull_mode = legacy ? 0 : 1;
    // Without a callback SDL puts the device in queue mode, which the legacy path pushes to.
    want.callback = legacy ? nullptr : sdl_drc_callback;
    g_audio_output.device = psx_sdl_audio_open(&want, &got);
    if (!g_audio_output.device) {
        std::fprintf(stderr, "ambertide: no sound: no audio device could be opened (%s); the game runs "
                     "silently. Check that a sound device is present and not held by another program.\n", SDL_GetError());
        return;
    }
    if (!legacy) {
        RabConfig c;
        rab_config_defaults(&c);
        c.channels = 2;
        c.in_rate = 44100.0;
        c.out_rate = got.freq;
        c.taps = 32;
        c.phases = 512;
        c.target_fill_ms = target_fill_ms;
        const int rc = rab_init(&g_audio_output.drc, &c);
        // The device is still paused here, so the callback cannot meet a half-built ring. If the
        // set-up fails the flag stays false: the callback then writes silence and the pump
        // discards.
        g_audio_output.drc_ready = rc == 0;
        if (rc != 0)
            std::fprintf(stderr, "ambertide: no sound: the audio buffer could not be set up (code %d); the "
                         "game runs silently.\n", rc);
    }
    g_audio_output.host_rate = got.freq;
    audio_trace_set_tap_rate(2, got.freq);
    // Last, once the ring and the rate are in place, because SDL's thread starts asking for sound
    // from here on.
    psx_sdl_audio_resume(g_audio_output.device);
}

}  // namespace

extern "C" {

uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec* spec, PsxSdlAudioSpec* obtained) {
    if (!spec || s_audio_dev) return 0;
    // Stored before the device is opened, so that the callback and its data are in place before
    // SDL's thread can use them.
    s_audio_callback = spec->callback;
    s_audio_userdata = spec->userdata;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = spec->freq;
    want.format = spec->format;
    want.channels = spec->channels;
    want.samples = spec->samples ? spec->samples : 1024;
    want.callback = spec->callback ? psx_sdl_audio_feed : nullptr;
    // No allowed changes: SDL converts to the real device, so the caller's rate holds.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!dev) {
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    s_audio_dev = dev;  // opened paused
    // Reports the requested format, which is what the caller has to supply; the fields not listed
    // are zeroed.
    if (obtained) {
        memset(obtained, 0, sizeof(*obtained));
        obtained->freq = spec->freq;
        obtained->format = spec->format;
        obtained->channels = spec->channels;
        obtained->samples = spec->samples;
    }
    return dev;
}

// The handle argument is ignored here and in the other calls that take one, since they act on the
// single open device. Returns -1 when there is none.
int psx_sdl_audio_resume(uint32_t) {
    if (!s_audio_dev) return -1;
    SDL_PauseAudioDevice(s_audio_dev, 0);
    return 0;
}

void psx_sdl_audio_set_paused(uint32_t, int paused) {
    if (s_audio_dev) SDL_PauseAudioDevice(s_audio_dev, paused ? 1 : 0);
}

void psx_sdl_audio_close(void) {
    if (s_audio_dev) SDL_CloseAudioDevice(s_audio_dev);
    // Cleared after the close, because SDL's thread may use the callback until that call returns.
    s_audio_dev = 0;
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
}

// Empties SDL's queue, which matters to the push path only; the pull path's ring is left as it is.
void psx_sdl_audio_clear(void) {
    if (s_audio_dev) SDL_ClearQueuedAudio(s_audio_dev);
}

int psx_sdl_audio_queued_size(void) {
    if (!s_audio_dev) return 0;
    Uint32 q = SDL_GetQueuedAudioSize(s_audio_dev);
    // Clamped, so that a very large queue does not turn negative as an int.
    return q > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)q;
}

int psx_sdl_audio_queue(uint32_t, const void* data, int bytes) {
    if (!s_audio_dev || bytes < 0) return -1;
    // SDL copies the data, so the caller may reuse its buffer at once.
    return SDL_QueueAudio(s_audio_dev, data, (Uint32)bytes) == 0 ? 0 : -1;
}

// Does nothing without a device. Each lock must be paired with an unlock, or SDL's thread waits
// for ever.
void psx_sdl_audio_lock(uint32_t) {
    if (s_audio_dev) SDL_LockAudioDevice(s_audio_dev);
}

void psx_sdl_audio_unlock(uint32_t) {
    if (s_audio_dev) SDL_UnlockAudioDevice(s_audio_dev);
}

void sdl_drc_callback(void*, uint8_t* buffer, int bytes) {
    if (!g_audio_output.drc_ready) {
        memset(buffer, 0, (size_t)bytes);
        return;
    }
    // A stereo frame of 16-bit samples has 4 bytes, so the largest chunk of 16384 bytes is 4096
    // frames.
    int frames = bytes / 4;
    rab_pull(&g_audio_output.drc, (int16_t*)buffer, frames);
    audio_trace_pcm(2, (const int16_t*)buffer, frames);
}

bool audio_legacy_mode(void) {
    if (s_out.legacy_cached < 0) {
        // An unset or empty variable, or one starting with 0, selects the pull path; any other
        // value, such as 1, selects the push path. The answer is cached so that the device and the
        // pump keep to the same path.
        const char* v = getenv("AMBERTIDE_AUDIO_LEGACY");
        s_out.legacy_cached = (v && *v && *v != '0') ? 1 : 0;
    }
    return s_out.legacy_cached == 1;
}

void sdl_audio_pump(bool sink) {
    bool legacy = audio_legacy_mode();
    enum { DISCARD, PUSH, PULL } branch;
    // The branch is fixed before any sample is popped. DISCARD still goes through the pop below,
    // so the SPU's output does not pile up when there is nowhere to play it.
    if (sink || !g_audio_output.device) branch = DISCARD;
    else if (legacy) branch = PUSH;
    else branch = g_audio_output.drc_ready ? PULL : DISCARD;

    uint32_t fill_ms = 0;
    int q = 0;
    bool skip = false;
    if (branch == PULL) {
        // The pull callback updates these under the device lock, on SDL's thread.
        RabStats st{};
        psx_sdl_audio_lock(g_audio_output.device);
        rab_get_stats(&g_audio_output.drc, &st);
        psx_sdl_audio_unlock(g_audio_output.device);
        const uint64_t underruns = st.underrun_frames;
        const double last_fill_ms = st.last_fill_ms;
        // While sound was muted or dropped the ring may have run dry. Those underruns become the
        // new baseline and are not traced as fresh ones.
        if (g_audio_output.unmute_resync) {
            s_out.prev_underruns = underruns;
            g_audio_output.unmute_resync = 0;
        } else if (underruns > s_out.prev_underruns) {
            audio_trace_event(4, (uint32_t)(underruns - s_out.prev_underruns), 1);
            s_out.prev_underruns = underruns;
        }
        fill_ms = (uint32_t)last_fill_ms;
    } else if (branch == PUSH) {
        q = psx_sdl_audio_queued_size();
        if (q == 0 && s_out.had_audio) {
            s_out.legacy_underruns++;
            audio_trace_event(4, 0, 0);
        }
        if (q > kLegacySkipBytes) {
            audio_trace_event(3, (uint32_t)q, 0);
            // The batch is still popped further down but not queued, so the delay shrinks as the
            // device plays on.
            skip = true;
        }
    }
    // Brings the SPU up to the present first, so that the count read below includes the samples
    // due by now.
    spu_catch_up();
    // A requested resync throws away all pending output and ends this pump; what was already
    // queued for the push path goes too, while the other paths take a new underrun baseline at the
    // next pull.
    if (g_audio_output.cycle_resync) {
        spu_output_flush();
        g_audio_output.cycle_resync = 0;
        if (branch == PUSH) psx_sdl_audio_clear();
        else g_audio_output.unmute_resync = 1;
        return;
    }
    int n = (int)spu_output_available();
    if (n <= 0) return;
    // Frames beyond the buffer are dropped, not carried over: with 3000 available, 952 go and 2048
    // are popped. They count towards the sink's total only when the sink is on.
    if (n > kPumpFrames) {
        spu_output_drop((uint32_t)(n - kPumpFrames));
        if (sink) g_audio_output.turbo_sink_frames += (uint64_t)(n - kPumpFrames);
        n = kPumpFrames;
    }
    audio_trace_event(2, (uint32_t)n, branch == PULL ? fill_ms : (branch == PUSH ? (uint32_t)q : 0));
    int m = (int)spu_output_pop(sdl_audio_buf, (uint32_t)n);
    if (sink) {
        g_audio_output.turbo_sink_frames += (uint64_t)m;
        audio_trace_event(10, (uint32_t)m, 0);
        return;
    }
    // Comes after the pop, so that skipped or unplayable samples have left the SPU's output.
    if (branch == DISCARD || skip || !g_audio_output.device) return;
    // Continues a fade-in across pumps. With 1764 frames left and 735 popped, the gain climbs from
    // 0 to about 0.42 and 1029 remain; the next pump starts at 1 - 1029/1764, the same 0.42, so
    // there is no jump.
    if (g_audio_output.fadein_left > 0) {
        int L = g_audio_output.fadein_left, k = L < m ? L : m;
        pump_scale(sdl_audio_buf, k, 1.0 - (double)L / kFadeFrames, 1.0 / kFadeFrames);
        g_audio_output.fadein_left = L - k;
    }
    int v = host_volume_get();
    // Full volume skips the pass and leaves the samples untouched. It follows the fade, so the two
    // gains multiply.
    if (v <= 99) pump_scale(sdl_audio_buf, m, v / 100.0, 0.0);
    if (branch == PULL) {
        psx_sdl_audio_lock(g_audio_output.device);
        rab_push(&g_audio_output.drc, sdl_audio_buf, m);
        psx_sdl_audio_unlock(g_audio_output.device);
    } else {
        audio_trace_pcm(2, sdl_audio_buf, m);
        psx_sdl_audio_queue(g_audio_output.device, sdl_audio_buf, m * 4);
        s_out.had_audio = 1;
    }
}

// Runs between frame updates and obeys the gate the last one left: 1 pumps nothing, 2 drops the
// samples, 0 plays them.
void sdl_audio_pump_midframe(void) {
    if (g_audio_output.gate == 1) return;
    sdl_audio_pump(g_audio_output.gate == 2);
}

// Tells the SPU to produce no output for frames being simulated again or during a video skip. Gate
// 2 is absent on purpose of the result: dropped sound is still produced, and the pump then counts
// and discards it.
int spu_output_suppressed(void) {
    return video_netplay_resimulating() || psx_selfcheck_resim_active() || g_audio_output.gate == 1;
}

void psx_audio_sync_set_enabled(int on) { s_out.audio_sync = on ? 1 : 0; }
int psx_audio_sync_enabled(void) { return s_out.audio_sync; }
// With audio sync on, a fixed target of 80 ms replaces the caller's; otherwise the caller's value
// passes through.
int psx_audio_sync_target(int ms) { return s_out.audio_sync ? 80 : ms; }

// Any of the pointers may be null. The return value is 1 when there is a ring or an open device to
// report on, and 0 otherwise.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflows, double* correction, int* push_path, int* host_rate) {
    bool legacy = audio_legacy_mode();
    if (push_path) *push_path = legacy ? 1 : 0;
    if (host_rate) *host_rate = g_audio_output.host_rate;
    if (!legacy && g_audio_output.drc_ready) {
        RabStats st{};
        rab_get_stats(&g_audio_output.drc, &st);
        if (fill_ms) *fill_ms = st.last_fill_ms;
        if (target_ms) *target_ms = g_audio_output.drc.cfg.target_fill_ms;
        if (underruns) *underruns = st.underrun_frames;
        if (overflows) *overflows = st.overflow_frames;
        if (correction) *correction = st.last_correction;
        return 1;
    }
    // 176400 is the bytes per second of 44100 Hz stereo, so 17640 queued bytes read as 100 ms.
    if (fill_ms) *fill_ms = g_audio_output.device ? psx_sdl_audio_queued_size() / 176400.0 * 1000.0 : 0.0;
    if (target_ms) *target_ms = 0;
    if (underruns) *underruns = s_out.legacy_underruns;
    if (overflows) *overflows = 0;
    if (correction) *correction = 0;
    return g_audio_output.device ? 1 : 0;
}

void audio_session_start(bool headless, double target_fill_ms) {
    audio_trace_init();
    // Starts from a copy of the present hooks, so that those not replaced here keep their values.
    SpuHooks hooks = *spu_hooks_get();
    hooks.trace_pcm = audio_trace_pcm;
    hooks.trace_event = audio_trace_event;
    hooks.shadow_enabled = spu_shadow_enabled;
    hooks.shadow_reset = spu_shadow_reset;
    hooks.shadow_process = spu_shadow_process;
    spu_set_hooks(&hooks);
    spu_shadow_set_enabled(video_settings().audio_spu_hq);
    spu_shadow_reset();  // the SPU's own reset ran before the hooks were in place
    if (spu_shadow_enabled()) {
        std::printf("ambertide: SPU float-shadow enabled (verified-enhancement)\n");
        std::fflush(stdout);
    }
    // A headless session opens no device, yet the pump and gate are installed all the same and the
    // samples are discarded.
    if (!headless) host_audio_open_device(target_fill_ms);
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    sdl_audio_pump_midframe();
}

void audio_session_stop(void) {
    // The stream goes first: once it is closed SDL's thread no longer runs the callback that
    // reads the ring, so the ring can be freed.
    if (g_audio_output.device) {
        psx_sdl_audio_clear();
        psx_sdl_audio_close();
        g_audio_output.device = 0;
    }
    if (g_audio_output.drc_ready) {
        // Cleared before the ring is freed, since every user of the ring tests this flag first.
        g_audio_output.drc_ready = false;
        rab_free(&g_audio_output.drc);
    }
    if (s_audio_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s_audio_subsystem = false;
    }
}

void audio_frame_update(int turbo, int fmv_skip, int fast_forward_down) {
    // A frame that is simulated again must not advance the fades, the hangover or the sink's state
    // a second time.
    if (video_netplay_resimulating() || psx_selfcheck_resim_active()) return;
    // k means that this frame's sound is dropped; w means that a cause other than catching up
    // already silences it, which keeps the catch-up sink from starting.
    int k = turbo && g_audio_output.turbo_sink_enabled;
    int w = fmv_skip || k;
    // With audio sync on, boot turbo and a held fast-forward drop the sound even when the turbo
    // sink's own switch is off.
    if (psx_audio_sync_enabled() &&
        (psx_bios_hle_boot_turbo_active() ||
         (fast_forward_down && manual_fast_forward_multiplier() != 1.0)))
        w = k = 1;
    // Called on every frame that gets here, video skips included, so that its underrun baseline
    // stays current.
    if (audio_catchup_sink_step(w)) k = 1;
    audio_trace_note_frame(psx_video_timing_frame_count());
    if (fmv_skip) {
        // Only the first frame of a skip plays the fade-out; later ones find muted set and stay
        // silent.
        if (!s_out.muted) {
            int vol = host_volume_get();
            int fade = g_audio_output.fadein_left;
            g_audio_output.fadein_left = 0;
            spu_catch_up();
            int n = (int)spu_output_pop(sdl_audio_buf, kFadeFrames);
            if (n > 0) {
                // Starts from the gain the listener hears now: with 882 of 1764 fade-in frames
                // left and volume 80 that is 0.5 * 0.8 = 0.4. The step of -g/n then brings it down
                // to almost zero over the popped frames.
                double g = (1.0 - (double)fade / kFadeFrames) * (vol / 100.0);
                pump_scale(sdl_audio_buf, n, g, -g / n);
            }
            audio_trace_event(5, (uint32_t)n, 0);
            if (g_audio_output.device && n > 0) {
                if (audio_legacy_mode()) {
                    audio_trace_pcm(2, sdl_audio_buf, n);
                    psx_sdl_audio_queue(g_audio_output.device, sdl_audio_buf, n * 4);
                } else if (g_audio_output.drc_ready) {
                    psx_sdl_audio_lock(g_audio_output.device);
                    rab_push(&g_audio_output.drc, sdl_audio_buf, n);
                    psx_sdl_audio_unlock(g_audio_output.device);
                }
            }
            s_out.muted = 1;
        }
        g_audio_output.gate = 1;
        // Renewed by every skipped frame. After the last one, eight more frames stay silent and
        // the ninth fades in, so skips in quick succession give one fade-out and one fade-in.
        s_out.hangover = 8;
        frame_pacing_set_presentation_fast_forward(1);
        return;
    }
    if (s_out.muted) {
        if (s_out.hangover > 0) {
            s_out.hangover--;
            frame_pacing_set_presentation_fast_forward(turbo || fmv_skip);
            // Returns with the gate still at 1, so the SPU and the mid-frame pump stay quiet
            // during the hangover.
            return;
        }
        s_out.muted = 0;
        g_audio_output.fadein_left = kFadeFrames;
        audio_trace_event(6, kFadeFrames, 0);
        g_audio_output.unmute_resync = 1;
    }
    if (k) {
        if (!s_out.sink_was_active) {
            s_out.sink_was_active = 1;
            audio_trace_event(5, 0, 2);
        }
        // Gate 2 makes the mid-frame pumps up to the next update drop their samples too.
        g_audio_output.turbo_sink_active = 1;
        g_audio_output.gate = 2;
        sdl_audio_pump(true);
    } else {
        g_audio_output.turbo_sink_active = 0;
        if (s_out.sink_was_active) {
            s_out.sink_was_active = 0;
            // Only with audio sync on is the ring told that a gap has passed; this changes ring
            // state that SDL's thread reads, hence the lock.
            if (psx_audio_sync_enabled() && g_audio_output.drc_ready) {
                psx_sdl_audio_lock(g_audio_output.device);
                rab_resume_after_sink(&g_audio_output.drc);
                psx_sdl_audio_unlock(g_audio_output.device);
            }
            // The first audible samples do not follow on from the last ones played, so they rise
            // from zero gain.
            g_audio_output.fadein_left = kFadeFrames;
            audio_trace_event(6, kFadeFrames, 2);
            g_audio_output.unmute_resync = 1;
        }
        g_audio_output.gate = 0;
        sdl_audio_pump(false);
    }
    frame_pacing_set_presentation_fast_forward(turbo || fmv_skip);
}

// The catch-up sink: after the device starved while the frames fell a period or more behind
// the pacer, the sound the catch-up frames make beyond the target fill is dropped, so the
// output does not carry that lag for the rest of the session.
int audio_catchup_sink_step(int w) {
    // Without a ring there is no fill to measure; the state is cleared so that an old underrun
    // count cannot start the sink later.
    if (!g_audio_output.device || !g_audio_output.drc_ready) {
        s_out.catchup = CatchupSinkState{};
        return 0;
    }
    // The positions and the underrun count are copied under one lock, so that they belong to the
    // same moment.
    psx_sdl_audio_lock(g_audio_output.device);
    const double in_rate = g_audio_output.drc.cfg.in_rate, target = g_audio_output.drc.cfg.target_fill_ms;
    const double written = (double)g_audio_output.drc.write_pos, read = g_audio_output.drc.read_pos;
    const uint64_t u = g_audio_output.drc.underrun_frames;
    psx_sdl_audio_unlock(g_audio_output.device);
    // How far the writer is ahead of the reader, in milliseconds: 4410 frames at 44100 Hz are 100
    // ms. A reader that has caught up gives 0.
    const double fill = in_rate > 0 && written > read ? (written - read) * 1000.0 / in_rate : 0.0;
    // One frame period in clock ticks, the unit of the deadline and of now.
    const uint64_t period = (uint64_t)((double)s_catchup_clock.frequency() * frame_pacing().frame_period_ms / 1000.0);
    const uint64_t deadline = frame_pacing().frame_pacer, now = s_catchup_clock.counter();
    // sink_was_active still describes the previous frame. If the sink was on then for a reason
    // other than catching up, this frame counts as silenced by it too.
    if (!w && s_out.sink_was_active) w = !s_out.catchup.active;
    // Off when audio sync is off, in netplay or when frames are not paced by the wall clock. The
    // baseline still moves on, so underruns from such a stretch do not set the sink off
    // afterwards.
    if (!psx_audio_sync_enabled() || psx_netplay_active() || !present_should_wall_pace()) {
        s_out.catchup.underruns = u;
        s_out.catchup.active = 0;
        return 0;
    }
    const uint64_t p = s_out.catchup.underruns;
    s_out.catchup.underruns = u;
    // A clearing condition wins over a starting one: with no deadline or no period there is no
    // lateness to measure, and another sink already drops the sound.
    if (u < p || deadline == 0 || w || period == 0 || now < deadline) s_out.catchup.active = 0;
    else if (u > p && now - deadline >= period) s_out.catchup.active = 1;
    // While active, only sound beyond the target is dropped: with a target of 80 ms, a fill of 75
    // plays and one of 85 does not. The sink stays active either way until a clearing condition is
    // met.
    return s_out.catchup.active && target > 0 && fill >= target ? 1 : 0;
}

// A null function restores the host's clock for that half. Both must describe the same clock,
// since the period is computed from one and compared with the other.
void audio_set_catchup_clock(uint64_t (*frequency)(void), uint64_t (*counter)(void)) {
    s_catchup_clock.frequency = frequency ? frequency : psx_host_perf_frequency;
    s_catchup_clock.counter = counter ? counter : psx_host_perf_counter;
}

// Tells whether the sink is engaged, which can be true on a frame whose sound still plays because
// the fill is below the target.
int audio_catchup_sink_active(void) { return s_out.catchup.active; }

void audio_reset(void) {
    // Must come first: it needs the device handle and the ring's flag that the lines below reset.
    audio_session_stop();
    s_out = AudioOutputState{};
    AUDIO_OUTPUT_FIELDS(AUDIO_OUTPUT_RESET)
}

}  // extern "C"

// What the pump and the frames' updates learnt; the open device, its ring and rate, the clock and
// the turbo sink's switch stay with the session.
void audio_output_state_reset(void) {
    psx_record_reset(s_out);
    std::memset(sdl_audio_buf, 0, sizeof sdl_audio_buf);
    // A default-built object supplies the starting values, so they are written down only in the
    // type's field list.
    const AudioOutput fresh{};
    g_audio_output.gate = fresh.gate;
    g_audio_output.cycle_resync = fresh.cycle_resync;
    g_audio_output.unmute_resync = fresh.unmute_resync;
    g_audio_output.fadein_left = fresh.fadein_left;
    g_audio_output.turbo_sink_frames = fresh.turbo_sink_frames;
    g_audio_output.turbo_sink_active = fresh.turbo_sink_active;
}

// Lists the module's state for the state registry, each entry with the class that says how long it
// lives. The entries marked as scratch are the ones audio_output_state_reset clears, so a new
// field has to be added in both places.
const PsxStateRecord* audio_output_state_records(size_t* count) {
    AudioOutput& a = g_audio_output;
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("audio_output.gate", a.gate, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("audio_output.cycle_resync", a.cycle_resync, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("audio_output.unmute_resync", a.unmute_resync, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("audio_output.fadein_left", a.fadein_left, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("audio_output.turbo_sink_frames", a.turbo_sink_frames, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("audio_output.host_rate", a.host_rate, PSX_STATE_SESSION),
        PSX_STATE_RECORD("audio_output.turbo_sink_active", a.turbo_sink_active, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("audio_output.device", a.device, PSX_STATE_SESSION),
        PSX_STATE_RECORD("audio_output.drc_ready", a.drc_ready, PSX_STATE_SESSION),
        PSX_STATE_RECORD("audio_output.turbo_sink_enabled", a.turbo_sink_enabled, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("audio_output.ring", a.drc, PSX_STATE_SESSION),
        PSX_STATE_RECORD("audio_output.pump", s_out, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("audio_output.pump_buffer", sdl_audio_buf, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("audio_output.sdl_device", s_audio_dev, PSX_STATE_SESSION),
        PSX_STATE_RECORD("audio_output.subsystem", s_audio_subsystem, PSX_STATE_SESSION),
        PSX_STATE_RECORD("audio_output.callback", s_audio_callback, PSX_STATE_SESSION),
        PSX_STATE_RECORD("audio_output.callback_data", s_audio_userdata, PSX_STATE_SESSION),
        PSX_STATE_RECORD("audio_output.catchup_clock", s_catchup_clock, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
