// Primitive tags and roles: marks that mods write against a guest packet (its node address) before
// the game's command list is drawn, valid in the frame of writing and the two after it, and the
// lookups the GPU's draw paths make by the executing command's address. Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#include "gpu/gpu_ws_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WidescreenTagEntry {
    uint32_t key, frame;
    int32_t anchor, period, tile_width;
    uint32_t verify, word_count;
    uint64_t guard_hash;
    int32_t stretch_low, stretch_high, left_anchor, right_anchor;
} WidescreenTagEntry;
typedef struct RadialMaskTag {
    PacketTag tag;
    float scale;
} RadialMaskTag;
typedef struct PrimitiveRole {
    uint32_t key, frame;
    int8_t hud_anchor;
    uint8_t world;
} PrimitiveRole;
typedef struct TagStats {
    uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
    uint32_t last_tag_frame, last_hit_frame;
} TagStats;

// FNV-1a over the command words, low byte first, then folded with the word count.
uint64_t ws_guard_hash(const uint32_t* words, int count);

// Tagging operations, by node address (the word before the command).
void gpu_ws_tag_screen_prim(uint32_t node, int anchor);
void gpu_ws_tag_tiled_strip(uint32_t node, int anchor, int period, int tile_width);
void gpu_ws_tag_stretched_prim(uint32_t node, int low, int high, int left_anchor, int right_anchor);
void gpu_ws_tag_hud_prim(uint32_t node, int anchor);
void gpu_ws_tag_hud_prim_projected(uint32_t node, int anchor);
// The current frame when accepted, else the new rejected count.
uint32_t gpu_ws_tag_background_prim(uint32_t node);
void gpu_ws_tag_black_reveal_rect(uint32_t node);
void gpu_ws_tag_repeat_rect(uint32_t node, int period);
void gpu_ws_tag_feedback_rect(uint32_t node);
void gpu_ws_tag_screen_mask_quad(uint32_t node);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t node, float scale);
void gpu_ws_tag_hud_primitive(uint32_t node, int anchor);
void gpu_ws_tag_world_primitive(uint32_t node, int flag);

// The compiled sprite routines' hook: tags the packet in a0 with the sprite anchor word's X.
struct CPUState;
void psx_ws_sprite_tag(struct CPUState* cpu);

// Screen positions the GTE projected, stamped per frame; read only in the squeezed mode.
int gpu_ws_set_gte_sxy_tracking(int flag);
void gpu_ws_note_gte_sxy(int x, int y);
int gpu_ws_gte_sxy_recent(int x, int y);

// Lookups against the executing command (gp0_cmd_source_addr, gp0_cmd_buf).
const WidescreenTagEntry* ws_screen_tag_entry(void);
int ws_tagged_anchor_impl(int* anchor);
int psx_ws_prim_is_tagged_impl(void);
int ws_explicit_hud_anchor_ex_impl(int* anchor, int* projected);
const PrimitiveRole* ws_primitive_role(void);
// The executing command's background tag matches (counted in the background statistics).
int ws_background_tag_hit(void);
// A fresh repeat tag of the executing rectangle whose guard matches, or null.
const RectRepeatTag* ws_repeat_rect_tag(void);
// A fresh radial mask tag whose guard matches the executing command, in any probed slot.
const RadialMaskTag* ws_radial_mask_tag(void);

void gpu_ws_get_tag_stats(TagStats* hud, TagStats* background);
void gpu_ws_get_role_stats(TagStats* hud, TagStats* world);

// The linked-list rank bracket (DMA channel 2): a walk starts and ends outside any rank (0xFFFF),
// so its first empty node is rank 0; a state load puts back the rank of the walk in progress.
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(int32_t rank);

void ws_tags_attach(void);
void ws_tags_detach(void);
// Empties every tag and role table (the GPU's too) and the statistics.
void ws_tags_reset(void);
// Machine reset: every table, stamp and count empties; the screen-position tracking switch
// (start-up) stays.
void ws_tags_reset_runtime(void);
const PsxStateRecord* ws_tags_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
