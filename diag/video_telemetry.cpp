// Video telemetry, least form (see the header).
#include "diag/video_telemetry.h"

extern "C" {
__attribute__((weak)) void psx_video_telemetry_compose(int, int, int, int, int, int, int, int) {}
__attribute__((weak)) void psx_video_telemetry_present(int) {}
}
