// The frame clock's values and counts as the core's records and traces and the inline readers of
// psx_video_timing.h reach them; other folders use those readers.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The SIO progress sequence as the frame clock last noted it, and the SIO's progress word (null
// while the probes have none: then the probe is asked).
typedef struct PsxVideoTimingSioMarks {
    const uint32_t* seq_word;
    uint32_t seq_seen;
} PsxVideoTimingSioMarks;

// What the charge paths, the root counters, the GPU and interrupt delivery read of the frame clock
// on every turn: the standard's periods, the dispatches since the last edge and the SIO marks. All
// follow from the guest record (the standard sets the periods, a load's resync the rest).
typedef struct VideoTimingValues {
    uint32_t g_psx_vblank_cycles;
    uint32_t g_psx_hblank_cycles;
    uint32_t g_psx_lines_per_frame;
    uint32_t g_vblank_dispatch_count;  // reset at every VBlank edge; interrupt delivery counts its dispatches
    PsxVideoTimingSioMarks g_psx_vt_sio_marks;
} VideoTimingValues;
extern VideoTimingValues g_video_timing;

// Host frames and VBlank raises, and what the SPU sample event saw.
typedef struct VideoTimingCounts {
    uint64_t s_frame_count;  // host frames run since the program started (the host's frame loop counts)
    uint64_t g_vblank_raise_count;
    uint64_t g_spu_sample_deadline_queries, g_spu_sample_enabled_queries, g_spu_sample_mode_rejects,
        g_spu_sample_ctrl_rejects, g_spu_sample_pump_null_rejects, g_spu_sample_service_checks,
        g_spu_sample_enabled_services, g_spu_sample_raw_boundaries, g_spu_sample_deferred_mismatches,
        g_spu_sample_service_pumps;
    uint32_t g_spu_sample_last_query_phase, g_spu_sample_last_query_delta, g_spu_sample_last_service_phase;
} VideoTimingCounts;
extern VideoTimingCounts g_video_timing_counts;

#ifdef __cplusplus
}
#endif
