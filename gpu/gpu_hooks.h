// Hook points through which subsystems above the GPU reach into it: the machine (present hold), mods (VBlank), content replacement (HD textures, text translator)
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
    // The mod texture bank a shaded textured triangle's packet carries (0: none, VRAM as usual).
    uint32_t (*texture_packet_bank)(uint32_t source_addr, const uint32_t* words, int word_count);
    // A bank triangle's precision trailer: 1 with the perspective weights and the vertex positions
    // (drawing-area coordinates before the drawing offset), 0 when it carries none.
    int (*texture_packet_precision)(uint32_t source_addr, float weights[3], float positions[6]);
} GpuHooks;

typedef struct GpuHdUvRange { int u_min, v_min, u_max, v_max; } GpuHdUvRange;
// A replacement picture for one software draw: it stands over page texels u0 .. u0 + w - 1,
// v0 .. v0 + h - 1, and is img_w x img_h console colours (0 transparent), sampled nearest.
typedef struct GpuHdReplacement {
    int u0, v0, w, h;
    int img_w, img_h;
    const uint16_t* texels;
} GpuHdReplacement;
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
    // Software path only; NULL or unset: the draw samples VRAM.
    const GpuHdReplacement* (*hd_draw_replacement)(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range,
                                                   int semi);
    void (*vram_uploaded)(int x, int y, int w, int h);  // text translator
} GpuContentHooks;

typedef struct GpuRendererHooks {
    const struct GpuRenderBackend* (*gl_backend)(void);  // unset or NULL: falls back to software
    const struct GpuRenderBackend* (*vk_backend)(void);
    int (*select_texture_bank)(int bank);  // OpenGL mod texture banks; unset: refused
    int (*select_texture_bank_live_clut)(int bank);
    // OpenGL precision hand-off, told before each triangle: a native-wide triangle the console
    // would not draw (1) or not (0); whether frame generation is on; the camera-space sources of
    // the corners (hash, cam x y z and h per corner, zeros when unknown) and the final positions.
    void (*note_wide_triangle_recovery)(int oversize);
    int (*frame_generation)(void);
    void (*fg_source)(const uint32_t* hashes, const int32_t* cams, const uint32_t* hs, const int* xs, const int* ys);
} GpuRendererHooks;

// A complete GP0 command as the stream assembled it, before the GPU draws it.
typedef struct GpuGp0Command {
    uint8_t op;
    int word_count;
    const uint32_t* words;  // raw words, the command word first
    uint32_t source_addr;   // guest address of the command (0xFFFFFFFF: not from a list)
    int draw_area_left, draw_area_top;
} GpuGp0Command;
// Observers of every command (widescreen, precise vertices, mods, frame generation attach here);
// they run in attach order after the widescreen view is set, just before the command is drawn.
typedef void (*GpuGp0Observer)(const GpuGp0Command* command);
enum { kGpuGp0ObserversMax = 8 };
typedef struct GpuGp0Observers {
    GpuGp0Observer fns[kGpuGp0ObserversMax];
    int count;  // 0: the command path pays one test
} GpuGp0Observers;
// Attaching twice keeps one entry; 0 when the table is full.
int gpu_gp0_attach(GpuGp0Observer fn);
void gpu_gp0_detach(GpuGp0Observer fn);
void gpu_gp0_notify(const GpuGp0Command* command);

// NULL restores the least behaviour. Hooks are wiring: the machine lists them as settings, which
// resets keep.
void gpu_set_hooks(const GpuHooks* hooks);
void gpu_set_content_hooks(const GpuContentHooks* hooks);
void gpu_set_renderer_hooks(const GpuRendererHooks* hooks);
// The tables as they stand: a filler of some entries copies one, changes them and hands it back.
const GpuHooks* gpu_hooks_get(void);
const GpuContentHooks* gpu_content_hooks_get(void);
const GpuRendererHooks* gpu_renderer_hooks_get(void);

#ifdef __cplusplus
}
#endif
