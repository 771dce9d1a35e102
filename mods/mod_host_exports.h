/* The one list of host functions a plug-in may call by name. The build turns it into the linker's
 * dynamic list, so the executable's dynamic symbol table holds exactly these names, and the host
 * turns it into the by-name table of PsxModHostApi (host_symbol); a check in the suite compares the
 * executable's exports with it. A host function for plug-ins is added here and nowhere else.
 * Write each entry whole on its line, as below: the build reads the names from the text, so the
 * entry form appears nowhere else in this file. */
#ifndef PSX_MODS_MOD_HOST_EXPORTS_H
#define PSX_MODS_MOD_HOST_EXPORTS_H

/* Names a set of host functions once and applies whatever macro the user passes in to each name,
   so one list can produce different code at different places. Nothing stands between two entries,
   so the passed macro must bring its own comma or semicolon: one that expands to #name followed by
   a comma yields a row of string literals. The list is one logical line. Notes inside it therefore
   have to be block comments, since a // comment would swallow the entries after it, and an entry
   added at the end needs a backslash on the line before it. The prefixes vary, so code must not
   filter by psx_mod_. */
#define PSX_MOD_HOST_EXPORTS(PSX_MOD_HOST_EXPORT) \
    /* Callbacks and hooks of the calling plug-in. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_register_activation_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_session_reset_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_vblank_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_pcm_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_savestate_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_option_changed_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_function_entry_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_function_filter_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_guest_function_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_instruction_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_memory_address_plugin) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_function_replacement) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_function_override) \
    PSX_MOD_HOST_EXPORT(func_override_active) \
    PSX_MOD_HOST_EXPORT(func_override_call_original) \
    PSX_MOD_HOST_EXPORT(func_override_guest_call) \
    PSX_MOD_HOST_EXPORT(func_override_get) \
    PSX_MOD_HOST_EXPORT(psx_mod_finish_function) \
    PSX_MOD_HOST_EXPORT(psx_mod_game_started) \
    PSX_MOD_HOST_EXPORT(psx_mod_host_output_scope) \
    /* Options, features and resources. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_option_value) \
    PSX_MOD_HOST_EXPORT(psx_mod_current_option_value) \
    PSX_MOD_HOST_EXPORT(psx_mod_current_resource_path) \
    PSX_MOD_HOST_EXPORT(psx_mod_current_resource_bytes) \
    PSX_MOD_HOST_EXPORT(psx_mod_feature_enable) \
    PSX_MOD_HOST_EXPORT(psx_mod_feature_set_option) \
    /* Guest memory, calls and the mod arenas. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_read_word) \
    PSX_MOD_HOST_EXPORT(psx_mod_read_half) \
    PSX_MOD_HOST_EXPORT(psx_mod_read_byte) \
    PSX_MOD_HOST_EXPORT(psx_mod_write_word) \
    PSX_MOD_HOST_EXPORT(psx_mod_write_half) \
    PSX_MOD_HOST_EXPORT(psx_mod_write_byte) \
    PSX_MOD_HOST_EXPORT(psx_mod_write_code_word) \
    PSX_MOD_HOST_EXPORT(psx_mod_alloc_guest_memory) \
    PSX_MOD_HOST_EXPORT(psx_mod_alloc_gpu_dma_memory) \
    PSX_MOD_HOST_EXPORT(psx_mod_call_guest) \
    PSX_MOD_HOST_EXPORT(psx_mod_call_guest_uncharged) \
    PSX_MOD_HOST_EXPORT(psx_mod_call_guest_uncharged_counted) \
    PSX_MOD_HOST_EXPORT(psx_mod_host_write_ram) \
    PSX_MOD_HOST_EXPORT(psx_mod_dma_write_ram) \
    PSX_MOD_HOST_EXPORT(psx_mod_psyq_load_image) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_guest_cycle_scale_gate) \
    PSX_MOD_HOST_EXPORT(psx_mod_guest_cycle_scale) \
    /* Diagnostics. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_counter_add) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_command) \
    PSX_MOD_HOST_EXPORT(psx_mod_frame_trace_note) \
    PSX_MOD_HOST_EXPORT(psx_mod_frame_trace_stage_begin) \
    PSX_MOD_HOST_EXPORT(psx_mod_frame_trace_stage_end) \
    /* Save states. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_register_snapshot_provider) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_snapshot_guard) \
    PSX_MOD_HOST_EXPORT(psx_mod_register_snapshot_loaded_observer) \
    /* Controllers and the host mouse. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_set_controller_source) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_controller_source_connected) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_pad_transform) \
    PSX_MOD_HOST_EXPORT(psx_mod_read_local_pad_sticks) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_controller_mode_override) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_controller_presentation_policy) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_local_mouse_policy) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_local_mouse_persistent_capture) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_local_mouse_capture_across_transitions) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_host_rumble) \
    /* The host frame: rewind, save states, FMV, loading. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_set_rewind_blocked) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_savestate_blocked) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_auto_skip_fmv) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_disc_speed) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_load_acceleration) \
    PSX_MOD_HOST_EXPORT(psx_mod_allow_direct_shortcut) \
    PSX_MOD_HOST_EXPORT(mod_register_frame_hook) \
    /* The picture. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_display_width) \
    PSX_MOD_HOST_EXPORT(psx_mod_display_height) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_internal_resolution) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_adaptive_display_aspect) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_fixed_display_aspect) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_bezel_artwork) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_frame_interpolation) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_frame_interpolation_blend) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_frame_interpolation_source) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_native_vblank_rate) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_widescreen_hud_size) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_texture_filter) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_render_projective) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_native_wide_projection_correction) \
    /* Widescreen and HUD. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_widescreen_x_margin) \
    PSX_MOD_HOST_EXPORT(psx_mod_widescreen_view_x_margin) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_widescreen_view_anchor) \
    PSX_MOD_HOST_EXPORT(psx_mod_tag_hud_primitive) \
    PSX_MOD_HOST_EXPORT(psx_mod_anchor_hud_primitive) \
    PSX_MOD_HOST_EXPORT(psx_mod_anchor_hud_primitive_projected) \
    PSX_MOD_HOST_EXPORT(psx_mod_tag_world_primitive) \
    PSX_MOD_HOST_EXPORT(psx_mod_tag_screen_mask_quad) \
    PSX_MOD_HOST_EXPORT(psx_mod_tag_radial_screen_mask_quad) \
    PSX_MOD_HOST_EXPORT(psx_mod_tag_feedback_rect) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_gte_sxy_tracking) \
    PSX_MOD_HOST_EXPORT(psx_mod_gte_sxy_recent) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_adaptive_backdrop_preload) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_world_scene_predicate) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_retained_scene_predicate) \
    PSX_MOD_HOST_EXPORT(gpu_ws_set_native_scene_predicate) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_native_wide_near_clip) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_native_wide_nclip_sites) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_native_wide_nclip_zero_sites) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_native_wide_nclip_previous_site) \
    /* Ordering tables a plug-in has identified, for renderer-side code to ask for. */ \
    PSX_MOD_HOST_EXPORT(psx_nd_note_wood_batch_ot) \
    PSX_MOD_HOST_EXPORT(psx_nd_note_wood_batch_ot_tagged) \
    PSX_MOD_HOST_EXPORT(psx_nd_wood_batch_ot) \
    PSX_MOD_HOST_EXPORT(psx_nd_note_sibling_ot_hint) \
    PSX_MOD_HOST_EXPORT(psx_nd_sibling_ot_hint) \
    /* Code sites: the draw-distance clamp and immediate operands. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_set_draw_distance_clamp) \
    PSX_MOD_HOST_EXPORT(psx_mod_draw_distance_clamp_enabled) \
    PSX_MOD_HOST_EXPORT(psx_mod_immediate_set_sites) \
    PSX_MOD_HOST_EXPORT(psx_mod_immediate_site_count) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_immediate_selector) \
    PSX_MOD_HOST_EXPORT(psx_mod_immediate_selector) \
    PSX_MOD_HOST_EXPORT(psx_mod_immediate_select) \
    PSX_MOD_HOST_EXPORT(psx_mod_immediate_session_valid) \
    /* Textures: banks the renderer draws for polygons, HD texture packs. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_texture_banks_supported) \
    PSX_MOD_HOST_EXPORT(psx_mod_define_texture_bank) \
    PSX_MOD_HOST_EXPORT(psx_mod_forget_texture_bank_range) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_texture_bank_resolver) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_texture_bank_batching) \
    PSX_MOD_HOST_EXPORT(psx_mod_alloc_texture_packet_memory) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_hd_texture_pack) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_hd_texture_dump) \
    PSX_MOD_HOST_EXPORT(psx_mod_reload_hd_texture_pack) \
    /* Sound: SPU RAM, sample banks and private voices. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_spu_upload) \
    PSX_MOD_HOST_EXPORT(psx_mod_spu_sample_bank) \
    PSX_MOD_HOST_EXPORT(psx_mod_spu_sample_bank_epoch) \
    PSX_MOD_HOST_EXPORT(psx_mod_spu_bind_voice_bank) \
    PSX_MOD_HOST_EXPORT(psx_mod_spu_private_voice_play) \
    PSX_MOD_HOST_EXPORT(psx_mod_spu_private_voice_stop) \
    PSX_MOD_HOST_EXPORT(psx_mod_spu_private_voice_volume) \
    PSX_MOD_HOST_EXPORT(psx_mod_spu_private_voice_active) \
    /* Render passes, stereo pairs and local views. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_render_pass) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_pass_status) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_pass_plan) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_pass_frame) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_stereo) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_stereo_status) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_local_pair) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_local_view) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_local_view_status) \
    PSX_MOD_HOST_EXPORT(psx_mod_local_view_scope) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_capture_rgba_pair) \
    PSX_MOD_HOST_EXPORT(psx_mod_run_guest_span) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_view) \
    PSX_MOD_HOST_EXPORT(psx_mod_render_view_offset) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_stereo_presentation) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_local_pair_presentation) \
    PSX_MOD_HOST_EXPORT(psx_mod_activate_render_pass_rate) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_render_pass_flip) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_render_pass_netplay) \
    PSX_MOD_HOST_EXPORT(psx_mod_stereo_set_budget_ms) \
    PSX_MOD_HOST_EXPORT(psx_mod_stereo_reset_budget) \
    /* Motion sets and projection capture for passes. */ \
    PSX_MOD_HOST_EXPORT(psx_motion_set_create) \
    PSX_MOD_HOST_EXPORT(psx_motion_set_destroy) \
    PSX_MOD_HOST_EXPORT(psx_motion_begin) \
    PSX_MOD_HOST_EXPORT(psx_motion_track) \
    PSX_MOD_HOST_EXPORT(psx_motion_prepare) \
    PSX_MOD_HOST_EXPORT(psx_motion_apply) \
    PSX_MOD_HOST_EXPORT(psx_motion_invalidate) \
    PSX_MOD_HOST_EXPORT(psx_motion_identity) \
    PSX_MOD_HOST_EXPORT(psx_motion_blend_at) \
    PSX_MOD_HOST_EXPORT(psx_motion_blend_matrix) \
    PSX_MOD_HOST_EXPORT(psx_motion_read_matrix) \
    PSX_MOD_HOST_EXPORT(psx_motion_write_matrix) \
    PSX_MOD_HOST_EXPORT(psx_projection_create) \
    PSX_MOD_HOST_EXPORT(psx_projection_destroy) \
    PSX_MOD_HOST_EXPORT(psx_projection_capture_begin) \
    PSX_MOD_HOST_EXPORT(psx_projection_capture_end) \
    PSX_MOD_HOST_EXPORT(psx_projection_replay_begin) \
    PSX_MOD_HOST_EXPORT(psx_projection_replay_end) \
    PSX_MOD_HOST_EXPORT(psx_projection_command) \
    PSX_MOD_HOST_EXPORT(psx_projection_invalidate) \
    PSX_MOD_HOST_EXPORT(psx_projection_stats) \
    /* The disc as the game reads it, and resident packs. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_append_disc_extent) \
    PSX_MOD_HOST_EXPORT(psx_mod_append_cdda_tracks) \
    PSX_MOD_HOST_EXPORT(psx_mod_replace_disc_file) \
    PSX_MOD_HOST_EXPORT(psx_mod_mounted_disc) \
    PSX_MOD_HOST_EXPORT(psx_mod_read_disc_file) \
    PSX_MOD_HOST_EXPORT(psx_mod_disc_file_extent) \
    PSX_MOD_HOST_EXPORT(psx_mod_set_disc_request_provider) \
    PSX_MOD_HOST_EXPORT(psx_resident_prepare) \
    PSX_MOD_HOST_EXPORT(psx_resident_file_count) \
    PSX_MOD_HOST_EXPORT(psx_resident_file) \
    PSX_MOD_HOST_EXPORT(psx_resident_file_lba) \
    PSX_MOD_HOST_EXPORT(psx_resident_file_stock) \
    PSX_MOD_HOST_EXPORT(psx_resident_modified_files) \
    PSX_MOD_HOST_EXPORT(psx_resident_find_lba) \
    PSX_MOD_HOST_EXPORT(psx_resident_derived_count) \
    PSX_MOD_HOST_EXPORT(psx_resident_derived) \
    PSX_MOD_HOST_EXPORT(psx_resident_emit) \
    PSX_MOD_HOST_EXPORT(psx_resident_guest_ranges_match) \
    PSX_MOD_HOST_EXPORT(psx_resident_record) \
    PSX_MOD_HOST_EXPORT(psx_mod_resident_cd_read) \
    PSX_MOD_HOST_EXPORT(psx_mod_resident_cd_sector) \
    /* Netplay. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_register_netplay_profile) \
    /* Extended-reality presentation. */ \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_enable) \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_begin) \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_end) \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_view) \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_quad) \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_surface) \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_native_surface) \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_input) \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_hands) \
    PSX_MOD_HOST_EXPORT(psx_mod_openxr_recenter)

#endif
