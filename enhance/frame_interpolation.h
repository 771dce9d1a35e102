// Frame interpolation schedule and flip tracker: two caller-owned records that decide when an
// interpolating presenter shows its in-between pictures. The schedule turns one source frame
// (host start time, source and output rates) into output slots with a blend weight each; the
// flip tracker learns from the guest's VBlanks how many VBlanks a guest frame stays shown (1 to 4)
// and how far into the current frame each VBlank lies. Pure arithmetic, no global state: the
// renderer's thread owns its records. Times are host performance-counter ticks.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FrameInterpolationSchedule {
    double last_end;         // end of the previous source interval, to continue without a gap
    double next_output;      // time of the next output slot
    double begin, end;       // the current source interval
    double output_interval;  // ticks between output slots; 0: no schedule
    double phase_start;      // blend weight at begin, 0..1
    double phase_end;        // blend weight at end, phase_start..1
} FrameInterpolationSchedule;

typedef struct FrameFlipTracker {
    uint32_t count;        // VBlanks since the last new frame (1 on the VBlank that brought it)
    uint32_t cadence;      // learned VBlanks per guest frame, 1..4
    uint32_t frames_seen;  // new frames observed, saturating
} FrameFlipTracker;

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
// Starts a source interval with the blend running 0 -> 1; 1 on success, 0 (schedule zeroed) when
// a rate is out of range (source below 1 Hz or above the output rate, either above 1000 Hz).
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                       double source_hz, double output_hz);
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                             double source_hz, double output_hz, double phase_start,
                                             double phase_end);
// Takes the interval's next output slot: its time (never before now, never after the interval's
// end) and blend weight; 0 when the interval has no slot left.
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* time_out,
                                      float* weight_out);
// Whether a slot is due at now and not after limit (missed slots are skipped), without taking it.
int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, uint64_t now, double limit, uint64_t* time_out);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s);
// The current interval's end rounded to a tick; 0 when there is none.
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

void frame_flip_tracker_reset(FrameFlipTracker* t);
// True when any change flag is set or either frame identity differs from its previous value.
bool frame_flip_is_new_frame(int flag_a, int flag_b, int flag_c, int id1, int id2, int prev_id1, int prev_id2);
// Advances by one VBlank: phase is how far into the current guest frame this VBlank lies, next
// phase where the following one will. Returns the VBlanks the frame has been shown before this
// one (0 on a new frame), or -1 when next phase has no room.
int frame_flip_tracker_vblank(FrameFlipTracker* t, bool new_frame, double* phase, double* next_phase);

#ifdef __cplusplus
}
#endif
