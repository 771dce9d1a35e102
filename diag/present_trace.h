// The presenters' share of the frame stage trace: one record per present, as a pair of one eye.
// Stage guest_sim is the time from the end of the previous present to the start of this one,
// stage pair_total the present itself; a shown picture is published, a skipped one stale. Called
// by the software and OpenGL presenters on the thread that presents (the emulation thread, or
// the render thread while it runs), one present at a time.
#pragma once
#include <stdint.h>

// The host clock in microseconds when the frame stage trace is on, else 0 (nothing to record).
uint64_t present_trace_begin(void);
// Ends the present begun at `begun_us` (0: nothing). `presenter` names the runtime in the trace
// ("software", "opengl"); guest_cycle is 0 where the presenting thread does not know it.
void present_trace_end(uint64_t begun_us, const char* presenter, uint64_t guest_frame, uint64_t guest_cycle, int shown,
                       uint32_t prims, uint32_t tex_prims);
