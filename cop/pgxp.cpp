/* PGXP shadow store, hooks, GTE tracking and queries. A shadow lives while its generation equals
 * the store's: dropping every shadow is one increment, and the big RAM table is cleared only when
 * the generation wraps. The hooks run after each tracked guest instruction while active, so each
 * returns at once when inactive and otherwise writes one table entry by direct index. */
#include "cop/pgxp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cop/gte_precision.h"
#include "core/mod_arena.h"         // psx_mod_gpu_dma_memory_contains
#include "core/psx_cycles.h"        // psx_cycles_render_pass_active
#include "core/psx_ram_geometry.h"  // psx_ram_mask
#include "platform/lazy_memory.h"

namespace {

struct PGXPValue {
    int32_t x, y;
    uint16_t z, flags;
    uint32_t word, gen;
    float proj[4];
};

constexpr uint32_t kRamEntries = 0x440000;
constexpr uint32_t kArenaBase = 0x200000, kExpBase = 0x400000;

// CPU mode: a register's value as a double, alive while gen is current and word is its value.
struct CpuShadow {
    double v;
    uint32_t word, gen;
};

// Switches from session arming, mods and the render-pass layer; a machine reset keeps them. The
// RAM table is allocated when tracking is first switched on and stays (a reset clears it).
struct PgxpSettings {
    int s_enabled = 0;
    int s_cpu_mode = 0, s_projection_tracking = 0, s_preserve_projection = 0, s_position_fallback = 1, s_culling = 0;
    float s_tolerance = 0.5f;
    int s_render_projective_allowed = 0;
    // A mod's request, held until the session is armed (take) or the session resets.
    int s_mod_request = 0, s_mod_request_cpu = 0, s_mod_request_cull = 0;
    void (*s_active_listener)(int) = nullptr;
    const int32_t* s_trace_pc = nullptr;
    const int32_t* s_trace_frame = nullptr;
    PGXPValue* s_ram = nullptr;
};
// The shadows of registers and scratchpad, their generation and the activity state: rebuilt
// from new geometry, so a reset starts them empty.
struct PgxpState {
    PGXPValue s_gpr[34], s_gte[32], s_gtc[32], s_scratch[256];
    CpuShadow s_gpr_s[34], s_gte_s[32], s_gtc_s[32];
    uint32_t s_gen = 1;
    int s_active = 0, s_suppress = 0, s_deferred_invalidate = 0;
    int render_scope = 0;
};
// Render-pass checkpoint: the register shadows at the outermost begin and what to restore.
struct PgxpCheckpoint {
    int s_ck_depth = 0;  // open checkpoints (the rings mark records made inside one)
    int s_ck_lossy = 0;
    PGXPValue* s_ck_ram = nullptr;
    PGXPValue s_ck_gpr[34], s_ck_gte[32], s_ck_gtc[32];
    CpuShadow s_ck_gpr_s[34], s_ck_gte_s[32], s_ck_gtc_s[32];
    uint32_t s_ck_gen = 0;
    int s_ck_suppress = 0, s_ck_deferred = 0;
};
// Query and hook counters; readers on other threads load them relaxed.
struct PgxpCounts {
    uint64_t s_stats[PGXP_STAT_COUNT];
};
PgxpSettings g_pgxp_settings;
PgxpState g_pgxp;
PgxpCheckpoint g_pgxp_ck;
PgxpCounts g_pgxp_counts;

void count(int i) { __atomic_fetch_add(&g_pgxp_counts.s_stats[i], 1, __ATOMIC_RELAXED); }

// A trace ring: the emulation thread writes a slot, then publishes the sequence count; a reader
// on another thread copies a record and trusts it when its sequence number is the one it asked.
// Outside the records: its slots are allocated when tracking is first on and readers on other
// threads follow the sequence; a reset restarts the sequence, which empties it.
template <typename T, uint32_t N>
struct Ring {
    std::vector<T> slots;
    std::atomic<uint64_t> seq{0};
    void allocate() {
        if (slots.empty()) slots.resize(N);
    }
    void clear() { seq.store(0, std::memory_order_release); }
    void note(T r, uint8_t T::* checkpoint = nullptr) {
        if (slots.empty()) return;
        const uint64_t n = seq.load(std::memory_order_relaxed);
        r.seq = n;
        if (checkpoint) r.*checkpoint = g_pgxp_ck.s_ck_depth ? 1 : 0;
        slots[n % N] = r;
        seq.store(n + 1, std::memory_order_release);
    }
    uint64_t count() const { return seq.load(std::memory_order_acquire); }
    int get(uint64_t at, T* out) const {
        const uint64_t n = count();
        if (!out || at >= n || slots.empty() || n - at > N) return 0;
        *out = slots[at % N];
        return out->seq == at;
    }
};
Ring<PgxpTriangleDetail, 65536> s_tri_ring;
Ring<PgxpStoreRecord, 262144> s_store_ring;
Ring<PgxpWordMissRecord, 8192> s_miss_ring;

// Checkpoint undo log: memory entries changed since the outermost begin, old value first, with
// a bit per entry already logged. Outside the records: growable containers; a reset empties the
// log and clears the bits.
struct CkEntry {
    PGXPValue* p;
    PGXPValue old;
};
std::vector<uint8_t> s_ck_bits;
std::vector<CkEntry> s_ck_log;

void set_active(int on) {
    on = on ? 1 : 0;
    if (on == g_pgxp.s_active) return;
    g_pgxp.s_active = on;
    if (g_pgxp_settings.s_active_listener) g_pgxp_settings.s_active_listener(on);
}

bool current(const PGXPValue& v) { return v.gen == g_pgxp.s_gen; }

void plain(PGXPValue& v, uint32_t word) {
    v = PGXPValue{};
    v.word = word;
    v.gen = g_pgxp.s_gen;
}

// The shadow of a word whose value moved from v.word to `word`: halves that changed lose their
// coordinate; the projection belongs to the exact word only.
void word_mix(PGXPValue& v, uint32_t word) {
    if (v.word == word) return;
    v.flags &= uint16_t(~(PGXP_PROJ | PGXP_UNCLAMPED));
    if ((v.flags & PGXP_X) && ((v.word ^ word) & 0xFFFF))
        v.flags &= uint16_t(~(PGXP_X | PGXP_Z | PGXP_PROJ | PGXP_X_LOOSE | PGXP_UNCLAMPED));
    if ((v.flags & PGXP_Y) && ((v.word ^ word) >> 16))
        v.flags &= uint16_t(~(PGXP_Y | PGXP_Z | PGXP_Y_LOOSE));
    v.word = word;
}

// Copies src (when current) to dst with the word mix, else leaves dst a plain shadow of word.
void carry(PGXPValue& dst, const PGXPValue& src, uint32_t word) {
    if (current(src)) {
        PGXPValue t = src;
        word_mix(t, word);
        dst = t;
    } else {
        plain(dst, word);
    }
}

uint32_t ck_index(const PGXPValue* p) {
    if (p >= g_pgxp.s_scratch && p < g_pgxp.s_scratch + 256) return kRamEntries + uint32_t(p - g_pgxp.s_scratch);
    return uint32_t(p - g_pgxp_settings.s_ram);
}

void ck_log(PGXPValue* p) {
    if (!g_pgxp_ck.s_ck_depth || g_pgxp_ck.s_ck_lossy) return;
    if (s_ck_bits.empty() || g_pgxp_settings.s_ram != g_pgxp_ck.s_ck_ram) {
        g_pgxp_ck.s_ck_lossy = 1;
        return;
    }
    const uint32_t i = ck_index(p);
    if (s_ck_bits[i >> 3] & (1u << (i & 7))) return;
    s_ck_bits[i >> 3] |= uint8_t(1u << (i & 7));
    s_ck_log.push_back({p, *p});
}

PGXPValue* entry(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    if (!(address & 0x1F800000u))
        return g_pgxp_settings.s_ram ? &g_pgxp_settings.s_ram[(p & psx_ram_mask()) >> 2] : nullptr;
    if (p >= 0x00800000u && p <= 0x00FFFFFFu)
        return g_pgxp_settings.s_ram ? &g_pgxp_settings.s_ram[kArenaBase + ((p - 0x800000u) >> 2)] : nullptr;
    if (p >= 0x1F000000u && p <= 0x1F0FFFFFu)
        return g_pgxp_settings.s_ram ? &g_pgxp_settings.s_ram[kExpBase + ((p - 0x1F000000u) >> 2)] : nullptr;
    if ((address & 0x1FFFFC00u) == 0x1F800000u) return &g_pgxp.s_scratch[(address >> 2) & 0xFF];
    return nullptr;
}

// Memory entry about to change: logged under a checkpoint.
PGXPValue* entry_w(uint32_t address) {
    PGXPValue* e = entry(address);
    if (e) ck_log(e);
    return e;
}

// One store of a word the tracker follows, with the shadow it left.
void note_store(uint8_t opcode, uint8_t reg, const PGXPValue& src, uint32_t address, uint32_t value, const PGXPValue& e) {
    PgxpStoreRecord r{};
    r.frame = g_pgxp_settings.s_trace_frame ? *g_pgxp_settings.s_trace_frame : 0;
    r.pc = g_pgxp_settings.s_trace_pc ? *g_pgxp_settings.s_trace_pc : 0;
    r.address = address, r.value = value, r.opcode = opcode, r.reg = reg;
    r.source_current = current(src);
    r.source_flags = src.flags;
    if (current(e)) r.flags = e.flags, r.x = e.x, r.y = e.y;
    s_store_ring.note(r);
}

void invalidate_all_now() {
    if (++g_pgxp.s_gen == 0) {
        if (g_pgxp_settings.s_ram)
            std::memset(static_cast<void*>(g_pgxp_settings.s_ram), 0, sizeof(PGXPValue) * kRamEntries);
        std::memset(static_cast<void*>(g_pgxp.s_scratch), 0, sizeof g_pgxp.s_scratch);
        std::memset(static_cast<void*>(g_pgxp.s_gpr), 0, sizeof g_pgxp.s_gpr);
        std::memset(static_cast<void*>(g_pgxp.s_gte), 0, sizeof g_pgxp.s_gte);
        std::memset(static_cast<void*>(g_pgxp.s_gtc), 0, sizeof g_pgxp.s_gtc);
        std::memset(static_cast<void*>(g_pgxp.s_gpr_s), 0, sizeof g_pgxp.s_gpr_s);
        std::memset(static_cast<void*>(g_pgxp.s_gte_s), 0, sizeof g_pgxp.s_gte_s);
        std::memset(static_cast<void*>(g_pgxp.s_gtc_s), 0, sizeof g_pgxp.s_gtc_s);
        g_pgxp.s_gen = 1;
        if (g_pgxp_ck.s_ck_depth) g_pgxp_ck.s_ck_lossy = 1;
    }
}

uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
int16_t lo16(uint32_t v) { return int16_t(v & 0xFFFF); }
int16_t hi16(uint32_t v) { return int16_t(v >> 16); }
int32_t ipart(int32_t c) { return c >> 16; }  // floor of a 16.16 value

bool low_usable(const PGXPValue& s, uint32_t v) {
    return current(s) && !(s.flags & PGXP_UNCLAMPED) && (s.flags & PGXP_X) && ((s.word ^ v) & 0xFFFF) == 0;
}
bool high_usable(const PGXPValue& s, uint32_t v) {
    return current(s) && !(s.flags & PGXP_UNCLAMPED) && (s.flags & PGXP_Y) && ((s.word ^ v) >> 16) == 0;
}

// May coordinate c stand for the half h (its loose flag given)?
bool half_accept(int32_t c, int16_t h, bool loose) {
    const int64_t d = int64_t(c) - int64_t(h) * 65536;
    if (loose) return d >= -0xFFFF && d <= 0x1FFFF;
    const int32_t h11 = int32_t(uint32_t(h) << 21) >> 21;
    const bool sign_ok = h11 < 0 ? ((h >> 11) & 3) == 3 : ((h >> 11) & 3) == 0;
    if (g_pgxp_settings.s_preserve_projection && h11 >= -1023 && h11 <= 1022 && sign_ok)
        return d >= -0x3FFFF && d <= 0x4FFFF;
    return ipart(c) == h;
}

// The query form: the half is the GPU's integer n, the word's own half gives the sign check.
bool query_half(int32_t c, int32_t n, uint16_t half, bool loose, bool unclamped) {
    if (g_pgxp_settings.s_preserve_projection && unclamped) return true;
    const int64_t d = int64_t(c) - int64_t(n) * 65536;
    if (loose) return d >= -0xFFFF && d <= 0x1FFFF;
    const bool sign_ok = n < 0 ? ((half >> 11) & 3) == 3 : ((half >> 11) & 3) == 0;
    if (g_pgxp_settings.s_preserve_projection && n >= -1023 && n <= 1022 && sign_ok)
        return d >= -0x3FFFF && d <= 0x4FFFF;
    return ipart(c) == n;
}

bool within_tolerance(int32_t c, int32_t n, bool loose) {
    if (g_pgxp_settings.s_tolerance < 0) return true;
    double e = double(int64_t(c) - int64_t(n) * 65536) / 65536.0;
    if (loose) e = e < 0 ? -e : e > 1 ? e - 1 : 0;
    else e = std::fabs(e);
    return e <= g_pgxp_settings.s_tolerance;
}

// Bitwise rule: coordinates survive masking and or-ing while the 11 bits the GPU reads agree.
void alu_bitwise(PGXPValue& out, const PGXPValue* A, uint32_t a, const PGXPValue* B, uint32_t b, uint32_t r) {
    const PGXPValue* cand[2] = {A, B};
    uint32_t val[2] = {a, b};
    const bool a_depth = A && current(*A) && (A->flags & PGXP_Z) && A->z;
    const bool b_depth = B && current(*B) && (B->flags & PGXP_Z) && B->z;
    if (!a_depth && b_depth) std::swap(cand[0], cand[1]), std::swap(val[0], val[1]);
    plain(out, r);
    int xsrc = -1, ysrc = -1;
    for (int i = 0; i < 2 && xsrc < 0; ++i) {
        const PGXPValue* c = cand[i];
        if (!c || !low_usable(*c, val[i]) || !half_accept(c->x, lo16(val[i]), c->flags & PGXP_X_LOOSE)) continue;
        if (((r ^ val[i]) & 0x7FF) != 0) continue;
        out.x = int32_t(uint32_t(c->x) + ((r - val[i]) << 16));
        out.flags |= PGXP_X | (c->flags & PGXP_X_LOOSE);
        xsrc = i;
    }
    if (xsrc < 0 && (r & 0xFFFF) == 0) out.flags |= PGXP_X;
    for (int i = 0; i < 2 && ysrc < 0; ++i) {
        const PGXPValue* c = cand[i];
        if (!c || !high_usable(*c, val[i]) || !half_accept(c->y, hi16(val[i]), c->flags & PGXP_Y_LOOSE)) continue;
        if (((r ^ val[i]) & 0x07FF0000) != 0) continue;
        out.y = int32_t(uint32_t(c->y) + (r & 0xFFFF0000u) - (val[i] & 0xFFFF0000u));
        out.flags |= PGXP_Y | (c->flags & PGXP_Y_LOOSE);
        ysrc = i;
    }
    if (ysrc < 0 && r <= 0xFFFF) out.flags |= PGXP_Y;
    if (xsrc >= 0 && xsrc == ysrc) {
        const PGXPValue* c = cand[xsrc];
        const PGXPValue* o = cand[1 - xsrc];
        const bool other_depth = o && current(*o) && (o->flags & PGXP_Z) && o->z;
        if ((c->flags & PGXP_Z) && c->z && !other_depth) out.z = c->z, out.flags |= PGXP_Z;
    }
}

// Add rule (CPU mode): coordinates add when the halves add without carry between them.
void alu_add(PGXPValue& out, const PGXPValue* A, uint32_t a, const PGXPValue* B, uint32_t b, uint32_t r, bool sub) {
    plain(out, r);
    const uint32_t lo = sub ? (a & 0xFFFF) - (b & 0xFFFF) : (a & 0xFFFF) + (b & 0xFFFF);
    if (lo > 0xFFFF || r != (sub ? a - b : a + b)) return;
    const bool al = A && low_usable(*A, a), ah = A && high_usable(*A, a);
    const bool bl = B && low_usable(*B, b), bh = B && high_usable(*B, b);
    if (!al && !ah && !bl && !bh) return;
    const int32_t xa = al ? A->x : int32_t(a << 16), ya = ah ? A->y : int32_t(a & 0xFFFF0000u);
    const int32_t xb = bl ? B->x : int32_t(b << 16), yb = bh ? B->y : int32_t(b & 0xFFFF0000u);
    out.x = sub ? int32_t(uint32_t(xa) - uint32_t(xb)) : int32_t(uint32_t(xa) + uint32_t(xb));
    out.y = sub ? int32_t(uint32_t(ya) - uint32_t(yb)) : int32_t(uint32_t(ya) + uint32_t(yb));
    out.flags = PGXP_X | PGXP_Y;
    if (al) out.flags |= A->flags & PGXP_X_LOOSE;
    if (ah) out.flags |= A->flags & PGXP_Y_LOOSE;
    if (bl) out.flags |= B->flags & PGXP_X_LOOSE;
    if (bh) out.flags |= B->flags & PGXP_Y_LOOSE;
    auto depth = [](const PGXPValue* s, uint32_t v) {
        return s && current(*s) && (s->flags & (PGXP_X | PGXP_Y | PGXP_Z)) == (PGXP_X | PGXP_Y | PGXP_Z) && s->z &&
               s->word == v;
    };
    const bool da = depth(A, a), db = depth(B, b);
    if (da != db) out.z = da ? A->z : B->z, out.flags |= PGXP_Z;
}

void fifo_copy_sxyp() { g_pgxp.s_gte[15] = g_pgxp.s_gte[14]; }

bool cs_current(const CpuShadow& c, uint32_t value) { return c.gen == g_pgxp.s_gen && c.word == value; }
void cs_set(CpuShadow& c, double v, uint32_t word) { c = {v, word, g_pgxp.s_gen}; }
void cs_copy(CpuShadow& dst, const CpuShadow& src, uint32_t value) {
    if (cs_current(src, value)) dst = src;
    else dst.gen = 0;
}
bool fits16(uint32_t v) { return v == uint32_t(int32_t(int16_t(v))); }

// The double an operand stands for: its CPU-mode shadow, else an exact 16-bit vertex half.
bool source_double(uint32_t r, uint32_t v, double* d) {
    if (!r) return false;
    if (cs_current(g_pgxp.s_gpr_s[r], v)) return *d = g_pgxp.s_gpr_s[r].v, true;
    const PGXPValue& s = g_pgxp.s_gpr[r];
    if (!current(s) || (s.flags & (PGXP_X | PGXP_Y)) != (PGXP_X | PGXP_Y) || s.word != v) return false;
    if ((!fits16(v) && v > 0xFFFF) || s.y != int32_t(v & 0xFFFF0000u)) return false;
    *d = double(s.x) / 65536.0 + ((v <= 0xFFFF && (v & 0x8000)) ? 65536.0 : 0.0);
    return true;
}
// Operand as a double, falling back to its signed integer value; true when it had a double.
bool operand_double(uint32_t r, uint32_t v, double* d) {
    if (source_double(r, v, d)) return true;
    *d = double(int32_t(v));
    return false;
}

// The CPU-mode double of an ALU result (rs value a, rt value b), or false.
bool alu_double(uint32_t w, uint32_t r, uint32_t a, uint32_t b, double* out) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = rt_of(w);
    double da, db;
    if (op == 0x08 || op == 0x09) {
        const uint32_t imm = uint32_t(int32_t(int16_t(w & 0xFFFF)));
        if (a + imm != r || !source_double(rs, a, &da)) return false;
        return *out = da + double(int32_t(imm)), true;
    }
    if (op != 0) return false;
    const uint32_t f = w & 63;
    switch (f) {
    case 0x20: case 0x21: case 0x22: case 0x23: {
        const bool sub = f >= 0x22;
        if (r != (sub ? a - b : a + b)) return false;
        const bool ha = operand_double(rs, a, &da), hb = operand_double(rt, b, &db);
        if (!ha && !hb) return false;
        return *out = sub ? da - db : da + db, true;
    }
    case 0x00: case 0x04: {
        const uint32_t n = f == 0x04 ? (a & 31) : ((w >> 6) & 31);
        if ((int32_t(b << n) >> n) != int32_t(b) || !source_double(rt, b, &db)) return false;
        return *out = std::ldexp(db, int(n)), true;
    }
    case 0x02: case 0x03: case 0x06: case 0x07: {
        const uint32_t n = f >= 0x06 ? (a & 31) : ((w >> 6) & 31);
        if (((f == 0x02 || f == 0x06) && (b >> 31)) || !source_double(rt, b, &db)) return false;
        return *out = std::ldexp(db, -int(n)), true;
    }
    case 0x25:
        if (rs && rt) return false;
        return source_double(rs ? rs : rt, rs ? a : b, out);
    default: return false;
    }
}

