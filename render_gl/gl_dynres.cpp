// Live internal-scale steps, least form (see the header).
#include "render_gl/gl_dynres.h"

#include "gpu/gpu_render.h"

extern "C" {
int gl_renderer_dynamic_resolution_ceiling(void) { return 1; }  // least form: no live steps
int gl_renderer_step_internal_scale_now(int) { return 0; }      // least form
void gl_renderer_dynres_stats(GlDynresStats* out) {
    if (!out) return;
    *out = GlDynresStats{};
    out->level = gr_scale();
    out->ceiling = out->level;
    out->last_from = out->last_to = out->level;
}
}
