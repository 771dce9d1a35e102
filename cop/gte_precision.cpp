/* Precision timeline: the replay sandbox (which suppresses PGXP while it runs), look-ahead
 * scopes, render-pass checkpoints, the geometry-correction cache (integer screen position ->
 * the 16.16 position the GTE computed) and frame-generation source notes (screen position ->
 * the camera-space point and code that produced it). Emulation thread only. */
#include "cop/gte_precision.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "cop/gte_internal.h"
#include "cop/pgxp.h"
#include "core/psx_video_timing.h"
#include "platform/lazy_memory.h"

namespace {

// One cell for each position from -1024 to 1023 on both axes, 4194304 in all.
constexpr uint32_t kGrid = 2048u * 2048u;
// Must stay a power of two, because sequence numbers are turned into ring slots with & (kFgRing -
// 1).
constexpr uint32_t kFgRing = 131072;

}  // namespace

namespace {

// The tables and their switches live in the settings record, which gte_precision_reset leaves
// alone. The other two records are reset there, so anything that must survive a reset belongs
// here.
GtePrecisionSettings g_gte_precision_settings;
GtePrecisionState g_gte_precision;
GtePrecisionCounts g_gte_precision_counts;

}  // namespace

extern "C" const PsxStateRecord* gte_precision_state_records(size_t* count) {
    static const PsxStateRecord records[] = {
        PSX_STATE_RECORD("gte_precision", g_gte_precision, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("gte_precision.settings", g_gte_precision_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gte_precision.counts", g_gte_precision_counts, PSX_STATE_DIAGNOSTIC),
    };
    if (count) *count = sizeof records / sizeof records[0];
    return records;
}

namespace {

// Index of a signed SXY word's screen position, or -1 outside -1024..1023.
long grid_index(uint32_t sxy) {
    const int32_t x = int16_t(sxy & 0xFFFF), y = int16_t(sxy >> 16);
    if (x < -1024 || x > 1023 || y < -1024 || y > 1023) return -1;
    // Row by row from the top left limit: position (0, 0) is 1024 * 2048 + 1024 = 2098176.
    return long(y + 1024) * 2048 + (x + 1024);
}

// Raising the generation makes every cached position stale without touching the table. The NCLIP
// notes are invalidated with it, as they depend on the same timeline.
void generation_step() {
    Ambertide::GTE::gte_nclip_invalidate_notes();
    // After a wrap, old entries could carry a number that becomes current again, so the table is
    // cleared and counting restarts at 1. Generation 0 is what a zeroed, unwritten entry holds.
    if (++g_gte_precision.s_geom_generation == 0) {
        if (g_gte_precision_settings.s_geom_cache)
            std::memset(static_cast<void*>(g_gte_precision_settings.s_geom_cache), 0, sizeof(GteGeomEntry) * kGrid);
        g_gte_precision.s_geom_generation = 1;
    }
}

// Limited to 31 bits because cells store it shifted left by one, with bit 0 as a conflict flag.
// The + 1 makes the first frame's stamp 1, distinct from a zeroed cell.
uint32_t frame_stamp() { return uint32_t(psx_video_timing_vblank_raises() + 1) & 0x7FFFFFFFu; }

// Hashes the 16 bytes low byte first, independent of host byte order. A result of 0 is replaced by
// 1.
uint32_t fnv1a(const uint32_t words[4]) {
    uint32_t h = 0x811C9DC5u;
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) h = (h ^ ((words[w] >> (8 * b)) & 0xFF)) * 0x01000193u;
    return h ? h : 1;
}

// True if ref still names a live note whose camera point is within 2 units of n on each axis. A
// reference whose ring slot has since been reused fails the sequence check and does not match.
bool fg_matches(uint32_t ref, const GteFgSource& n) {
    if (!ref) return false;
    const GteFgSourceNote& r = g_gte_precision_settings.s_fgsrc_ring[ref & (kFgRing - 1)];
    auto near = [](int32_t a, int32_t b) { return a - b <= 2 && b - a <= 2; };
    return r.seq == ref && near(r.source.cam_x, n.cam_x) && near(r.source.cam_y, n.cam_y) &&
           near(r.source.cam_z, n.cam_z);
}

}  // namespace

namespace Ambertide::GTE {

bool gte_sandbox_active() { return g_gte_precision.s_gte_replay_sandbox != 0; }
bool gte_speculative_active() { return g_gte_precision.s_speculative_depth != 0; }

// Records the 16.16 position behind an integer screen position. Nothing is stored during replay or
// look-ahead, so those runs cannot alter what the real timeline looks up.
void gte_geom_note(uint32_t sxy, int64_t X, int64_t Y) {
    if (!g_gte_precision_settings.s_geom_enabled || !g_gte_precision_settings.s_geom_cache ||
        g_gte_precision.s_gte_replay_sandbox || g_gte_precision.s_speculative_depth || !pgxp_position_fallback())
        return;
    const int32_t x = int16_t(sxy & 0xFFFF), y = int16_t(sxy >> 16);
    if (x < -1023 || x > 1022 || y < -1023 || y > 1022) return;  // clamped at the screen limits
    const long i = grid_index(sxy);
    GteGeomEntry& e = g_gte_precision_settings.s_geom_cache[i];
    // Inside a checkpoint the old entry has to be logged before the write below, since rollback
    // restores cells from this log.
    if (g_gte_precision.s_gck_depth) {
        if (g_gte_precision.s_gck_cache == g_gte_precision_settings.s_geom_cache && g_gte_precision.s_gck_bits) {
            // One bit per cell shows that it is already logged, so only its state from before the
            // pass is saved. Cell 2098176 uses bit 0 of word 32784.
            uint64_t& word = g_gte_precision.s_gck_bits[size_t(i) >> 6];
            const uint64_t bit = uint64_t(1) << (i & 63);
            if (!(word & bit)) {
                if (g_gte_precision.s_gck_n == g_gte_precision.s_gck_cap) {
                    const size_t cap = g_gte_precision.s_gck_cap ? g_gte_precision.s_gck_cap * 2 : 16384;
                    auto* grown = static_cast<GteGeomLogRecord*>(
                        std::realloc(g_gte_precision.s_gck_log, cap * sizeof(GteGeomLogRecord)));
                    // If realloc fails, the old log stays valid and is kept; the capacity changes
                    // only together with the pointer.
                    if (grown) g_gte_precision.s_gck_log = grown, g_gte_precision.s_gck_cap = cap;
                }
                if (g_gte_precision.s_gck_n < g_gte_precision.s_gck_cap) {
                    g_gte_precision.s_gck_log[g_gte_precision.s_gck_n++] = {&e, e};
                    word |= bit;
                } else {
                    // The old value could not be saved, so an exact rollback is no longer
                    // possible. The flag makes rollback discard the whole cache by stepping the
                    // generation.
                    g_gte_precision.s_gck_lossy = 1;
                }
            }
        } else {
            // Reached when the cache is not the one seen at the start of the checkpoint, or when
            // there is no bitmap to log with.
            g_gte_precision.s_gck_lossy = 1;
        }
    }
    const int32_t X32 = int32_t(X), Y32 = int32_t(Y);
    // The first note of a generation replaces the entry. A second, different position on the same
    // pixel marks it ambiguous, and that mark stays until the generation changes, even if the
    // first position is noted again.
    if (e.generation != g_gte_precision.s_geom_generation) e = {X32, Y32, g_gte_precision.s_geom_generation, 0};
    else if (e.x != X32 || e.y != Y32) e.ambiguous = 1;
}

bool gte_fg_notes_on() { return g_gte_precision_settings.s_fgsrc != nullptr; }

// Adds a source note to the ring and links it from the cell of its screen position. A cell keeps
// up to two distinct points per frame; a third one marks it as conflicting.
void gte_fg_note(uint32_t sxy, uint32_t caller, const int16_t* vertex, const int64_t cam[3], uint32_t h) {
    if (!g_gte_precision_settings.s_fgsrc || g_gte_precision.s_gte_replay_sandbox) return;
    const long i = grid_index(sxy);
    if (i < 0) return;
    uint32_t seq = g_gte_precision.s_fgsrc_seq + 1;
    // Sequence 0 means no note, so it is skipped when the counter wraps.
    if (!seq) seq = 1;
    g_gte_precision.s_fgsrc_seq = seq;
    // The uint16_t casts keep sign bits out of the hashed words, so a coordinate of -1 is hashed
    // as 0x0000FFFF.
    const uint32_t words[4] = {caller, uint32_t(uint16_t(vertex[0])), uint32_t(uint16_t(vertex[1])),
                               uint32_t(uint16_t(vertex[2]))};
    GteFgSourceNote& note = g_gte_precision_settings.s_fgsrc_ring[seq & (kFgRing - 1)];
    note = {seq, {fnv1a(words), caller, int32_t(cam[0]), int32_t(cam[1]), int32_t(cam[2]), h}};
    const GteFgSource& n = note.source;
    GteFgSourceCell& c = g_gte_precision_settings.s_fgsrc[i];
    const uint32_t t = frame_stamp();
    // The first note of a new frame resets the cell, which also clears the conflict bit and the
    // second reference.
    if ((c.stamp >> 1) != t) {
        c = {seq, 0, t << 1};
        return;
    }
    if (fg_matches(c.primary, n)) {
        // Among near-equal points the lowest hash is kept, not the latest arrival.
        if (n.hash < g_gte_precision_settings.s_fgsrc_ring[c.primary & (kFgRing - 1)].source.hash) c.primary = seq;
    } else if (c.secondary && !fg_matches(c.secondary, n)) {
        // Both references are taken by other points. The flag in bit 0 makes gte_fg_source_lookup
        // reject the cell for the rest of this frame.
        c.stamp |= 1;
    } else if (c.secondary &&
               n.hash >= g_gte_precision_settings.s_fgsrc_ring[c.secondary & (kFgRing - 1)].source.hash) {
    } else {
        // Either the second reference was empty, or it matched this point and had a higher hash.
        c.secondary = seq;
    }
}

}  // namespace Ambertide::GTE

extern "C" {

// Scopes may nest, and each begin needs its own end. The outermost one starts with no pending
// invalidation.
int gte_precision_speculative_begin(void) {
    if (g_gte_precision.s_speculative_depth++ == 0) g_gte_precision.s_speculative_timeline_invalidated = 0;
    return pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    // An end without a begin is ignored, which keeps the pgxp suppression calls balanced.
    if (!g_gte_precision.s_speculative_depth) return;
    pgxp_suppress_end();
    // An invalidation requested inside the scopes is applied once, when the outermost one closes.
    if (--g_gte_precision.s_speculative_depth == 0 && g_gte_precision.s_speculative_timeline_invalidated) {
        generation_step();
        g_gte_precision.s_speculative_timeline_invalidated = 0;
    }
}

// PGXP is invalidated at once, but the local generation waits for the end of a look-ahead scope.
void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    if (g_gte_precision.s_speculative_depth) g_gte_precision.s_speculative_timeline_invalidated = 1;
    else generation_step();
}

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint32_t* flags) {
    if (g_gte_precision.s_speculative_depth) return 0;
    return pgxp_load_precise_word(address, word, x, y, flags);
}
void gte_precision_invalidate_word(void) {}

