// game.toml: the record of the one game a build serves and its reader. load_game_config reads
// and validates the whole file on the main thread during start-up and returns the record by
// value; every fault is a std::runtime_error whose text is what the player sees.
#pragma once
#include "config/code_patch_config.h"
#include "config/runtime_config.h"
#include "config/widescreen_config.h"

#include <array>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace AmbertideV4 {

struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0x801FFFF0u;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    std::vector<int32_t> program_discs;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    std::vector<std::string> required_disc_sha256;
    std::vector<std::string> required_disc_fps;

    // [netplay]
    bool require_cue = false;
    int32_t required_tracks = 0;
    bool has_required_leadout_lba = false;
    int32_t required_leadout_lba = 0;
    std::string required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string local_viewport;
    std::string local_viewport_aspect;
    std::string local_viewport_renderer;
    std::vector<uint32_t> local_viewport_width_sites;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
    bool content_negotiation = false;

    // [recompiler]
    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    RuntimeConfig runtime;

    // [widescreen], first group.
    std::vector<uint32_t> sprite_tag_funcs;
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    bool auto_ui_in_place = false;      // auto_ui_anchor "in_place" (else "edges")
    bool auto_ui_proportional = false;  // auto_ui_size "proportional" (else "original")

    // Code-generation lists and the VSync-wait query.
    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [widescreen], second group: [widescreen.cull] and the sites and switches after it.
    std::vector<uint32_t> cull_bias, cull_bias_lower, cull_range, cull_a1, cull_screen_x, cull_slti,
        cull_slti_lower, cull_bltz, cull_negsub, cull_vxrange, cull_depth, cull_plane_nx,
        cull_xclip_load, cull_nclip_keep, cull_nclip_exact, cull_branch_keep;
    std::vector<WidescreenCullKeepSite> cull_keep;
    std::vector<WidescreenSxyCullSite> cull_sxy;
    std::vector<WidescreenCullScaleSite> cull_scale;
    std::vector<WidescreenAngleSite> cull_angle;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t forward_addr = 0;
    std::array<uint32_t, 3> forward_offsets{0, 2, 4};  // X, Z, Y byte offsets from forward_addr
    uint32_t object_type_offset = 0;
    uint32_t object_reg = 0;
    uint32_t x_reg = 0;
    uint32_t z_reg = 0;
    uint32_t y_reg = 0;
    uint32_t hysteresis_pixels = 0;
    uint32_t queue_reserve = 0;
    std::array<uint32_t, 3> queue_count_addrs{};
    std::array<uint32_t, 3> queue_capacities{};
    std::array<uint32_t, 3> queue_type_masks{};
    int32_t guard_pixels = 0;
    int32_t activation_guard_pixels = 0;
    std::vector<uint32_t> cull_w_imms{320, 321};
    std::vector<uint32_t> cull_h_imms{224, 241};
    std::vector<uint32_t> backdrop_x;
    std::vector<uint32_t> backdrop_unsquash;
    std::vector<uint32_t> dome_call_sites;
    bool auto_screen_x = false;
    bool auto_backdrop = false;
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool native_wide = true;
    bool nw_hud_corners = false;
    uint32_t nw_left_hud_packet_lo = 0;
    uint32_t nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    int32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound;
    bool offer = true;

    bool offer_vulkan = false;

    // [widescreen], third group: view switches, [widescreen.bg2d] and the late cull lists.
    bool adaptive_view = false;
    bool offer_ultrawide = false;
    uint32_t count_site = 0;
    uint32_t startcol_site = 0;
    uint32_t startx_site = 0;
    uint32_t stream_left_site = 0;
    uint32_t stream_right_site = 0;
    uint32_t bufbase_site = 0;
    uint32_t cap_site = 0;
    uint32_t layer_base = 0x800971F8u;
    uint32_t ring_base = 0x800A21B8u;
    uint32_t map_size_addr = 0x800CD338u;
    uint32_t layer_stride_addr = 0x8008EC10u;
    uint32_t ring_cols = 64;
    uint32_t layer_count = 3;
    uint32_t layer_struct_stride = 84;
    uint32_t init_func = 0;
    uint32_t packet_cap = 1000;
    std::vector<uint32_t> cull_bgez;
    std::vector<uint32_t> cull_clip_edge_x_load;
    uint32_t clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> cull_masked_reject;

    std::vector<DrawDistanceClampSite> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;

    std::vector<WidescreenPackedXSite> cull_packed_x;

    // One line per key no reader takes ("unknown key ...", "... it belongs in [t]"), sorted; the
    // caller prints each with the file's path in front, and the run goes on.
    std::vector<std::string> warnings;

    ~GameConfig();
};

// Reads and validates `path`. Throws std::runtime_error with the player-facing message;
// toml11's own exceptions (type mismatch, missing key, unreadable file) pass through.
GameConfig load_game_config(const std::filesystem::path& path);

// Hexadecimal text as strtoul in base 16 reads it (white space, sign, "0x", digits up to the
// first non-digit); throws the "config field" message when no digit was read or the value
// needs more than 32 bits.
uint32_t parse_hex(const std::string& text, const std::string& field);

// One 32-bit digest of every game.toml setting that changes the code generated for overlays;
// equal for lists that differ only in order or repeats, and for patch ids and notes.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace AmbertideV4
