// PGXP on the GTE side: the screen-coordinate FIFO, the projection records, MVMVA in doubles,
// and the precise-vertex queries the renderers ask per vertex. Shares the shadow store and its
// helpers with the CPU hooks through cop/pgxp_internal.h.
#include "cop/pgxp_internal.h"

using namespace pgxp_detail;

namespace {

// Shared by the vertex query and its probe: the candidate position, or 0.
int precise_candidate(uint32_t address, uint32_t word, int32_t gx, int32_t gy, bool probe, int32_t* ox,
                      int32_t* oy, uint16_t* oz, bool* had_depth) {
    // The result names the source: 2 for the shadow at the address, 1 for the lookup by word
    // alone, 0 for none.
    int result = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0, flags = 0;
    // Address 0xFFFFFFFF skips the shadow, leaving only the fallback to answer.
    if (g_pgxp_settings.s_enabled && address != 0xFFFFFFFFu) {
        if (const PGXPValue* e = entry(address); e && current(*e) && (e->flags & (PGXP_X | PGXP_Y))) {
            if (e->word == word && (e->flags & (PGXP_X | PGXP_Y)) == (PGXP_X | PGXP_Y)) {
                x = e->x, y = e->y, flags = e->flags, result = 2;
                if (flags & PGXP_Z) z = e->z;
            } else if (!probe) {
                count(4);
            }
        }
    }
    // The fallback supplies no depth and no flags, so its position faces the strict form of the
    // tests below.
    if (!result && g_pgxp_settings.s_position_fallback) {
        const int hit = probe ? gte_geometry_correction_lookup_probe(word, &x, &y)
                              : gte_geometry_correction_lookup(word, &x, &y);
        if (hit) result = 1, flags = 0;
    }
    if (!result) return 0;
    // The GPU keeps 11 bits of each half: a shadow of a word beyond that range moves with it.
    auto wrap = [](int32_t& c, int16_t half, int32_t g) {
        // Example: half 2049 has top bits 1 and the GPU sees 1, so a position of 2049.5 moves by
        // -2048 units to 1.5. Top bits of all zeros or all ones are left alone.
        const int top = (uint16_t(half) >> 11) & 31;
        if (top != 0 && top != 31 && g == (int32_t(uint32_t(half) << 21) >> 21) && g != half)
            c = int32_t(uint32_t(c) + uint32_t(g - half) * 65536u);
    };
    wrap(x, lo16(word), gx);
    wrap(y, hi16(word), gy);
    const bool unc = flags & PGXP_UNCLAMPED;
    // With s_preserve_projection, an unclamped position passes this test at any distance, which
    // leaves the tolerance check below as its only limit.
    if (!query_half(x, gx, uint16_t(word), flags & PGXP_X_LOOSE, unc) ||
        !query_half(y, gy, uint16_t(word >> 16), flags & PGXP_Y_LOOSE, unc)) {
        if (!probe) count(5);
        return 0;
    }
    // The integer part can agree and still fail here: with a tolerance of 0.5, 10.75 for pixel 10
    // is refused. A negative tolerance turns the check off.
    if (!within_tolerance(x, gx, flags & PGXP_X_LOOSE) || !within_tolerance(y, gy, flags & PGXP_Y_LOOSE)) {
        if (!probe) {
            count(6);
            if (result == 2 && z) count(7);
        }
        return 0;
    }
    *ox = x, *oy = y, *oz = z;
    *had_depth = z != 0;
    return result;
}

}  // namespace

extern "C" {

// Shifts the FIFO oldest first, since the reverse order would copy the new entry down. Register 15
// mirrors 14, so each change to 14 ends with fifo_copy_sxyp. A depth of 0 after the cut to 16 bits
// counts as no depth.
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t word) {
    if (!g_pgxp.s_active) return;
    g_pgxp.s_gte[12] = g_pgxp.s_gte[13];
    g_pgxp.s_gte[13] = g_pgxp.s_gte[14];
    PGXPValue& v = g_pgxp.s_gte[14];
    plain(v, word);
    v.x = x, v.y = y, v.z = uint16_t(z);
    v.flags = uint16_t(PGXP_X | PGXP_Y | (v.z ? PGXP_Z : 0));
    fifo_copy_sxyp();
    count(9);
}

// Must follow the push of the same vertex, because the push clears flags and proj. The depth goes
// into proj[2], where pgxp_get_unclamped_depth reads it.
void pgxp_gte_mark_unclamped(int32_t depth) {
    if (!g_pgxp.s_active) return;
    g_pgxp.s_gte[14].flags |= PGXP_UNCLAMPED;
    g_pgxp.s_gte[14].proj[2] = float(uint32_t(depth));
    fifo_copy_sxyp();
}

