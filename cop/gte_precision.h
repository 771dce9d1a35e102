/* Entry points of the GTE's precision timeline (speculative scopes, the replay sandbox, the
 * geometry-correction cache, render-pass checkpoints) and frame-generation source notes. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Where a screen position came from: the projecting code and its camera-space point.
typedef struct GteFgSource {
    uint32_t seq;
    uint32_t hash;    // of the caller and the vertex
    uint32_t caller;  // guest return address, physical
    int32_t cam_x, cam_y, cam_z;
    uint32_t h;  // effective projection distance
} GteFgSource;

int gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
void gte_precision_timeline_invalidate(void);
void gte_precision_tracking_set(int on);
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint32_t* flags);
void gte_precision_invalidate_word(void);
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
// Leaves every speculative scope and the replay sandbox (machine reset).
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
