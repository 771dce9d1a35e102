/* NCLIP sign notes: beside the console's MAC0 the GTE keeps, for the last two NCLIPs, a sign
 * computed from precise screen positions, which the widescreen cull hooks and generated code ask
 * for; plus per-site and per-function statistics for the debug server. Emulation thread only. */
#include <cstring>

#include "cop/gte.h"
#include "cop/gte_internal.h"
#include "core/psx_video_timing.h"
#include "cop/gte_hooks.h"
#include "cop/pgxp.h"
#include "core/memory.h"

namespace {

inline int sign_of(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
// True inside the replay sandbox or a look-ahead scope. The code below uses it to keep such runs
// from taking new precise notes or adding to the per-site statistics.
inline bool scoped() { return Ambertide::GTE::gte_sandbox_active() || Ambertide::GTE::gte_speculative_active(); }

// Open addressing; the table is small enough that a linear probe of all slots is acceptable.
GteNclipStat* stat_slot(GteNclipStat* table, uint32_t* dropped, uint32_t key) {
    // The top 8 bits of the product choose the first of 256 slots; key 1 starts at 0x9E, slot 158.
    const uint32_t start = (key * 0x9E3779B1u) >> 24;
    for (uint32_t i = 0; i < 256; ++i) {
        GteNclipStat& e = table[(start + i) & 255];
        if (e.key == key) return &e;
        // Key 0 marks a free slot. Entries are not removed one at a time, so the first free slot
        // on the probe path proves that the key is absent and can be claimed for it.
        if (e.key == 0) {
            e.key = key;
            return &e;
        }
    }
    // All 256 slots belong to other keys. The event is counted as dropped, and callers must accept
    // the null result.
    ++*dropped;
    return nullptr;
}

// Copies used slots in table order, which is hash order and not sorted by count. The result is the
// number copied, and entries beyond capacity are left out silently.
int32_t copy_stats(const GteNclipStat* table, GteNclipStat* items, int32_t capacity) {
    if (capacity < 1 || !items) return 0;
    int32_t n = 0;
    for (int i = 0; i < 256 && n < capacity; ++i)
        if (table[i].key != 0) items[n++] = table[i];
    return n;
}

}  // namespace

namespace Ambertide::GTE {

// Drops just the zero-safe mark, which makes gte_nclip_zero_positive answer 0 until a later note
// sets it again. The sign notes stay usable.
void gte_nclip_clear_zero_safe() { g_gte_scratch.s_nclip_last_zero_safe = 0; }

void gte_nclip_invalidate_notes() {
    // On wrap the counter skips 0 and continues at 1.
    if (++g_gte_scratch.s_geom_generation == 0) g_gte_scratch.s_geom_generation = 1;
    g_gte_scratch.s_nclip_previous_precise_valid = g_gte_scratch.s_nclip_last_precise_valid =
        g_gte_scratch.s_nclip_last_zero_safe = 0;
}

// Takes the NCLIP result through hp and may replace it before returning. The order matters: the
// culling correction comes first, then the notes are shifted and refilled, and the projective
// correction comes last.
void gte_nclip_note(GTEState* s, int32_t* hp) {
    int32_t h = *hp;
    // Geometry-correction sign: the cache is not built yet, so the PGXP query never succeeds.
    if (!scoped() && !gte_hook_shadow_diff_active()) {
        int64_t area = 0;
        if (pgxp_gte_nclip_precise(s->SXY0, s->SXY1, s->SXY2, &area) && area != 0 &&
            sign_of(area) != sign_of(h)) {
            const int c = pgxp_culling();
            if (c) {
                const uint64_t mag = area < 0 ? uint64_t(-area) : uint64_t(area);
                // Scales the area down by 2^32, rounding to nearest. The lower clamp keeps a tiny
                // area from becoming 0 and losing its sign, the upper one keeps it within int32_t.
                // An area of -0x180000000 gives m = 2 and h = -2.
                uint64_t m = (mag + 0x80000000ull) >> 32;
                if (m < 1) m = 1;
                if (m > 0x7FFFFFFF) m = 0x7FFFFFFF;
                h = int32_t(sign_of(area) * int64_t(m));
            }
            pgxp_note_nclip(1, c);
        }
    }

    g_gte_scratch.s_nclip_previous_native = g_gte_scratch.s_nclip_last_native;
    if (!scoped()) g_gte_scratch.s_nclip_previous_precise_valid = g_gte_scratch.s_nclip_last_precise_valid;
    g_gte_scratch.s_nclip_previous_precise_sign = g_gte_scratch.s_nclip_last_precise_sign;
    g_gte_scratch.s_nclip_previous_horizontal_saturated = g_gte_scratch.s_nclip_last_horizontal_saturated;
    g_gte_scratch.s_nclip_previous_generation = g_gte_scratch.s_nclip_last_generation;
    // This is the value later queries must present to match the note. It includes the culling
    // correction above but not the projective one at the end.
    g_gte_scratch.s_nclip_last_native = h;
    // Cleared before the lookup, so a failed lookup, a disabled hook or a scoped run leaves no
    // usable precise note behind.
    g_gte_scratch.s_nclip_last_precise_valid = g_gte_scratch.s_nclip_last_horizontal_saturated =
        g_gte_scratch.s_nclip_last_zero_safe = 0;

    if (gte_hook_ws_precise_nclip_enabled() && !scoped()) {
        const uint32_t sxy[3] = {s->SXY0, s->SXY1, s->SXY2};
        int32_t x[3], y[3];
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) ok = pgxp_get_gte_sxy_checked(i, sxy[i], 1, &x[i], &y[i]) != 0;
        if (ok) {
            ++g_gte_counts.s_nclip_precise_hits;
            // Same orientation as NCLIP itself, so the signs can be compared directly. The 16.16
            // differences need a 64-bit product: one pixel times one pixel is already 2^32.
            const int64_t C = int64_t(x[1] - x[0]) * (y[2] - y[0]) - int64_t(x[2] - x[0]) * (y[1] - y[0]);
            g_gte_scratch.s_nclip_last_precise_sign = int8_t(sign_of(C));
            g_gte_scratch.s_nclip_last_precise_valid = 1;
            g_gte_scratch.s_nclip_last_generation = g_gte_scratch.s_geom_generation;
            const uint32_t h_eff = gte_h_scaled(s);
            // The depth queue has four entries and the screen queue three, so SXY0 to SXY2 belong
            // to SZ1 to SZ3.
            const uint32_t depth[3] = {s->SZ1, s->SZ2, s->SZ3};
            bool consistent = true, zero_ok = true, saturated = false, edge = false;
            for (int i = 0; i < 3; ++i) {
                // The shift rounds towards minus infinity, so a precise -0.5 becomes pixel -1.
                const int32_t X = x[i] >> 16, Y = y[i] >> 16;
                const int32_t SX = int16_t(sxy[i]), SY = int16_t(sxy[i] >> 16);
                const uint32_t D = depth[i];
                // The precise point must explain the native one: same row, X within 4095 of the
                // centre, and a depth of at least half of h_eff. X is compared with SX further
                // down, since horizontal clamping is allowed to separate them.
                if (!(Y == SY && X >= -4095 && X <= 4095 && D != 0 && D >= (h_eff >> 1))) consistent = false;
                // The native X sits on its limit while the precise X lies beyond it. A precise X
                // of 1500 with SX = 1023 counts as saturated, not as inconsistent.
                if ((SX == 0x3FF && X >= 0x400) || (SX == -0x400 && X < -0x400)) {
                    saturated = true;
                    zero_ok = false;
                } else if (SX == -0x400 || SX == 0x3FF || SY == -0x400 || SY == 0x3FF) {
                    zero_ok = false;
                    if (X != SX) consistent = false;
                } else {
                    // Stricter than the depth test above. With h_eff = 320 and D = 160 the vertex
                    // is still consistent, but 320 < 320 fails and the zero result is not
                    // zero-safe.
                    if (!(h_eff < 2 * D)) zero_ok = false;
                    if (X != SX) consistent = false;
                }
                if (SX == -0x400 || SX == 0x3FF || SY == -0x400 || SY == 0x3FF) edge = true;
            }
            // One inconsistent vertex cancels the mark for the whole triangle, even if another
            // vertex is clearly clamped.
            g_gte_scratch.s_nclip_last_horizontal_saturated = consistent && saturated;
            g_gte_scratch.s_nclip_last_zero_safe = h == 0 && consistent && !saturated && zero_ok;
            // A native 0 counts as a disagreement whenever the precise area is nonzero; a precise
            // area of 0 does not count.
            const bool disagree = (C > 0 && h <= 0) || (C < 0 && h >= 0);
            if (disagree) ++g_gte_counts.s_nclip_disagreements;
            // stat_slot reserves key 0 for free slots, so a missing store address is filed under
            // 1.
            const uint32_t key = memory_last_store_pc() ? memory_last_store_pc() : 1;
            if (GteNclipStat* e = stat_slot(g_gte_counts.s_nclip_func, &g_gte_counts.s_nclip_func_dropped, key)) {
                e->calls += 1;
                if (disagree) e->count_a += 1;
                if (edge) e->count_b += 1;
                e->last_frame = uint32_t(psx_video_timing_frame_count());
            }
        } else {
            ++g_gte_counts.s_nclip_fallbacks;
        }
    }
    if (gte_pose_projection_enabled() && pgxp_render_projective_enabled()) {
        const uint32_t sxy[3] = {s->SXY0, s->SXY1, s->SXY2};
        float rec[3][4];
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) ok = pgxp_get_gte_projection(i, sxy[i], rec[i]) != 0;
        if (ok) {
            const double x0 = rec[0][0], y0 = rec[0][1], z0 = rec[0][2];
            const double x1 = rec[1][0], y1 = rec[1][1], z1 = rec[1][2];
            const double x2 = rec[2][0], y2 = rec[2][1], z2 = rec[2][2];
            // Determinant of the three (x, y, z) rows. It equals the screen-space area term
            // multiplied by z0*z1*z2, so it gives the facing without a division as long as that
            // product is positive.
            const double D = (y1 * z2 - y2 * z1) * x0 - (z2 * x1 - z1 * x2) * y0 + (y2 * x1 - y1 * x2) * z0;
            const int sd = D > 0 ? 1 : D < 0 ? -1 : 0;
            // Only the sign is kept, so h becomes 1 or -1. A determinant of 0 leaves h as it was.
            if (sd != 0 && sd != sign_of(h)) h = sd;
        }
    }
    *hp = h;
}

}  // namespace Ambertide::GTE