// Shared by the vertex query and its probe: the candidate position, or 0.
int precise_candidate(uint32_t address, uint32_t word, int32_t gx, int32_t gy, bool probe, int32_t* ox,
                      int32_t* oy, uint16_t* oz, bool* had_depth) {
    int result = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0, flags = 0;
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
    if (!result && g_pgxp_settings.s_position_fallback) {
        const int hit = probe ? gte_geometry_correction_lookup_probe(word, &x, &y)
                              : gte_geometry_correction_lookup(word, &x, &y);
        if (hit) result = 1, flags = 0;
    }
    if (!result) return 0;
    // The GPU keeps 11 bits of each half: a shadow of a word beyond that range moves with it.
    auto wrap = [](int32_t& c, int16_t half, int32_t g) {
        const int top = (uint16_t(half) >> 11) & 31;
        if (top != 0 && top != 31 && g == (int32_t(uint32_t(half) << 21) >> 21) && g != half)
            c = int32_t(uint32_t(c) + uint32_t(g - half) * 65536u);
    };
    wrap(x, lo16(word), gx);
    wrap(y, hi16(word), gy);
    const bool unc = flags & PGXP_UNCLAMPED;
    if (!query_half(x, gx, uint16_t(word), flags & PGXP_X_LOOSE, unc) ||
        !query_half(y, gy, uint16_t(word >> 16), flags & PGXP_Y_LOOSE, unc)) {
        if (!probe) count(5);
        return 0;
    }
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

void pgxp_set_active_listener(void (*fn)(int)) {
    g_pgxp_settings.s_active_listener = fn;
    if (fn) fn(g_pgxp.s_active);
}

int pgxp_active(void) { return g_pgxp.s_active; }
int pgxp_enabled(void) { return g_pgxp_settings.s_enabled; }

void pgxp_invalidate_all(void) {
    if (g_pgxp.s_suppress) {
        g_pgxp.s_deferred_invalidate = 1;
        return;
    }
    invalidate_all_now();
}

void pgxp_invalidate_word(uint32_t address) {
    if (!g_pgxp.s_active) return;
    if (PGXPValue* e = entry_w(address)) e->gen = 0;
}

void pgxp_set_enabled(int on) {
    on = on ? 1 : 0;
    if (on && !g_pgxp_settings.s_ram) {
        g_pgxp_settings.s_ram = static_cast<PGXPValue*>(std::calloc(kRamEntries, sizeof(PGXPValue)));
        if (!g_pgxp_settings.s_ram) on = 0;
    }
    if (on) s_store_ring.allocate(), s_tri_ring.allocate(), s_miss_ring.allocate();
    if (on == g_pgxp_settings.s_enabled) return;
    g_pgxp_settings.s_enabled = on;
    pgxp_invalidate_all();
    set_active(g_pgxp_settings.s_enabled && !g_pgxp.s_suppress);
}

int pgxp_suppress_begin(void) {
    ++g_pgxp.s_suppress;
    set_active(0);
    return g_pgxp.s_suppress;
}

int pgxp_suppress_end(void) {
    if (!g_pgxp.s_suppress) return 0;
    if (--g_pgxp.s_suppress == 0) {
        if (g_pgxp.s_deferred_invalidate) {
            g_pgxp.s_deferred_invalidate = 0;
            invalidate_all_now();
        }
        set_active(g_pgxp_settings.s_enabled);
    }
    return g_pgxp.s_active;
}

void psx_pgxp_load(CPUState*, uint32_t w, uint32_t address, uint32_t value) {
    if (!g_pgxp.s_active) return;
    const uint32_t rt = rt_of(w);
    if (!rt) return;
    g_pgxp.s_gpr_s[rt].gen = 0;
    const uint32_t op = w >> 26, off = address & 3;
    PGXPValue& d = g_pgxp.s_gpr[rt];
    if (op == 0x23 || (op == 0x22 && off == 3) || (op == 0x26 && off == 0)) {
        PGXPValue* e = entry(address);
        if (e && current(*e)) {
            ck_log(e);
            word_mix(*e, value);
            d = *e;
        } else {
            plain(d, value);
        }
    } else if (op == 0x21 || op == 0x25) {
        plain(d, value);
        d.y = int32_t(value & 0xFFFF0000u);
        d.flags = PGXP_Y;
        const PGXPValue* e = entry(address);
        const uint16_t half = uint16_t(value);
        if (e && current(*e) && !(e->flags & PGXP_UNCLAMPED)) {
            if (!(address & 2) && (e->flags & PGXP_X) && uint16_t(e->word) == half) {
                d.x = e->x, d.flags = PGXP_X | PGXP_Y | (e->flags & PGXP_X_LOOSE ? PGXP_X_LOOSE : 0);
            } else if ((address & 2) && (e->flags & PGXP_Y) && uint16_t(e->word >> 16) == half) {
                d.x = e->y, d.flags = PGXP_X | PGXP_Y | (e->flags & PGXP_Y_LOOSE ? PGXP_X_LOOSE : 0);
            }
        }
    } else {
        plain(d, value);
    }
}

void psx_pgxp_store(CPUState*, uint32_t w, uint32_t address, uint32_t value) {
    if (!g_pgxp.s_active) return;
    PGXPValue* e = entry_w(address);
    if (!e) return;
    const uint32_t op = w >> 26, rt = rt_of(w), off = address & 3;
    const uint16_t lo_drop = PGXP_X | PGXP_Z | PGXP_PROJ | PGXP_X_LOOSE | PGXP_UNCLAMPED;
    const uint16_t hi_drop = PGXP_Y | PGXP_Z | PGXP_PROJ | PGXP_Y_LOOSE | PGXP_UNCLAMPED;
    if (op == 0x28) {  // SB
        if (!current(*e)) return;
        const int sh = int(off) * 8;
        e->word = (e->word & ~(0xFFu << sh)) | ((value & 0xFF) << sh);
        e->flags &= uint16_t(~(off < 2 ? lo_drop : hi_drop));
        e->z = 0;
    } else if (op == 0x29) {  // SH
        const bool high = address & 2;
        const uint32_t half = value & 0xFFFF;
        if (!current(*e)) {
            plain(*e, high ? half << 16 : half);
        } else {
            e->word = high ? (e->word & 0xFFFF) | (half << 16) : (e->word & 0xFFFF0000u) | half;
            e->flags &= uint16_t(~(high ? hi_drop : lo_drop));
        }
        e->z = 0;
        const PGXPValue& r = g_pgxp.s_gpr[rt];
        const CpuShadow& c = g_pgxp.s_gpr_s[rt];
        const double dd = rt ? c.v - double(int16_t(half)) : 0.0;
        if (g_pgxp_settings.s_cpu_mode && rt && c.gen == g_pgxp.s_gen && uint16_t(c.word) == half && dd > -1.0 &&
            dd < 2.0) {
            const int32_t coord = int32_t(std::floor(c.v * 65536.0));
            const bool loose = std::floor(c.v) != double(int16_t(half));
            if (high) e->y = coord, e->flags |= PGXP_Y | (loose ? PGXP_Y_LOOSE : 0);
            else e->x = coord, e->flags |= PGXP_X | (loose ? PGXP_X_LOOSE : 0);
        } else if (rt && current(r) && (r.flags & PGXP_X) && !(r.flags & PGXP_UNCLAMPED) && uint16_t(r.word) == half) {
            if (high) e->y = r.x, e->flags |= PGXP_Y | (r.flags & PGXP_X_LOOSE ? PGXP_Y_LOOSE : 0);
            else e->x = r.x, e->flags |= PGXP_X | (r.flags & PGXP_X_LOOSE);
        }
        note_store(41, uint8_t(rt), g_pgxp.s_gpr[rt], address, value, *e);
    } else if (op == 0x2B || (op == 0x2A && off == 3) || (op == 0x2E && off == 0)) {
        if (rt) carry(*e, g_pgxp.s_gpr[rt], value);
        else plain(*e, value);
        const CpuShadow& c = g_pgxp.s_gpr_s[rt];
        if (g_pgxp_settings.s_cpu_mode && rt && cs_current(c, value) && fits16(value) &&
            c.v - double(int32_t(value)) > -1.0 && c.v - double(int32_t(value)) < 2.0) {
            plain(*e, value);
            e->x = int32_t(std::floor(c.v * 65536.0));
            e->y = int32_t(value & 0xFFFF0000u);
            e->flags = PGXP_X | PGXP_Y | (std::floor(c.v) != double(int32_t(value)) ? PGXP_X_LOOSE : 0);
        }
        note_store(43, uint8_t(rt), g_pgxp.s_gpr[rt], address, value, *e);
    } else {
        e->gen = 0;
    }
}

void psx_pgxp_cop2(CPUState*, uint32_t w, uint32_t value, uint32_t address) {
    if (!g_pgxp.s_active) return;
    const uint32_t op = w >> 26, rt = rt_of(w), rd = rd_of(w);
    if (op == 0x32) {  // LWC2
        g_pgxp.s_gte_s[rt].gen = 0;
        PGXPValue* e = entry(address);
        if (e && current(*e)) {
            ck_log(e);
            word_mix(*e, value);
            g_pgxp.s_gte[rt] = *e;
        } else {
            plain(g_pgxp.s_gte[rt], value);
        }
        if (rt == 14) fifo_copy_sxyp();
        else if (rt == 15) g_pgxp.s_gte[14] = g_pgxp.s_gte[15];
        return;
    }
    if (op == 0x3A) {  // SWC2
        if (PGXPValue* e = entry_w(address)) {
            carry(*e, g_pgxp.s_gte[rt], value);
            note_store(58, uint8_t(rt), g_pgxp.s_gte[rt], address, value, *e);
        }
        return;
    }
    switch ((w >> 21) & 31) {
    case 0:  // MFC2
        if (!rt) break;
        carry(g_pgxp.s_gpr[rt], g_pgxp.s_gte[rd], value);
        if (g_pgxp_settings.s_cpu_mode) cs_copy(g_pgxp.s_gpr_s[rt], g_pgxp.s_gte_s[rd], value);
        else g_pgxp.s_gpr_s[rt].gen = 0;
        break;
    case 2:  // CFC2
        if (!rt) break;
        if (g_pgxp_settings.s_cpu_mode)
            carry(g_pgxp.s_gpr[rt], g_pgxp.s_gtc[rd], value), cs_copy(g_pgxp.s_gpr_s[rt], g_pgxp.s_gtc_s[rd], value);
        else plain(g_pgxp.s_gpr[rt], value), g_pgxp.s_gpr_s[rt].gen = 0;
        break;
    case 4:  // MTC2
        if (rt) carry(g_pgxp.s_gte[rd], g_pgxp.s_gpr[rt], value);
        else plain(g_pgxp.s_gte[rd], value);
        if (g_pgxp_settings.s_cpu_mode && rt && rd >= 8 && rd <= 11 && fits16(value))
            cs_copy(g_pgxp.s_gte_s[rd], g_pgxp.s_gpr_s[rt], value);
        else g_pgxp.s_gte_s[rd].gen = 0;
        if (rd == 14) fifo_copy_sxyp();
        else if (rd == 15) g_pgxp.s_gte[14] = g_pgxp.s_gte[15];
        break;
    case 6:  // CTC2
        if (g_pgxp_settings.s_cpu_mode && rt)
            carry(g_pgxp.s_gtc[rd], g_pgxp.s_gpr[rt], value), cs_copy(g_pgxp.s_gtc_s[rd], g_pgxp.s_gpr_s[rt], value);
        else plain(g_pgxp.s_gtc[rd], value), g_pgxp.s_gtc_s[rd].gen = 0;
        break;
    default: break;
    }
}

namespace {
void set_double(uint32_t reg, uint32_t w, uint32_t r, uint32_t a, uint32_t b) {
    double v;
    if (alu_double(w, r, a, b, &v)) cs_set(g_pgxp.s_gpr_s[reg], v, r);
    else g_pgxp.s_gpr_s[reg].gen = 0;
}
}  // namespace

void psx_pgxp_alu(CPUState*, uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp.s_active) return;
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = rt_of(w);
    if (op == 0) {
        const uint32_t f = w & 63, rd = rd_of(w);
        if (f == 0x11 || f == 0x13) {  // MTHI, MTLO: the moved value is rs's
            const uint32_t n = f == 0x11 ? 32 : 33;
            double v;
            if (g_pgxp_settings.s_cpu_mode) carry(g_pgxp.s_gpr[n], g_pgxp.s_gpr[rs], a);
            else plain(g_pgxp.s_gpr[n], a);
            if (g_pgxp_settings.s_cpu_mode && source_double(rs, a, &v)) cs_set(g_pgxp.s_gpr_s[n], v, a);
            else g_pgxp.s_gpr_s[n].gen = 0;
            return;
        }
        if (!rd) return;
        PGXPValue& d = g_pgxp.s_gpr[rd];
        PGXPValue out;
        switch (f) {
        case 0x24: case 0x25: case 0x26: case 0x27:  // AND OR XOR NOR
            if (f == 0x25 && (rs == 0 || rt == 0)) {
                const uint32_t o = rs ? rs : rt;
                if (o) carry(out, g_pgxp.s_gpr[o], result);
                else plain(out, result);
            } else {
                alu_bitwise(out, rs ? &g_pgxp.s_gpr[rs] : nullptr, a, rt ? &g_pgxp.s_gpr[rt] : nullptr, b, result);
            }
            break;
        case 0x20: case 0x21: case 0x22: case 0x23: {  // ADD ADDU SUB SUBU
            const bool sub = f >= 0x22;
            if (!sub && (rs == 0 || rt == 0) && (rs | rt)) carry(out, g_pgxp.s_gpr[rs ? rs : rt], result);
            else if (sub && rt == 0 && rs) carry(out, g_pgxp.s_gpr[rs], result);
            else if (g_pgxp_settings.s_cpu_mode)
                alu_add(out, rs ? &g_pgxp.s_gpr[rs] : nullptr, a, rt ? &g_pgxp.s_gpr[rt] : nullptr, b, result, sub);
            else plain(out, result);
            break;
        }
        case 0x10: case 0x12:  // MFHI, MFLO
            if (g_pgxp_settings.s_cpu_mode) carry(out, g_pgxp.s_gpr[f == 0x10 ? 32 : 33], result);
            else plain(out, result);
            break;
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: {  // shifts
            const uint32_t n = f >= 0x04 ? (a & 31) : ((w >> 6) & 31);
            plain(out, result);
            if (g_pgxp_settings.s_cpu_mode && n == 16 && rt) {
                const PGXPValue& s = g_pgxp.s_gpr[rt];
                if (f == 0x00 || f == 0x04) {
                    if (low_usable(s, b)) out.y = s.x, out.flags |= PGXP_Y | (s.flags & PGXP_X_LOOSE ? PGXP_Y_LOOSE : 0);
                    out.flags |= PGXP_X;
                } else {
                    if (high_usable(s, b)) out.x = s.y, out.flags |= PGXP_X | (s.flags & PGXP_Y_LOOSE ? PGXP_X_LOOSE : 0);
                    out.flags |= PGXP_Y;
                    out.y = int32_t(result & 0xFFFF0000u);
                }
            }
            break;
        }
        default: plain(out, result); break;
        }
        d = out;
        if (!g_pgxp_settings.s_cpu_mode) g_pgxp.s_gpr_s[rd].gen = 0;
        else if (f == 0x10 || f == 0x12) cs_copy(g_pgxp.s_gpr_s[rd], g_pgxp.s_gpr_s[f == 0x10 ? 32 : 33], result);
        else set_double(rd, w, result, a, b);
        return;
    }
    if (!rt) return;
    PGXPValue& d = g_pgxp.s_gpr[rt];
    PGXPValue out;
    const uint32_t imm = w & 0xFFFF;
    switch (op) {
    case 0x0F:  // LUI
        plain(out, result);
        out.y = int32_t(result & 0xFFFF0000u);
        out.flags = PGXP_X | PGXP_Y;
        break;
    case 0x0C: case 0x0D: case 0x0E:  // ANDI ORI XORI
        alu_bitwise(out, rs ? &g_pgxp.s_gpr[rs] : nullptr, a, nullptr, imm, result);
        if (op == 0x0D && !(out.flags & PGXP_X) && (a & 0xFFFF) == 0) out.x = int32_t(imm << 16), out.flags |= PGXP_X;
        break;
    case 0x08: case 0x09:  // ADDI ADDIU
        if (imm == 0 && rs) carry(out, g_pgxp.s_gpr[rs], result);
        else if (g_pgxp_settings.s_cpu_mode)
            alu_add(out, rs ? &g_pgxp.s_gpr[rs] : nullptr, a, nullptr, uint32_t(int32_t(int16_t(imm))), result, false);
        else plain(out, result);
        break;
    default: plain(out, result); break;
    }
    d = out;
    if (g_pgxp_settings.s_cpu_mode) set_double(rt, w, result, a, b);
    else g_pgxp.s_gpr_s[rt].gen = 0;
}

