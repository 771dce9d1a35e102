// Fills the widescreen diagnostics record from the parts that own each value.
#include "enhance/widescreen_debug.h"

#include <cstdio>

#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_aspect_cone.h"
#include "enhance/widescreen_auto_ui.h"
#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_mode_internal.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu_ws_hooks.h"

// Takes one snapshot of the widescreen state and prints it as text for the debug server.
// gpu_ws_get_debug builds the record in a zeroed local, asking each owning part for its values,
// and copies it to the caller at the end. The native-scene test and the 4:3 decision are taken
// once at the top and reused, so the fields derived from them agree with each other.
// gpu_ws_debug_json takes its own snapshot this way and formats it in a single bounded call.
void gpu_ws_get_debug(WsDebugInfo* out) {
    WsDebugInfo d{};
    // The predicate is optional: with none registered, no scene counts as native.
    const bool native_scene = s_ws_native_scene_predicate && s_ws_native_scene_predicate();
    const int present_43 = gpu_ws_present_native_43();
    d.configured = gpu_ws_params()->ws_xnum != gpu_ws_params()->ws_xden;
    d.active = d.configured && (gpu_ws_params()->ws_mode == 0 || (!native_scene && !present_43));
    d.game_mode = ws_game_mode();
    // Mode 0 reports 0 whatever the predicate says, since nothing is being widened that could be
    // held back. In the other modes a native scene wins over the frame decision.
    d.present_native_43 = gpu_ws_params()->ws_mode == 0 ? 0 : (native_scene ? 1 : present_43);
    d.x_margin = psx_ws_x_margin();
    d.activation_margin = psx_ws_activation_margin();
    d.xnum = gpu_ws_params()->ws_xnum, d.xden = gpu_ws_params()->ws_xden, d.mode = gpu_ws_params()->ws_mode;
    // Twice the one-sided offset, and 0 on a frame shown 4:3 even though the configured offset
    // itself does not change.
    d.nw_extra = gpu_ws_params()->ws_mode == 2 && !native_scene && !present_43 ? 2 * ws_nw_configured_offset() : 0;
    d.view_anchor = ws_view_enabled_impl();
    const WsView v = ws_view_current_impl();
    d.view_left = v.left, d.view_right = v.right, d.view_shift = v.shift;
    d.view_pad_left = v.pad_left, d.view_pad_right = v.pad_right;
    d.frame = psx_video_timing_frame_count();
    d.bg2d_generation = gpu_ws_bg2d_generation();
    // gte_verts receives the vertex count of the previous frame, not the running one, and
    // last_world3d_frame the sustained stamp, which moves when two frames in a row carried enough
    // 3D.
    ws_mode_activity(&d.last_tag_frame, &d.gte_verts, &d.last_world3d_frame);
    d.last_3d_frame = ws_last_3d_stamp();
    d.ovh_prims = gpu_ws_overhang_prims();
    d.last_ovh_frame = gpu_ws_sustained_overhang_stamp();
    const WsUiStatus ui = ws_auto_ui_status();
    d.auto_ui_squash = ui.squash, d.auto_ui_in_place = ui.in_place, d.auto_ui_dense = ui.dense;
    // 0xFFFF is the rank's "none" value; it becomes -1 so that a reader cannot take it for a real
    // rank.
    d.ui_prepass_rank = ui.rank == 0xFFFF ? -1 : ui.rank;
    d.auto_ui_candidates = ui.candidates, d.auto_ui_transforms = ui.transforms;
    const WsAspectConeCounters c = ws_aspect_cone_counters();
    d.cone_calls = c.calls, d.cone_identity = c.identity, d.cone_vanilla_keep = c.vanilla_keep;
    d.cone_visible_keep = c.visible_keep, d.cone_guard_keep = c.guard_keep;
    d.cone_hysteresis_keep = c.hysteresis_keep, d.cone_outside_reject = c.outside_reject;
    d.cone_queue_reject = c.queue_reject;
    ws_aspect_cone_queue_high(d.cone_queue_high);
    const WsAngleStats a = ws_angle_stats();
    d.angle_calls = a.calls, d.angle_43_identity = a.identity;
    d.angle_max_vanilla = a.max_vanilla, d.angle_max_widened = a.max_widened;
    const WsBdxResult b = ws_bdx_result();
    const uint32_t now = (uint32_t)psx_video_timing_frame_count();
    // The subtraction is unsigned: gate frame 100 is recent up to frame 106 and no longer at 107.
    // A gate frame ahead of the current one, as after the count went back, wraps to a huge
    // distance and reads as not recent.
    d.backdrop_gate_recent = b.gate && b.gate_frame == b.last_pass_frame && now - b.gate_frame <= 6u;
    d.backdrop_gate_frame = b.gate_frame, d.backdrop_last_pass_frame = b.last_pass_frame;
    d.backdrop_evaluations = b.evaluations, d.backdrop_passes = b.passes;
    // One call fills two fields: the switch is returned and the vertex count is written through
    // the pointer.
    d.projection_correction = gpu_ws_native_wide_projection_correction(&d.corrected_vertices);
    *out = d;
}

