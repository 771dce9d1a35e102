// The widescreen layer's hook tables as the GP0 path and the inline calls of gpu_ws_hooks.h reach
// them; other folders fill them through the setters there and read them through its getters.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A textured rectangle as its command gives it (raw position, no offsets).
typedef struct GpuWsRect {
    int x, y, w, h, u, v, clut_x, clut_y, page, semi, raw;
    uint32_t colour;
} GpuWsRect;

// Steps the GP0 path takes beside a command, read against the command being decoded. Unset is
// "widescreen off": nothing is drawn or recorded and the command draws as it stands.
typedef struct GpuWsStepHooks {
    void (*backdrop)(uint8_t op);  // every command: the frame's sprite coverage grid
    void (*screen_mask)(const int* xs, const int* ys, int semi, uint16_t colour);
    void (*reveal_clear)(int y, int h);
    int (*tiled_strip)(const GpuWsRect* r);  // nonzero: drew the rectangle as tiles
    int (*hud_squash)(int* x, int* w);
    void (*feedback_copy)(const GpuWsRect* r, int x, int y, int w);
    int (*arena_wide_x)(void);  // every command: nonzero keeps 16-bit vertex x
    int (*arena_sprite)(int x, int y, const GpuWsRect* r);  // zero: draw the plain tile
} GpuWsStepHooks;
extern GpuWsStepHooks gpu_ws_step_hooks;

typedef struct GpuWsHooks {
    int (*view_current)(int* shift, int* pad1, int* pad2);
    int (*view_packet)(uint32_t addr, int* shift, int* pad1, int* pad2);
    int (*view_enabled)(void);
    int (*explicit_hud_anchor_ex)(uint32_t addr, int* anchor);
    int (*nw_configured_offset)(void);
    int (*prim_is_tagged)(void);
    int (*prim_in_backdrop)(void);
    int (*bg2d_host_packet)(uint32_t addr);
    void (*bdx_evaluate)(void);
    int (*auto_ui_item)(uint32_t addr, int* copy_flag);
    int (*local_viewport_draw_target)(int* x);
    int (*display_viewport_draw_target)(int* x);
    int (*local_viewport_divider)(int x0, int y0, int x1, int y1);
    int (*local_viewport_layout)(int* x);
    int (*auto_ui_transform_part)(uint32_t addr, int* xs, int n);
    int (*auto_ui_transform_quad)(uint32_t addr, int* xs, int* ys);
    int (*auto_ui_transform_rect)(uint32_t addr, int* x, int* y, int* w, int* h);
    void (*nw_hud_shift_vertices)(uint32_t addr, int* xs, int n);
    int (*nw_hud_shift)(int x, int w);
    int (*screen_transform_quad)(uint32_t addr, int* xs, int* ys);
    int (*nw_backdrop_stretch_quad)(uint32_t addr, int* xs, int* ys);
    int (*nw_radial_mask_transform)(uint32_t addr, int* xs, int* ys);
    int (*sprt_fixed_transform)(uint32_t addr, int* x, int y, int size, int* h);  // may move x
    int (*screen_tag)(uint32_t addr, int* anchor, int* tile_w, int* tex_w);
    int (*tagged_anchor)(uint32_t addr, int* anchor);
    void (*repeat_textured_rect_reveal)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y);
    void (*nw_sync_target)(void);
    void (*split_trace_note_draw_area)(void);
    int (*native_wide_projective_draw)(uint32_t addr, const uint32_t* words, int n);
    int (*axis_aligned_quad)(const int* xs, const int* ys);
    void (*movie_cache_reset)(void);
    int (*disp_w)(void);
    int (*disp_x)(void);
    int (*nw_offset)(void);
    int (*present_native_43)(void);
    // The widescreen layer's per-frame scene record (activity stamps, scene latch, movie cache),
    // which a drawing pass adds to and its rollback puts back: save copies it into out (at most
    // cap bytes) and gives its size, 0 when it does not fit; restore copies it back.
    size_t (*scene_save)(void* out, size_t cap);
    void (*scene_restore)(const void* in, size_t size);
} GpuWsHooks;
extern GpuWsHooks gpu_ws_hooks;

// A triangle the widescreen layer projected itself: per vertex clip-space x, y and w (x / w and
// y / w are VRAM pixels, the wide target's columns included), texture u, v and colour r, g, b
// (0..1). The renderer clips it against the near plane and the wide target.
typedef struct GpuWsProjectedVertex {
    double x, y, w, u, v, r, g, b;
} GpuWsProjectedVertex;
// What a renderer offers the widescreen layer; unset: nothing is projected.
typedef struct GpuWsRendererHooks {
    int (*projective_supported)(void);
    // texpage: the command's texture page attribute; semi: blend mode, -1 none; perspective 0:
    // the clipped triangles are textured affinely.
    void (*draw_projected_triangle)(const GpuWsProjectedVertex* v, uint16_t texpage, uint16_t clut_x,
                                    uint16_t clut_y, int raw, int semi, int perspective);
} GpuWsRendererHooks;
extern GpuWsRendererHooks gpu_ws_renderer_hooks;

#ifdef __cplusplus
}
#endif