// The sandbox does not nest: a second begin returns 0 and changes nothing. Only the caller that
// received 1 may call the matching end, because an end from an inner caller would close the outer
// sandbox.
int gte_replay_side_effects_begin(void) {
    if (g_gte_precision.s_gte_replay_sandbox) return 0;
    g_gte_precision.s_gte_replay_sandbox = 1;
    g_gte_precision.s_gte_replay_saved_caller_ra = g_gte_scratch.s_gte_caller_ra;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void) {
    if (!g_gte_precision.s_gte_replay_sandbox) return;
    pgxp_suppress_end();
    g_gte_precision.s_gte_replay_sandbox = 0;
    // Restored so that replayed commands leave no trace in the caller address used by later ones.
    g_gte_scratch.s_gte_caller_ra = g_gte_precision.s_gte_replay_saved_caller_ra;
}

void gte_precision_reset(void) {
    // Suppressions still held by an open sandbox or open scopes are released here, while the flag
    // and depth that count them still exist. The record reset below wipes both.
    if (g_gte_precision.s_gte_replay_sandbox) pgxp_suppress_end();
    for (uint32_t i = 0; i < g_gte_precision.s_speculative_depth; ++i) pgxp_suppress_end();
    // The checkpoint buffers are allocated again on first use; the switched-on tables stay
    // allocated and come back empty (only their touched pages are written).
    std::free(g_gte_precision.s_gck_bits);
    std::free(g_gte_precision.s_gck_log);
    // Has to come after the frees, because the buffer pointers are part of this record.
    psx_record_reset(g_gte_precision);
    psx_record_reset(g_gte_precision_counts);
    if (g_gte_precision_settings.s_geom_cache)
        psx_zero_touched(g_gte_precision_settings.s_geom_cache, sizeof(GteGeomEntry) * kGrid);
    if (g_gte_precision_settings.s_fgsrc)
        psx_zero_touched(g_gte_precision_settings.s_fgsrc, sizeof(GteFgSourceCell) * kGrid);
    if (g_gte_precision_settings.s_fgsrc_ring)
        psx_zero_touched(g_gte_precision_settings.s_fgsrc_ring, sizeof(GteFgSourceNote) * kFgRing);
}