// The backdrop keys of the older coverage test are written from the sprite gate that replaced it:
// the gate for the veto, its frame for the evaluation frame, the last passing frame for the last
// short one; the measurements the gate no longer takes (rectangles, coverage, shares) read 0.
size_t gpu_ws_debug_json(char* buf, size_t size) {
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    using ull = unsigned long long;
    // The arguments must stay in the order of the keys in the format. The 64-bit counters are cast
    // to unsigned long long because %llu demands exactly that type, while uint64_t may be another
    // one.
    const int n = std::snprintf(
        buf, size,
        "\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
        "\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,"
        "\"view_padding\":[%d,%d],\"bg2d_generations\":%u,\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,"
        "\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,"
        "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%d,\"candidates\":%llu,\"transforms\":%llu},"
        "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,"
        "\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},"
        "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%d,\"max_widened\":%d},"
        "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":0,\"full\":0,\"short\":0,\"x\":[0,0],\"reveal\":0,\"canon_pct\":0,"
        "\"left_pct\":0,\"right_pct\":0,\"last_short\":%u,\"evaluations\":%llu,\"short_frames\":%llu}",
        d.configured, d.active, d.game_mode, d.present_native_43, d.x_margin, d.activation_margin, d.xnum, d.xden, d.mode,
        d.nw_extra, d.view_anchor, d.view_left, d.view_right, d.view_shift, d.view_pad_left, d.view_pad_right,
        d.bg2d_generation, (ull)d.frame, d.last_tag_frame, d.last_3d_frame, d.gte_verts, d.last_world3d_frame, d.ovh_prims,
        d.last_ovh_frame, d.auto_ui_squash, d.auto_ui_in_place, d.auto_ui_dense, d.ui_prepass_rank, (ull)d.auto_ui_candidates,
        (ull)d.auto_ui_transforms, (ull)d.cone_calls, (ull)d.cone_identity, (ull)d.cone_vanilla_keep, (ull)d.cone_visible_keep,
        (ull)d.cone_guard_keep, (ull)d.cone_hysteresis_keep, (ull)d.cone_outside_reject, (ull)d.cone_queue_reject,
        d.cone_queue_high[0], d.cone_queue_high[1], d.cone_queue_high[2], (ull)d.angle_calls, (ull)d.angle_43_identity,
        d.angle_max_vanilla, d.angle_max_widened, d.backdrop_gate_recent, d.backdrop_gate_frame, d.backdrop_last_pass_frame,
        (ull)d.backdrop_evaluations, (ull)d.backdrop_passes);
    // An encoding error gives 0. Otherwise the length excludes the closing NUL, so a
    // 1500-character text offered 100 bytes returns 1500 and leaves 99 characters in the buffer.
    return n < 0 ? 0 : size_t(n);
}
