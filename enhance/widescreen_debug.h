// The widescreen diagnostics record: what the debug server prints as its "ws" object, in order.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsDebugInfo {
    int32_t configured;         // the aspect differs from 4:3
    int32_t active;             // configured and widening now
    int32_t game_mode;          // the gameplay test
    int32_t present_native_43;  // this frame is presented 4:3
    int32_t x_margin, activation_margin;
    int32_t xnum, xden, mode;
    int32_t nw_extra;     // both native-wide margins together
    int32_t view_anchor;  // a camera or manual view applies
    int32_t view_left, view_right, view_shift, view_pad_left, view_pad_right;
    uint64_t frame;
    uint32_t bg2d_generation;
    uint32_t last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims, last_ovh_frame;
    int32_t auto_ui_squash, auto_ui_in_place, auto_ui_dense;
    int32_t ui_prepass_rank;  // -1: none
    uint64_t auto_ui_candidates, auto_ui_transforms;
    uint64_t cone_calls, cone_identity, cone_vanilla_keep, cone_visible_keep, cone_guard_keep, cone_hysteresis_keep,
        cone_outside_reject, cone_queue_reject;
    uint32_t cone_queue_high[3];
    uint64_t angle_calls, angle_43_identity;
    int32_t angle_max_vanilla, angle_max_widened;
    // Sprite coverage gate: recent (the gate held in one evaluation at most 6 frames ago), then
    // the gate frame, the last passing frame and the evaluation counts.
    int32_t backdrop_gate_recent;
    uint32_t backdrop_gate_frame, backdrop_last_pass_frame;
    uint64_t backdrop_evaluations, backdrop_passes;
    // Native-wide projection correction: the switch and the vertices redrawn since it was set.
    int32_t projection_correction;
    uint64_t corrected_vertices;
} WsDebugInfo;

void gpu_ws_get_debug(WsDebugInfo* out);
// The record as the members of the debug server's "ws" object (no braces); the length it needs,
// which is size or more when the text was cut.
size_t gpu_ws_debug_json(char* buf, size_t size);

#ifdef __cplusplus
}
#endif