extern "C" {

// Answers with the precise sign only if value equals the last noted result; otherwise it falls
// back to the sign of value. In the site statistics count_b counts fallbacks and count_a precise
// answers that differ from the plain sign.
int gte_nclip_exact_sign(int32_t value, uint32_t site) {
    int r = sign_of(value);
    bool precise = false;
    if (g_gte_settings.s_nclip_exact_enabled && g_gte_scratch.s_nclip_last_precise_valid &&
        value == g_gte_scratch.s_nclip_last_native) {
        r = g_gte_scratch.s_nclip_last_precise_sign;
        precise = true;
    }
    if (scoped()) return r;
    if (GteNclipStat* e = stat_slot(g_gte_counts.s_nclip_site, &g_gte_counts.s_nclip_site_dropped, site)) {
        e->calls += 1;
        if (!precise) e->count_b += 1;
        else if (r != sign_of(value)) e->count_a += 1;
        e->last_frame = uint32_t(psx_video_timing_frame_count());
    }
    return r;
}

// Tells whether a native 0 should be treated as positive. It returns 1 only when the latest note
// is zero-safe, from the current generation and has a positive precise sign; every other case
// gives 0.
int gte_nclip_zero_positive(int32_t value, uint32_t site) {
    int r = 0;
    bool precise = false;
    if (value == 0 && g_gte_scratch.s_nclip_last_native == 0 && g_gte_settings.s_nclip_exact_enabled &&
        gte_hook_ws_precise_nclip_enabled() && g_gte_scratch.s_nclip_last_precise_valid &&
        g_gte_scratch.s_nclip_last_zero_safe &&
        g_gte_scratch.s_nclip_last_generation == g_gte_scratch.s_geom_generation) {
        if (scoped()) return 0;
        // During a shadow diff the answer stays 0 and is counted in count_b as a fallback.
        if (!gte_hook_shadow_diff_active()) {
            r = g_gte_scratch.s_nclip_last_precise_sign > 0;
            precise = true;
        }
    }
    if (scoped()) return r;
    if (GteNclipStat* e = stat_slot(g_gte_counts.s_nclip_site, &g_gte_counts.s_nclip_site_dropped, site)) {
        e->calls += 1;
        if (!precise) e->count_b += 1;
        else if (r == 1) e->count_a += 1;
        e->last_frame = uint32_t(psx_video_timing_frame_count());
    }
    return r;
}

// Succeeds only for a horizontally clamped triangle whose note matches value and the current
// generation. On a 0 return, out is not written.
int gte_nclip_native_wide_sign(int32_t value, int* out) {
    if (g_gte_scratch.s_nclip_last_precise_valid && g_gte_scratch.s_nclip_last_horizontal_saturated &&
        value == g_gte_scratch.s_nclip_last_native &&
        g_gte_scratch.s_nclip_last_generation == g_gte_scratch.s_geom_generation && !scoped()) {
        if (out) *out = g_gte_scratch.s_nclip_last_precise_sign;
        return 1;
    }
    return 0;
}

// The same test against the note before last, for callers that ask after another NCLIP has already
// run.
int gte_nclip_native_wide_previous_sign(int32_t value, int* out) {
    if (g_gte_scratch.s_nclip_previous_precise_valid && g_gte_scratch.s_nclip_previous_horizontal_saturated &&
        value == g_gte_scratch.s_nclip_previous_native &&
        g_gte_scratch.s_nclip_previous_generation == g_gte_scratch.s_geom_generation && !scoped()) {
        if (out) *out = g_gte_scratch.s_nclip_previous_precise_sign;
        return 1;
    }
    return 0;
}

void gte_nclip_exact_set_enabled(int32_t on) { g_gte_settings.s_nclip_exact_enabled = on; }
int32_t gte_nclip_exact_enabled(void) { return g_gte_settings.s_nclip_exact_enabled; }

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = g_gte_counts.s_nclip_precise_hits;
    if (fallbacks) *fallbacks = g_gte_counts.s_nclip_fallbacks;
    if (disagreements) *disagreements = g_gte_counts.s_nclip_disagreements;
}

int32_t gte_nclip_site_stats(GteNclipStat* items, int32_t capacity) {
    return copy_stats(g_gte_counts.s_nclip_site, items, capacity);
}
int32_t gte_nclip_func_stats(GteNclipStat* items, int32_t capacity) {
    return copy_stats(g_gte_counts.s_nclip_func, items, capacity);
}

// Clears the two tables and their drop counters. The totals reported by gte_nclip_precise_stats
// keep running.
void gte_nclip_stats_reset(void) {
    std::memset(g_gte_counts.s_nclip_site, 0, sizeof g_gte_counts.s_nclip_site);
    std::memset(g_gte_counts.s_nclip_func, 0, sizeof g_gte_counts.s_nclip_func);
    g_gte_counts.s_nclip_site_dropped = g_gte_counts.s_nclip_func_dropped = 0;
}

uint32_t gte_nclip_site_dropped(void) { return g_gte_counts.s_nclip_site_dropped; }

}  // extern "C"
