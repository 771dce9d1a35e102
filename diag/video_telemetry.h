// Video telemetry: the software present publishes its composition and reports each present.
// Least form: nothing keeps them. Weak, so the real module wins.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void psx_video_telemetry_compose(int presenter, int scale, int a, int b, int output_width, int output_height,
                                 int c, int d);
void psx_video_telemetry_present(int ok);
#ifdef __cplusplus
}
#endif
