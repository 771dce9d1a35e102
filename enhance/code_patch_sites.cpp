// Draw-distance clamp and immediate-operand sites (code_patch_sites.h).
#include "enhance/code_patch_sites.h"
#include "enhance/code_patch_sites_internal.h"

#include <stdio.h>

#include <algorithm>
#include <iterator>

#include "enhance/site_check.h"
#include "exec/interp_hooks.h"

// Keeps two sorted tables of guest instruction sites and tells, for a program counter and
// instruction word, whether a distance clamp applies or which word an immediate site yields.
// Setters load a table into g_patch_cfg; the first lookup that hits a listed address compares the
// table with guest memory and keeps the verdict in g_patch until the table is set anew or the
// machine resets. Selectors are accepted between psx_mod_immediate_begin_activation and its end
// call, after psx_mod_immediate_begin_session has said whether play is online. A change of table,
// switch or selector must be followed by clamp_live or immediate_live, or the flags and the
// interpreter hook go stale.
int g_psx_draw_distance_clamp = 0;
int g_psx_draw_distance_clamp_live = 0;
int g_psx_mod_immediate_live = 0;

int psx_mod_immediate_live(void) { return g_psx_mod_immediate_live; }

namespace {

// Dropping the top three bits makes the guest's mirrored segments compare equal: 0x80010000 and
// 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
enum Check { kUnchecked, kAccepted, kRefused };

template <typename Site>
Check check_table(const Site* sites, int n, const char* table) {
    const auto addr = [](const Site& s) { return s.address; };
    const auto word = [](const Site& s) { return s.expected; };
    return ws_site_table_matches_memory(sites, n, addr, word, "ambertide: ", table) ? kAccepted : kRefused;
}

// The tables and the mods' choices come with the session's start and outlive a machine reset;
// whether the tables match guest memory is asked again after one (the code may differ).
struct CodePatchSettings {
    PsxDrawDistanceClampSite s_sites[kPsxClampSitesMax];
    int s_site_count = 0;
    PsxImmediateSite s_imm[kPsxImmediateSitesMax];
    int s_imm_count = 0;
    uint8_t s_selector[kPsxImmediateGroups];
    int s_online = 0, s_rejected_online = 0;
};
struct CodePatchState {
    Check s_sites_check = kUnchecked;
    Check s_imm_check = kUnchecked;
    int s_activating = 0;
};
CodePatchSettings g_patch_cfg;
CodePatchState g_patch;

void clamp_live() { g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && g_patch_cfg.s_site_count > 0; }

// The interpreter's per-instruction hook is installed only while a selector is in force.
void immediate_live() {
    bool any = false;
    for (uint8_t s : g_patch_cfg.s_selector) any |= s != 0;
    g_psx_mod_immediate_live = g_patch_cfg.s_imm_count > 0 && any;
    // The hook set is read, changed in one member and written back, so the other hooks in it
    // survive.
    InterpHooks h = interp_hooks();
    h.mod_immediate_patch = g_psx_mod_immediate_live ? psx_mod_immediate_patch : nullptr;
    interp_set_hooks(&h);
}

}  // namespace

extern "C" {

int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* sites, int count) {
    // Null or an empty list leaves the table cleared, and the live clamp goes off with it whatever
    // the switch says.
    g_patch_cfg.s_site_count = 0;
    g_patch.s_sites_check = kUnchecked;
    if (sites && count > 0) {
        if (count > kPsxClampSitesMax) {
            fprintf(stderr, "ambertide: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                    kPsxClampSitesMax);
            count = kPsxClampSitesMax;
        }
        std::copy(sites, sites + count, g_patch_cfg.s_sites);
        // Masking comes before the sort because the lookup searches by masked address, and
        // 0xA0010000 sorts after 0x80020000 until both are masked.
        for (int i = 0; i < count; i++) g_patch_cfg.s_sites[i].address &= kPhys;
        std::sort(g_patch_cfg.s_sites, g_patch_cfg.s_sites + count,
                  [](const auto& a, const auto& b) { return a.address < b.address; });
        g_patch_cfg.s_site_count = count;
    }
    clamp_live();
    return g_patch_cfg.s_site_count;
}
int psx_draw_distance_clamp_site_count(void) { return g_patch_cfg.s_site_count; }

const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhys;
    const auto* it = std::lower_bound(g_patch_cfg.s_sites, g_patch_cfg.s_sites + g_patch_cfg.s_site_count, p,
                                      [](const PsxDrawDistanceClampSite& s, uint32_t a) { return s.address < a; });
    if (it == g_patch_cfg.s_sites + g_patch_cfg.s_site_count || it->address != p) return nullptr;
    // Reaching a listed site means the game's code is resident: check the table now.
    if (g_patch.s_sites_check == kUnchecked)
        g_patch.s_sites_check = check_table(g_patch_cfg.s_sites, g_patch_cfg.s_site_count, "[[draw_distance.clamp]]");
    // A refused table stays refused without another memory check. Even in an accepted table the
    // word must equal the site's own, so an instruction replaced since the check gets no clamp.
    return g_patch.s_sites_check == kAccepted && it->expected == word ? it : nullptr;
}
int psx_mod_set_draw_distance_clamp(int on) {
    g_psx_draw_distance_clamp = on != 0;
    clamp_live();
    return g_patch_cfg.s_site_count > 0;
}
int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp; }

