// Every table and key that game.toml's readers take, in one list: the unknown-key check of
// load_game_config compares the file with it, and tests/config proves that the readers ask for
// no key outside it. A reader that learns a key adds it here in the same change.
#include "config/config_read.h"

namespace AmbertideV4 {
namespace {

// [game] and its alias [program] take the same keys.
#define GAME_KEYS                                                                                           \
    "name", "id", "region", "players", "exe", "rom", "load_address", "entry_pc", "text_size", "stack_base", \
        "discs", "disc", "disc_serials", "program_discs", "disc_crc", "disc_sha1", "required_disc_sha256",   \
        "required_disc_fps"
// The single route table [runtime.warm_cd_route] and the array [[runtime.warm_cd_routes]] take the
// same keys, so both entries expand this one list and a key added here is accepted in both forms.
// The last key is also listed directly under [runtime], so it is known in either place and is not
// reported as misplaced there.
#define WARM_ROUTE_KEYS "arm_lba", "lbas", "instant_max_per_frame"
// Expands to two bare string literals with a comma between them, which lets an entry splice the
// pair into a longer brace list: {SITE_KEYS, "result"} becomes the three keys "address",
// "expected" and "result". A vector constant could not be spliced in this way. A change here
// reaches each table of code sites that uses the macro, from [[recompiler.patch]] to
// [[mod_immediate.sites]], so a key that only one of them reads belongs in that table's own entry.
#define SITE_KEYS "address", "expected"

// Builds the list by value; the caller keeps the result. Its table names and keys are pointers to
// string literals, which live as long as the program, so nothing has to own or free them, and a
// name assembled at run time would need storage that lasts as long. A key that a reader takes but
// that is missing here still has its effect, yet the player is told it was ignored. A key listed
// here that no reader asks for is accepted without a word.
std::vector<ConfigTableKeys> build() {
    // Each entry is the full dotted path of a table, its own keys, and true where the file writes
    // it as an array of tables. Subtables get entries of their own and are not repeated among the
    // parent's keys, which is why [load_accel], [draw_distance] and the top level have empty
    // lists. The placement matters for the message: fov_scale appears only under "video", so
    // writing it in [runtime] is reported as belonging in [video], whereas a misspelt fov_scal
    // matches no entry and is reported as unknown.
    return {
        {"", {}},
        {"game", {GAME_KEYS}},
        {"program", {GAME_KEYS}},
        {"set", {"title"}},
        {"netplay",
         {"content_negotiation", "require_cue", "required_tracks", "required_leadout_lba", "required_disc_fp",
          "required_disc_fps", "local_viewport", "local_viewport_aspect", "local_viewport_width_sites",
          "local_viewport_renderer", "local_viewport_state_addr", "local_viewport_state_values"}},
        {"recompiler",
         {"seeds", "bios_thunks", "bios_config", "out_dir", "strict", "discovery", "out_stem",
          "mod_instruction_sites", "mod_function_entry_funcs", "hot_funcs", "load_charge_batch",
          "load_charge_batch_funcs"}},
        {"recompiler.patch", {"id", SITE_KEYS, "replacement", "note"}, true},
        {"data_shards", {"funcs"}},
        {"load_accel", {}},
        {"load_accel.vsync_query",
         {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr", "timer1_cache_addr", "event_horizon_sites",
          "event_horizon_extra_sites", "event_horizon_any"}},
        {"widescreen",
         {"sprite_tag_funcs", "sprite_anchor_addr", "hud_sprt_squash", "auto_ui_squash", "auto_ui_anchor",
          "auto_ui_size", "full_2d", "gte_game_mode", "precise_nclip", "gameplay_state_addr",
          "gameplay_state_values", "native_wide", "nw_hud_corners", "nw_left_hud_packet_lo",
          "nw_left_hud_packet_hi", "nw_backdrop", "clear_reveal", "nw_flat_backdrop", "nw_phase_backdrop",
          "nw_textured_edges", "nw_textured_edge_scale", "nw_full_mirror", "offer", "offer_ultrawide",
          "adaptive_view"}},
        {"widescreen.signed_x_bound", {SITE_KEYS}, true},
        {"widescreen.bg2d",
         {"count_site", "startcol_site", "startx_site", "stream_left_site", "stream_right_site", "bufbase_site",
          "cap_site", "layer_base", "ring_base", "map_size_addr", "layer_stride_addr", "ring_cols", "layer_count",
          "layer_struct_stride", "packet_cap", "init_func"}},
        {"widescreen.backdrop", {"x_sites", "unsquash_funcs"}},
        {"widescreen.dome", {"call_sites"}},
        {"widescreen.cull",
         {"bias_sites", "bias_lower_sites", "range_sites", "a1_sites", "screen_x_sites", "slti_sites",
          "slti_lower_sites", "bltz_sites", "negsub_sites", "vxrange_sites", "depth_sites", "plane_nx_sites",
          "xclip_load_sites", "nclip_keep_sites", "nclip_exact_sites", "branch_keep_sites", "bgez_sites",
          "clip_edge_x_load_sites", "clip_edge_width", "guard_pixels", "activation_guard_pixels", "screen_w_imms",
          "screen_h_imms", "auto_screen_x", "auto_backdrop"}},
        {"widescreen.cull.masked_reject", {SITE_KEYS, "reject_mask"}, true},
        {"widescreen.cull.packed_x", {SITE_KEYS}, true},
        {"widescreen.cull.keep", {SITE_KEYS, "result"}, true},
        {"widescreen.cull.sxy",
         {"kind", "vertex_regs", "fold_addresses", "fold_expected", "consumer_address", "consumer_expected"},
         true},
        {"widescreen.cull.scale", {SITE_KEYS, "operand", "half_extent"}, true},
        {"widescreen.cull.angle", {SITE_KEYS}, true},
        {"widescreen.cull.aspect_cone",
         {"forward_addr", "object_type_offset", "object_reg", "x_reg", "z_reg", "y_reg", "hysteresis_pixels",
          "queue_reserve", "forward_offsets", "queue_count_addrs", "queue_capacities", "queue_type_masks"}},
        {"widescreen.cull.aspect_cone.sites",
         {SITE_KEYS, "cosine_threshold", "object_reg", "x_reg", "z_reg", "y_reg", "queue_guard"},
         true},
        {"localization", {"language", "default"}},
        {"localization.languages", {"code", "label"}, true},
        {"runtime",
         {"language", "debug_port", "window_title", "controller", "memcard_dir", "disc_speed",
          "instant_max_per_frame", "fast_boot", "openbios", "bios_hle", "bios_hle_keep_intro",
          "hide_hidden_mod_features", "hle_scheduler", "overlay_cache", "overlay_capture_history",
          "overlay_capture_persist_dir", "turbo_loads", "offer_turbo_loads", "turbo_audio_sink",
          "idle_skip_store_counters", "idle_skip_store_counter_sites", "idle_skip", "overlay_autocompile_cmd",
          "overlay_autocompile_cmd_tcc", "overlay_backend", "overlay_region_floor", "overlay_native_block"}},
        {"runtime.warm_cd_route", {WARM_ROUTE_KEYS}},
        {"runtime.warm_cd_routes", {WARM_ROUTE_KEYS}, true},
        {"quivet_timing", {"mode", "extra_early", "extra_late"}},
        {"timing", {"guest_cycle_scale", "guest_cycle_scale_gated", "guest_cycle_scale_batch"}},
        // One predicate as a table, or up to eight as an array of tables.
        {"timing.guest_cycle_scale_gate", {"addr", "size", "mask", "value"}},
        {"video",
         {"supersampling", "depth24_trailing_margin", "fmv_crop_to_picture", "internal_resolution",
          "dynamic_resolution", "dynamic_resolution_min", "resolution_reference_lines", "match_display_max_lines",
          "supersample_disable_at_lines", "window_width", "antialiasing", "antialiasing_mode", "bloom",
          "post_shader", "supersample", "texture_filtering", "fmv_filter", "renderer", "offer_vulkan",
          "geometry_correction", "perspective_texturing", "pgxp_cpu_mode", "pgxp_tolerance",
          "pgxp_position_fallback", "pgxp_preserve_projection", "fmv_chroma_smoothing", "texture_lod",
          "anisotropic_filtering", "accurate_blending", "dithering", "pgxp_depth_buffer", "pgxp_color_correction",
          "pgxp_depth_threshold", "pgxp_seam", "pgxp_mod_only", "crt_filter", "scanlines", "scanline_strength",
          "auto_skip_fmv", "offer_skip_fmv", "fmv_skip_total_table", "fmv_skip_movie_id", "fmv_skip_end_total",
          "fmv_skip_no_xa", "fmv_skip_no_xa_hold", "low_latency_input", "texture_window_batching",
          "render_thread", "offer_render_pipeline", "present_thread", "frame_generation",
          "frame_generation_method", "vsync", "frame_interpolation", "frame_interpolation_fps",
          "offer_frame_interpolation", "aspect_ratio", "fov_scale"}},
        {"launcher", {"quick_controls"}},
        {"audio", {"buffer_ms", "spu_hq"}},
        {"controller",
         {"default_analog", "p1_analog", "p2_analog", "default_mode", "p1_mode", "p2_mode", "p1_device",
          "p2_device", "lock_mode", "lock_device", "deadzone", "multitap_port", "multitap", "multitap_analog",
          "legacy_pad_config", "direct_shortcut", "direct_shortcut_button", "select_shortcuts",
          "experimental_jogcon_force_feedback", "experimental_jogcon_force_feedback_invert", "anti_deadzone"}},
        {"draw_distance", {}},
        {"draw_distance.clamp", {SITE_KEYS, "reg", "max"}, true},
        {"mod_immediate", {}},
        {"mod_immediate.sites", {SITE_KEYS, "group", "values"}, true},
        // Looked for only to refuse it with its own message.
        {"quality", {}},
    };
}

#undef GAME_KEYS
#undef WARM_ROUTE_KEYS
#undef SITE_KEYS

}  // namespace

// Hands out a reference to one shared list, so repeated checks neither rebuild nor copy it, and
// the const keeps a caller from changing what later checks compare against.
const std::vector<ConfigTableKeys>& game_toml_keys() {
    // Built at the first call and not during static initialisation, so the list is complete even
    // when another file's static initialiser asks for it. C++ runs this initialisation once even
    // if several threads arrive together, and the object lasts until program exit, so the returned
    // reference may be kept for the whole run.
    static const std::vector<ConfigTableKeys> keys = build();
    return keys;
}

}  // namespace AmbertideV4
