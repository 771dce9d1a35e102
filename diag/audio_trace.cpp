// Audio trace, least form (see the header).
#include "diag/audio_trace.h"

extern "C" {
void audio_trace_init(void) {}
void audio_trace_set_tap_rate(int, int) {}
void audio_trace_note_frame(uint64_t) {}
}
