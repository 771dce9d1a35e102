// Live internal-scale steps of the OpenGL renderer, which the frame loop's dynamic-resolution
// controller drives: arming (the ceiling is the scale the context came up with), requests, and the
// rebuild that moves the scaled surface to another scale without losing the picture. Runs on the
// thread that owns the context; callers on the emulation thread take the render thread first.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlDynresStats {
    int level;    // the current internal scale (0 without the pipeline)
    int ceiling;  // 0 when dynamic resolution is off
    int pending;  // scale of a step waiting for the next present, 0 none
    uint64_t steps, deferred, refused;
    int last_from, last_to;
    // Milliseconds of the last step: total, drain, 1x snapshot + reseed, rectangles back, wide surfaces.
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    uint32_t rects;  // rectangles carried at full detail by the last step (0..2)
    uint64_t hr_reallocs, wide_reallocs;
} GlDynresStats;

// Arms (or disarms) live steps. Off a context it only records the wish; the context arms at start.
void gl_renderer_set_dynamic_resolution(int on);
// The highest scale a step may reach; 0 when dynamic resolution is off.
int gl_renderer_dynamic_resolution_ceiling(void);
// A step to `scale` (limited to 1..ceiling) at the next present; 0 without a ceiling.
int gl_renderer_request_internal_scale(int scale);
// The same step now: non-zero when the scaled surface is at the target afterwards.
int gl_renderer_step_internal_scale_now(int scale);
void gl_renderer_dynres_stats(GlDynresStats* out);

// Whether the internal scale can change while the game runs: the pipeline is up and neither the
// high-resolution window mode nor dual raster holds the scale.
int gl_renderer_internal_scale_live_capable(void);
// Moves the running scale to `scale` (within 32 and the GPU limit and budget) with the same
// rebuild as a step, which also makes it the ceiling of steps; the scale now in use, or 0 when
// refused (not live-capable, or a render pass is active) or the rebuild failed.
int gl_renderer_set_internal_scale_live(int scale);

// Tests only: the allocations the following steps are made to fail (bit 0 the scaled surface,
// bit 1 the wide surfaces); 0 restores normal behaviour.
enum { GL_DYNRES_FAIL_SURFACE = 1, GL_DYNRES_FAIL_WIDE = 2 };
void gl_dynres_fail_allocs_for_test(int mask);

// Host time the frame loop's controller takes out of a frame's busy time (ticks of the host
// performance counter, psx_host_perf_counter, unless a count), added to only while dynamic resolution is on: waits of interpolated
// presents for their schedule, time in mod render passes, interpolated present time without the
// swap, swap time, interpolated presents, swaps.
typedef struct GlHostLedger {
    uint64_t interp_wait, pass_ticks, interp_present, swap_ticks, interp_presents, swaps;
} GlHostLedger;
// A copy of the ledger; a null pointer does nothing.
void gl_renderer_host_ledger(GlHostLedger* out);

// The scale as the context chose it: the scaled surface's scale and size, the GPU limit and
// budget in force, the largest scale they allow and why the request was lowered (bit 1 texture
// limit, bit 2 memory budget); in the high-resolution window mode (windowed = 1, the scaled
// surface at 1x) the tile holding the last presented columns, the tiles made and held, and the
// output scale.
typedef struct GlScaleInfo {
    int alloc_scale, max_dim, max_scale, clamp_reason, alloc_retries, budget_mib, fbo_w, fbo_h;
    int hr_scale, windowed, hires_window_x, hires_window_w, hires_fbo_w, hires_fbo_h;
    uint64_t hires_window_grows, hires_window_tiles;
    int hires_window_mib;
    int out_scale;
} GlScaleInfo;
// 1 with *out filled while the OpenGL renderer runs; 0 (and *out zero) otherwise.
int gl_renderer_scale_info(GlScaleInfo* out);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// The scale the scaled surface's objects were allocated at: above the drawing scale after a step
// down that kept the larger surface (only the lower left 1024·s x 512·s is VRAM then).
int gl_hr_alloc_scale(void);
// Whether the tests made this kind of step allocation (GL_DYNRES_FAIL_*) fail.
bool gl_dynres_fail_alloc(int what);
#endif
