// Widescreen mode: the configured display aspect and mode (0 off, 1 widened by squeezing drawn X,
// 2 native-wide surface), the margins the game's cull tests are widened by, the gameplay test,
// the per-frame 4:3 presentation decision and the native-wide geometry handed to the renderer.
// Emulation thread only. The mode, scale and parameters the GPU reads live in gpu/gpu_ws_hooks.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Installs the mode's answers into the GPU's and GTE's hook tables (idempotent).
void ws_mode_attach(void);
void ws_mode_detach(void);
// Every setting back to its start value (tests, new session).
void ws_mode_reset(void);
// Machine reset: the activity stamps, the scene latch and the refresh's last answer start again
// (the next refresh applies the mode anew); the configuration stays.
void ws_mode_reset_runtime(void);
const PsxStateRecord* ws_mode_state_records(size_t* count);

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
void gpu_ws_set_full_2d(int flag);
void gpu_ws_set_clear_reveal(int flag);
void gpu_ws_set_gte_game_mode(int flag);
int ws_gte_game_mode_on(void);
void gpu_ws_set_precise_nclip(int flag);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count);
void gpu_ws_set_cull_guard_pixels(int pixels);
int ws_cull_guard_pixels(void);
void gpu_ws_set_activation_guard_pixels(int pixels);
void gpu_ws_set_margin_override(int pixels);
int gpu_ws_set_view_bounds_override(int enable, int min, int max);
// The explicit X range of the camera-driven view: 1 with min and max when set.
int ws_view_bounds_override(int* min, int* max);
uint32_t ws_sprite_anchor_addr(void);
// The sprite hook tagged a packet this frame (the gameplay test's evidence of 2D play).
void ws_note_sprite_tag(void);
// Scene activity for the diagnostics: the last sprite-tag frame, the previous frame's GTE
// projections and the last sustained 3D-world frame.
void ws_mode_activity(uint32_t* last_tag, uint32_t* gte_prev_verts, uint32_t* sust_world3d);
// Native-wide (mode 2) or squeezed (mode 1) when the aspect is wider than 4:3; read by the refresh.
void gpu_ws_set_native_wide(int flag);

// The host frame's refresh: 4:3 and mode 0 until the game's own code is entered, then the
// configured aspect in the mode the native-wide setting picks; reconfigures only on a change.
void ws_refresh(int engaged, int num, int den);
// The host frame number the refresh first found the picture widened (announced once on standard
// output), 0xFFFFFFFF while it has not been.
uint32_t ws_first_widened_frame(void);
// 1 when something can make a frame count as gameplay: full_2d, gte_game_mode, the gameplay
// state gate or a sprite anchor from game.toml, PSX_WS_FORCE_2D, or a mod's world predicate.
// Without one no frame is widened, whatever the aspect.
int ws_gameplay_rule_configured(void);
// 1, with the player's explanation in `text`, when `num`:`den` is wider than 4:3 but no gameplay
// rule is configured; 0 (text untouched) otherwise.
int ws_gameplay_rule_notice(int num, int den, char* text, size_t size);

int ws_wider_than_43(void);
void ws_configured_aspect(int* num, int* den);
int gpu_ws_display_width(void);
int ws_cull_half_width(void);
int psx_ws_x_margin_320(void);
int gpu_ws_precise_nclip_enabled(void);
// The [widescreen] precise_nclip setting as given, whatever the margin.
int gpu_ws_precise_nclip_configured(void);
int gpu_ws_configured_x_reveal(void);
int ws_game_mode(void);
int ws_native_wide_active(void);
int ws_nw_extra(void);
int ws_nw_present_width(void);
// The per-frame answer behind gpu_ws_present_native_43.
int ws_present_native_43_decision(void);
void psx_ws_note_gte_project(int count);

// Installs the native scene predicate (widescreen_mode_internal.h); null removes it.
void gpu_ws_set_native_scene_predicate(int (*fn)(void));

#ifdef __cplusplus
}
#endif
