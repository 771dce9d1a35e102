// Widescreen site hooks of the interpreter: which rule of enhance/widescreen.h a site's
// instruction asks, the BLTZ decision, the automatic cull-site caches over a window of guest code
// and the vertex-pair memory reader. The interpreter calls in only while its site gate is live.
#include "enhance/widescreen_sites.h"

#include <algorithm>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_internal.h"
#include "enhance/widescreen_aspect_cone.h"
#include "exec/interp_hooks.h"

// Decides what a listed or detected guest instruction yields while the picture is wide.
// ws_sites_attach installs two hooks: ws_site_exec offers additions and register moves to the
// backdrop code, and ws_site_result takes the operands and the ordinary result v and returns the
// value to use. It dispatches on the opcode, and where no rule matches the ordinary result stands.
// Automatic detection scans the code around an instruction, so its answers are cached per address.
// The caches and the scan window are shared static state, which ws_sites_reset clears.
int g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;

uint32_t ws_backdrop_table_lo(void) { return g_ws_backdrop_lo; }
uint32_t ws_backdrop_table_hi(void) { return g_ws_backdrop_hi; }

namespace {
uint8_t* ram() { return memory_get_ram_ptr(); }

// The result holds only while address, code generation and instruction word all still match.
struct SiteCacheEntry {
    uint32_t pc, gen, word;
    uint8_t result;
};
// Direct-mapped by word address: code 32 KB apart shares a slot, so 0x10000 and 0x18000 evict each
// other. That costs a new scan, not a wrong answer, because the entry stores its full address.
SiteCacheEntry s_bltz_cache[8192];
SiteCacheEntry s_slti_cache[8192];
// Overwritten by each cache miss, so a fill function must finish with it before another lookup
// runs.
uint32_t s_window[258];

// Reads the cull window around physical p; returns the word count and the index of p.
int read_window(uint32_t p, int* index) {
    // Raising p to at least 512 first avoids unsigned wrap near address 0. For p = 0x1000 the
    // window is 0xE00 to 0x1200, 256 words with p at index 128; for p = 100 it starts at 0 and p
    // has index 25.
    uint32_t lo = std::max(p, 512u) - 512u;
    uint32_t hi = std::min(psx_ram_size(), p + 512u);
    int n = 0;
    for (uint32_t a = lo; a < hi && n < 257; a += 4) {
        uint32_t w;
        __builtin_memcpy(&w, ram() + (a & psx_ram_mask()), 4);
        s_window[n++] = w;
    }
    *index = int((p - lo) / 4);
    return n;
}

uint32_t ram_word_at(uint32_t p) {
    uint32_t w;
    __builtin_memcpy(&w, ram() + ((p & ~3u) & psx_ram_mask()), 4);
    return w;
}

// Answer of a per-PC cache, filling it from the window on a miss.
template <typename Fill>
int cached(SiteCacheEntry* cache, uint32_t pc, Fill fill) {
    uint32_t p = pc & 0x1FFFFFFFu;
    // Code outside main RAM, such as the BIOS, gets no automatic site and leaves the cache
    // untouched.
    if (p >= psx_ram_size()) return 0;
    SiteCacheEntry& e = cache[(p >> 2) & 0x1FFF];
    uint32_t word = ram_word_at(p);
    if (e.pc == p && e.gen == dirty_ram_code_gen() && e.word == word) return e.result;
    int index;
    int n = read_window(p, &index);
    e = {p, dirty_ram_code_gen(), word, uint8_t(fill(n, index) ? 1 : 0)};
    return e.result;
}
}  // namespace

int ws_cull_site(uint32_t pc) {
    return cached(s_slti_cache, pc, [](int n, int) { return psx_ws_func_has_screen_cull(s_window, n); });
}