// Copies four floats, so record must hold that many, and it replaces a depth that
// pgxp_gte_mark_unclamped left in proj[2].
void pgxp_gte_set_projection(const float* record) {
    if (!g_pgxp.s_active || !g_pgxp_settings.s_projection_tracking || !record) return;
    g_pgxp.s_gte[14].flags |= PGXP_PROJ;
    std::memcpy(g_pgxp.s_gte[14].proj, record, sizeof g_pgxp.s_gte[14].proj);
    fifo_copy_sxyp();
}

void pgxp_gte_reg_written(uint32_t n, uint32_t value) {
    if (g_pgxp.s_suppress || n > 31) return;
    // Writing register 15 pushes the FIFO, while writing 14 replaces the newest entry and
    // refreshes its mirror.
    if (n == 15) {
        g_pgxp.s_gte[12] = g_pgxp.s_gte[13];
        g_pgxp.s_gte[13] = g_pgxp.s_gte[14];
        plain(g_pgxp.s_gte[14], value);
        fifo_copy_sxyp();
        return;
    }
    plain(g_pgxp.s_gte[n], value);
    g_pgxp.s_gte_s[n].gen = 0;
    if (n == 14) fifo_copy_sxyp();
}

namespace {
// A register half that stands for the 16-bit integer h with sub-unit precision, as a double.
bool half_double(const PGXPValue& s, bool high, int16_t h, double* d) {
    // On failure *d is left unset, and the caller fills in the integer.
    if (!current(s) || (s.flags & PGXP_UNCLAMPED) || !(s.flags & (high ? PGXP_Y : PGXP_X))) return false;
    if ((high ? hi16(s.word) : lo16(s.word)) != h) return false;
    const int32_t c = high ? s.y : s.x;
    const bool loose = s.flags & (high ? PGXP_Y_LOOSE : PGXP_X_LOOSE);
    const int64_t diff = int64_t(c) - int64_t(h) * 65536;
    // A strict coordinate must have h as its floor: for 100, from 100.0 to just under 101. A loose
    // one may lie from one unit below to two above.
    if (loose ? (diff < -65536 || diff > 2 * 65536) : ipart(c) != h) return false;
    return *d = double(c) / 65536.0, true;
}
}  // namespace

