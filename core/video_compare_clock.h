// Comparison frame clocks for reference-timing runs that replay an input route: an NTSC field
// clock (field durations in exact video ticks) and an NTSC raster clock (every scanline, its VBlank
// deadlines, GPUSTAT bits 13 and 31, and the HBlank/VBlank events that feed root counter 1's
// comparison model). psx_video_timing.cpp hands them its catch-up and edges while one is selected;
// interrupt_state.cpp carries their records. Emulation thread only; refusals end with exit code 4.
#pragma once
#include <stdint.h>

#include "core/interrupt_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxFieldClock {
    uint32_t fraction;  // tick fraction carried into the next field (0..103,895)
    uint32_t half_carry;
    uint32_t odd;
    uint32_t period;  // cycles of the current field
} PsxFieldClock;

typedef struct VideoCompareState {
    uint32_t input_route_source_fields;
    uint32_t input_route_source_raster;
    uint32_t input_route_source_gpu_status;
    PsxFieldClock input_route_field_clock;
    PsxRasterState input_route_raster;
    uint64_t input_route_raster_deadline;  // guest cycle of the next VBlank rise; all ones: none
    uint32_t input_route_raster_pending;   // undelivered rises, at most 1
} VideoCompareState;

#define VIDEO_COMPARE_NO_DEADLINE (~0ull)

// Null when the switch values are acceptable (the selection is written to `out`), else the stop
// message. Pure, for the selection tests; video_compare_init applies it.
const char* video_compare_check(const char* field_model, const char* route_file, const char* status_model,
                                VideoCompareState* out);
// Reads PSX_INPUT_ROUTE_FIELD_MODEL, PSX_INPUT_ROUTE_FILE and PSX_GPU_STATUS_MODEL and starts the
// selected clocks (interrupts_init); a bad selection ends the run with code 4.
void video_compare_init(void);
// The selection and clocks back to off (whole-machine resets in tests).
void video_compare_reset(void);

// Cycles of a span of `ticks` video ticks starting at sub-tick fraction `fraction`;
// VIDEO_COMPARE_NO_DEADLINE when it cannot be a deadline.
uint64_t video_compare_ticks_to_cycles(uint64_t ticks, uint32_t fraction);
// The raster clock moved on by `cycles` (counter 1's model receives its events on the way).
void video_compare_raster_advance(uint32_t cycles);
// Walks forward to the next VBlank rise from the raster clock's position.
void video_compare_raster_deadline(void);
// The field clock's next period, at a VBlank edge (refused while the display is PAL).
void video_compare_field_next(int interlaced, int pal);

#ifdef __cplusplus
}
#endif
