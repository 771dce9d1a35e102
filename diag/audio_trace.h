// Audio trace: the output stream's taps and frame marks, for comparing a run's sound with a
// recording. Least form: the audio output reports to it and nothing is kept.
#pragma once
#include <stdint.h>

extern "C" {
void audio_trace_init(void);
void audio_trace_set_tap_rate(int tap, int rate);
void audio_trace_note_frame(uint64_t frame);
}
