// The interpreter's side of the widescreen site rules: the BLTZ decision, the automatic cull-site
// caches over a window of guest code, and the vertex-pair memory reader. The rules themselves
// belong to the widescreen layer; the interpreter asks them with PC, word and operands.
#include <algorithm>

#include "core/memory.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_internal.h"
#include "core/dirty_ram.h"
#include "core/kernel_patch_ranges.h"
#include "core/leastform_mem_startup.h"
#include "core/psx_ram_geometry.h"
#include "exec/leastform_interp_widescreen.h"

// Decides how widescreen-sensitive guest branches, compares and loads answer when the interpreter
// runs them. An entry point starts from the plain MIPS result or loaded value and lets the
// widescreen layer replace it when the PC or operands match one of its rules; the first matching
// rule usually wins. Where no listed rule applies, the automatic path copies the surrounding guest
// code into one shared window buffer, has it judged, and keeps the yes/no answer in a
// direct-mapped cache. A cached answer holds until the instruction word or the dirty-RAM code
// generation changes.
int g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;

namespace {
struct SiteCacheEntry {
    uint32_t pc, gen, word;
    uint8_t result;
};
SiteCacheEntry s_bltz_cache[8192];
SiteCacheEntry s_slti_cache[8192];
uint32_t s_window[258];

// Reads the cull window around physical p; returns the word count and the index of p.
int read_window(uint32_t p, int* index) {
    // Raising p to at least 512 first keeps the unsigned subtraction from wrapping. For p = 0x100
    // the window starts at 0 and the index is 64; for p = 0x1000 it starts at 0xE00 and the index
    // is 128.
    uint32_t lo = std::max(p, 512u) - 512u;
    uint32_t hi = std::min(g_psx_ram_size, p + 512u);
    int n = 0;
    for (uint32_t a = lo; a < hi && n < 257; a += 4) {
        uint32_t w;
        __builtin_memcpy(&w, interp_ram() + (a & g_psx_ram_mask), 4);
        s_window[n++] = w;
    }
    *index = int((p - lo) / 4);
    return n;
}

uint32_t ram_word_at(uint32_t p) {
    uint32_t w;
    __builtin_memcpy(&w, interp_ram() + ((p & ~3u) & g_psx_ram_mask), 4);
    return w;
}

// Answer of a per-PC cache, filling it from the window on a miss.
template <typename Fill>
int cached(SiteCacheEntry* cache, uint32_t pc, Fill fill) {
    // Dropping the segment bits lets 0x80010000 and 0xA0010000 share one entry.
    uint32_t p = pc & 0x1FFFFFFFu;
    if (p >= g_psx_ram_size) return 0;
    // Thirteen bits of the word address select the entry, so PCs 32 KiB apart collide; the pc
    // comparison below tells them apart.
    SiteCacheEntry& e = cache[(p >> 2) & 0x1FFF];
    uint32_t word = ram_word_at(p);
    if (e.pc == p && e.gen == g_dirty_ram_code_gen && e.word == word) return e.result;
    int index;
    int n = read_window(p, &index);
    // The window must be read before fill runs, since the callbacks judge the shared s_window.
    e = {p, g_dirty_ram_code_gen, word, uint8_t(fill(n, index) ? 1 : 0)};
    return e.result;
}
}  // namespace

int ws_cull_site(uint32_t pc) {
    return cached(s_slti_cache, pc, [](int n, int) { return psx_ws_func_has_screen_cull(s_window, n); });
}

int dirty_ram_bltz_taken(uint32_t pc, uint32_t word, uint32_t v) {
    int taken = int32_t(v) < 0;
    if (!g_psx_ws_sites_live) return taken;
    if (psx_ws_is_cull_bltz_site(pc)) taken = psx_ws_cull_bltz(v);
    else if (psx_ws_is_screen_x_site(pc)) taken = psx_ws_cull_bltz_hi(v);
    else if (psx_ws_auto_cull_on()) {
        int site = cached(s_bltz_cache, pc, [](int n, int index) {
            return psx_ws_func_has_screen_cull(s_window, n) && psx_ws_cull_bltz_at(s_window, n, index);
        });
        if (site) taken = psx_ws_cull_bltz(v);
    }
    // A taken branch at a keep site stays taken only while the horizontal margin is below 1.
    if (taken && psx_ws_is_cull_branch_keep_site(pc)) taken = psx_ws_x_margin() < 1;
    return psx_ws_nclip_branch(pc, word, v, psx_ws_masked_reject_site(pc, word, v, taken));
}

