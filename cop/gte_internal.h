/* Private seams between the GTE's files: the command arithmetic (gte.cpp), the projection
 * controls and render pose (gte_projection.cpp), the NCLIP notes (gte_nclip.cpp) and the records
 * they keep their state in (gte_state.cpp). */
#pragma once
#include <stdint.h>

#include "cop/gte.h"

/* The GTE's console registers live in CPUState; what the GTE itself keeps is the enhancement
 * around them, in three records. Start-up choices survive a machine reset: */
struct GteSettings {
    int32_t s_h_scale_num = 1, s_h_scale_den = 1;
    int32_t s_ws_xnum = 1, s_ws_xden = 1;
    int32_t s_ws_suppress = 0;
    int32_t s_ws_far_threshold = 900;
    int32_t s_ws_dome_on = 0;
    int32_t s_ws_dome_num = 1, s_ws_dome_den = 1;
    uint32_t s_ws_dome_call_sites[32] = {};
    int32_t s_ws_dome_call_sites_n = 0;
    int32_t s_dome_probe_on = 0, s_dome_probe_thr = 4000;
    int32_t s_nclip_exact_enabled = 1;
    bool fov_netplay_warned = false;  // the once-only netplay message
};
extern GteSettings g_gte_settings;
extern "C" PsxProjectionCommandFn g_psx_projection_command;  // gte_set_projection_command

/* What a run leaves behind and a reset drops: the render pose and view, the notes of the last two
 * NCLIPs, and the last post-effect projection published (to publish only changes). */
struct GteScratch {
    uint32_t s_gte_caller_ra = 0;  // never supplied yet: dome sites cannot match
    GteRenderPose s_render_pose{};
    GteRenderView s_render_view{};
    uint8_t s_render_rotate = 0;
    int32_t s_nclip_last_native = 0, s_nclip_previous_native = 0;
    uint8_t s_nclip_last_precise_valid = 0, s_nclip_previous_precise_valid = 0;
    int8_t s_nclip_last_precise_sign = 0, s_nclip_previous_precise_sign = 0;
    uint8_t s_nclip_last_horizontal_saturated = 0, s_nclip_previous_horizontal_saturated = 0;
    uint32_t s_nclip_last_generation = 0, s_nclip_previous_generation = 0;
    uint8_t s_nclip_last_zero_safe = 0;
    // Geometry generation of the precision timeline; it starts at 1 and nothing advances it yet.
    uint32_t s_geom_generation = 1;
    uint32_t postfx_last_control = 0;
    int32_t postfx_last_h = 0, postfx_last_ofx = 0, postfx_last_ofy = 0;
};
extern GteScratch g_gte_scratch;

/* Depth statistics, the dome probe and the NCLIP statistics, for the debug server. */
struct GteCounts {
    int32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0, s_ws_sz_n = 0, s_ws_sz_far = 0;
    GteDomeProbeEntry s_dome_probe[48] = {};
    uint64_t s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;
    GteNclipStat s_nclip_site[256] = {}, s_nclip_func[256] = {};
    uint32_t s_nclip_site_dropped = 0, s_nclip_func_dropped = 0;
    uint64_t undefined_commands = 0;  // command numbers outside the table, run as the console does
};
extern GteCounts g_gte_counts;

/* The post-effect hand-off's atomics back to their start (gte_reset_settings). */
void gte_postfx_projection_reset();

namespace Ambertide::GTE {

// Register packing shared by the commands (gte.cpp) and the register moves (gte_moves.cpp).
constexpr uint32_t FLAG_ERROR_MASK = 0x7F87E000u;
// Control registers stored as sign-extended 16-bit values.
constexpr uint32_t CTRL_SIGNED16 = 0x6C101010u;

inline uint32_t lzcr_of(uint32_t lzcs) {
    const uint32_t x = lzcs ^ uint32_t(int32_t(lzcs) >> 31);
    return x == 0 ? 32u : uint32_t(__builtin_clz(x));
}

inline uint32_t pack_colour(int32_t ir1, int32_t ir2, int32_t ir3) {
    auto c = [](int32_t v) -> uint32_t {
        if (v <= 0) return 0;
        v >>= 7;
        return v > 31 ? 31u : uint32_t(v);
    };
    return c(ir1) | c(ir2) << 5 | c(ir3) << 10;
}

inline uint32_t flag_with_summary(uint32_t f) {
    return (f & FLAG_ERROR_MASK) ? (f | 0x80000000u) : f;
}

/* Replay sandbox and speculative scopes of the precision timeline (gte_precision.cpp). */
bool gte_sandbox_active();
bool gte_speculative_active();
// After each projected vertex: its full-precision screen position and, while frame-generation
// notes are on, its camera-space source.
void gte_geom_note(uint32_t sxy, int64_t X, int64_t Y);
bool gte_fg_notes_on();
uint32_t gte_caller_ra();

struct GteWsFactor {
    int64_t num = 1, den = 1;
    bool wide = false;
};

/* Widescreen / dome factor for one projected vertex with the new SZ3. */
GteWsFactor gte_ws_select_factor(uint32_t sz3);
/* Dome probe and post-effect publication after the factor of one vertex is chosen. */
void gte_ws_after_projection(uint32_t sz3, int32_t h, int32_t ofx, int32_t ofy);

/* Render pose seam for the perspective step. */
bool gte_pose_rotate_active();
bool gte_pose_view_active();  // view offset added to TR (no rotation, no float mode)
bool gte_pose_float_mode();
bool gte_pose_projection_enabled();
void gte_pose_view(int64_t out[3]);
void gte_pose_transform(int64_t S[3]);
/* Pose projection: fills X and Y (16.16 before saturation). */
void gte_pose_project(const GTEState* s, const int64_t S[3], uint32_t sz3, uint32_t h_eff,
                      uint32_t command, int64_t* X, int64_t* Y);
void gte_pose_projection_record(const GTEState* s, const int64_t S[3], uint32_t h_eff, uint32_t command);

/* NCLIP note hooks. */
void gte_nclip_clear_zero_safe();
/* The timeline's generation step as far as the NCLIP notes go. */
void gte_nclip_invalidate_notes();
void gte_nclip_note(GTEState* s, int32_t* h);

}  // namespace Ambertide::GTE
