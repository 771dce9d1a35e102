// Live internal-scale steps, least form (see the header).
#include "render_gl/gl_dynres.h"

#include "gpu/gpu_render.h"
#include "render_gl/gl_internal.h"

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
int gl_renderer_scale_info(GlScaleInfo* out) {
    *out = GlScaleInfo{};
    if (!g_gl.raster_ok) return 0;
    const int s = g_gl.hr_scale > 0 ? g_gl.hr_scale : 1;
    out->alloc_scale = out->hr_scale = s;
    out->max_dim = int(g_gl.max_dim);
    out->max_scale = g_gl.max_dim >= 1024 ? int(g_gl.max_dim) / 1024 : 1;
    out->fbo_w = 1024 * s;
    out->fbo_h = 512 * s;
    return 1;
}
}
