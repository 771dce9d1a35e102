// What the SPU and audio commands need of the layers above the debug server: the host audio
// output's figures, filled by start-up (active flag; buffered and target milliseconds, underruns,
// overflow drops, rate correction, legacy push path, host rate). Unset: output inactive.
#pragma once
#include <stdint.h>

typedef int (*DebugAudioOutStats)(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                                  double* correction, int* push_path, int* host_rate);
void debug_spu_set_audio_out(DebugAudioOutStats stats);