void psx_pgxp_muldiv(CPUState*, uint32_t w, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    if (!g_pgxp.s_active) return;
    plain(g_pgxp.s_gpr[32], hi);
    plain(g_pgxp.s_gpr[33], lo);
    g_pgxp.s_gpr_s[32].gen = 0, g_pgxp.s_gpr_s[33].gen = 0;
    const uint32_t f = w & 63, rs = (w >> 21) & 31, rt = rt_of(w);
    const bool unsigned_op = f == 0x19 || f == 0x1B;
    if (!g_pgxp_settings.s_cpu_mode || (unsigned_op && (int32_t(a) < 0 || int32_t(b) < 0))) return;
    double da, db;
    const bool ha = operand_double(rs, a, &da), hb = operand_double(rt, b, &db);
    if (!ha && !hb) return;
    if (f == 0x18 || f == 0x19) {
        const int64_t full = unsigned_op ? int64_t(uint64_t(a) * uint64_t(b)) : int64_t(int32_t(a)) * int32_t(b);
        if (int64_t(int32_t(lo)) == full) cs_set(g_pgxp.s_gpr_s[33], da * db, lo);
    } else if (b && db != 0.0 && !(f == 0x1A && a == 0x80000000u && b == 0xFFFFFFFFu)) {
        cs_set(g_pgxp.s_gpr_s[33], da / db, lo);
    }
}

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