// The sources are read before the results replace IR1-IR3, which may be the vector.
void pgxp_gte_mvmva(const PGXPMvmva* r, uint32_t flag) {
    if (!g_pgxp.s_active || !r) return;
    // Gives the result registers plain integer shadows and ends their doubles, so nothing from an
    // earlier operation survives, even on the paths that add no precision.
    auto reset = [r] {
        for (int k = 0; k < 3; ++k) {
            plain(g_pgxp.s_gte[25 + k], uint32_t(r->mac[k]));
            plain(g_pgxp.s_gte[9 + k], r->ir[k]);
            g_pgxp.s_gte_s[25 + k].gen = 0, g_pgxp.s_gte_s[9 + k].gen = 0;
        }
    };
    if (!g_pgxp_settings.s_cpu_mode || r->matrix == 3 || r->translation == 2) return reset();
    bool precise = false;
    double m[9], v[3], t[3];
    const uint32_t base = r->matrix * 8;
    for (int i = 0; i < 9; ++i) {
        // Elements are packed two to a control register, even ones in the low half: element 3 of
        // matrix 1 is the high half of register 9.
        const bool got = half_double(g_pgxp.s_gtc[base + i / 2], i & 1, r->m[i], &m[i]);
        if (!got) m[i] = r->m[i];
        // One precise input is enough to go on; the others take part as integers.
        precise |= got;
    }
    for (int i = 0; i < 3; ++i) {
        bool got = false;
        if (r->vector < 3) {
            // X and Y share the first register of the pair and Z is the low half of the second, so
            // Z of vector 2 is in register 5.
            const uint32_t reg = 2 * r->vector + (i == 2 ? 1 : 0);
            got = half_double(g_pgxp.s_gte[reg], i == 1, r->v[i], &v[i]);
        } else {
            const uint32_t word = uint32_t(int32_t(r->v[i]));
            const PGXPValue& s = g_pgxp.s_gte[9 + i];
            // IR registers hold a whole sign-extended word. A coordinate shadow may stand in only
            // if its high half is pure sign: -65536 for a negative value, otherwise 0.
            if (cs_current(g_pgxp.s_gte_s[9 + i], word)) v[i] = g_pgxp.s_gte_s[9 + i].v, got = true;
            else if (current(s) && (s.flags & (PGXP_X | PGXP_Y)) == (PGXP_X | PGXP_Y) && s.word == word &&
                     s.y == (r->v[i] < 0 ? -65536 : 0))
                v[i] = double(s.x) / 65536.0, got = true;
        }
        if (!got) v[i] = r->v[i];
        precise |= got;
    }
    for (int i = 0; i < 3; ++i) {
        bool got = false;
        t[i] = double(r->t[i]);
        if (r->translation < 2) {
            const uint32_t reg = (r->translation ? 13 : 5) + i;
            // r->t is the register value times 4096, so the shift recovers the word to compare,
            // and the double is scaled up to match. A register of 5 with shadow 5.5 gives 22528
            // instead of 20480.
            const uint32_t word = uint32_t(int32_t(r->t[i] >> 12));
            const PGXPValue& s = g_pgxp.s_gtc[reg];
            if (cs_current(g_pgxp.s_gtc_s[reg], word)) t[i] = g_pgxp.s_gtc_s[reg].v * 4096.0, got = true;
            else if (current(s) && (s.flags & (PGXP_X | PGXP_Y)) == (PGXP_X | PGXP_Y) && s.word == word && fits16(word))
                t[i] = double(s.x) / 65536.0 * 4096.0, got = true;
        }
        precise |= got;
    }
    reset();
    if (!precise) return;
    static const uint32_t kOverflow[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26), (1u << 28) | (1u << 25)};
    static const uint32_t kSaturated[3] = {1u << 24, 1u << 23, 1u << 22};
    for (int k = 0; k < 3; ++k) {
        if (flag & kOverflow[k]) continue;
        int64_t exact = r->t[k];
        double sum = t[k];
        for (int j = 0; j < 3; ++j) exact += int64_t(r->m[3 * k + j]) * r->v[j], sum += m[3 * k + j] * v[j];
        // The row is recomputed in integers, and the double is kept only if that reproduces the
        // MAC value. Otherwise sum does not describe the result, and the plain shadow stays.
        if ((exact >> r->shift) != r->mac[k]) continue;
        const double d = r->shift == 12 ? std::ldexp(sum, -12) : sum;
        cs_set(g_pgxp.s_gte_s[25 + k], d, uint32_t(r->mac[k]));
        // A saturated IR no longer equals MAC, so it must not inherit the unsaturated double.
        if (!(flag & kSaturated[k]) && int32_t(r->ir[k]) == r->mac[k]) cs_set(g_pgxp.s_gte_s[9 + k], d, r->ir[k]);
    }
}

void pgxp_gte_op_end(uint32_t op) {
    if (!g_pgxp.s_active) return;
    g_pgxp.s_gte_s[24].gen = 0;
    // These operations keep the IR1-IR3 and MAC1-MAC3 doubles; for 0x12, pgxp_gte_mvmva may have
    // just set them. The others end them, since their results were not tracked in doubles.
    if (op == 0x06 || op == 0x12 || op == 0x2D || op == 0x2E) return;
    for (uint32_t n : {8u, 9u, 10u, 11u, 25u, 26u, 27u}) g_pgxp.s_gte_s[n].gen = 0;
}

// Returns 1 when IR and depth fit without saturation, 2 when saturated inputs are accepted under
// s_preserve_projection, and 0 when refused, with the outputs untouched.
int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int shift, int32_t ir1, int32_t ir2,
                         uint32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t num, int64_t den,
                         int32_t* out_x, float* out_record) {
    if (shift != 12 || den <= 0 || mac3 < 4096) return 0;
    const bool exact = ir1 == (mac1 >> 12) && ir2 == (mac2 >> 12);
    int result = 1;
    uint32_t want_sz = uint32_t(mac3 >> 12);
    // 0x10000000 is depth 65536 with 12 fraction bits, the first that does not fit in 16 bits.
    if (!exact || mac3 >= 0x10000000) {
        constexpr int64_t lim = int64_t(1) << 43;
        if (!g_pgxp_settings.s_preserve_projection || mac1 > lim || mac1 < -lim || mac2 > lim || mac2 < -lim ||
            mac3 > lim)
            return 0;
        auto clamp16 = [](int64_t v) { return int32_t(v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v); };
        // Saturation is accepted only if IR is exactly the clamped MAC; any other difference means
        // that the values do not belong together.
        if (ir1 != clamp16(mac1 >> 12) || ir2 != clamp16(mac2 >> 12)) return 0;
        want_sz = mac3 > 0x0FFFFFFF ? 0xFFFF : uint32_t(mac3 >> 12);
        result = 2;
    }
    // The screen distance must be under twice the unsaturated depth: at depth 100, h may be 199
    // but not 200.
    if (sz3 != want_sz || int64_t(h) >= 2 * (mac3 >> 12)) return 0;
    // The 12 fraction bits of the two MAC values cancel, leaving 16.16. With mac1 40960, mac3
    // 409600 and h 100, q is 16 and x is 655360, or 10.0, before scaling and offset.
    const double q = double(h) * 65536.0 / double(mac3);
    auto fix = [](double v) -> int32_t {
        // Limits the result to about 4096 units either way, so the conversion to int32_t cannot
        // overflow. Floor keeps ipart consistent for negative positions.
        if (v > 268435455.0) v = 268435455.0;
        if (v < -268435456.0) return int32_t(0xF0000000u);
        return int32_t(std::floor(v));
    };
    const int32_t x = fix(double(mac1) * q * double(num) / double(den) + ofx);
    const int32_t y = fix(double(mac2) * q + ofy);
    *out_x = x;
    // Slot 0 carries the bits of the integer y, not a float value, so it has to be copied out the
    // same way.
    if (out_record) std::memcpy(&out_record[0], &y, sizeof y);
    return result;
}

