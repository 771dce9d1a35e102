// What the GPU core tells the OpenGL renderer before each triangle besides the precise hints:
// native-wide triangles drawn in full although the console would not, and whether frame
// generation is on, so that the GTE keeps source notes and the corners' camera sources reach
// the render thread.
#include <stdint.h>

#include <atomic>

#include "gpu/gpu_hooks.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_frame_generation.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {
std::atomic<uint64_t> s_wide_recovered{0};  // read by diagnostics from any thread
}

void gl_depth_handoff_state_records(std::vector<PsxStateRecord>* out) {
    out->push_back(PSX_STATE_RECORD("gl_renderer.wide_recovered", s_wide_recovered, PSX_STATE_DIAGNOSTIC));
}
void gl_depth_handoff_state_reset(void) { s_wide_recovered.store(0, std::memory_order_relaxed); }

void gl_renderer_note_wide_triangle_recovery(int oversize) {
    if (oversize && g_gl.raster_ok && gl_wide_drawing()) s_wide_recovered.fetch_add(1, std::memory_order_relaxed);
}
uint64_t gl_renderer_wide_triangle_recovery_count(void) { return s_wide_recovered.load(std::memory_order_relaxed); }

void gl_depth_handoff_register(GpuRendererHooks* h) {
    h->note_wide_triangle_recovery = gl_renderer_note_wide_triangle_recovery;
    h->frame_generation = gl_renderer_frame_generation;
    h->fg_source = gl_renderer_fg_source;
}
