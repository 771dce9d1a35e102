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

#ifdef __cplusplus
}
#endif