int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t word) {
    const int32_t sx = lo16(word), sy = hi16(word);
    auto axis = [](int32_t c, int32_t n) {
        if (!g_pgxp_settings.s_preserve_projection || n < -1023 || n > 1022) return ipart(c) == n;
        const int64_t d = int64_t(c) - int64_t(n) * 65536;
        // The wider range runs from just under 4 units below to just under 5 above: for 100, from
        // about 96 to 105, both ends excluded.
        return d >= -0x3FFFF && d <= 0x4FFFF;
    };
    const bool ok = axis(x, sx) && axis(y, sy);
    count(ok ? 11 : 12);
    return ok;
}

// Index 3 reads the mirror of the newest entry. No word is compared here; pgxp_get_gte_sxy_checked
// does that when checked is nonzero.
int pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y) {
    if (index < 0 || index > 3) return 0;
    const PGXPValue& v = g_pgxp.s_gte[12 + index];
    if (!current(v) || (v.flags & (PGXP_X | PGXP_Y)) != (PGXP_X | PGXP_Y)) return 0;
    *x = v.x, *y = v.y;
    return 1;
}

int pgxp_get_gte_sxy_checked(int index, uint32_t sxy, int checked, int32_t* x, int32_t* y) {
    if (!g_pgxp.s_active || index < 0 || index > 3) return 0;
    if (checked && g_pgxp.s_gte[12 + index].word != sxy) return 0;
    return pgxp_get_gte_sxy(index, x, y);
}

// The projection record a shadow keeps for exactly this word.
static int projection_of(const PGXPValue* v, uint32_t word, float* record) {
    const uint16_t need = PGXP_X | PGXP_Y | PGXP_PROJ;
    // entry() gives null for addresses without a slot, and the null test here covers that for
    // pgxp_load_projection.
    if (!g_pgxp_settings.s_enabled || !g_pgxp_settings.s_projection_tracking || !v || !record) return 0;
    if (!current(*v) || v->word != word || (v->flags & need) != need) return 0;
    std::memcpy(record, v->proj, sizeof v->proj);
    return 1;
}

int pgxp_get_gte_projection(int index, uint32_t sxy, float* record) {
    return index < 0 || index > 3 ? 0 : projection_of(&g_pgxp.s_gte[12 + index], sxy, record);
}

int pgxp_load_projection(uint32_t address, uint32_t word, float* record) {
    return projection_of(entry(address), word, record);
}

// All three vertices must pass the same tests as a vertex query, or *area stays unset; precise and
// integer corners are never mixed. The area has 32 fraction bits: corners (0,0), (1,0) and (0,1)
// give 2^32.
int pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t* area) {
    if (!g_pgxp.s_active) return 0;
    const uint32_t w[3] = {sxy0, sxy1, sxy2};
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        const PGXPValue& v = g_pgxp.s_gte[12 + i];
        if (!current(v) || (v.flags & (PGXP_X | PGXP_Y)) != (PGXP_X | PGXP_Y) || v.word != w[i]) return 0;
        const bool unc = v.flags & PGXP_UNCLAMPED;
        const bool lx = v.flags & PGXP_X_LOOSE, ly = v.flags & PGXP_Y_LOOSE;
        if (!query_half(v.x, lo16(w[i]), uint16_t(w[i]), lx, unc) ||
            !query_half(v.y, hi16(w[i]), uint16_t(w[i] >> 16), ly, unc) ||
            !within_tolerance(v.x, lo16(w[i]), lx) || !within_tolerance(v.y, hi16(w[i]), ly))
            return 0;
        x[i] = v.x, y[i] = v.y;
    }
    *area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    count(18);
    return 1;
}

