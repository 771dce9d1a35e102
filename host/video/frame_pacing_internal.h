// The pacing record itself, for host/video's own files, which read and write it directly; every
// other folder goes through frame_pacing.h.
#pragma once
#include "host/video/frame_pacing.h"

extern FramePacing g_frame_pacing;

// Back to its start value, for each list's owner reset: FRAME_PACING_FIELDS(FRAME_PACING_RESET).
#define FRAME_PACING_RESET(type, name, value, access) g_frame_pacing.name = value;
