// The video settings and window records themselves, for host/video's own files, which read and
// write them directly; every other folder goes through video_settings.h.
#pragma once
#include "host/video/video_settings.h"

extern VideoSettings g_video_settings;
extern VideoWindow g_video_window;
extern std::string g_video_post_shader;

// Back to its start value, for each list's owner reset: VIDEO_RESOLUTION_FIELDS(VIDEO_SETTINGS_RESET).
#define VIDEO_SETTINGS_RESET(type, name, value) g_video_settings.name = value;
