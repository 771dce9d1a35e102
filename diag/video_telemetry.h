// Video telemetry: every presenter (SDL software present, OpenGL swap, Vulkan present) reports
// each completed swap and the composition it last used; readers on any thread (the host frame's
// FPS readout, the debug server) turn the ring of present intervals into cadence statistics.
// One writer at a time (only one presenter runs); readers take sequence-locked copies, no lock.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VIDEO_TELEMETRY_RING = 4096 };

typedef struct VideoTelemetrySnapshot {
    uint64_t presents;
    uint64_t errors;
    int compose_valid;
    int field0, field1;
    int status_available;
    int field2, field3, field4, field5, field6, field7;
} VideoTelemetrySnapshot;

typedef struct VideoCadence {
    int valid;
    uint32_t swaps;  // intervals used
    uint32_t mean_us, p50_us, p95_us, p99_us, max_us, hitches;
    double span_ms;
    double fps;
} VideoCadence;

// Publishes the presenter's composition: presenter (1 SDL software, 2 OpenGL, 3 Vulkan), scale,
// two presenter values, output width and height, two more presenter values.
void psx_video_telemetry_compose(int presenter, int scale, int a, int b, int output_width, int output_height,
                                 int c, int d);
// One present at the steady clock's now; ok = 0 counts an error and measures no interval.
void psx_video_telemetry_present(int ok);
void psx_video_telemetry_present_at(int ok, uint64_t now_us);
void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out);
// Statistics over the newest intervals whose sum fits window_ms (below 1: every held interval);
// reset_after asks the next present to start the ring over.
void psx_video_telemetry_cadence(int window_ms, int reset_after, VideoCadence* out);
// The cadence as JSON members without braces; returns the length printed.
int psx_video_telemetry_cadence_json(int window_ms, int reset_after, char* buf, int size);
// Forgets everything (tests; a process starts clean).
void psx_video_telemetry_reset(void);

#ifdef __cplusplus
}
#endif
