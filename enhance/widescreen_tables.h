// Cull site tables: the guest instruction addresses where the game's visibility tests are
// widened, as plain sorted lists and as records that pair an address with the instruction word
// expected there. A record table is checked against guest memory when widescreen is engaged and
// the first of its sites is reached (the game's code is resident by then), before any record is
// used: a table with any record whose word does not match is refused whole, with a message.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kWsSiteCap = 256 };

// Plain lists, each stored sorted without duplicates (physical addresses).
typedef enum WsSiteList {
    WS_LIST_SCREEN_X, WS_LIST_BIAS, WS_LIST_SLTI, WS_LIST_RANGE, WS_LIST_SLTI_LOWER, WS_LIST_NEGSUB,
    WS_LIST_VXRANGE, WS_LIST_DEPTH, WS_LIST_PLANE_NX, WS_LIST_XCLIP_LOAD, WS_LIST_BLTZ, WS_LIST_BGEZ,
    WS_LIST_BRANCH_KEEP, WS_LIST_CLIP_EDGE_X_LOAD, WS_LIST_BIAS_LOWER, WS_LIST_COUNT
} WsSiteList;

// Stores a list (the overflow past kWsSiteCap is reported and dropped); returns the count kept.
int ws_explicit_store(uint32_t* items, const uint32_t* values, int count, const char* name);
int ws_site_list_set(WsSiteList list, const uint32_t* addrs, int count);
int ws_site_list_has(WsSiteList list, uint32_t pc);
// The bias, SLTI and range lists in one call, each as ws_site_list_set stores it.
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_n, const uint32_t* slti, int slti_n,
                                    const uint32_t* range, int range_n);
// The lower-bias list keeps its duplicates and is cut to kWsSiteCap without a message.
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* addrs, int count);
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* addrs, int count, int width);
void gpu_ws_set_cull_imms(const uint32_t* w, int wn, const uint32_t* h, int hn);
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop);

// Record tables; counts below 0 store nothing. Each setter marks its table unchecked.
void gpu_ws_set_masked_reject_sites(const uint32_t* addrs, const uint32_t* words, const uint32_t* masks, int count);
void gpu_ws_set_packed_x_sites(const uint32_t* addrs, const uint32_t* words, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* results, int count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* operands,
                                 const int32_t* half_extents, int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addrs, const uint32_t* words, int count);
// Screen-XY culls: per site its kind (3 triangle, 4 quad: the number of folding ANDs; other kinds
// are skipped), four fold addresses, words and vertex registers each, and the consumer's address
// and word. At most 64 kept.
void gpu_ws_set_sxy_cull_sites(const uint32_t* kinds, const uint32_t* fold_addrs, const uint32_t* fold_words,
                               const uint32_t* vertex_regs, const uint32_t* consumer_addrs,
                               const uint32_t* consumer_words, int count);
// Field-of-view angles loaded as immediates (ADDI or ADDIU from $zero), widened by geometry.
int gpu_ws_set_angle_sites(const uint32_t* addrs, const uint32_t* words, int count);

// Record tables by name, for the check and its messages.
typedef enum WsRecordTable {
    WS_TABLE_MASKED_REJECT, WS_TABLE_PACKED_X, WS_TABLE_CULL_KEEP, WS_TABLE_CULL_SCALE, WS_TABLE_SIGNED_BOUND,
    WS_TABLE_ANGLE, WS_TABLE_COUNT
} WsRecordTable;
typedef enum WsTableState { WS_TABLE_UNCHECKED, WS_TABLE_ACCEPTED, WS_TABLE_REFUSED } WsTableState;
// Checks an unchecked table now (reads guest memory through the full address decode).
WsTableState ws_table_check(WsRecordTable table);
WsTableState ws_table_state(WsRecordTable table);
int ws_table_count(WsRecordTable table);

// Empties every list and table and restores the default immediates.
void ws_tables_reset(void);
// Re-reads whether any site is configured: the interpreter asks the site rules only then.
void ws_tables_refresh_live(void);
// Machine reset: every table is checked against guest memory again; the tables stay.
void ws_tables_reset_runtime(void);
const PsxStateRecord* ws_tables_state_records(size_t* count);

int psx_ws_masked_reject(uint32_t flags, uint32_t mask);
int psx_ws_cull_keep_result(int guest, int configured);
int32_t psx_ws_cull_scale(int32_t value, int32_t half_extent);
// A Q12 angle (4096 = a full turn) whose tangent grows with the screen widened by m320 pixels.
int32_t psx_ws_widen_angle_q12(int32_t angle, int margin_320);
int32_t psx_ws_angle_widen(int32_t angle);
typedef struct WsAngleStats {
    uint64_t calls, identity;
    int32_t max_vanilla, max_widened;
} WsAngleStats;
WsAngleStats ws_angle_stats(void);

#ifdef __cplusplus
}
#endif