// Starts from the plain sign test and lets the first matching rule replace it: a listed BLTZ site,
// a screen-x site, then automatic detection. Keep, masked-reject and backface rules then each
// receive the decision reached so far, so their order matters.
int ws_bltz_taken(uint32_t pc, uint32_t word, uint32_t v) {
    int taken = int32_t(v) < 0;
    if (psx_ws_is_cull_bltz_site(pc)) taken = psx_ws_cull_bltz(v);
    else if (psx_ws_is_screen_x_site(pc)) taken = psx_ws_cull_bltz_hi(v);
    else if (psx_ws_auto_cull_on()) {
        int site = cached(s_bltz_cache, pc, [](int n, int index) {
            return psx_ws_func_has_screen_cull(s_window, n) && psx_ws_cull_bltz_at(s_window, n, index);
        });
        if (site) taken = psx_ws_cull_bltz(v);
    }
    // A kept branch stays taken only without a side margin; from a margin of 1 it falls through.
    if (taken && psx_ws_is_cull_branch_keep_site(pc)) taken = psx_ws_x_margin() < 1;
    return psx_ws_nclip_branch(pc, word, v, psx_ws_masked_reject_site(pc, word, v, taken));
}

uint32_t sxy_fold_word(uint32_t off) {
    // Without this limit the RAM mask would wrap a far offset onto unrelated code.
    if (off > 0x7FFFFFu) return 0xFFFFFFFFu;
    return ram_word_at(off);
}

namespace {
// BNE, BGEZ-family: keep-site and masked-reject rules.
int branch_keep(uint32_t pc, uint32_t w, uint32_t v, int taken) {
    if (taken && psx_ws_is_cull_branch_keep_site(pc)) taken = psx_ws_x_margin() < 1;
    return psx_ws_masked_reject_site(pc, w, v, taken);
}

// Compare and load site rules.
uint32_t slti(uint32_t pc, uint32_t w, uint32_t rs) {
    const uint32_t imm = w & 0xFFFF;
    const int32_t simm = int16_t(imm);
    uint32_t out = uint32_t(int32_t(rs) < simm);
    // out already holds the ordinary comparison. A rule that returns non-zero has claimed the
    // site, and its out is final; the checks below run from explicit lists to the automatic scan,
    // which comes last.
    if (psx_ws_aspect_cone_site(pc, w, rs, imm, &out) || psx_ws_cull_keep_site(pc, w, rs, imm, &out)) return out;
    if (psx_ws_is_depth_site(pc)) return int32_t(rs) < psx_ws_depth_bound(simm);
    // A comparison with 0 is a sign test, so it shares the rule BLTZ uses at screen-x sites.
    if (imm == 0 && psx_ws_is_screen_x_site(pc)) return uint32_t(psx_ws_cull_bltz_hi(rs));
    if (psx_ws_is_lower_slti_site(pc)) return uint32_t(psx_ws_cull_slti_lower(rs, imm));
    if (psx_ws_is_slti_site(pc)) return uint32_t(psx_ws_cull_slti(rs, imm));
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc))
        return uint32_t(psx_ws_cull_slti(rs, imm));
    return uint32_t(int32_t(rs) < simm);
}

uint32_t sltiu(uint32_t pc, uint32_t w, uint32_t rs) {
    const uint32_t imm = w & 0xFFFF;
    // SLTIU sign-extends its immediate and then compares unsigned, so 0xFFFF means 0xFFFFFFFF.
    const uint32_t simm = uint32_t(int32_t(int16_t(imm)));
    uint32_t out = uint32_t(rs < simm);
    if (psx_ws_cull_keep_site(pc, w, rs, imm, &out)) return out;
    if (psx_ws_is_depth_site(pc)) return rs < uint32_t(psx_ws_depth_bound(int32_t(simm)));
    if (psx_ws_is_vxrange_site(pc)) return uint32_t(psx_ws_cull_vxrange(rs, imm));
    // Twice the margin, because the range grows on both sides. With a bound of 320 and a margin of
    // 50, rs must be below 420; if a bias site has added 50 to x, values from -50 to 369 pass.
    if (psx_ws_is_range_site(pc)) return rs < imm + 2u * uint32_t(psx_ws_activation_margin());
    if (psx_ws_is_screen_x_site(pc) || (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc)))
        return uint32_t(psx_ws_cull_sltiu(rs, imm));
    return uint32_t(rs < simm);
}