// Restarts the counters and allocates the cache on first use. Switching off keeps the allocation,
// and the closing generation step makes earlier entries stale, so positions from before the switch
// are not returned.
void gte_geometry_correction_set(int on) {
    g_gte_precision_counts.s_geom_lookups = g_gte_precision_counts.s_geom_hits =
        g_gte_precision_counts.s_geom_miss_unrec = g_gte_precision_counts.s_geom_miss_ambig = 0;
    g_gte_precision_settings.s_geom_enabled = 0;
    if (on) {
        if (!g_gte_precision_settings.s_geom_cache)
            g_gte_precision_settings.s_geom_cache =
                static_cast<GteGeomEntry*>(std::calloc(kGrid, sizeof(GteGeomEntry)));
        // If the allocation fails, the feature simply stays off; callers can check
        // gte_geometry_correction_enabled.
        g_gte_precision_settings.s_geom_enabled = g_gte_precision_settings.s_geom_cache != nullptr;
    }
    generation_step();
}

int gte_geometry_correction_enabled(void) { return g_gte_precision_settings.s_geom_enabled; }
uint64_t gte_geometry_correction_hits(void) { return g_gte_precision_counts.s_geom_hits; }

void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* miss_unrec, uint64_t* miss_ambig) {
    if (lookups) *lookups = g_gte_precision_counts.s_geom_lookups;
    if (hits) *hits = g_gte_precision_counts.s_geom_hits;
    if (miss_unrec) *miss_unrec = g_gte_precision_counts.s_geom_miss_unrec;
    if (miss_ambig) *miss_ambig = g_gte_precision_counts.s_geom_miss_ambig;
}