uint32_t sxy_fold_word(uint32_t off) {
    if (off > 0x7FFFFFu) return 0xFFFFFFFFu;
    return ram_word_at(off);
}

// Compare and load site rules (only consulted while widescreen sites are live).
uint32_t interp_ws_slti(uint32_t pc, uint32_t w, uint32_t rs) {
    const uint32_t imm = w & 0xFFFF;
    const int32_t simm = int16_t(imm);
    uint32_t out = uint32_t(int32_t(rs) < simm);
    // The rules write their answer to out, which counts only when one of them returns nonzero.
    if (psx_ws_aspect_cone_site(pc, w, rs, imm, &out) || psx_ws_cull_keep_site(pc, w, rs, imm, &out)) return out;
    if (psx_ws_is_depth_site(pc)) return int32_t(rs) < psx_ws_depth_bound(simm);
    if (imm == 0 && psx_ws_is_screen_x_site(pc)) return uint32_t(psx_ws_cull_bltz_hi(rs));
    if (psx_ws_is_lower_slti_site(pc)) return uint32_t(psx_ws_cull_slti_lower(rs, imm));
    if (psx_ws_is_slti_site(pc)) return uint32_t(psx_ws_cull_slti(rs, imm));
    // The cache lookup comes last, so code is scanned only for immediates the layer accepts.
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc))
        return uint32_t(psx_ws_cull_slti(rs, imm));
    return uint32_t(int32_t(rs) < simm);
}

uint32_t interp_ws_sltiu(uint32_t pc, uint32_t w, uint32_t rs) {
    const uint32_t imm = w & 0xFFFF;
    // SLTIU sign-extends its immediate and then compares unsigned: 0xFFFF becomes 0xFFFFFFFF.
    const uint32_t simm = uint32_t(int32_t(int16_t(imm)));
    uint32_t out = uint32_t(rs < simm);
    if (psx_ws_cull_keep_site(pc, w, rs, imm, &out)) return out;
    if (psx_ws_is_depth_site(pc)) return rs < uint32_t(psx_ws_depth_bound(int32_t(simm)));
    if (psx_ws_is_vxrange_site(pc)) return uint32_t(psx_ws_cull_vxrange(rs, imm));
    // The bound grows by the margin on both sides: an immediate of 320 with a margin of 50 accepts
    // values below 420.
    if (psx_ws_is_range_site(pc)) return rs < imm + 2u * uint32_t(psx_ws_activation_margin());
    if (psx_ws_is_screen_x_site(pc) || (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc)))
        return uint32_t(psx_ws_cull_sltiu(rs, imm));
    return uint32_t(rs < simm);
}

uint32_t interp_ws_slt(uint32_t pc, uint32_t w, uint32_t a, uint32_t b, uint32_t v) {
    uint32_t out = v;
    // Function code 0x2A is SLT; any other word here follows the SLTU rules below.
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

uint32_t interp_ws_lw(uint32_t pc, uint32_t v) {
    if (psx_ws_is_local_viewport_site(pc)) v = psx_ws_local_viewport_width(v);
    else if (psx_ws_is_plane_site(pc)) v = psx_ws_plane_nx(v);
    else if (psx_ws_is_xclip_load_site(pc)) v = psx_ws_xclip_bound(v);
    // Applied on top of whichever rule changed v above, not instead of it.
    if (psx_ws_is_clip_edge_load_site(pc)) v = psx_ws_clip_edge_x(v, psx_ws_clip_edge_width());
    return v;
}
