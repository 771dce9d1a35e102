// Forwarding header only: the host frame's pad sampling, fast-forward (`fast_forward_key_held`
// now lives in host/fast_forward) and audio update. Nothing here is a least form any more; it
// stays while the host frame includes this name.
#pragma once

#include "host/audio_output.h"
#include "host/fast_forward.h"
#include "host/pad_sampling.h"