// Shared by the counting lookup and the probe, which leaves the statistics alone. On a miss x and
// y are not written. Positions off the grid return before counting, so lookups equals hits plus
// both kinds of miss.
static int geometry_lookup(uint32_t sxy, int32_t* x, int32_t* y, bool count) {
    if (g_gte_precision.s_speculative_depth || !g_gte_precision_settings.s_geom_enabled ||
        !g_gte_precision_settings.s_geom_cache)
        return 0;
    const long i = grid_index(sxy);
    if (i < 0) return 0;
    if (count) ++g_gte_precision_counts.s_geom_lookups;
    const GteGeomEntry& e = g_gte_precision_settings.s_geom_cache[i];
    if (e.generation != g_gte_precision.s_geom_generation) {
        if (count) ++g_gte_precision_counts.s_geom_miss_unrec;
        return 0;
    }
    if (e.ambiguous) {
        if (count) ++g_gte_precision_counts.s_geom_miss_ambig;
        return 0;
    }
    if (x) *x = e.x;
    if (y) *y = e.y;
    if (count) ++g_gte_precision_counts.s_geom_hits;
    return 1;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) { return geometry_lookup(sxy, x, y, true); }
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y) {
    return geometry_lookup(sxy, x, y, false);
}

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    // Only the outermost checkpoint records state here; inner ones just raise the depth.
    if (g_gte_precision.s_gck_depth++) return;
    if (g_gte_precision_settings.s_geom_cache && !g_gte_precision.s_gck_bits)
        g_gte_precision.s_gck_bits = static_cast<uint64_t*>(std::calloc(kGrid / 64, sizeof(uint64_t)));
    // Remembered so that a cache allocated during the pass is noticed by both gte_geom_note and
    // the rollback.
    g_gte_precision.s_gck_cache = g_gte_precision_settings.s_geom_cache;
    g_gte_precision.s_gck_n = 0;
    g_gte_precision.s_gck_generation = g_gte_precision.s_geom_generation;
    g_gte_precision.s_gck_spec_depth = g_gte_precision.s_speculative_depth;
    g_gte_precision.s_gck_spec_invalidated = g_gte_precision.s_speculative_timeline_invalidated;
}

