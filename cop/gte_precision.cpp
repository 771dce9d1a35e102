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

namespace {

struct GtePrecisionState {
    int replay_sandbox = 0;
    uint32_t speculative_depth = 0;
    uint32_t speculative_invalidated = 0;
};
GtePrecisionState s;

struct GeomEntry {
    int32_t x, y;
    uint32_t generation, ambiguous;
};
constexpr uint32_t kGrid = 2048u * 2048u;

struct GeomCache {
    int enabled = 0;
    GeomEntry* cache = nullptr;
    uint32_t generation = 1;
    uint64_t lookups = 0, hits = 0, miss_unrec = 0, miss_ambig = 0;
} g;

// A checkpoint logs each entry's first old value once; a rollback writes them back.
struct LogRecord {
    GeomEntry* entry;
    GeomEntry old;
};
struct Checkpoint {
    uint32_t depth = 0;
    uint64_t* bits = nullptr;  // one bit per cache entry
    GeomEntry* cache = nullptr;
    uint32_t generation = 0, spec_depth = 0, spec_invalidated = 0;
    LogRecord* log = nullptr;
    size_t n = 0, cap = 0;
    int lossy = 0;
} ck;

struct FgCell {
    uint32_t primary, secondary, stamp;
};
constexpr uint32_t kFgRing = 131072;
struct FgState {
    FgCell* grid = nullptr;
    GteFgSource* ring = nullptr;  // slot seq & 0x1FFFF; `seq` field tells whether it is still held
    uint32_t seq = 0;
} fg;

// Index of a signed SXY word's screen position, or -1 outside -1024..1023.
long grid_index(uint32_t sxy) {
    const int32_t x = int16_t(sxy & 0xFFFF), y = int16_t(sxy >> 16);
    if (x < -1024 || x > 1023 || y < -1024 || y > 1023) return -1;
    return long(y + 1024) * 2048 + (x + 1024);
}

void generation_step() {
    Ambertide::GTE::gte_nclip_invalidate_notes();
    if (++g.generation == 0) {
        if (g.cache) std::memset(static_cast<void*>(g.cache), 0, sizeof(GeomEntry) * kGrid);
        g.generation = 1;
    }
}

uint32_t frame_stamp() { return uint32_t(g_vblank_raise_count + 1) & 0x7FFFFFFFu; }

uint32_t fnv1a(const uint32_t words[4]) {
    uint32_t h = 0x811C9DC5u;
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) h = (h ^ ((words[w] >> (8 * b)) & 0xFF)) * 0x01000193u;
    return h ? h : 1;
}

bool fg_matches(uint32_t ref, const GteFgSource& n) {
    if (!ref) return false;
    const GteFgSource& r = fg.ring[ref & (kFgRing - 1)];
    auto near = [](int32_t a, int32_t b) { return a - b <= 2 && b - a <= 2; };
    return r.seq == ref && near(r.cam_x, n.cam_x) && near(r.cam_y, n.cam_y) && near(r.cam_z, n.cam_z);
}

}  // namespace

namespace Ambertide::GTE {

bool gte_sandbox_active() { return s.replay_sandbox != 0; }
bool gte_speculative_active() { return s.speculative_depth != 0; }

void gte_geom_note(uint32_t sxy, int64_t X, int64_t Y) {
    if (!g.enabled || !g.cache || s.replay_sandbox || s.speculative_depth || !pgxp_position_fallback()) return;
    const int32_t x = int16_t(sxy & 0xFFFF), y = int16_t(sxy >> 16);
    if (x < -1023 || x > 1022 || y < -1023 || y > 1022) return;  // clamped at the screen limits
    const long i = grid_index(sxy);
    GeomEntry& e = g.cache[i];
    if (ck.depth) {
        if (ck.cache == g.cache && ck.bits) {
            uint64_t& word = ck.bits[size_t(i) >> 6];
            const uint64_t bit = uint64_t(1) << (i & 63);
            if (!(word & bit)) {
                if (ck.n == ck.cap) {
                    const size_t cap = ck.cap ? ck.cap * 2 : 16384;
                    auto* grown = static_cast<LogRecord*>(std::realloc(ck.log, cap * sizeof(LogRecord)));
                    if (grown) ck.log = grown, ck.cap = cap;
                }
                if (ck.n < ck.cap) {
                    ck.log[ck.n++] = {&e, e};
                    word |= bit;
                } else {
                    ck.lossy = 1;
                }
            }
        } else {
            ck.lossy = 1;
        }
    }
    const int32_t X32 = int32_t(X), Y32 = int32_t(Y);
    if (e.generation != g.generation) e = {X32, Y32, g.generation, 0};
    else if (e.x != X32 || e.y != Y32) e.ambiguous = 1;
}

bool gte_fg_notes_on() { return fg.grid != nullptr; }

void gte_fg_note(uint32_t sxy, uint32_t caller, const int16_t* vertex, const int64_t cam[3], uint32_t h) {
    if (!fg.grid || s.replay_sandbox) return;
    const long i = grid_index(sxy);
    if (i < 0) return;
    uint32_t seq = fg.seq + 1;
    if (!seq) seq = 1;
    fg.seq = seq;
    const uint32_t words[4] = {caller, uint32_t(uint16_t(vertex[0])), uint32_t(uint16_t(vertex[1])),
                               uint32_t(uint16_t(vertex[2]))};
    GteFgSource& n = fg.ring[seq & (kFgRing - 1)];
    n = {seq, fnv1a(words), caller, int32_t(cam[0]), int32_t(cam[1]), int32_t(cam[2]), h};
    FgCell& c = fg.grid[i];
    const uint32_t t = frame_stamp();
    if ((c.stamp >> 1) != t) {
        c = {seq, 0, t << 1};
        return;
    }
    if (fg_matches(c.primary, n)) {
        if (n.hash < fg.ring[c.primary & (kFgRing - 1)].hash) c.primary = seq;
    } else if (c.secondary && !fg_matches(c.secondary, n)) {
        c.stamp |= 1;
    } else if (c.secondary && n.hash >= fg.ring[c.secondary & (kFgRing - 1)].hash) {
    } else {
        c.secondary = seq;
    }
}

}  // namespace Ambertide::GTE