void pgxp_gte_mark_unclamped(int32_t depth) {
    if (!g_pgxp.s_active) return;
    g_pgxp.s_gte[14].flags |= PGXP_UNCLAMPED;
    g_pgxp.s_gte[14].proj[2] = float(uint32_t(depth));
    fifo_copy_sxyp();
}

void pgxp_gte_set_projection(const float* record) {
    if (!g_pgxp.s_active || !g_pgxp_settings.s_projection_tracking || !record) return;
    g_pgxp.s_gte[14].flags |= PGXP_PROJ;
    std::memcpy(g_pgxp.s_gte[14].proj, record, sizeof g_pgxp.s_gte[14].proj);
    fifo_copy_sxyp();
}

void pgxp_gte_reg_written(uint32_t n, uint32_t value) {
    if (g_pgxp.s_suppress || n > 31) return;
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
    if (!current(s) || (s.flags & PGXP_UNCLAMPED) || !(s.flags & (high ? PGXP_Y : PGXP_X))) return false;
    if ((high ? hi16(s.word) : lo16(s.word)) != h) return false;
    const int32_t c = high ? s.y : s.x;
    const bool loose = s.flags & (high ? PGXP_Y_LOOSE : PGXP_X_LOOSE);
    const int64_t diff = int64_t(c) - int64_t(h) * 65536;
    if (loose ? (diff < -65536 || diff > 2 * 65536) : ipart(c) != h) return false;
    return *d = double(c) / 65536.0, true;
}
}  // namespace

