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

void gte_projection_reset_settings();
void gte_projection_reset_runtime();

namespace {

int32_t s_nclip_exact_enabled = 1;
// Notes of the last two NCLIPs; gte_reset_runtime assigns a fresh record.
struct NclipNotes {
    int32_t last_native = 0, previous_native = 0;
    uint8_t last_precise_valid = 0, previous_precise_valid = 0;
    int8_t last_precise_sign = 0, previous_precise_sign = 0;
    uint8_t last_horizontal_saturated = 0, previous_horizontal_saturated = 0;
    uint32_t last_generation = 0, previous_generation = 0;
    uint8_t last_zero_safe = 0;
    // Geometry generation of the precision timeline; it starts at 1 and nothing advances it yet.
    uint32_t geom_generation = 1;
};
NclipNotes nn;
// Diagnostic counters, kept apart from the notes.
struct NclipStats {
    uint64_t precise_hits = 0, fallbacks = 0, disagreements = 0;
    GteNclipStat site[256] = {}, func[256] = {};
    uint32_t site_dropped = 0, func_dropped = 0;
};
NclipStats ns;

inline int sign_of(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
inline bool scoped() { return Ambertide::GTE::gte_sandbox_active() || Ambertide::GTE::gte_speculative_active(); }

// Open addressing; the table is small enough that a linear probe of all slots is acceptable.
GteNclipStat* stat_slot(GteNclipStat* table, uint32_t* dropped, uint32_t key) {
    const uint32_t start = (key * 0x9E3779B1u) >> 24;
    for (uint32_t i = 0; i < 256; ++i) {
        GteNclipStat& e = table[(start + i) & 255];
        if (e.key == key) return &e;
        if (e.key == 0) {
            e.key = key;
            return &e;
        }
    }
    ++*dropped;
    return nullptr;
}

int32_t copy_stats(const GteNclipStat* table, GteNclipStat* items, int32_t capacity) {
    if (capacity < 1 || !items) return 0;
    int32_t n = 0;
    for (int i = 0; i < 256 && n < capacity; ++i)
        if (table[i].key != 0) items[n++] = table[i];
    return n;
}

}  // namespace

namespace Ambertide::GTE {

void gte_nclip_clear_zero_safe() { nn.last_zero_safe = 0; }

void gte_nclip_invalidate_notes() {
    if (++nn.geom_generation == 0) nn.geom_generation = 1;
    nn.previous_precise_valid = nn.last_precise_valid = nn.last_zero_safe = 0;
}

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
                uint64_t m = (mag + 0x80000000ull) >> 32;
                if (m < 1) m = 1;
                if (m > 0x7FFFFFFF) m = 0x7FFFFFFF;
                h = int32_t(sign_of(area) * int64_t(m));
            }
            pgxp_note_nclip(1, c);
        }
    }

    nn.previous_native = nn.last_native;
    if (!scoped()) nn.previous_precise_valid = nn.last_precise_valid;
    nn.previous_precise_sign = nn.last_precise_sign;
    nn.previous_horizontal_saturated = nn.last_horizontal_saturated;
    nn.previous_generation = nn.last_generation;
    nn.last_native = h;
    nn.last_precise_valid = nn.last_horizontal_saturated = nn.last_zero_safe = 0;

    if (gte_hook_ws_precise_nclip_enabled() && !scoped()) {
        const uint32_t sxy[3] = {s->SXY0, s->SXY1, s->SXY2};
        int32_t x[3], y[3];
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) ok = pgxp_get_gte_sxy_checked(i, sxy[i], 1, &x[i], &y[i]) != 0;
        if (ok) {
            ++ns.precise_hits;
            const int64_t C = int64_t(x[1] - x[0]) * (y[2] - y[0]) - int64_t(x[2] - x[0]) * (y[1] - y[0]);
            nn.last_precise_sign = int8_t(sign_of(C));
            nn.last_precise_valid = 1;
            nn.last_generation = nn.geom_generation;
            const uint32_t h_eff = gte_h_scaled(s);
            const uint32_t depth[3] = {s->SZ1, s->SZ2, s->SZ3};
            bool consistent = true, zero_ok = true, saturated = false, edge = false;
            for (int i = 0; i < 3; ++i) {
                const int32_t X = x[i] >> 16, Y = y[i] >> 16;
                const int32_t SX = int16_t(sxy[i]), SY = int16_t(sxy[i] >> 16);
                const uint32_t D = depth[i];
                if (!(Y == SY && X >= -4095 && X <= 4095 && D != 0 && D >= (h_eff >> 1))) consistent = false;
                if ((SX == 0x3FF && X >= 0x400) || (SX == -0x400 && X < -0x400)) {
                    saturated = true;
                    zero_ok = false;
                } else if (SX == -0x400 || SX == 0x3FF || SY == -0x400 || SY == 0x3FF) {
                    zero_ok = false;
                    if (X != SX) consistent = false;
                } else {
                    if (!(h_eff < 2 * D)) zero_ok = false;
                    if (X != SX) consistent = false;
                }
                if (SX == -0x400 || SX == 0x3FF || SY == -0x400 || SY == 0x3FF) edge = true;
            }
            nn.last_horizontal_saturated = consistent && saturated;
            nn.last_zero_safe = h == 0 && consistent && !saturated && zero_ok;
            const bool disagree = (C > 0 && h <= 0) || (C < 0 && h >= 0);
            if (disagree) ++ns.disagreements;
            const uint32_t key = g_memory_scratch.g_debug_last_store_pc ? g_memory_scratch.g_debug_last_store_pc : 1;
            if (GteNclipStat* e = stat_slot(ns.func, &ns.func_dropped, key)) {
                e->calls += 1;
                if (disagree) e->count_a += 1;
                if (edge) e->count_b += 1;
                e->last_frame = uint32_t(s_frame_count);
            }
        } else {
            ++ns.fallbacks;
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
            const double D = (y1 * z2 - y2 * z1) * x0 - (z2 * x1 - z1 * x2) * y0 + (y2 * x1 - y1 * x2) * z0;
            const int sd = D > 0 ? 1 : D < 0 ? -1 : 0;
            if (sd != 0 && sd != sign_of(h)) h = sd;
        }
    }
    *hp = h;
}

}  // namespace Ambertide::GTE