extern "C" {

int gte_precision_speculative_begin(void) {
    if (s.speculative_depth++ == 0) s.speculative_invalidated = 0;
    return pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    if (!s.speculative_depth) return;
    pgxp_suppress_end();
    if (--s.speculative_depth == 0 && s.speculative_invalidated) {
        generation_step();
        s.speculative_invalidated = 0;
    }
}

void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    if (s.speculative_depth) s.speculative_invalidated = 1;
    else generation_step();
}

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint32_t* flags) {
    if (s.speculative_depth) return 0;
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
    for (uint32_t i = 0; i < s.speculative_depth; ++i) pgxp_suppress_end();
    s = GtePrecisionState{};
}

void gte_geometry_correction_set(int on) {
    g.lookups = g.hits = g.miss_unrec = g.miss_ambig = 0;
    g.enabled = 0;
    if (on) {
        if (!g.cache) g.cache = static_cast<GeomEntry*>(std::calloc(kGrid, sizeof(GeomEntry)));
        g.enabled = g.cache != nullptr;
    }
    generation_step();
}

int gte_geometry_correction_enabled(void) { return g.enabled; }
uint64_t gte_geometry_correction_hits(void) { return g.hits; }

void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* miss_unrec, uint64_t* miss_ambig) {
    if (lookups) *lookups = g.lookups;
    if (hits) *hits = g.hits;
    if (miss_unrec) *miss_unrec = g.miss_unrec;
    if (miss_ambig) *miss_ambig = g.miss_ambig;
}

static int geometry_lookup(uint32_t sxy, int32_t* x, int32_t* y, bool count) {
    if (s.speculative_depth || !g.enabled || !g.cache) return 0;
    const long i = grid_index(sxy);
    if (i < 0) return 0;
    if (count) ++g.lookups;
    const GeomEntry& e = g.cache[i];
    if (e.generation != g.generation) {
        if (count) ++g.miss_unrec;
        return 0;
    }
    if (e.ambiguous) {
        if (count) ++g.miss_ambig;
        return 0;
    }
    if (x) *x = e.x;
    if (y) *y = e.y;
    if (count) ++g.hits;
    return 1;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) { return geometry_lookup(sxy, x, y, true); }
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y) {
    return geometry_lookup(sxy, x, y, false);
}

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    if (ck.depth++) return;
    if (g.cache && !ck.bits) ck.bits = static_cast<uint64_t*>(std::calloc(kGrid / 64, sizeof(uint64_t)));
    ck.cache = g.cache;
    ck.n = 0;
    ck.generation = g.generation;
    ck.spec_depth = s.speculative_depth;
    ck.spec_invalidated = s.speculative_invalidated;
}

void gte_precision_checkpoint_rollback(void) {
    if (ck.depth && --ck.depth == 0) {
        for (size_t i = ck.n; i-- > 0;) {
            *ck.log[i].entry = ck.log[i].old;
            const size_t at = size_t(ck.log[i].entry - ck.cache);
            ck.bits[at >> 6] &= ~(uint64_t(1) << (at & 63));
        }
        ck.n = 0;
        s.speculative_depth = ck.spec_depth;
        s.speculative_invalidated = ck.spec_invalidated;
        if (ck.lossy || ck.cache != g.cache) {
            ck.lossy = 0;
            generation_step();
        } else if (g.generation < ck.generation) {
            g.generation = g.generation + 1;  // wrapped during the pass
            Ambertide::GTE::gte_nclip_invalidate_notes();
        } else {
            g.generation = ck.generation;
        }
    }
    pgxp_checkpoint_rollback();
}

void gte_fg_source_set(int on) {
    if (!on) {
        std::free(fg.grid);
        std::free(fg.ring);
        fg = FgState{};
        return;
    }
    if (fg.grid) return;
    fg.grid = static_cast<FgCell*>(std::calloc(kGrid, sizeof(FgCell)));
    fg.ring = static_cast<GteFgSource*>(std::calloc(kFgRing, sizeof(GteFgSource)));
    if (!fg.grid || !fg.ring) gte_fg_source_set(0);
}

int gte_fg_source_enabled(void) { return fg.grid != nullptr; }

int gte_fg_source_lookup(uint32_t sxy, GteFgSource* out) {
    if (!fg.grid) return 0;
    const long i = grid_index(sxy);
    if (i < 0) return 0;
    const FgCell& c = fg.grid[i];
    if (!c.primary || (c.stamp & 1)) return 0;
    if (((uint32_t(g_vblank_raise_count) - (c.stamp >> 1) + 1) & 0x7FFFFFFFu) > 4) return 0;
    int n = 0;
    for (uint32_t ref : {c.primary, c.secondary}) {
        if (!ref) continue;
        const GteFgSource& r = fg.ring[ref & (kFgRing - 1)];
        if (r.seq == ref) out[n++] = r;
    }
    return n;
}

}  // extern "C"
