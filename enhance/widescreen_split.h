// Local viewports: a two-player vertical split screen, detected from the drawing areas the game
// sets, of which a networked session shows only this machine's half, widened to a full wide
// picture. Also the local-view-only switch with which a mod render pass limits widening to itself.
// The session start-up is the only one to switch the local viewport on. Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_set_netplay_local_viewport(int on, int slot);
void gpu_ws_set_local_viewport_native_wide(int flag);
int ws_local_viewport_native(void);
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count);
void gpu_ws_set_local_viewport_width_sites(const uint32_t* addrs, int count);
int psx_ws_is_local_viewport_width_site(uint32_t pc);

// The split view holds: local viewport on, mode 2 wider than 4:3, both halves seen within 8
// frames, the state gate passing, and a display whose half widens by more than a pixel.
int ws_split_view(void);
// Both halves seen within 8 frames and the state gate passing (read by the host frame).
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int* split, int* left_age, int* right_age);
// This player's half: VRAM x, half width, widened half, extra per side; 1 when it holds.
int ws_local_viewport_layout_impl(int* x, int* half, int* wide_half, int* side);
int gpu_ws_netplay_local_viewport_base_x(void);
int gpu_ws_netplay_local_viewport_width(void);
int ws_local_viewport_draw_target_impl(int* x);
int ws_display_viewport_draw_target_impl(int* x);
// The split-screen divider: an opaque black line or bar down the display's centre, full height.
int ws_local_viewport_divider_impl(int x0, int y0, int x1, int y1, uint16_t colour, int semi);
void split_trace_note_draw_area_impl(void);
// The display width the widened half covers when the split view holds (nonzero), else 0.
int ws_split_wide_extra(int* display_w);

void gpu_ws_set_local_view_only(int flag);
int gpu_ws_local_view_only(void);
void gpu_ws_set_local_view_scope(int enter);
// Widening is held back: local-view-only is on and no local-view pass is running.
int ws_local_view_withheld(void);

void ws_split_attach(void);
void ws_split_detach(void);
void ws_split_reset(void);
const PsxStateRecord* ws_split_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