extern "C" {

int gte_nclip_exact_sign(int32_t value, uint32_t site) {
    int r = sign_of(value);
    bool precise = false;
    if (s_nclip_exact_enabled && nn.last_precise_valid && value == nn.last_native) {
        r = nn.last_precise_sign;
        precise = true;
    }
    if (scoped()) return r;
    if (GteNclipStat* e = stat_slot(ns.site, &ns.site_dropped, site)) {
        e->calls += 1;
        if (!precise) e->count_b += 1;
        else if (r != sign_of(value)) e->count_a += 1;
        e->last_frame = uint32_t(s_frame_count);
    }
    return r;
}

int gte_nclip_zero_positive(int32_t value, uint32_t site) {
    int r = 0;
    bool precise = false;
    if (value == 0 && nn.last_native == 0 && s_nclip_exact_enabled && gte_hook_ws_precise_nclip_enabled() &&
        nn.last_precise_valid && nn.last_zero_safe && nn.last_generation == nn.geom_generation) {
        if (scoped()) return 0;
        if (!gte_hook_shadow_diff_active()) {
            r = nn.last_precise_sign > 0;
            precise = true;
        }
    }
    if (scoped()) return r;
    if (GteNclipStat* e = stat_slot(ns.site, &ns.site_dropped, site)) {
        e->calls += 1;
        if (!precise) e->count_b += 1;
        else if (r == 1) e->count_a += 1;
        e->last_frame = uint32_t(s_frame_count);
    }
    return r;
}

int gte_nclip_native_wide_sign(int32_t value, int* out) {
    if (nn.last_precise_valid && nn.last_horizontal_saturated && value == nn.last_native &&
        nn.last_generation == nn.geom_generation && !scoped()) {
        if (out) *out = nn.last_precise_sign;
        return 1;
    }
    return 0;
}

int gte_nclip_native_wide_previous_sign(int32_t value, int* out) {
    if (nn.previous_precise_valid && nn.previous_horizontal_saturated &&
        value == nn.previous_native && nn.previous_generation == nn.geom_generation && !scoped()) {
        if (out) *out = nn.previous_precise_sign;
        return 1;
    }
    return 0;
}

void gte_nclip_exact_set_enabled(int32_t on) { s_nclip_exact_enabled = on; }
int32_t gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled; }

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = ns.precise_hits;
    if (fallbacks) *fallbacks = ns.fallbacks;
    if (disagreements) *disagreements = ns.disagreements;
}

int32_t gte_nclip_site_stats(GteNclipStat* items, int32_t capacity) { return copy_stats(ns.site, items, capacity); }
int32_t gte_nclip_func_stats(GteNclipStat* items, int32_t capacity) { return copy_stats(ns.func, items, capacity); }

void gte_nclip_stats_reset(void) {
    std::memset(ns.site, 0, sizeof ns.site);
    std::memset(ns.func, 0, sizeof ns.func);
    ns.site_dropped = ns.func_dropped = 0;
}

uint32_t gte_nclip_site_dropped(void) { return ns.site_dropped; }

void gte_reset_runtime(void) {
    gte_projection_reset_runtime();
    nn = NclipNotes{};
    ns = NclipStats{};
}

void gte_reset_settings(void) {
    gte_projection_reset_settings();
    s_nclip_exact_enabled = 1;
    gte_reset_runtime();
}

}  // extern "C"
