// Least form of the process entry's start refusal and orderly shutdown.
#include "host/leastform_video_session.h"

#include <cstdio>

#include "host/video_startup.h"

extern "C" __attribute__((weak)) void refuse_start(const char* kind, const char* title, const char* message, int) {
    fprintf(stderr, "%s: %s\n", title ? title : "", message ? message : "");
    fprintf(stderr, "ambertide: start refused (%s)\n", kind ? kind : "");
}

extern "C" __attribute__((weak)) void shutdown_runtime(void) {
    fflush(stdout);
    video_session_end();
}
