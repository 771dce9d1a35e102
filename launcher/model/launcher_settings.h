// Launcher settings operations: the small setters, toggles, cyclers and labels through which the
// settings panels change the model's settings mirror, each kept inside what the game description
// offers (a gated operation changes nothing when its offer is absent). Labels return text owned
// by the game description, fixed tables, or a static buffer the next call of the same operation
// overwrites. Main thread only; constant time, no allocation.
#pragma once
#include "launcher/model/launcher_model.h"

void launcher_model_set_scale(LauncherModel* m, int scale);
void launcher_model_set_fullscreen(LauncherModel* m, int mode);
void launcher_model_set_run_ahead(LauncherModel* m, int frames);
void launcher_model_set_vsync(LauncherModel* m, int mode);
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int pct);
int launcher_model_scanline_strength_pct(const LauncherModel* m);
void launcher_model_volume_delta(LauncherModel* m, int delta);
void launcher_model_set_shader_path(LauncherModel* m, const char* path);
void launcher_model_clear_shader_path(LauncherModel* m);
void launcher_model_set_renderer(LauncherModel* m, int i);
void launcher_model_set_renderer_id(LauncherModel* m, const char* id);
void launcher_model_set_internal_resolution(LauncherModel* m, int i);
void launcher_model_cancel_restore_defaults(LauncherModel* m);

void launcher_model_toggle_filter(LauncherModel* m);
void launcher_model_toggle_frame_blend(LauncherModel* m);
void launcher_model_toggle_record_replay(LauncherModel* m);
void launcher_model_toggle_widescreen(LauncherModel* m);
void launcher_model_toggle_adaptive_view(LauncherModel* m);
void launcher_model_toggle_scanlines(LauncherModel* m);
int launcher_model_toggle_frame_interp(LauncherModel* m);
void launcher_model_toggle_spu_hq(LauncherModel* m);
void launcher_model_toggle_rewind_enabled(LauncherModel* m);
int launcher_model_toggle_skip_fmv(LauncherModel* m);
int launcher_model_toggle_turbo_loads(LauncherModel* m);
int launcher_model_toggle_fullscreen(LauncherModel* m);
void launcher_model_toggle_vsync(LauncherModel* m);
void launcher_model_toggle_renderer(LauncherModel* m);
void launcher_model_toggle_texture_filter(LauncherModel* m);

void launcher_model_cycle_scale(LauncherModel* m);
void launcher_model_cycle_fullscreen(LauncherModel* m);
void launcher_model_cycle_scaling_filter(LauncherModel* m);
int launcher_model_cycle_window_size(LauncherModel* m);
int launcher_model_cycle_freq(LauncherModel* m);
void launcher_model_cycle_supersampling(LauncherModel* m);
void launcher_model_cycle_aa(LauncherModel* m);
void launcher_model_cycle_fmv_filter(LauncherModel* m);
void launcher_model_cycle_interp_fps(LauncherModel* m);
void launcher_model_cycle_rewind_depth(LauncherModel* m);
void launcher_model_cycle_rewind_interval(LauncherModel* m);
void launcher_model_cycle_vsync(LauncherModel* m);
int launcher_model_cycle_deadzone_pct(LauncherModel* m);
void launcher_model_cycle_display_layout(LauncherModel* m);
void launcher_model_cycle_language(LauncherModel* m);
void launcher_model_cycle_aspect(LauncherModel* m);

const char* launcher_model_fullscreen_label(const LauncherModel* m);
const char* launcher_model_scaling_filter_label(const LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);
const char* launcher_model_display_layout_label(const LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
const char* launcher_model_aspect_label(const LauncherModel* m);
// Screen model: "Raw", "CRT", "Composite", "Aperture"; the cycle is gated by its offer.
int launcher_model_screen_kind_count(const LauncherModel* m);
void launcher_model_cycle_screen_kind(LauncherModel* m);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
void launcher_model_set_screen_kind(LauncherModel* m, int i);
const char* launcher_model_screen_kind_name(const LauncherModel* m, int i);
int launcher_model_aspect_offered(const LauncherModel* m, int kind);
// Widescreen cells 1..16 (0 reads as 8), where the profile offers them; the new count, else 0.
int launcher_model_ws_cells_delta(LauncherModel* m, int delta);
const char* launcher_model_ws_cells_label(const LauncherModel* m);
// One control stepping native, the game's aspects or the fixed 16:9 view, then the adaptive view.
void launcher_model_cycle_view_mode(LauncherModel* m);
const char* launcher_model_view_mode_label(const LauncherModel* m);

bool launcher_model_renderer_offered(const LauncherModel* m);
int launcher_model_renderer_count(const LauncherModel* m);
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i);
const char* launcher_model_renderer_label(const LauncherModel* m);
const char* launcher_model_renderer_note(const LauncherModel* m);
const char* launcher_model_renderer_id(const LauncherModel* m);
void launcher_model_apply_renderer_settings(LauncherModel* m);
bool launcher_model_internal_resolution_offered(const LauncherModel* m);
const char* launcher_model_internal_resolution_label(const LauncherModel* m);
const char* launcher_model_internal_resolution_note(const LauncherModel* m);
int launcher_model_internal_resolution_count(const LauncherModel* m);
int launcher_model_internal_resolution_index(const LauncherModel* m);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i);
void launcher_model_apply_internal_resolution_settings(LauncherModel* m);
int launcher_model_normalize_texture_filter(const LauncherModel* m, int value);
bool launcher_model_render_pipeline_offered(const LauncherModel* m);
// The pipeline is offered and the render thread is on: the present thread and smooth motion
// depend on it.
bool launcher_model_render_pipeline_children_enabled(const LauncherModel* m);
const char* launcher_model_user_dir(const LauncherModel* m);
// The name (else the id) of the first enabled mod feature that asks for vsync off; null when none.
const char* launcher_model_vsync_forced_off_by(const LauncherModel* m);
const char* launcher_model_freq_label(const LauncherModel* m);
// "%dx" of the window scale (below 1 reads as 1); a static buffer.
const char* launcher_model_scale_label(const LauncherModel* m);

// Audio device, MSU-1 music, integer scaling and replacement textures, each gated by its offer.
// A device name that the game does not list changes nothing; null or empty is the system default.
void launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);
void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir);
void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir);
void launcher_model_toggle_affine_filter(LauncherModel* m);

// Walks a cycle on a scratch copy of the model and visits each distinct label once (at most 64);
// the number visited, 0 when an argument is missing. Sizes a cycle control to its widest label.
int launcher_model_each_cycle_label(const LauncherModel* m, void (*step)(LauncherModel*),
                                    const char* (*label)(const LauncherModel*),
                                    void (*visit)(const char* text, void* user, int length), void* user);
