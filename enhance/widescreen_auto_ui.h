// Auto-UI: in the squeezed mode the game's 2D interface would come out stretched. Before the GPU
// list is sent, a prepass walks it, collects the flat primitives of the front-most ordering-table
// rank, joins neighbours into groups and anchors each group at a display edge, the centre or
// itself; while the commands then execute, each is found again and squeezed about its anchor.
// Explicit HUD anchor tags take precedence. Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsUiGroup {
    int32_t family, x, w, y, h, anchor, root;
} WsUiGroup;

enum { kWsUiItemCap = 2048, kWsUiNodeCap = 8192, kWsUiJoinGap = 24 };
// Reject counters, in this order.
enum { WS_UI_OPCODE, WS_UI_NOT_AXIS, WS_UI_DEGENERATE, WS_UI_TOO_BIG, WS_UI_CAP, WS_UI_RANK, WS_UI_STALE,
       WS_UI_BACKING_PANELS, WS_UI_ENCLOSED_PARTS, WS_UI_COUNTERS };

typedef struct WsUiItem {
    uint32_t family;
    int32_t x, w, y, h, anchor_x;
    uint32_t root, source_key;
    uint16_t rank;
    uint8_t opcode, full_area, shared, not_axis;
    int32_t anchor_y;
    uint32_t word_count;
    uint64_t guard_hash;
} WsUiItem;

typedef struct WsUiStatus {
    int item_count, node_count, dense;
    uint32_t generation;
    uint16_t rank;  // 0xFFFF: none
    uint32_t rejects[WS_UI_COUNTERS];
    uint32_t stale_why[6];  // 1 item guard, 2 node missing, 3 header, 4 word count, 5 words
    uint64_t candidates, transforms;
    int squash, in_place;  // the switches
} WsUiStatus;

// An item the rank rules dropped, kept for the diagnostics (the first 8 of a prepass).
typedef struct WsUiDropped {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t opcode;
} WsUiDropped;

void gpu_ws_set_auto_ui_squash(int flag);
void gpu_ws_set_auto_ui_in_place(int flag);
void gpu_ws_set_auto_ui_proportional(int flag);

void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t count);

// x squeezed toward `anchor` by the mode's factor, halves away from zero.
int ws_ui_squeeze_about(int x, int anchor);
// Thirds rule: 0 (left), W/2 (centre) or W (right) for an item relative to the display.
int ws_ui_anchor_for_bounds(int x, int w, int display_w);
void ws_ui_group_assign(WsUiGroup* groups, int count, int display_w, int dense, int in_place);
// Moves a projected (GTE-drawn) HUD item, already compressed about the centre, back to its edge.
int ws_projected_hud_shift(int anchor);

const WsUiItem* ws_auto_ui_lookup(void);
const WsUiItem* ws_ui_item_at(int index);
WsUiStatus ws_auto_ui_status(void);
// The prepass as JSON members (no enclosing braces) for the debug server; never writes past
// `size` and leaves out whole pieces that do not fit. Returns the length written.
int psx_ws_ui_groups_json(char* buffer, size_t size);

void ws_auto_ui_attach(void);
void ws_auto_ui_detach(void);
void ws_auto_ui_reset(void);
// Machine reset: the prepass and its groups start from nothing (generation 1); the switches stay.
void ws_auto_ui_reset_runtime(void);
const PsxStateRecord* ws_auto_ui_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
