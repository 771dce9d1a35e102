// The software present path's record itself, for host/video's own files, which pass its
// fullscreen state to psx_window_fullscreen_set and set 60 FPS smoothing; every other folder
// reads it through video_present_sdl_state() (present_sdl.h). Main thread.
#pragma once
#include "host/video/present_sdl.h"

extern PresentSdlState g_present_sdl;
