// Video telemetry, least form (see the header).
#include "diag/video_telemetry.h"

#include <cstdio>

extern "C" {
__attribute__((weak)) void psx_video_telemetry_compose(int, int, int, int, int, int, int, int) {}
__attribute__((weak)) void psx_video_telemetry_present(int) {}
// Nothing is measured, so no present is counted in any window.
__attribute__((weak)) int psx_video_telemetry_cadence_json(int window_ms, int, char* buf, int size) {
    return buf && size > 0 ? std::snprintf(buf, size_t(size), "\"window_ms\":%d,\"presents\":0", window_ms) : 0;
}
}
