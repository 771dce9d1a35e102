// Audio taps and event trace: least form (records nothing); the audio-trace work replaces it.
// The SPU reports register writes and CD pushes as events and its mixes as tap frames.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void audio_trace_pcm(int tap, const int16_t* frames, int count);
void audio_trace_event(int type, uint32_t value, uint32_t argument);

#ifdef __cplusplus
}
#endif
