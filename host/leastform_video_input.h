// Least form of the fast-forward key query of the host frame (the held state of the fast-forward
// hotkey is not tracked yet); pad sampling, fast-forward and the frame's audio update are real.
#pragma once

#include "host/audio_output.h"
#include "host/fast_forward.h"
#include "host/pad_sampling.h"

#ifdef __cplusplus
extern "C" {
#endif

int fast_forward_key_held(void);

#ifdef __cplusplus
}
#endif
