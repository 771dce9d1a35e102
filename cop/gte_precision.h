/* Entry points of the GTE's precision timeline (speculative scopes, the replay sandbox, the
 * geometry-correction cache, render-pass checkpoints) and frame-generation source notes. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Where a screen position came from: the projecting code and its camera-space point.
typedef struct GteFgSource {
    uint32_t hash;    // of the caller and the vertex
    uint32_t caller;  // guest return address, physical
    int32_t cam_x, cam_y, cam_z;
    uint32_t h;  // effective projection distance
} GteFgSource;
// One note of the ring: a source under the sequence number a cell refers to it by.
typedef struct GteFgSourceNote {
    uint32_t seq;
    GteFgSource source;
} GteFgSourceNote;

// One cell of the geometry-correction cache: integer screen position -> the GTE's 16.16 position.
typedef struct GteGeomEntry {
    int32_t x, y;
    uint32_t generation, ambiguous;
} GteGeomEntry;
// A checkpoint logs each entry's first old value once; a rollback writes them back.
typedef struct GteGeomLogRecord {
    GteGeomEntry* entry;
    GteGeomEntry old;
} GteGeomLogRecord;
typedef struct GteFgSourceCell {
    uint32_t primary, secondary, stamp;
} GteFgSourceCell;
#ifdef __cplusplus
static_assert(sizeof(GteFgSourceNote) == 28 && sizeof(GteFgSourceCell) == 12, "note and cell layout");
#endif

// Switched at session start; the tables stay allocated while their switch is on.
typedef struct GtePrecisionSettings {
    int s_geom_enabled;
    GteGeomEntry* s_geom_cache;  // 2048 x 2048 cells
    GteFgSourceCell* s_fgsrc;       // frame-generation notes by screen position
    GteFgSourceNote* s_fgsrc_ring;  // slot seq & 0x1FFFF; `seq` tells whether it is still held
} GtePrecisionSettings;
// The timeline a run leaves behind: sandbox and speculative scopes, the cache generation, the
// render-pass checkpoint and its log. A reset frees the checkpoint buffers.
typedef struct GtePrecisionState {
    int s_gte_replay_sandbox;
    uint32_t s_gte_replay_saved_caller_ra;  // the caller address the replay found, put back after it
    uint32_t s_speculative_depth;
    uint32_t s_speculative_timeline_invalidated;
#ifdef __cplusplus
    uint32_t s_geom_generation = 1;
#else
    uint32_t s_geom_generation;
#endif
    uint32_t s_fgsrc_seq;
    uint32_t s_gck_depth;
    uint64_t* s_gck_bits;  // one bit per cache entry
    GteGeomEntry* s_gck_cache;
    uint32_t s_gck_generation, s_gck_spec_depth, s_gck_spec_invalidated;
    GteGeomLogRecord* s_gck_log;
    size_t s_gck_n, s_gck_cap;
    int s_gck_lossy;
} GtePrecisionState;
typedef struct GtePrecisionCounts {
    uint64_t s_geom_lookups, s_geom_hits, s_geom_miss_unrec, s_geom_miss_ambig;
} GtePrecisionCounts;
const struct PsxStateRecord* gte_precision_state_records(size_t* count);

int gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
void gte_precision_timeline_invalidate(void);
void gte_precision_tracking_set(int on);
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint32_t* flags);
void gte_precision_invalidate_word(void);
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
// Leaves every speculative scope and the replay sandbox, empties the cache and the notes and
// drops any checkpoint (machine reset); the switches stay.
void gte_precision_reset(void);
void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
uint64_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* miss_unrec, uint64_t* miss_ambig);
int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y);
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);
void gte_fg_source_set(int on);
int gte_fg_source_enabled(void);
// Up to two sources of a screen position noted in the last four frames; `out` holds two.
int gte_fg_source_lookup(uint32_t sxy, GteFgSource* out);

#ifdef __cplusplus
}
#endif
