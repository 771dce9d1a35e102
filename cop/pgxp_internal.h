// The PGXP tracker's records and the helpers its files share: the shadow store and its
// generation, the trace rings, the checkpoint log, and the tests a shadow must pass. Internal to
// cop/; other folders use cop/pgxp.h. The helpers are inline because the hooks run per instruction.
#pragma once

#include "cop/pgxp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cop/gte_precision.h"
#include "core/memory_arenas.h"     // psx_mod_gpu_dma_memory_contains
#include "core/psx_cycles.h"        // psx_cycles_render_pass_active
#include "core/psx_ram_geometry.h"  // psx_ram_mask
#include "platform/lazy_memory.h"

namespace pgxp_detail {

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
extern PgxpSettings g_pgxp_settings;
extern PgxpState g_pgxp;
extern PgxpCheckpoint g_pgxp_ck;
extern PgxpCounts g_pgxp_counts;

inline void count(int i) { __atomic_fetch_add(&g_pgxp_counts.s_stats[i], 1, __ATOMIC_RELAXED); }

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
extern Ring<PgxpTriangleDetail, 65536> s_tri_ring;
extern Ring<PgxpStoreRecord, 262144> s_store_ring;
extern Ring<PgxpWordMissRecord, 8192> s_miss_ring;

// Checkpoint undo log: memory entries changed since the outermost begin, old value first, with
// a bit per entry already logged. Outside the records: growable containers; a reset empties the
// log and clears the bits.
struct CkEntry {
    PGXPValue* p;
    PGXPValue old;
};
extern std::vector<uint8_t> s_ck_bits;
extern std::vector<CkEntry> s_ck_log;

inline void set_active(int on) {
    on = on ? 1 : 0;
    if (on == g_pgxp.s_active) return;
    g_pgxp.s_active = on;
    if (g_pgxp_settings.s_active_listener) g_pgxp_settings.s_active_listener(on);
}

inline bool current(const PGXPValue& v) { return v.gen == g_pgxp.s_gen; }

inline void plain(PGXPValue& v, uint32_t word) {
    v = PGXPValue{};
    v.word = word;
    v.gen = g_pgxp.s_gen;
}

// The shadow of a word whose value moved from v.word to `word`: halves that changed lose their
// coordinate; the projection belongs to the exact word only.
inline void word_mix(PGXPValue& v, uint32_t word) {
    if (v.word == word) return;
    v.flags &= uint16_t(~(PGXP_PROJ | PGXP_UNCLAMPED));
    if ((v.flags & PGXP_X) && ((v.word ^ word) & 0xFFFF))
        v.flags &= uint16_t(~(PGXP_X | PGXP_Z | PGXP_PROJ | PGXP_X_LOOSE | PGXP_UNCLAMPED));
    if ((v.flags & PGXP_Y) && ((v.word ^ word) >> 16))
        v.flags &= uint16_t(~(PGXP_Y | PGXP_Z | PGXP_Y_LOOSE));
    v.word = word;
}

// Copies src (when current) to dst with the word mix, else leaves dst a plain shadow of word.
inline void carry(PGXPValue& dst, const PGXPValue& src, uint32_t word) {
    if (current(src)) {
        PGXPValue t = src;
        word_mix(t, word);
        dst = t;
    } else {
        plain(dst, word);
    }
}

inline uint32_t ck_index(const PGXPValue* p) {
    if (p >= g_pgxp.s_scratch && p < g_pgxp.s_scratch + 256) return kRamEntries + uint32_t(p - g_pgxp.s_scratch);
    return uint32_t(p - g_pgxp_settings.s_ram);
}

inline void ck_log(PGXPValue* p) {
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

inline PGXPValue* entry(uint32_t address) {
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
inline PGXPValue* entry_w(uint32_t address) {
    PGXPValue* e = entry(address);
    if (e) ck_log(e);
    return e;
}

// One store of a word the tracker follows, with the shadow it left.
inline void note_store(uint8_t opcode, uint8_t reg, const PGXPValue& src, uint32_t address, uint32_t value, const PGXPValue& e) {
    PgxpStoreRecord r{};
    r.frame = g_pgxp_settings.s_trace_frame ? *g_pgxp_settings.s_trace_frame : 0;
    r.pc = g_pgxp_settings.s_trace_pc ? *g_pgxp_settings.s_trace_pc : 0;
    r.address = address, r.value = value, r.opcode = opcode, r.reg = reg;
    r.source_current = current(src);
    r.source_flags = src.flags;
    if (current(e)) r.flags = e.flags, r.x = e.x, r.y = e.y;
    s_store_ring.note(r);
}

inline void invalidate_all_now() {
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

inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
inline int16_t lo16(uint32_t v) { return int16_t(v & 0xFFFF); }
inline int16_t hi16(uint32_t v) { return int16_t(v >> 16); }
inline int32_t ipart(int32_t c) { return c >> 16; }  // floor of a 16.16 value

inline bool low_usable(const PGXPValue& s, uint32_t v) {
    return current(s) && !(s.flags & PGXP_UNCLAMPED) && (s.flags & PGXP_X) && ((s.word ^ v) & 0xFFFF) == 0;
}
inline bool high_usable(const PGXPValue& s, uint32_t v) {
    return current(s) && !(s.flags & PGXP_UNCLAMPED) && (s.flags & PGXP_Y) && ((s.word ^ v) >> 16) == 0;
}

// May coordinate c stand for the half h (its loose flag given)?
inline bool half_accept(int32_t c, int16_t h, bool loose) {
    const int64_t d = int64_t(c) - int64_t(h) * 65536;
    if (loose) return d >= -0xFFFF && d <= 0x1FFFF;
    const int32_t h11 = int32_t(uint32_t(h) << 21) >> 21;
    const bool sign_ok = h11 < 0 ? ((h >> 11) & 3) == 3 : ((h >> 11) & 3) == 0;
    if (g_pgxp_settings.s_preserve_projection && h11 >= -1023 && h11 <= 1022 && sign_ok)
        return d >= -0x3FFFF && d <= 0x4FFFF;
    return ipart(c) == h;
}

// The query form: the half is the GPU's integer n, the word's own half gives the sign check.
inline bool query_half(int32_t c, int32_t n, uint16_t half, bool loose, bool unclamped) {
    if (g_pgxp_settings.s_preserve_projection && unclamped) return true;
    const int64_t d = int64_t(c) - int64_t(n) * 65536;
    if (loose) return d >= -0xFFFF && d <= 0x1FFFF;
    const bool sign_ok = n < 0 ? ((half >> 11) & 3) == 3 : ((half >> 11) & 3) == 0;
    if (g_pgxp_settings.s_preserve_projection && n >= -1023 && n <= 1022 && sign_ok)
        return d >= -0x3FFFF && d <= 0x4FFFF;
    return ipart(c) == n;
}

inline bool within_tolerance(int32_t c, int32_t n, bool loose) {
    if (g_pgxp_settings.s_tolerance < 0) return true;
    double e = double(int64_t(c) - int64_t(n) * 65536) / 65536.0;
    if (loose) e = e < 0 ? -e : e > 1 ? e - 1 : 0;
    else e = std::fabs(e);
    return e <= g_pgxp_settings.s_tolerance;
}

inline void fifo_copy_sxyp() { g_pgxp.s_gte[15] = g_pgxp.s_gte[14]; }

inline bool cs_current(const CpuShadow& c, uint32_t value) { return c.gen == g_pgxp.s_gen && c.word == value; }
inline void cs_set(CpuShadow& c, double v, uint32_t word) { c = {v, word, g_pgxp.s_gen}; }
inline void cs_copy(CpuShadow& dst, const CpuShadow& src, uint32_t value) {
    if (cs_current(src, value)) dst = src;
    else dst.gen = 0;
}
inline bool fits16(uint32_t v) { return v == uint32_t(int32_t(int16_t(v))); }

}  // namespace pgxp_detail