// The sources are read before the results replace IR1-IR3, which may be the vector.
void pgxp_gte_mvmva(const PGXPMvmva* r, uint32_t flag) {
    if (!g_pgxp.s_active || !r) return;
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
        const bool got = half_double(g_pgxp.s_gtc[base + i / 2], i & 1, r->m[i], &m[i]);
        if (!got) m[i] = r->m[i];
        precise |= got;
    }
    for (int i = 0; i < 3; ++i) {
        bool got = false;
        if (r->vector < 3) {
            const uint32_t reg = 2 * r->vector + (i == 2 ? 1 : 0);
            got = half_double(g_pgxp.s_gte[reg], i == 1, r->v[i], &v[i]);
        } else {
            const uint32_t word = uint32_t(int32_t(r->v[i]));
            const PGXPValue& s = g_pgxp.s_gte[9 + i];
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
        if ((exact >> r->shift) != r->mac[k]) continue;
        const double d = r->shift == 12 ? std::ldexp(sum, -12) : sum;
        cs_set(g_pgxp.s_gte_s[25 + k], d, uint32_t(r->mac[k]));
        if (!(flag & kSaturated[k]) && int32_t(r->ir[k]) == r->mac[k]) cs_set(g_pgxp.s_gte_s[9 + k], d, r->ir[k]);
    }
}

