// OpenGL renderer, least form (see the header).
#include "render_gl/gpu_gl_renderer.h"

extern "C" {
__attribute__((weak)) void gl_renderer_set_cpu_auth_dual(int) {}
__attribute__((weak)) int gl_renderer_cpu_auth_dual(void) { return 0; }
__attribute__((weak)) void gl_renderer_set_pgxp_depth(int) {}
__attribute__((weak)) void gl_renderer_set_fmv_chroma_smoothing(int) {}
__attribute__((weak)) void gl_renderer_set_texture_lod(int, int) {}
__attribute__((weak)) void gl_renderer_set_accurate_blending(int) {}
__attribute__((weak)) void gl_renderer_set_dithering(int) {}
__attribute__((weak)) void gl_renderer_set_pgxp_color_perspective(int) {}
__attribute__((weak)) void gl_renderer_set_pgxp_seam(int) {}
__attribute__((weak)) void gl_renderer_set_pgxp_depth_threshold(float) {}
__attribute__((weak)) void gl_renderer_set_texture_window_batching(int) {}
__attribute__((weak)) void gl_renderer_set_scanlines(int, float) {}
__attribute__((weak)) void gl_renderer_set_display_aspect(int, int) {}
}
