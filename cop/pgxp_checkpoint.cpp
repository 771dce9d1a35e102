// PGXP render-pass checkpoints and word shadows: a pass that runs guest code ahead rolls the
// shadows back afterwards, and a save or relocation of one word carries its shadow with it.
// Shares the shadow store with the hooks through cop/pgxp_internal.h.
#include "cop/pgxp_internal.h"

using namespace pgxp_detail;

extern "C" {

// Returns how many checkpoints were already open: 0 for the outermost, 1 for the first nested one.
// Only the outermost call takes a snapshot, so nested levels share its log and register copies.
int pgxp_checkpoint_begin(void) {
    if (g_pgxp_ck.s_ck_depth++) return g_pgxp_ck.s_ck_depth - 1;
    // The extra 256 bits are the scratchpad entries, which ck_index places after the RAM table.
    // The map is built once, because rollback clears the bits it used.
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
    // An inner rollback only lowers the depth and undoes nothing; its changes stay until the
    // outermost one.
    if (!g_pgxp_ck.s_ck_depth || --g_pgxp_ck.s_ck_depth) return;
    // Each entry is in the log once, with the value it had before its first change. Clearing bits
    // per logged entry avoids wiping the whole map of about 557,000 bytes.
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
    // Restoring the generation also revives entries that an invalidation during the pass made
    // stale without writing to them.
    g_pgxp.s_deferred_invalidate = g_pgxp_ck.s_ck_deferred, g_pgxp.s_gen = g_pgxp_ck.s_ck_gen,
    g_pgxp.s_suppress = g_pgxp_ck.s_ck_suppress;
    set_active(g_pgxp_settings.s_enabled && !g_pgxp.s_suppress);
    // A lossy log or a different RAM table means that the undo may be incomplete, so the shadows
    // are dropped instead. This stays last, or the restore above would overwrite its effect.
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
    // Mirrors collapse to one form: 0x80001000 and 0x00001000 give the same result.
    if (!(address & 0x1F800000u)) return p & psx_ram_mask();
    if (p >= 0x00800000u && p <= 0x00FFFFFFu && !psx_mod_gpu_dma_memory_contains(p, 4)) return ~0u;
    return p;
}

int restore_word(uint32_t address, uint32_t word, const PgxpWordShadow* r, bool relocated) {
    if (!r || !g_pgxp_ck.s_ck_depth || g_pgxp_ck.s_ck_lossy) return 0;
    const uint32_t target = capture_address(address), from = capture_address(r->address);
    if (target == ~0u || from == ~0u || from != r->address) return 0;
    // The record must date from the generation at the outermost begin, while the entry written
    // below gets the present one, which may have moved on during the pass.
    if ((!relocated && target != r->address) || r->word != word || r->present > 1 || r->gen != g_pgxp_ck.s_ck_gen)
        return 0;
    if (r->present && !g_pgxp_settings.s_enabled) return 0;
    PGXPValue* e = entry_w(target);
    // An address without a shadow slot satisfies a record that holds no shadow. With a slot, such
    // a record clears the entry: generation 0 is never current.
    if (!e) return r->present ? 0 : 1;
    *e = PGXPValue{};
    if (r->present) {
        e->x = r->x, e->y = r->y, e->z = r->z, e->flags = r->flags, e->word = r->word, e->gen = g_pgxp.s_gen;
        std::memcpy(e->proj, r->proj, sizeof e->proj);
    }
    return 1;
}
}  // namespace

// Success does not mean that a shadow was found: with tracking off, or a stale or mismatched
// entry, present stays 0, and restoring that record clears the target.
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

}  // extern "C"