void pgxp_gte_op_end(uint32_t op) {
    if (!g_pgxp.s_active) return;
    g_pgxp.s_gte_s[24].gen = 0;
    if (op == 0x06 || op == 0x12 || op == 0x2D || op == 0x2E) return;
    for (uint32_t n : {8u, 9u, 10u, 11u, 25u, 26u, 27u}) g_pgxp.s_gte_s[n].gen = 0;
}

int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int shift, int32_t ir1, int32_t ir2,
                         uint32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t num, int64_t den,
                         int32_t* out_x, float* out_record) {
    if (shift != 12 || den <= 0 || mac3 < 4096) return 0;
    const bool exact = ir1 == (mac1 >> 12) && ir2 == (mac2 >> 12);
    int result = 1;
    uint32_t want_sz = uint32_t(mac3 >> 12);
    if (!exact || mac3 >= 0x10000000) {
        constexpr int64_t lim = int64_t(1) << 43;
        if (!g_pgxp_settings.s_preserve_projection || mac1 > lim || mac1 < -lim || mac2 > lim || mac2 < -lim ||
            mac3 > lim)
            return 0;
        auto clamp16 = [](int64_t v) { return int32_t(v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v); };
        if (ir1 != clamp16(mac1 >> 12) || ir2 != clamp16(mac2 >> 12)) return 0;
        want_sz = mac3 > 0x0FFFFFFF ? 0xFFFF : uint32_t(mac3 >> 12);
        result = 2;
    }
    if (sz3 != want_sz || int64_t(h) >= 2 * (mac3 >> 12)) return 0;
    const double q = double(h) * 65536.0 / double(mac3);
    auto fix = [](double v) -> int32_t {
        if (v > 268435455.0) v = 268435455.0;
        if (v < -268435456.0) return int32_t(0xF0000000u);
        return int32_t(std::floor(v));
    };
    const int32_t x = fix(double(mac1) * q * double(num) / double(den) + ofx);
    const int32_t y = fix(double(mac2) * q + ofy);
    *out_x = x;
    if (out_record) std::memcpy(&out_record[0], &y, sizeof y);
    return result;
}

int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t word) {
    const int32_t sx = lo16(word), sy = hi16(word);
    auto axis = [](int32_t c, int32_t n) {
        if (!g_pgxp_settings.s_preserve_projection || n < -1023 || n > 1022) return ipart(c) == n;
        const int64_t d = int64_t(c) - int64_t(n) * 65536;
        return d >= -0x3FFFF && d <= 0x4FFFF;
    };
    const bool ok = axis(x, sx) && axis(y, sy);
    count(ok ? 11 : 12);
    return ok;
}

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
    if (PGXPValue* e = entry_w(address)) {
        *e = g_pgxp.s_gte[n];
        count(10);
    }
}

int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t n, uint32_t gte_word, uint32_t mem_word) {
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
    if (!r) {
        *x = int32_t(uint32_t(gx) << 16), *y = int32_t(uint32_t(gy) << 16), *z = 0;
        count(3);
        return 0;
    }
    count(r == 2 ? 1 : 2);
    if (depth) count(8);
    return r;
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t gx, int32_t gy) {
    int32_t x, y;
    uint16_t z;
    bool depth;
    return precise_candidate(address, word, gx, gy, true, &x, &y, &z, &depth);
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
    if (!g_pgxp.s_active || !g_pgxp_settings.s_preserve_projection) return 0.0f;
    const PGXPValue* e = entry(address);
    if (!e || !current(*e) || e->word != word || (e->flags & (PGXP_Z | PGXP_UNCLAMPED)) != (PGXP_Z | PGXP_UNCLAMPED))
        return 0.0f;
    return e->proj[2];
}

