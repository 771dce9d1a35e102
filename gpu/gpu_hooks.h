// Hook points through which subsystems above the GPU reach into it: the machine (present hold,
// reference service model), mods (VBlank), content replacement (HD textures, text translator)
// and the hardware renderers (backend tables, texture banks). Each table is owned here, filled
// at start-up by the higher module; an unset entry is the least behaviour (nothing, answer 0).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct GpuRenderBackend;

typedef struct GpuHooks {
    int (*hold_present)(void);               // a memory-card transaction holds the netplay present
    void (*on_vblank)(void);                 // mod VBlank hooks, before the VBlank interrupt
    void (*source_runtime_gp0)(uint32_t w);  // reference service model, while it is active
} GpuHooks;

typedef struct GpuHdUvRange { int u_min, v_min, u_max, v_max; } GpuHdUvRange;
typedef struct GpuContentHooks {
    int (*hd_active)(void);  // unset or 0: no HD texture tracking, every other hd_ entry is skipped
    int (*hd_dump_enabled)(void);
    void (*hd_set_vram)(uint16_t* vram);
    void (*hd_invalidate)(int x, int y, int w, int h);
    void (*hd_track_upload)(int x, int y, int w, int h, const uint16_t* pixels);
    void (*hd_begin_upload)(int x, int y, int w, int h);
    void (*hd_begin_copy)(int sx, int sy, int dx, int dy, int w, int h);
    void (*hd_end_copy)(void);
    void (*hd_observe_draw)(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range,
                            uint32_t texture_window, int semi);
    void (*vram_uploaded)(int x, int y, int w, int h);  // text translator
} GpuContentHooks;

typedef struct GpuRendererHooks {
    const struct GpuRenderBackend* (*gl_backend)(void);  // unset or NULL: falls back to software
    const struct GpuRenderBackend* (*vk_backend)(void);
    int (*select_texture_bank)(int bank);  // OpenGL mod texture banks; unset: refused
    int (*select_texture_bank_live_clut)(int bank);
} GpuRendererHooks;

extern GpuHooks gpu_hooks;
extern GpuContentHooks gpu_content_hooks;
extern GpuRendererHooks gpu_renderer_hooks;

// NULL restores the least behaviour. Hooks are wiring, not machine state: resets keep them.
void gpu_set_hooks(const GpuHooks* hooks);
void gpu_set_content_hooks(const GpuContentHooks* hooks);
void gpu_set_renderer_hooks(const GpuRendererHooks* hooks);

#ifdef __cplusplus
}
#endif