uint32_t slt(uint32_t pc, uint32_t w, uint32_t a, uint32_t b, uint32_t v) {
    uint32_t out = v;
    // 0x2A is SLT; the rest of the function handles SLTU, the only other caller case. The cone
    // rule applies to the signed form, the packed-x and band rules to the unsigned one.
    if ((w & 63) == 0x2A) {
        if (psx_ws_cull_scale_site(pc, w, a, b, &out) || psx_ws_aspect_cone_site(pc, w, a, b, &out) ||
            psx_ws_cull_keep_site(pc, w, a, b, &out))
            return out;
        return v;
    }
    if (psx_ws_cull_packed_x_site(pc, w, a, b, &out) || psx_ws_cull_scale_site(pc, w, a, b, &out) ||
        psx_ws_cull_keep_site(pc, w, a, b, &out))
        return out;
    if (psx_ws_is_screen_x_site(pc)) return uint32_t(psx_ws_cull_sltu_band(a, b));
    return v;
}

uint32_t lw(uint32_t pc, uint32_t v) {
    if (psx_ws_is_local_viewport_site(pc)) v = psx_ws_local_viewport_width(v);
    else if (psx_ws_is_plane_site(pc)) v = psx_ws_plane_nx(v);
    else if (psx_ws_is_xclip_load_site(pc)) v = psx_ws_xclip_bound(v);
    // Not part of the chain above: a load listed here too has its already replaced value adjusted
    // again.
    if (psx_ws_is_clip_edge_load_site(pc)) v = psx_ws_clip_edge_x(v, psx_ws_clip_edge_width());
    return v;
}
}  // namespace

int ws_site_exec(CPUState* c, uint32_t pc, uint32_t w) {
    const uint32_t op = w >> 26;
    // The mask ignores bit 2 of the function field, so it accepts both ADDU (0x21) and OR (0x25),
    // the usual register moves, beside ADDI and ADDIU.
    if (!(op == 0x08 || op == 0x09 || (op == 0 && (w & 0x3B) == 0x21))) return 0;
    return ws_backdrop_site(c, pc, w);
}

