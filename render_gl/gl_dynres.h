// Live internal-scale steps of the OpenGL renderer, which dynamic resolution drives. Least form:
// the scaled surface keeps the scale it was made with, so the ceiling is 1 (the host then leaves
// dynamic resolution off) and no step is ever taken. Main thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlDynresStats {
    int level;  // the current internal scale
    int ceiling;
    uint64_t steps, deferred;
    int last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    uint64_t hr_reallocs, wide_reallocs;
} GlDynresStats;

// The highest scale a live step may reach; 1 or less: no live steps.
int gl_renderer_dynamic_resolution_ceiling(void);
// Re-makes the scaled surface at `level` now; non-zero when the scale changed.
int gl_renderer_step_internal_scale_now(int level);
void gl_renderer_dynres_stats(GlDynresStats* out);

// The scaled surface as made: its scale and size, the driver's largest texture side and the
// largest scale that fits it. The surface is made once at its full size, so the allocation
// scale is the surface's and nothing is clamped, retried, budgeted or tiled (those read 0).
typedef struct GlScaleInfo {
    int alloc_scale, max_dim, max_scale, clamp_reason, alloc_retries, budget_mib, fbo_w, fbo_h;
    int hr_scale, windowed, hires_window_x, hires_window_w, hires_fbo_w, hires_fbo_h;
    uint64_t hires_window_grows, hires_window_tiles;
    int hires_window_mib;
} GlScaleInfo;
// 1 with *out filled while the OpenGL renderer runs; 0 (and *out zero) otherwise.
int gl_renderer_scale_info(GlScaleInfo* out);

#ifdef __cplusplus
}
#endif
