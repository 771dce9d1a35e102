/* Precision timeline entry points: the replay sandbox and speculative scopes gate the GTE's
 * side channels now; the geometry-correction cache, checkpoints and frame-generation notes
 * arrive with the PGXP work and answer "off" / "nothing" until then. Emulation thread only. */
#include "cop/gte_precision.h"

#include "cop/gte_internal.h"

namespace {
struct GtePrecisionState {
    int replay_sandbox = 0;
    uint32_t speculative_depth = 0;
};
GtePrecisionState s;
}  // namespace

namespace Ambertide::GTE {
bool gte_sandbox_active() { return s.replay_sandbox != 0; }
bool gte_speculative_active() { return s.speculative_depth != 0; }
}  // namespace Ambertide::GTE

extern "C" {

int gte_precision_speculative_begin(void) {
    ++s.speculative_depth;
    return 1;
}

void gte_precision_speculative_end(void) {
    if (s.speculative_depth) --s.speculative_depth;
}

void gte_precision_timeline_invalidate(void) { Ambertide::GTE::gte_nclip_invalidate_notes(); }
void gte_precision_tracking_set(int) {}
int gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint32_t*) { return 0; }
void gte_precision_invalidate_word(void) {}

int gte_replay_side_effects_begin(void) {
    if (s.replay_sandbox) return 0;
    s.replay_sandbox = 1;
    return 1;
}

void gte_replay_side_effects_end(void) { s.replay_sandbox = 0; }
void gte_precision_reset(void) { s = GtePrecisionState{}; }

void gte_geometry_correction_set(int) {}
int gte_geometry_correction_enabled(void) { return 0; }
uint64_t gte_geometry_correction_hits(void) { return 0; }
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* miss_unrec, uint64_t* miss_ambig) {
    if (lookups) *lookups = 0;
    if (hits) *hits = 0;
    if (miss_unrec) *miss_unrec = 0;
    if (miss_ambig) *miss_ambig = 0;
}
int gte_geometry_correction_lookup(uint32_t, int32_t*, int32_t*) { return 0; }
int gte_geometry_correction_lookup_probe(uint32_t, int32_t*, int32_t*) { return 0; }
void gte_precision_checkpoint_begin(void) {}
void gte_precision_checkpoint_rollback(void) {}
void gte_fg_source_set(int) {}
int gte_fg_source_enabled(void) { return 0; }
int gte_fg_source_lookup(uint32_t, GteFgSource*) { return 0; }

}  // extern "C"
