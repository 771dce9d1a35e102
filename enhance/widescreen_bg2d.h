// Scrolling 2D background layers on the wide surface: a game that streams tile columns into a
// ring buffer per layer must stream more of them, start further left and allow more primitives.
// The hooks below take the guest's value and return it widened by the view of the layer being
// drawn; the layer bracketing gives each layer its own view; a host packet arena lets a plug-in
// place packets that carry their own scroll; and one title's fixed layer layout can be refilled
// directly when widening starts. Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#include "enhance/widescreen_native_view.h"

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap);
int gpu_ws_bg2d_set_parent_links(int on);
void gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size);
int gpu_ws_bg2d_begin_view_layer(int index, uint32_t packet, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(int index, uint32_t packet);
int gpu_ws_bg2d_get_view(int index, WsView* out);
// The arena slot of the packet whose command words start at `cmd`, or 0.
uint32_t ws_bg2d_host_packet_impl(uint32_t cmd);
WsView ws_bg2d_layer_view(int index);
int ws_bg2d_view_layer(void);

// Generated-code hooks; `orvel` variants serve the title with the fixed layer layout.
int32_t psx_ws_bg2d_cols(int32_t count);
int32_t psx_ws_bg2d_startcol(int32_t column, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t psx_ws_orvel_bg_cols(int32_t count);
int32_t psx_ws_orvel_bg_startcol(int32_t column);
int32_t psx_ws_orvel_bg_startx(int32_t x);
int32_t psx_ws_orvel_bg_stream_left(int32_t x);
int32_t psx_ws_orvel_bg_stream_right(int32_t x);
int psx_ws_orvel_bg_undercap(int32_t count);
uint32_t psx_ws_orvel_bg_bufbase(uint32_t base);

void psx_ws_orvel_bg_stage_init(void);
void psx_ws_orvel_bg_refill_all(void);
int gpu_ws_orvel_set_freshfix(int on);
int gpu_ws_orvel_freshfix_get(void);
uint32_t gpu_ws_orvel_refill_cols(void);
uint32_t gpu_ws_orvel_void_generation(void);
// Compares the rings with the tile data over the guest's own columns: cells compared, and mismatches.
int gpu_ws_orvel_validate(int* mismatches);

void ws_bg2d_attach(void);
void ws_bg2d_detach(void);
void ws_bg2d_reset(void);
// Machine reset: the layer being drawn and the per-frame steps start again; the layers'
// description stays.
void ws_bg2d_reset_runtime(void);
const PsxStateRecord* ws_bg2d_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
