/* Precision timeline entry points: the replay sandbox (which suppresses PGXP while it runs),
 * look-ahead scopes, the geometry-correction switch and the PGXP checkpoints. The correction
 * cache and frame-generation notes are not built: their lookups find nothing. Emulation thread only. */
#include "cop/gte_precision.h"

#include "cop/gte_internal.h"
#include "cop/pgxp.h"

namespace {
struct GtePrecisionState {
    int replay_sandbox = 0;
    uint32_t speculative_depth = 0;
};
int s_geometry_correction = 0;  // setting, not state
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

void gte_precision_timeline_invalidate(void) {
    Ambertide::GTE::gte_nclip_invalidate_notes();
    pgxp_invalidate_all();
}
void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint32_t* flags) {
    return pgxp_load_precise_word(address, word, x, y, flags);
}
void gte_precision_invalidate_word(void) {}

int gte_replay_side_effects_begin(void) {
    if (s.replay_sandbox) return 0;
    s.replay_sandbox = 1;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void) {
    if (!s.replay_sandbox) return;
    s.replay_sandbox = 0;
    pgxp_suppress_end();
}
void gte_precision_reset(void) {
    if (s.replay_sandbox) pgxp_suppress_end();
    s = GtePrecisionState{};
}

void gte_geometry_correction_set(int on) { s_geometry_correction = on != 0; }
int gte_geometry_correction_enabled(void) { return s_geometry_correction; }
uint64_t gte_geometry_correction_hits(void) { return 0; }
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* miss_unrec, uint64_t* miss_ambig) {
    if (lookups) *lookups = 0;
    if (hits) *hits = 0;
    if (miss_unrec) *miss_unrec = 0;
    if (miss_ambig) *miss_ambig = 0;
}
int gte_geometry_correction_lookup(uint32_t, int32_t*, int32_t*) { return 0; }
int gte_geometry_correction_lookup_probe(uint32_t, int32_t*, int32_t*) { return 0; }
void gte_precision_checkpoint_begin(void) { pgxp_checkpoint_begin(); }
void gte_precision_checkpoint_rollback(void) { pgxp_checkpoint_rollback(); }
void gte_fg_source_set(int) {}
int gte_fg_source_enabled(void) { return 0; }
int gte_fg_source_lookup(uint32_t, GteFgSource*) { return 0; }

}  // extern "C"