int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint32_t* z) {
    if (!g_pgxp_settings.s_enabled) return 0;
    count(21);
    const PGXPValue* e = entry(address);
    auto miss = [&](uint8_t kind) {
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
    if (!*z) return miss(4);
    count(22);
    return 1;
}

int pgxp_set_cpu_mode(int on) { return g_pgxp_settings.s_cpu_mode = on ? 1 : 0; }
int pgxp_cpu_mode(void) { return g_pgxp_settings.s_cpu_mode; }
int pgxp_set_projection_tracking(int on) {
    on = on ? 1 : 0;
    if (on != g_pgxp_settings.s_projection_tracking) {
        g_pgxp_settings.s_projection_tracking = on;
        pgxp_invalidate_all();
    }
    return on;
}
int pgxp_projection_tracking(void) { return g_pgxp_settings.s_projection_tracking; }
float pgxp_set_tolerance(float t) { return g_pgxp_settings.s_tolerance = t; }
float pgxp_tolerance(void) { return g_pgxp_settings.s_tolerance; }
int pgxp_set_position_fallback(int on) { return g_pgxp_settings.s_position_fallback = on ? 1 : 0; }
int pgxp_position_fallback(void) { return g_pgxp_settings.s_position_fallback; }
int pgxp_set_preserve_projection(int on) { return g_pgxp_settings.s_preserve_projection = on ? 1 : 0; }
int pgxp_preserve_projection(void) { return g_pgxp_settings.s_preserve_projection; }
int pgxp_set_culling(int on) { return g_pgxp_settings.s_culling = on ? 1 : 0; }
int pgxp_culling(void) { return g_pgxp_settings.s_culling; }
int pgxp_precise_nclip_culling_enabled(void) { return g_pgxp_settings.s_culling; }

int pgxp_checkpoint_begin(void) {
    if (g_pgxp_ck.s_ck_depth++) return g_pgxp_ck.s_ck_depth - 1;
    if (s_ck_bits.empty()) s_ck_bits.assign((kRamEntries + 256 + 7) / 8, 0);
    s_ck_log.clear();
    g_pgxp_ck.s_ck_lossy = 0;
    g_pgxp_ck.s_ck_ram = g_pgxp_settings.s_ram;
    std::memcpy(static_cast<void*>(g_pgxp_ck.s_ck_gpr), g_pgxp.s_gpr, sizeof g_pgxp.s_gpr);
    std::memcpy(static_cast<void*>(g_pgxp_ck.s_ck_gte), g_pgxp.s_gte, sizeof g_pgxp.s_gte);
    std::memcpy(static_cast<void*>(g_pgxp_ck.s_ck_gtc), g_pgxp.s_gtc, sizeof g_pgxp.s_gtc);
    std::memcpy(static_cast<void*>(g_pgxp_ck.s_ck_gpr_s), g_pgxp.s_gpr_s, sizeof g_pgxp.s_gpr_s);
    std::memcpy(static_cast<void*>(g_pgxp_ck.s_ck_gte_s), g_pgxp.s_gte_s, sizeof g_pgxp.s_gte_s);
    std::memcpy(static_cast<void*>(g_pgxp_ck.s_ck_gtc_s), g_pgxp.s_gtc_s, sizeof g_pgxp.s_gtc_s);
    g_pgxp_ck.s_ck_gen = g_pgxp.s_gen, g_pgxp_ck.s_ck_suppress = g_pgxp.s_suppress,
    g_pgxp_ck.s_ck_deferred = g_pgxp.s_deferred_invalidate;
    return 0;
}

void pgxp_checkpoint_rollback(void) {
    if (!g_pgxp_ck.s_ck_depth || --g_pgxp_ck.s_ck_depth) return;
    for (auto it = s_ck_log.rbegin(); it != s_ck_log.rend(); ++it) {
        *it->p = it->old;
        const uint32_t i = ck_index(it->p);
        s_ck_bits[i >> 3] &= uint8_t(~(1u << (i & 7)));
    }
    s_ck_log.clear();
    std::memcpy(static_cast<void*>(g_pgxp.s_gpr), g_pgxp_ck.s_ck_gpr, sizeof g_pgxp.s_gpr);
    std::memcpy(static_cast<void*>(g_pgxp.s_gte), g_pgxp_ck.s_ck_gte, sizeof g_pgxp.s_gte);
    std::memcpy(static_cast<void*>(g_pgxp.s_gtc), g_pgxp_ck.s_ck_gtc, sizeof g_pgxp.s_gtc);
    std::memcpy(static_cast<void*>(g_pgxp.s_gpr_s), g_pgxp_ck.s_ck_gpr_s, sizeof g_pgxp.s_gpr_s);
    std::memcpy(static_cast<void*>(g_pgxp.s_gte_s), g_pgxp_ck.s_ck_gte_s, sizeof g_pgxp.s_gte_s);
    std::memcpy(static_cast<void*>(g_pgxp.s_gtc_s), g_pgxp_ck.s_ck_gtc_s, sizeof g_pgxp.s_gtc_s);
    g_pgxp.s_deferred_invalidate = g_pgxp_ck.s_ck_deferred, g_pgxp.s_gen = g_pgxp_ck.s_ck_gen,
    g_pgxp.s_suppress = g_pgxp_ck.s_ck_suppress;
    set_active(g_pgxp_settings.s_enabled && !g_pgxp.s_suppress);
    if (g_pgxp_ck.s_ck_lossy || g_pgxp_settings.s_ram != g_pgxp_ck.s_ck_ram) {
        g_pgxp_ck.s_ck_lossy = 0;
        pgxp_invalidate_all();
    }
}

namespace {
// The masked form of a word address, or ~0 when it may not be captured.
uint32_t capture_address(uint32_t address) {
    if ((address & 3) || address > 0xBFFFFFFFu) return ~0u;
    const uint32_t p = address & 0x1FFFFFFFu;
    if (!(address & 0x1F800000u)) return p & psx_ram_mask();
    if (p >= 0x00800000u && p <= 0x00FFFFFFu && !psx_mod_gpu_dma_memory_contains(p, 4)) return ~0u;
    return p;
}

int restore_word(uint32_t address, uint32_t word, const PgxpWordShadow* r, bool relocated) {
    if (!r || !g_pgxp_ck.s_ck_depth || g_pgxp_ck.s_ck_lossy) return 0;
    const uint32_t target = capture_address(address), from = capture_address(r->address);
    if (target == ~0u || from == ~0u || from != r->address) return 0;
    if ((!relocated && target != r->address) || r->word != word || r->present > 1 || r->gen != g_pgxp_ck.s_ck_gen)
        return 0;
    if (r->present && !g_pgxp_settings.s_enabled) return 0;
    PGXPValue* e = entry_w(target);
    if (!e) return r->present ? 0 : 1;
    *e = PGXPValue{};
    if (r->present) {
        e->x = r->x, e->y = r->y, e->z = r->z, e->flags = r->flags, e->word = r->word, e->gen = g_pgxp.s_gen;
        std::memcpy(e->proj, r->proj, sizeof e->proj);
    }
    return 1;
}
}  // namespace

int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PgxpWordShadow* out) {
    const uint32_t a = out ? capture_address(address) : ~0u;
    if (a == ~0u) return 0;
    *out = PgxpWordShadow{};
    out->address = a, out->word = word, out->gen = g_pgxp.s_gen;
    const PGXPValue* e = g_pgxp_settings.s_enabled ? entry(a) : nullptr;
    if (e && current(*e) && e->word == word) {
        out->present = 1;
        out->x = e->x, out->y = e->y, out->z = e->z, out->flags = e->flags;
        std::memcpy(out->proj, e->proj, sizeof out->proj);
    }
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PgxpWordShadow* record) {
    return restore_word(address, word, record, false);
}
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word, const PgxpWordShadow* record) {
    return restore_word(address, word, record, true);
}