void pgxp_note_nclip(int changed, int applied) {
    if (changed) count(19);
    if (changed && applied) count(20);
}

void pgxp_store_gte_reg(uint32_t address, uint32_t n) {
    if (!g_pgxp.s_active || n > 31 || !current(g_pgxp.s_gte[n])) return;
    // entry_w logs the old entry first, which lets an open checkpoint undo the store.
    if (PGXPValue* e = entry_w(address)) {
        *e = g_pgxp.s_gte[n];
        count(10);
    }
}

int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t n, uint32_t gte_word, uint32_t mem_word) {
    // The two words may differ only above the low 11 bits of each half.
    if (!g_pgxp.s_active || n < 12 || n > 15 || (address & 3) || ((gte_word ^ mem_word) & 0x07FF07FFu)) return 0;
    const PGXPValue& v = g_pgxp.s_gte[n];
    const uint16_t need = PGXP_X | PGXP_Y | PGXP_Z;
    if (!current(v) || v.word != gte_word || !v.z || (v.flags & need) != need) return 0;
    // The bits above the 11-bit coordinates moved the word by whole units: so does the position.
    const int64_t x = int64_t(v.x) + (int64_t(lo16(mem_word)) - lo16(gte_word)) * 65536;
    const int64_t y = int64_t(v.y) + (int64_t(hi16(mem_word)) - hi16(gte_word)) * 65536;
    if (x != int32_t(x) || y != int32_t(y)) return 0;
    PGXPValue* e = entry_w(address);
    if (!e) return 0;
    *e = v;
    e->word = mem_word, e->x = int32_t(x), e->y = int32_t(y);
    return 1;
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t gx, int32_t gy, int32_t* x, int32_t* y,
                            uint16_t* z) {
    count(0);
    bool depth = false;
    const int r = precise_candidate(address, word, gx, gy, false, x, y, z, &depth);
    // Without a precise position the caller still gets a usable one, the integer in 16.16 with no
    // depth. The unsigned shift keeps negative coordinates well defined.
    if (!r) {
        *x = int32_t(uint32_t(gx) << 16), *y = int32_t(uint32_t(gy) << 16), *z = 0;
        count(3);
        return 0;
    }
    count(r == 2 ? 1 : 2);
    if (depth) count(8);
    return r;
}

// Gives the verdict of pgxp_get_precise_vertex without touching the counters and through the probe
// form of the lookup.
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t gx, int32_t gy) {
    int32_t x, y;
    uint16_t z;
    bool depth;
    return precise_candidate(address, word, gx, gy, true, &x, &y, &z, &depth);
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
    if (!g_pgxp.s_active || !g_pgxp_settings.s_preserve_projection) return 0.0f;
    const PGXPValue* e = entry(address);
    // A result of 0 stands for no depth. Both flags are required because proj[2] also serves
    // ordinary projection records.
    if (!e || !current(*e) || e->word != word || (e->flags & (PGXP_Z | PGXP_UNCLAMPED)) != (PGXP_Z | PGXP_UNCLAMPED))
        return 0.0f;
    return e->proj[2];
}

int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint32_t* z) {
    if (!g_pgxp_settings.s_enabled) return 0;
    count(21);
    const PGXPValue* e = entry(address);
    auto miss = [&](uint8_t kind) {
        // Kinds 1 to 4 land in counters 23 to 26, next to 22 for hits and 21 for all lookups made
        // while tracking is on.
        count(22 + kind);
        PgxpWordMissRecord m{};
        m.address = address, m.asked = word, m.kind = kind;
        if (e) m.recorded = e->word, m.flags = uint8_t(e->flags), m.current = current(*e);
        s_miss_ring.note(m);
        return 0;
    };
    if (!e || !current(*e)) return miss(1);
    if (e->word != word) return miss(2);
    if ((e->flags & (PGXP_X | PGXP_Y)) != (PGXP_X | PGXP_Y)) return miss(3);
    *x = e->x, *y = e->y, *z = (e->flags & PGXP_Z) ? e->z : 0;
    // A missing depth is a miss although the outputs are already written, so callers must go by
    // the return value.
    if (!*z) return miss(4);
    count(22);
    return 1;
}

}  // extern "C"
