// Frame report of the host frame (PSX_FRAME_REPORT_MS): every interval a line with the frame
// rate, the emulation thread's and the render thread's busy shares, the dynamic-resolution level
// and load, and the generated and real frame rates. The host frame also counts here the time it
// waits in the wall pacer. Main thread, once per host frame.
#pragma once
#include <stdint.h>

#include "host/video/frame_pacing.h"  // the pacer's wait total (frame_report_wait_ticks)

#ifdef __cplusplus
extern "C" {
#endif

// The figures one report is made of, as read at a frame.
typedef struct FrameReportSample {
    uint64_t now_ms;        // SDL ticks
    uint64_t frames;        // host frames so far
    uint64_t counter, frequency;  // performance counter
    uint64_t wait_ticks;    // the pacing record's frame_report_wait_ticks
    uint64_t render_busy_ns, render_wait_ns;  // the render thread's busy time and its three waits
    int render_running;
    uint64_t generated, real;  // frames frame generation made, and the real frames it showed
    int dynres_level;
    double dynres_load;
} FrameReportSample;

typedef struct FrameReportState {
    int interval_ms;  // -1 until read, 0 off
    uint64_t first_ticks, last_ticks, last_frames, last_pc, last_wait, last_q_ns, last_busy_ns, last_gen, last_real;
} FrameReportState;

// Called at the top of every host frame: reads the switch once, prints a line when one is due.
void host_frame_report_tick(void);
// The figures as they stand now; the generated and real frames are frame generation's counts.
void host_frame_report_sample(FrameReportSample* out);
// The rule itself, for the tick and the tests: the first call takes `value` (the variable's
// text, null when unset) and the baselines; later calls return 1 with the line in `line` when
// the interval has passed. The announcement of the first call goes to `line` too (returns 2).
int host_frame_report_step(FrameReportState* s, const char* value, const FrameReportSample* now, char* line, int size);
void host_frame_report_reset(void);

#ifdef __cplusplus
}
#endif
