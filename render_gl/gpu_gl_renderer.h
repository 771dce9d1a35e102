// OpenGL renderer: the GPU core's "opengl" backend table. It draws the console's VRAM at an
// integer internal scale on an OpenGL 3.3 core context (scaled colour surface with the mask bit
// in alpha and its mirror in stencil bit 0) and keeps the emulation-side VRAM exact on demand:
// reads, downloads, uploads and gl_renderer_sync_cpu pack the surface back into 16-bit words.
// All entries run on the thread that made the context; the settings setters are safe before one.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct GpuRenderBackend;
struct SDL_Window;

// Fills the GPU core's renderer hook so gr_set_backend(1) finds this table.
void gl_renderer_register(void);
const struct GpuRenderBackend* gl_backend_get(void);
// 1 when the GPU pipeline is up on a new context made on window (created with SDL_WINDOW_OPENGL);
// 0 on any failure, with the reason printed (the caller then uses the software renderer).
int gl_renderer_init_context(struct SDL_Window* window);
void gl_renderer_shutdown(void);
int gl_renderer_ready(void);
int gl_renderer_vendor_is_nvidia(void);
// Draws what is batched and makes the emulation-side VRAM current (the host frame calls it
// before it reads the picture from VRAM).
void gl_renderer_sync_cpu(void);
// Only the rectangle (a displayed picture) made current; other reads still find the rest exact.
void gl_renderer_sync_rect(int x, int y, int w, int h);

// Settings handed over by start-up and the host frame's hotkeys.
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_set_pgxp_depth(int on);
void gl_renderer_set_fmv_chroma_smoothing(int on);
void gl_renderer_set_texture_lod(int lod, int aniso);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);
void gl_renderer_set_pgxp_color_perspective(int on);
void gl_renderer_set_pgxp_seam(int mode);
void gl_renderer_set_pgxp_depth_threshold(float value);
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
void gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_display_aspect(int num, int den);

// Batch counters: total textured batches drawn, then flushes by compatibility reason 0..7.
typedef struct GpuBatchDiag {
    uint64_t total;
    uint64_t reason[8];
} GpuBatchDiag;
void gl_renderer_batch_diag(GpuBatchDiag* out);
// Flush counts by call site: half 0 textured, any other half untextured; returns entries copied.
int gl_renderer_batch_sites(int half, uint32_t* ids, uint64_t* counts, int capacity);
// Draw calls issued since the context came up (batches, fills, copies, uploads).
uint64_t gl_renderer_draw_calls(void);

#ifdef __cplusplus
}
#endif
