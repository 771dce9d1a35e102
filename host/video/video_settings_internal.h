// The video settings and window records themselves, for host/video's own files, which read and
// write them directly; every other folder goes through video_settings.h.
#pragma once
#include "host/video/video_settings.h"

extern VideoSettings g_video_settings;
extern VideoWindow g_video_window;
extern std::string g_video_post_shader;
