// OpenGL render thread: with it on, the GPU core's calls into the renderer become records in a
// command ring that a render thread, owning the GL context, replays through the direct backend.
// Reads of VRAM and every renderer entry point that needs the context on the calling thread take
// the render thread over until the next frame boundary. Off (the default), everything runs
// directly on the calling thread exactly as before.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Whole frames the emulation may be ahead, clamped to 1..8. 1 when it runs (also when it already
// ran); 0 when the renderer cannot run on a thread now (no pipeline, a 24-bit display, dual-raster
// or replacement-texture authority, another backend current).
int gl_renderer_render_thread_start(int frames);
// The host frame calls this at every VBlank after its present.
void gl_renderer_render_thread_frame_boundary(void);
void gl_renderer_render_thread_stop(void);
int gl_renderer_render_thread_active(void);
// Takes the render thread for the caller (name: a static text for the acquire log).
void gl_renderer_render_thread_sync(const char* name);

// Frame costs of the render thread, measured while switched on: CPU time per guest frame and,
// where timer queries exist, its GPU time (cost is the larger); a frame with a take-over is dropped.
typedef struct GlRenderThreadCosts {
    uint64_t frames, cost_ns, cpu_ns, gpu_ns, gpu_frames, dropped;
} GlRenderThreadCosts;
int gl_renderer_render_thread_measure(int on);
void gl_renderer_render_thread_costs(GlRenderThreadCosts* out);
// JSON members (no braces) into buf; returns the length printed, or the length so far when full.
int gl_renderer_render_thread_json(char* buf, int size);

// Present thread: requested before the render thread starts; slots clamped to 2..4.
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_active(void);
// The present thread's JSON member ("present_thread":{...}); returns the length printed.
int gl_renderer_present_thread_json(char* buf, int size);

#ifdef __cplusplus
}
#endif
