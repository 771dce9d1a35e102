// Audio taps and event trace: least form, both entry points do nothing.
#include "spu/leastform_spu_audio_trace.h"

void audio_trace_pcm(int tap, const int16_t* frames, int count) {
    (void)tap, (void)frames, (void)count;
}
void audio_trace_event(int type, uint32_t value, uint32_t argument) {
    (void)type, (void)value, (void)argument;
}
