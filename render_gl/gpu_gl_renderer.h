// OpenGL renderer: the settings start-up and the host frame's hotkeys hand it. Least form: there
// is no OpenGL renderer in this build, so each value is dropped and dual-raster mode reads as
// off. Weak, so the renderer's own definitions win.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_set_pgxp_depth(int on);
void gl_renderer_set_fmv_chroma_smoothing(int on);
void gl_renderer_set_texture_lod(int lod, int aniso);
void gl_renderer_set_accurate_blending(int on);
void gl_renderer_set_dithering(int mode);
void gl_renderer_set_pgxp_color_perspective(int on);
void gl_renderer_set_pgxp_seam(int mode);
void gl_renderer_set_pgxp_depth_threshold(float value);
void gl_renderer_set_texture_window_batching(int on);
void gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_display_aspect(int num, int den);

#ifdef __cplusplus
}
#endif