// Undoes the pass when the outermost checkpoint is rolled back: cells first, then the look-ahead
// state, then the generation.
void gte_precision_checkpoint_rollback(void) {
    if (g_gte_precision.s_gck_depth && --g_gte_precision.s_gck_depth == 0) {
        for (size_t i = g_gte_precision.s_gck_n; i-- > 0;) {
            *g_gte_precision.s_gck_log[i].entry = g_gte_precision.s_gck_log[i].old;
            const size_t at = size_t(g_gte_precision.s_gck_log[i].entry - g_gte_precision.s_gck_cache);
            // Clearing just the logged bits leaves the bitmap all zero for the next checkpoint
            // without wiping its 65536 words.
            g_gte_precision.s_gck_bits[at >> 6] &= ~(uint64_t(1) << (at & 63));
        }
        g_gte_precision.s_gck_n = 0;
        // Scopes opened or closed during the pass are forgotten, and the depth returns to its
        // value at the start.
        g_gte_precision.s_speculative_depth = g_gte_precision.s_gck_spec_depth;
        g_gte_precision.s_speculative_timeline_invalidated = g_gte_precision.s_gck_spec_invalidated;
        // Without a complete log the restored cells cannot be relied on, so the generation moves
        // forward and the cache starts over.
        if (g_gte_precision.s_gck_lossy || g_gte_precision.s_gck_cache != g_gte_precision_settings.s_geom_cache) {
            g_gte_precision.s_gck_lossy = 0;
            generation_step();
        } else if (g_gte_precision.s_geom_generation < g_gte_precision.s_gck_generation) {
            g_gte_precision.s_geom_generation = g_gte_precision.s_geom_generation + 1;  // wrapped during the pass
            Ambertide::GTE::gte_nclip_invalidate_notes();
        } else {
            // Returning to the saved number makes the entries from before the pass current again,
            // even if the pass invalidated the timeline.
            g_gte_precision.s_geom_generation = g_gte_precision.s_gck_generation;
        }
    }
    pgxp_checkpoint_rollback();
}

void gte_fg_source_set(int on) {
    if (!on) {
        std::free(g_gte_precision_settings.s_fgsrc);
        std::free(g_gte_precision_settings.s_fgsrc_ring);
        // s_fgsrc doubles as the on switch, so it must be null once the table is freed.
        g_gte_precision_settings.s_fgsrc = nullptr;
        g_gte_precision_settings.s_fgsrc_ring = nullptr;
        g_gte_precision.s_fgsrc_seq = 0;
        return;
    }
    if (g_gte_precision_settings.s_fgsrc) return;
    g_gte_precision_settings.s_fgsrc = static_cast<GteFgSourceCell*>(std::calloc(kGrid, sizeof(GteFgSourceCell)));
    g_gte_precision_settings.s_fgsrc_ring =
        static_cast<GteFgSourceNote*>(std::calloc(kFgRing, sizeof(GteFgSourceNote)));
    // Both tables are needed. If either allocation failed, the off path frees the other one, and
    // free accepts the null pointer.
    if (!g_gte_precision_settings.s_fgsrc || !g_gte_precision_settings.s_fgsrc_ring) gte_fg_source_set(0);
}

int gte_fg_source_enabled(void) { return g_gte_precision_settings.s_fgsrc != nullptr; }

// Returns how many sources were written, 0 to 2, so out must have room for two. Cells with a
// conflict are refused, since their list of points is incomplete.
int gte_fg_source_lookup(uint32_t sxy, GteFgSource* out) {
    if (!g_gte_precision_settings.s_fgsrc) return 0;
    const long i = grid_index(sxy);
    if (i < 0) return 0;
    const GteFgSourceCell& c = g_gte_precision_settings.s_fgsrc[i];
    if (!c.primary || (c.stamp & 1)) return 0;
    // The stamp is one above the vblank count, so the sum gives the age in vblanks. A note from
    // count 10 has stamp 11: at 14 the age is 4 and it is accepted, at 15 it is 5 and refused. The
    // mask keeps this right across the 31-bit wrap.
    if (((uint32_t(psx_video_timing_vblank_raises()) - (c.stamp >> 1) + 1) & 0x7FFFFFFFu) > 4) return 0;
    int n = 0;
    for (uint32_t ref : {c.primary, c.secondary}) {
        if (!ref) continue;
        const GteFgSourceNote& r = g_gte_precision_settings.s_fgsrc_ring[ref & (kFgRing - 1)];
        // A note overwritten by newer ones in the ring is skipped, so even a recent cell can yield
        // fewer sources than it references.
        if (r.seq == ref) out[n++] = r.source;
    }
    return n;
}

}  // extern "C"