int psx_mod_immediate_set_sites(const PsxImmediateSite* sites, int count) {
    g_patch_cfg.s_imm_count = 0;
    g_patch.s_imm_check = kUnchecked;
    if (sites && count > 0) {
        if (count > kPsxImmediateSitesMax) {
            fprintf(stderr, "ambertide: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                    kPsxImmediateSitesMax);
            count = kPsxImmediateSitesMax;
        }
        for (int i = 0; i < count; i++) {
            // The lookup uses group as an index into s_selector and selector - 1 as one into
            // values, so entries outside those ranges are left out here; the returned count shows
            // how many stayed.
            if (sites[i].group >= kPsxImmediateGroups || sites[i].count < 1 || sites[i].count > 15) continue;
            g_patch_cfg.s_imm[g_patch_cfg.s_imm_count] = sites[i];
            g_patch_cfg.s_imm[g_patch_cfg.s_imm_count++].address &= kPhys;
        }
        std::sort(g_patch_cfg.s_imm, g_patch_cfg.s_imm + g_patch_cfg.s_imm_count,
                  [](const PsxImmediateSite& a, const PsxImmediateSite& b) {
                      return a.address != b.address ? a.address < b.address : a.expected < b.expected;
                  });
    }
    immediate_live();
    return g_patch_cfg.s_imm_count;
}
int psx_mod_immediate_site_count(void) { return g_patch_cfg.s_imm_count; }
int psx_mod_immediate_select(uint32_t group) { return group < kPsxImmediateGroups ? g_patch_cfg.s_selector[group] : 0; }
int psx_mod_immediate_selector(uint32_t group) { return psx_mod_immediate_select(group); }

int psx_mod_set_immediate_selector(uint32_t group, int selector) {
    // Choices are taken only while an activation is open, and a machine reset also ends one.
    if (group >= kPsxImmediateGroups || selector < 0 || selector > 15 || !g_patch.s_activating) return 0;
    if (g_patch_cfg.s_online && selector != 0) {
        // An online session refuses nonzero choices and remembers the attempt, so
        // psx_mod_immediate_session_valid answers 0 until the next session start or
        // psx_mod_immediate_reset.
        g_patch_cfg.s_rejected_online = 1;
        return 0;
    }
    g_patch_cfg.s_selector[group] = (uint8_t)selector;
    immediate_live();
    // Can be 0 although the selector was stored: with no sites loaded it has nothing to patch.
    return g_patch_cfg.s_imm_count > 0;
}

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhys;
    const PsxImmediateSite* it = std::lower_bound(g_patch_cfg.s_imm, g_patch_cfg.s_imm + g_patch_cfg.s_imm_count, p,
                                                  [](const PsxImmediateSite& s, uint32_t a) { return s.address < a; });
    // Where no patch applies the word comes back unchanged, so the caller can use the result as
    // the instruction either way.
    if (it == g_patch_cfg.s_imm + g_patch_cfg.s_imm_count || it->address != p) return word;
    if (g_patch.s_imm_check == kUnchecked)
        g_patch.s_imm_check = check_table(g_patch_cfg.s_imm, g_patch_cfg.s_imm_count, "[[mod_immediate.sites]]");
    if (g_patch.s_imm_check != kAccepted) return word;
    // Entries sharing an address lie side by side, and the first whose expected word matches
    // decides alone.
    for (; it != g_patch_cfg.s_imm + g_patch_cfg.s_imm_count && it->address == p; ++it) {
        if (it->expected != word) continue;
        const uint32_t s = g_patch_cfg.s_selector[it->group];
        // Only the low 16 bits change: word 0x24020010 with values {0x20, 0x40} and selector 2
        // gives 0x24020040, while selector 3 exceeds the count of 2 and leaves the word.
        return s != 0 && s <= it->count ? (word & 0xFFFF0000u) | it->values[s - 1] : word;
    }
    return word;
}

void psx_mod_immediate_reset(void) {
    std::fill(std::begin(g_patch_cfg.s_selector), std::end(g_patch_cfg.s_selector), 0);
    g_patch.s_activating = g_patch_cfg.s_online = g_patch_cfg.s_rejected_online = 0;
    immediate_live();
}
// Starts with no selectors and a closed activation, so choices of the previous session don't carry
// over into this one; the site tables stay loaded.
int psx_mod_immediate_begin_session(int online) {
    std::fill(std::begin(g_patch_cfg.s_selector), std::end(g_patch_cfg.s_selector), 0);
    g_patch_cfg.s_rejected_online = g_patch.s_activating = 0;
    g_patch_cfg.s_online = online != 0;
    immediate_live();
    return g_patch_cfg.s_online;
}
void psx_mod_immediate_begin_activation(void) { g_patch.s_activating = 1; }
void psx_mod_immediate_end_activation(void) { g_patch.s_activating = 0; }
int psx_mod_immediate_session_valid(void) { return !g_patch_cfg.s_rejected_online; }

}  // extern "C"

extern "C" {

// g_patch_cfg and the live flags are left alone here, so the immediate flag still agrees with the
// selectors.
void code_patch_sites_reset(void) { psx_record_reset(g_patch); }

const PsxStateRecord* code_patch_sites_state_records(size_t* count) {
    // The live flags follow the tables and the switch, so they keep with them; generated code
    // reads them by name, which keeps them out of the settings record.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("code_patch_sites", g_patch, PSX_STATE_CACHE),
        PSX_STATE_RECORD("code_patch_sites.settings", g_patch_cfg, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("code_patch_sites.clamp", g_psx_draw_distance_clamp, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("code_patch_sites.clamp_live", g_psx_draw_distance_clamp_live, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("code_patch_sites.immediate_live", g_psx_mod_immediate_live, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