void pgxp_mod_request(int enable, int cpu, int cull) {
    g_pgxp_settings.s_mod_request = enable ? 1 : 0;
    g_pgxp_settings.s_mod_request_cpu = enable && cpu;
    g_pgxp_settings.s_mod_request_cull = enable && cull;
}
int pgxp_mod_requested(int* cpu, int* cull) {
    if (cpu) *cpu = g_pgxp_settings.s_mod_request_cpu;
    if (cull) *cull = g_pgxp_settings.s_mod_request_cull;
    return g_pgxp_settings.s_mod_request;
}
int pgxp_mod_request_take(int* cpu, int* cull) {
    const int r = pgxp_mod_requested(cpu, cull);
    pgxp_mod_request(0, 0, 0);
    return r;
}

void pgxp_get_stats(uint64_t* out) {
    for (int i = 0; i < PGXP_STAT_COUNT; ++i) out[i] = __atomic_load_n(&g_pgxp_counts.s_stats[i], __ATOMIC_RELAXED);
}
void pgxp_note_triangle(int n) { count(n >= 3 ? 13 : n <= 0 ? 15 : 14); }
void pgxp_note_rect_bypass(int all) { count(all ? 16 : 17); }

void pgxp_note_triangle_detail(const PgxpTriangleDetail* d) {
    if (d) s_tri_ring.note(*d, &PgxpTriangleDetail::checkpoint);
}
uint64_t pgxp_tri_ring_count(void) { return s_tri_ring.count(); }
int pgxp_tri_ring_get(uint64_t seq, PgxpTriangleDetail* out) { return s_tri_ring.get(seq, out); }
uint64_t pgxp_store_ring_count(void) { return s_store_ring.count(); }
uint64_t pgxp_store_ring_capacity(void) { return s_store_ring.slots.size(); }
int pgxp_store_ring_get(uint64_t seq, PgxpStoreRecord* out) { return s_store_ring.get(seq, out); }
uint64_t pgxp_word_miss_ring_count(void) { return s_miss_ring.count(); }
int pgxp_word_miss_ring_get(uint64_t seq, PgxpWordMissRecord* out) { return s_miss_ring.get(seq, out); }
void pgxp_set_trace_sources(const int32_t* pc, const int32_t* frame) {
    g_pgxp_settings.s_trace_pc = pc, g_pgxp_settings.s_trace_frame = frame;
}

int pgxp_debug_double(int kind, uint32_t n, uint32_t value, double* out) {
    const CpuShadow* c = kind == 1   ? (n < 34 ? &g_pgxp.s_gpr_s[n] : nullptr)
                         : kind == 2 ? (n < 32 ? &g_pgxp.s_gte_s[n] : nullptr)
                         : kind == 3 ? (n < 32 ? &g_pgxp.s_gtc_s[n] : nullptr)
                                     : nullptr;
    if (!c || !cs_current(*c, value)) return 0;
    *out = c->v;
    return 1;
}

int pgxp_debug_shadow(int kind, uint32_t n, int* cur, uint32_t* word, uint32_t* flags, int32_t* x, int32_t* y,
                      uint32_t* z) {
    const PGXPValue* v = kind == 0   ? entry(n)
                         : kind == 1 ? (n < 34 ? &g_pgxp.s_gpr[n] : nullptr)
                         : kind == 2 ? (n < 32 ? &g_pgxp.s_gte[n] : nullptr)
                                     : nullptr;
    if (!v) return 0;
    *cur = current(*v), *word = v->word, *flags = v->flags, *x = v->x, *y = v->y, *z = v->z;
    return 1;
}

int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
    if (!scope || scope->open) return 0;
    scope->was_enabled = uint32_t(g_pgxp_settings.s_enabled),
    scope->was_cpu_mode = uint32_t(g_pgxp_settings.s_cpu_mode);
    if (!g_pgxp_settings.s_enabled) {
        pgxp_set_enabled(1);
        if (!g_pgxp_settings.s_enabled) return 0;
    }
    g_pgxp_settings.s_cpu_mode = 1;
    scope->open = 1;
    return 1;
}
void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
    if (!scope || !scope->open) return;
    g_pgxp_settings.s_cpu_mode = int(scope->was_cpu_mode);
    if (!scope->was_enabled && g_pgxp_settings.s_enabled) pgxp_set_enabled(0);
    scope->open = 0;
}

void pgxp_render_projective_allow(int on) { g_pgxp_settings.s_render_projective_allowed = on != 0; }
int pgxp_render_scope_begin(void) {
    if (g_pgxp_settings.s_render_projective_allowed && !g_pgxp.render_scope) g_pgxp.render_scope = 1;
    return 1;
}
void pgxp_render_scope_end(void) { g_pgxp.render_scope = 0; }
int pgxp_render_projective_enabled(void) {
    return g_pgxp_settings.s_render_projective_allowed && g_pgxp.render_scope && psx_cycles_render_pass_active();
}
void pgxp_test_seed_gte_sxy(int slot, uint32_t word, int32_t x, int32_t y, uint16_t z, int is_current) {
    if (slot < 0 || slot > 3) return;
    PGXPValue& v = g_pgxp.s_gte[12 + slot];
    v = PGXPValue{};
    v.x = x, v.y = y, v.z = z, v.word = word;
    v.flags = uint16_t(z ? PGXP_X | PGXP_Y | PGXP_Z : PGXP_X | PGXP_Y);
    v.gen = is_current ? g_pgxp.s_gen : 0;
}
int pgxp_test_get_gte_sxy(int slot, uint32_t* word, int32_t* x, int32_t* y, uint16_t* z, int* valid) {
    if (slot < 0 || slot > 3) return 0;
    const PGXPValue& v = g_pgxp.s_gte[12 + slot];
    if (word) *word = v.word;
    if (x) *x = v.x;
    if (y) *y = v.y;
    if (z) *z = v.z;
    if (valid) *valid = current(v) && (v.flags & (PGXP_X | PGXP_Y)) ? 1 : 0;
    return 1;
}
uint32_t pgxp_test_generation(void) { return g_pgxp.s_gen; }
void pgxp_test_set_generation(uint32_t gen) { g_pgxp.s_gen = gen; }
int pgxp_test_suppress_depth(void) { return g_pgxp.s_suppress; }
int pgxp_test_active(void) { return g_pgxp.s_active; }

void pgxp_reset(void) {
    // Fresh shadows at generation 1, every scope and checkpoint closed; the switches stay, and
    // the activity follows them again (the listener hears it when tracking is on).
    psx_record_reset(g_pgxp);
    psx_record_reset(g_pgxp_ck);
    psx_record_reset(g_pgxp_counts);
    if (g_pgxp_settings.s_ram) psx_zero_touched(g_pgxp_settings.s_ram, sizeof(PGXPValue) * kRamEntries);
    s_ck_log.clear();
    std::fill(s_ck_bits.begin(), s_ck_bits.end(), uint8_t(0));
    s_tri_ring.clear();
    s_store_ring.clear();
    s_miss_ring.clear();
    set_active(g_pgxp_settings.s_enabled);
}

const PsxStateRecord* pgxp_state_records(size_t* count) {
    static const PsxStateRecord records[] = {
        PSX_STATE_RECORD("pgxp", g_pgxp, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pgxp.checkpoint", g_pgxp_ck, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pgxp.settings", g_pgxp_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("pgxp.counts", g_pgxp_counts, PSX_STATE_DIAGNOSTIC),
    };
    if (count) *count = sizeof records / sizeof records[0];
    return records;
}

}  // extern "C"
