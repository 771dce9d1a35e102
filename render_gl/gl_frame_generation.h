// Frame generation's switches and reports as the frame loop, the in-game menu, dynamic
// resolution, the GPU core and the debug server reach them. Callable from any thread; the two
// setters first take the render thread when it runs elsewhere.
#pragma once
#include <stdint.h>

#include "enhance/fg_schedule.h"

#ifdef __cplusplus
extern "C" {
#endif

void gl_renderer_set_frame_generation(int on);
int gl_renderer_frame_generation(void);
// 1 selects depth reprojection, any other value primitive replay.
void gl_renderer_set_frame_generation_method(int method);
int gl_renderer_frame_generation_method(void);
void gl_renderer_frame_gen_configure(double display_hz, double guest_hz);
// kind 1 "dynres over budget", any other "dynres stepped down".
void gl_renderer_frame_gen_hold(int kind, double seconds);
double gl_renderer_frame_gen_real_share(void);
void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real);
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns);
// The counters that tell why no in-between frame was made (read without a lock).
void gl_renderer_frame_gen_activity(FgActivity* out);
// The report's members without braces; returns the length as formatted printing does.
int gl_renderer_frame_gen_json(char* buf, int size);
void gl_renderer_fg_source(const uint32_t* keys, const int32_t* cams, const uint32_t* dists, const int* xs,
                           const int* ys);

#ifdef __cplusplus
}
#endif
