// Per-frame costs of the OpenGL renderer (gl_perf.cpp): the presenter notes where a picture's
// present begins and where its frame ends; gl_renderer_perf_aggregate reads the samples.
// Context thread only.
#pragma once

// Before the picture is drawn into the window.
void gl_perf_present_begin(void);
// After its swap; `wide` 1 for a native-wide picture, 0 for a 4:3 one.
void gl_perf_frame_end(int wide);
