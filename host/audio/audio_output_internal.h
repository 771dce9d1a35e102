// The output record itself, for host/audio's own files, which read and write it directly; every
// other folder goes through audio_output.h.
#pragma once
#include "host/audio/audio_output.h"

extern AudioOutput g_audio_output;

// Back to its start value, for the reset: AUDIO_OUTPUT_FIELDS(AUDIO_OUTPUT_RESET).
#define AUDIO_OUTPUT_RESET(type, name, value, access) g_audio_output.name = value;
