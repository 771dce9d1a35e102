// Audio trace: PCM taps, audio events and the output stream's frame marks, for comparing a run's
// sound with a recording. Least form: records nothing. The SPU and the drive reach it through
// spu_hooks; the host's audio output calls it directly.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline void audio_trace_pcm(int tap, const int16_t* frames, int count) {
    (void)tap, (void)frames, (void)count;
}
static inline void audio_trace_event(int type, uint32_t value, uint32_t argument) {
    (void)type, (void)value, (void)argument;
}
void audio_trace_init(void);
void audio_trace_set_tap_rate(int tap, int rate);
void audio_trace_note_frame(uint64_t frame);

#ifdef __cplusplus
}
#endif
