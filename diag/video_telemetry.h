// Video telemetry: the software present publishes its composition and reports each present.
// Least form: nothing keeps them. Weak, so the real module wins.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void psx_video_telemetry_compose(int presenter, int scale, int a, int b, int output_width, int output_height,
                                 int c, int d);
void psx_video_telemetry_present(int ok);
// The presenter's cadence over the last window_ms as JSON members (no braces); the length written.
int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buf, int size);
#ifdef __cplusplus
}
#endif
