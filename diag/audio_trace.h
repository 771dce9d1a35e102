// Audio trace: watches the sound path at four taps (0 the SPU's mix, 1 the CD-audio input, 2 the
// host output, 3 the SPU's dry voice mix) and keeps a ring of the events that move sound (SPU
// writes and DMA, CD frames, host pumps, skips, underruns, mutes). The SPU and the drive reach it
// through spu_hooks, the host's audio output directly; tap 2 is written on SDL's audio thread,
// everything else on the emulation thread, and the debug server reads from its own. It never
// changes the sound.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { AUDIO_TRACE_TAPS = 4, AUDIO_TRACE_EVENTS = 1 << 19, AUDIO_TRACE_DEFAULT_RATE = 44100 };

typedef struct AudioTraceEvent {
    uint64_t sequence;
    uint64_t tap0_frames;  // tap 0's total when the event was recorded
    int32_t frame;         // the host frame noted last
    int16_t type;
    int16_t zero;
    int32_t value;
    int32_t argument;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t total[AUDIO_TRACE_TAPS];
    uint64_t nonzero[AUDIO_TRACE_TAPS];
    uint64_t above256[AUDIO_TRACE_TAPS];
    int32_t peak[AUDIO_TRACE_TAPS];
    uint64_t pump_calls, pump_skips, underruns;
    int32_t queue_hiwater;
    int32_t queue_lowater;  // 0 before any pump
    uint64_t mutes, unmutes;
    uint64_t events;
} AudioTraceStats;

// Clears taps, ring and counters (tap rates stay); returns the event count before the clear.
uint64_t audio_trace_init(void);
void audio_trace_set_tap_rate(int tap, int rate);  // ignored for a tap above 3 or a rate of 0
int audio_trace_tap_rate(int tap);
void audio_trace_note_frame(uint64_t frame);
// count stereo signed 16-bit frames seen at a tap.
void audio_trace_pcm(int tap, const int16_t* frames, int count);
// Types: 1 SPU write, 2 host pump, 3 pump skipped, 4 underrun, 5 mute or sink start, 6 fade-in
// armed, 7 CD frames pushed, 8 SPU DMA write, 9 silent XA run, 10 sink discard, 11 SPU DMA read.
void audio_trace_event(int type, uint32_t value, uint32_t argument);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total(void);
// Copies up to `max` of the newest events, oldest first; returns how many.
int audio_trace_events_get(AudioTraceEvent* out, int max);
// The WAV dump is not part of this program: always -1.
int audio_trace_dump_wav(int tap);
// The machine reset: audio_trace_init's clear.
void audio_trace_reset(void);

#ifdef __cplusplus
}

// The taps, counters and readable events (diagnostics), compared as a report reads them.
const PsxStateRecord* audio_trace_state_records(size_t* count);
#endif
