// Native-wide drawing beyond the geometry: HUD items moved from the 4:3 edges to the wide edges,
// full-screen backdrop quads and tagged radial masks stretched over the wide surface, the screen
// items of the squeezed mode, and the wide view (how much is revealed on each side and the shift
// that keeps a camera inside its level). Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// The five words of a view: left reveal, right reveal, shift, left pad, right pad.
typedef struct WsView {
    int32_t left, right, shift, pad_left, pad_right;
} WsView;

// One layer's view for the commands between its begin and end address (filled by the 2D layers).
typedef struct WsViewLayer {
    uint32_t begin, end, frame;
    uint8_t valid;
    WsView view;
} WsViewLayer;

void gpu_ws_set_nw_backdrop(int flag);
void gpu_ws_set_nw_flat_backdrop(int flag);
void gpu_ws_set_nw_phase_backdrop(int flag);
void gpu_ws_set_nw_hud_corners(int flag);
int gpu_ws_set_nw_hud_tag_rects(int flag);
void gpu_ws_set_nw_textured_edges(int flag, int scale_pct);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
int gpu_ws_nw_flat_backdrop_enabled(void);
int gpu_ws_nw_phase_backdrop_enabled(void);
int gpu_ws_nw_textured_edges(int* scale_pct);

// The GPU's transforms, against the executing command (gp0_cmd_source_addr).
int ws_nw_hud_shift_impl(int x, int w);
void ws_nw_hud_shift_vertices_impl(int* xs, int n);
int ws_nw_backdrop_stretch_quad_impl(int* xs, int* ys);
int ws_nw_radial_mask_transform_impl(int* xs, int* ys);
int ws_screen_transform_quad_impl(int* xs);
int ws_axis_aligned_quad_impl(const int* xs, const int* ys);

// Views.
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active);
void gpu_ws_set_manual_view_anchor(int flag, int shift);
int ws_view_configured(void);
int ws_view_enabled_impl(void);
void ws_view_sample(void);
WsView ws_view_current_impl(void);
WsView ws_view_packet_impl(void);
// The view a command outside every layer and host packet gets: the whole-frame view.
WsView ws_view_symmetric(void);
int ws_view_sampled_recently(void);

// The projective redraw of a textured polygon (the GPU's native_wide_projective_draw): 1 when it
// drew the command from the recorded projections, 0 to draw it as the console would.
int ws_projective_draw_impl(uint32_t addr, const uint32_t* words, int n);
// The projection-correction switch; writes the vertices corrected since it was last set when
// count is not null.
int gpu_ws_native_wide_projection_correction(uint64_t* count);

void ws_native_view_attach(void);
void ws_native_view_detach(void);
void ws_native_view_reset(void);
// Machine reset: the sampled view and the layers' views go; the configuration stays.
void ws_native_view_reset_runtime(void);
const PsxStateRecord* ws_native_view_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