// For branches v is the taken flag, for the store case it is the value to be stored. The register
// file is handed to the cone rules before any dispatch, since they may be asked from the SLT and
// SLTI cases.
uint32_t ws_site_result(CPUState* c, uint32_t pc, uint32_t w, uint32_t a, uint32_t b, uint32_t v) {
    ws_aspect_cone_set_cpu(c ? c->gpr : nullptr);
    const uint32_t op = w >> 26, s = (w >> 21) & 31, t = (w >> 16) & 31;
    const int32_t imm = int16_t(w & 0xFFFF);
    switch (op) {
    case 0x00:
        switch (w & 63) {
        case 0x22: case 0x23:
            // Subtracting from $zero is a negation. At a listed site the margin is taken off as
            // well: with a margin of 50 and b = 10 the result is -60 instead of -10.
            return s == 0 && psx_ws_is_cull_negsub_site(pc) ? uint32_t(-psx_ws_x_margin()) - b : v;
        case 0x24:
            if (g_psx_ws_sxy_cull_n > 0) {
                int vr = psx_ws_sxy_cull_vertex_reg(pc, w, sxy_fold_word);
                // The vertex may be either operand of the AND, so the one that isn't the vertex is
                // passed as the running fold.
                if (vr > 0) return psx_ws_cull_sxy_and(uint32_t(vr) == s ? b : a, c->gpr[vr & 31]);
            }
            return v;
        case 0x2A: case 0x2B: return slt(pc, w, a, b, v);
        default: return v;
        }
    case 0x01: {
        int taken = int(v);
        switch (t) {
        case 0: return uint32_t(ws_bltz_taken(pc, w, a));
        case 1:
            if (psx_ws_is_cull_bgez_site(pc)) taken = psx_ws_cull_bgez(a);
            return uint32_t(psx_ws_nclip_branch(pc, w, a, branch_keep(pc, w, a, taken)));
        case 16: case 17: return uint32_t(psx_ws_nclip_branch(pc, w, a, branch_keep(pc, w, a, taken)));
        default: return v;
        }
    }
    case 0x04: return psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0 ? 0 : v;
    case 0x05: {
        int taken = int(v);
        if (psx_ws_is_cull_branch_keep_site(pc)) taken = taken && psx_ws_x_margin() < 1;
        return uint32_t(psx_ws_masked_reject_site(pc, w, a, taken));
    }
    case 0x06: case 0x07:
        // A branch not taken is still offered to the backface rule, which may turn it into a taken
        // one.
        if (!v) return uint32_t(psx_ws_nclip_branch(pc, w, a, 0));
        if (psx_ws_is_cull_branch_keep_site(pc)) return uint32_t(psx_ws_nclip_branch(pc, w, a, psx_ws_x_margin() < 1));
        return uint32_t(psx_ws_nclip_branch(pc, w, a, 1));
    case 0x08: case 0x09: {
        uint32_t out;
        if (psx_ws_angle_site(pc, w, a, &out)) return out;
        // ADDIU from $zero loads a constant, here a screen bound; a target of $zero would discard
        // it.
        if (op == 0x09 && s == 0 && t != 0 && psx_ws_is_signed_x_bound_site(pc)) return uint32_t(psx_ws_screen_x_bound(imm));
        if (psx_ws_is_lower_cull_bias_site(pc)) return v - uint32_t(psx_ws_activation_margin());
        if (psx_ws_is_cull_bias_site(pc)) return v + uint32_t(psx_ws_activation_margin());
        return v;
    }
    case 0x0A: return slti(pc, w, a);
    case 0x0B: return sltiu(pc, w, a);
    case 0x0D:
        // ORI doesn't sign-extend: 0x8000 is 32768 here but -32768 in the ADDIU case.
        return s == 0 && t != 0 && psx_ws_is_signed_x_bound_site(pc) ? uint32_t(psx_ws_screen_x_bound(int32_t(w & 0xFFFF)))
                                                                    : v;
    case 0x0F:
        if (psx_ws_is_signed_x_bound_site(pc)) return uint32_t(psx_ws_player_x_bound((w & 0xFFFF) << 16));
        if (psx_ws_is_screen_x_site(pc)) return psx_ws_cull_lui_hi(w & 0xFFFF);
        return v;
    case 0x21: case 0x25:
        return psx_ws_is_clip_edge_load_site(pc) ? psx_ws_clip_edge_x(v, psx_ws_clip_edge_width()) : v;
    case 0x23: return lw(pc, v);
    // The halfword is read as signed, so 0xFFF0 is -16, moved, and cut back to the 16 bits that
    // are stored.
    case 0x29: return psx_ws_is_backdrop_site(pc) ? uint32_t(psx_ws_backdrop_x(int32_t(int16_t(v)))) & 0xFFFF : v;
    default: return v;
    }
}

void ws_sites_reset(void) {
    std::memset(s_bltz_cache, 0, sizeof s_bltz_cache);
    std::memset(s_slti_cache, 0, sizeof s_slti_cache);
    std::memset(s_window, 0, sizeof s_window);
    g_ws_bd_from_interp = 0;
    g_ws_backdrop_lo = g_ws_backdrop_hi = 0;
    ws_backdrop_reset();
}

const PsxStateRecord* ws_sites_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_sites.bltz_cache", s_bltz_cache, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_sites.slti_cache", s_slti_cache, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_sites.window", s_window, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("ws_sites.bd_from_interp", g_ws_bd_from_interp, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("ws_sites.backdrop_lo", g_ws_backdrop_lo, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("ws_sites.backdrop_hi", g_ws_backdrop_hi, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void ws_sites_attach(void) {
    // Starts from a copy of the installed hooks, so hooks other than these two stay in place.
    InterpHooks h = interp_hooks();
    h.site_exec = ws_site_exec;
    h.site_result = ws_site_result;
    interp_set_hooks(&h);
    interp_set_sites_live(g_psx_ws_sites_live);
}
