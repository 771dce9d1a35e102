// HD movies: when a folder of high-resolution frame images exists for the game's full-motion
// videos, the displayed movie picture is reduced to a small grid of mean luma values, matched to
// the nearest source frame of a movie's index, and the HD frame for that moment is shown in its
// place. Indexes load on the first lookup; six loader threads decode frames into a ring of 32.
// Called by the OpenGL renderer's presentation (one lookup at a time, on its presenting thread).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuFmvHdQuery {
    uint64_t guest_cycle;  // 33,868,800 a second
    uint64_t host_frame;
    uint64_t epoch;  // changes whenever a save state or rewind snapshot is loaded
    uint64_t stream_generation;
    int32_t stream_lba, delivered_lba;
    uint32_t decode_serial;
    uint32_t spare;
} GpuFmvHdQuery;

typedef struct GpuFmvHdFrame {
    const uint8_t* pixels;  // RGBA8 rows, valid until the next lookup or shutdown
    uint32_t width, height;
    uint64_t serial;  // changes exactly when a different HD frame is handed out
} GpuFmvHdFrame;

// pixels: height rows of width 0x00RRGGBB words; the movie may fill only active_width columns.
int gpu_fmv_hd_lookup(const uint32_t* pixels, int width, int height, int active_width, const GpuFmvHdQuery* query,
                      GpuFmvHdFrame* out);
void gpu_fmv_hd_reset_tracking(void);
// Returns once no frame is queued or loading (tests, replays).
void gpu_fmv_hd_wait_loaders(void);
void gpu_fmv_hd_shutdown(void);
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses);
int gpu_fmv_hd_debug_json(char* buf, uint64_t size);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "core/state_record.h"

// The host-side list's view: the reset clears what follows the movie on screen and the counters,
// and keeps the loaders and the movie set they serve.
void gpu_fmv_hd_state_reset(void);
const PsxStateRecord* gpu_fmv_hd_state_records(size_t* count);
#endif
