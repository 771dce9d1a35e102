// The title's runtime defaults from game.toml: language, start-up and compiled-code switches,
// warm CD routes, timing, video, audio, launcher and controller tables, read into one record
// that the game.toml reader embeds in GameConfig and start-up hands to the subsystems.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace AmbertideV4 {

// One RAM gate of the guest clock scale: the scale applies while (word & mask) == value.
struct CycleScaleGatePredicate {
    // Checked by the reader to be a multiple of `size`. It may carry a KSEG0 or KSEG1 prefix,
    // which is kept, so mask it before indexing RAM with it.
    uint32_t addr = 0;
    uint32_t size = 4;
    uint32_t mask = 0xFFFFFFFFu;
    // Compared after masking: with mask 0xFF00 a matching value looks like 0x1200, not 0x12.
    uint32_t value = 0;
};

// Each initializer is the value in force when game.toml omits the key. A `has_` flag records that
// the file gave a value, for fields where the default alone could not show it: debug_port 0 with
// its flag set is a choice, without it an absence.
struct RuntimeConfig {
    // `code` is not empty in entries made by the reader, and `label` repeats the code when the
    // file gives none.
    struct LanguageOption {
        std::string code;
        std::string label;
    };
    // The reader stores 1 to 64 LBAs per route and refuses a second route with the same `arm_lba`
    // and the same first LBA, so that pair identifies a route.
    struct WarmCdRoute {
        int32_t arm_lba = 0;
        std::vector<int32_t> lbas;
        // The route's own limit, 1..4096 when given. It falls back to 32 here, not to the
        // [runtime] key of the same name.
        int32_t instant_max_per_frame = 32;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    // Empty until configured, then "digital" or "dualshock" in lower case.
    std::string controller;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    // Zero means the key was absent, since accepted values are 1..4096.
    uint32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    // Empty, or a relative path without a ".." folder; the reader refuses anything rooted.
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false, has_turbo_loads = false;
    bool offer_turbo_loads = false, has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool idle_skip_store_counters = false;
    std::vector<uint32_t> idle_skip_store_counter_sites;
    // The two command texts are stored as written; the background compiler that consumes them
    // must split them into an argv vector and never hand them to a shell.
    bool has_overlay_autocompile_cmd = false;
    // Its flag stays false for an empty text, so test the flag and not the presence of the key.
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    // Kept as written, prefix included: 0x80010000 is stored in full although its limits were
    // tested on 0x10000.
    uint32_t overlay_region_floor = 0;
    std::vector<uint32_t> overlay_native_block;
    bool quivet_timing_present = false;
    // Lower-cased by the reader but not matched against known modes, so an unknown word can arrive
    // here.
    std::string quivet_mode = "stock";
    uint32_t quivet_extra_early = 0, quivet_extra_late = 0;
    uint32_t supersampling = 1;
    uint32_t depth24_trailing_margin = 8;
    bool has_depth24_trailing_margin = false;
    bool fmv_crop_to_picture = true;
    int32_t internal_resolution = 0;
    bool dynamic_resolution = false;
    int32_t dynamic_resolution_min = 720;
    uint32_t resolution_reference_lines = 240;
    uint32_t match_display_max_lines = 0;
    uint32_t supersample_disable_at_lines = 0;
    uint32_t window_width = 0;
    bool antialiasing = true;
    int32_t antialiasing_mode = 0;
    float bloom = 0.0f;
    std::filesystem::path post_shader;
    int32_t supersample_milli = 1000;
    int32_t texture_filtering = 0;
    int32_t fmv_filter = 0;
    int32_t renderer = 1;
    bool geometry_correction = false, perspective_texturing = false, pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool has_pgxp_tolerance = false;
    bool pgxp_position_fallback = true, has_pgxp_position_fallback = false;
    bool pgxp_preserve_projection = false, pgxp_depth_buffer = false, fmv_chroma_smoothing = false;
    int32_t texture_lod = 0;
    int32_t anisotropic_filtering = 1;
    bool accurate_blending = true;
    int32_t dithering = 1;
    bool pgxp_color_correction = false;
    int32_t pgxp_seam = 0;
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_mod_only = false, offer_vulkan = false;
    bool offer_render_pipeline = true;
    bool quick_controls = false;
    bool texture_window_batching = false, render_thread = false, frame_generation = false;
    int32_t frame_generation_method = 0;
    // 1..64, where 1 is the default.
    uint32_t guest_cycle_scale = 1;
    bool guest_cycle_scale_gated = false, guest_cycle_scale_batch = false;
    // Empty when no gate is configured, otherwise up to 8 predicates in file order.
    std::vector<CycleScaleGatePredicate> guest_cycle_scale_gate;
    bool present_thread = false;
    bool low_latency_input = true;
    int32_t vsync = 1;
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0;
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    uint32_t fmv_skip_total_table = 0, fmv_skip_movie_id = 0, fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    uint32_t fmv_skip_no_xa_hold = 4;
    int32_t aspect_num = 4, aspect_den = 3;
    // 30..500 when configured.
    uint32_t buffer_ms = 180;
    bool spu_hq = false;
    bool has_pad_modes = false;
    int32_t p1_mode = 1, p2_mode = 1;
    bool has_p1_device = false, has_p2_device = false;
    std::string p1_device, p2_device;
    bool lock_mode = false, lock_device = false;
    bool has_deadzone = false;
    uint32_t deadzone = 0;
    bool has_multitap_port = false;
    uint32_t multitap_port = 1;
    std::string direct_shortcut, direct_shortcut_button;
    bool select_shortcuts = true;
    bool experimental_jogcon_force_feedback = false;
    bool experimental_jogcon_force_feedback_invert = false;
    bool has_multitap_analog = false, multitap_analog = true;
    bool has_multitap = false, multitap = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    uint32_t anti_deadzone = 0;
};

// "W:H" between 4:3 and 32:9, each part 1..99. Outputs untouched on refusal; never throws.
bool parse_aspect_ratio(const std::string& text, int& width, int& height);

}  // namespace AmbertideV4

// Internal-resolution presets and the parser of preset names and line counts.
struct PsxIrPreset {
    const char* name;
    const char* label;
    int32_t value;
};
// The bound is part of the type: a preset added to or removed from the definition needs the same
// change here, or the two declarations conflict.
extern const PsxIrPreset k_psx_ir_presets[41];

// With C linkage the symbol carries no parameter types, so the linker does not notice a caller
// built against a different signature.
extern "C" bool psx_ir_parse(const char* text, int32_t* out_value);
