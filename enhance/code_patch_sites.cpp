// Draw-distance clamp and immediate-operand sites (code_patch_sites.h).
#include "enhance/code_patch_sites.h"

#include <stdio.h>

#include <algorithm>
#include <iterator>

#include "enhance/site_check.h"
#include "exec/interp_hooks.h"

int g_psx_draw_distance_clamp = 0;
int g_psx_draw_distance_clamp_live = 0;
int g_psx_mod_immediate_live = 0;

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
enum Check { kUnchecked, kAccepted, kRefused };

template <typename Site>
Check check_table(const Site* sites, int n, const char* table) {
    const auto addr = [](const Site& s) { return s.address; };
    const auto word = [](const Site& s) { return s.expected; };
    return ws_site_table_matches_memory(sites, n, addr, word, "ambertide: ", table) ? kAccepted : kRefused;
}

PsxDrawDistanceClampSite s_sites[kPsxClampSitesMax];
int s_site_count = 0;
Check s_sites_check = kUnchecked;

PsxImmediateSite s_imm[kPsxImmediateSitesMax];
int s_imm_count = 0;
Check s_imm_check = kUnchecked;
uint8_t s_selector[kPsxImmediateGroups];
int s_activating = 0, s_online = 0, s_rejected_online = 0;

void clamp_live() { g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_site_count > 0; }

// The interpreter's per-instruction hook is installed only while a selector is in force.
void immediate_live() {
    bool any = false;
    for (uint8_t s : s_selector) any |= s != 0;
    g_psx_mod_immediate_live = s_imm_count > 0 && any;
    InterpHooks h = g_interp_hook_settings.g_interp_hooks;
    h.mod_immediate_patch = g_psx_mod_immediate_live ? psx_mod_immediate_patch : nullptr;
    interp_set_hooks(&h);
}

}  // namespace

extern "C" {

int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* sites, int count) {
    s_site_count = 0;
    s_sites_check = kUnchecked;
    if (sites && count > 0) {
        if (count > kPsxClampSitesMax) {
            fprintf(stderr, "ambertide: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                    kPsxClampSitesMax);
            count = kPsxClampSitesMax;
        }
        std::copy(sites, sites + count, s_sites);
        for (int i = 0; i < count; i++) s_sites[i].address &= kPhys;
        std::sort(s_sites, s_sites + count, [](const auto& a, const auto& b) { return a.address < b.address; });
        s_site_count = count;
    }
    clamp_live();
    return s_site_count;
}
int psx_draw_distance_clamp_site_count(void) { return s_site_count; }

const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhys;
    const auto* it = std::lower_bound(s_sites, s_sites + s_site_count, p,
                                      [](const PsxDrawDistanceClampSite& s, uint32_t a) { return s.address < a; });
    if (it == s_sites + s_site_count || it->address != p) return nullptr;
    // Reaching a listed site means the game's code is resident: check the table now.
    if (s_sites_check == kUnchecked) s_sites_check = check_table(s_sites, s_site_count, "[[draw_distance.clamp]]");
    return s_sites_check == kAccepted && it->expected == word ? it : nullptr;
}
int psx_mod_set_draw_distance_clamp(int on) {
    g_psx_draw_distance_clamp = on != 0;
    clamp_live();
    return s_site_count > 0;
}
int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp; }

int psx_mod_immediate_set_sites(const PsxImmediateSite* sites, int count) {
    s_imm_count = 0;
    s_imm_check = kUnchecked;
    if (sites && count > 0) {
        if (count > kPsxImmediateSitesMax) {
            fprintf(stderr, "ambertide: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                    kPsxImmediateSitesMax);
            count = kPsxImmediateSitesMax;
        }
        for (int i = 0; i < count; i++) {
            if (sites[i].group >= kPsxImmediateGroups || sites[i].count < 1 || sites[i].count > 15) continue;
            s_imm[s_imm_count] = sites[i];
            s_imm[s_imm_count++].address &= kPhys;
        }
        std::sort(s_imm, s_imm + s_imm_count, [](const PsxImmediateSite& a, const PsxImmediateSite& b) {
            return a.address != b.address ? a.address < b.address : a.expected < b.expected;
        });
    }
    immediate_live();
    return s_imm_count;
}
int psx_mod_immediate_site_count(void) { return s_imm_count; }
int psx_mod_immediate_select(uint32_t group) { return group < kPsxImmediateGroups ? s_selector[group] : 0; }
int psx_mod_immediate_selector(uint32_t group) { return psx_mod_immediate_select(group); }

int psx_mod_set_immediate_selector(uint32_t group, int selector) {
    if (group >= kPsxImmediateGroups || selector < 0 || selector > 15 || !s_activating) return 0;
    if (s_online && selector != 0) {
        s_rejected_online = 1;
        return 0;
    }
    s_selector[group] = (uint8_t)selector;
    immediate_live();
    return s_imm_count > 0;
}

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhys;
    const PsxImmediateSite* it = std::lower_bound(s_imm, s_imm + s_imm_count, p,
                                                  [](const PsxImmediateSite& s, uint32_t a) { return s.address < a; });
    if (it == s_imm + s_imm_count || it->address != p) return word;
    if (s_imm_check == kUnchecked) s_imm_check = check_table(s_imm, s_imm_count, "[[mod_immediate.sites]]");
    if (s_imm_check != kAccepted) return word;
    for (; it != s_imm + s_imm_count && it->address == p; ++it) {
        if (it->expected != word) continue;
        const uint32_t s = s_selector[it->group];
        return s != 0 && s <= it->count ? (word & 0xFFFF0000u) | it->values[s - 1] : word;
    }
    return word;
}

void psx_mod_immediate_reset(void) {
    std::fill(std::begin(s_selector), std::end(s_selector), 0);
    s_activating = s_online = s_rejected_online = 0;
    immediate_live();
}
int psx_mod_immediate_begin_session(int online) {
    std::fill(std::begin(s_selector), std::end(s_selector), 0);
    s_rejected_online = s_activating = 0;
    s_online = online != 0;
    immediate_live();
    return s_online;
}
void psx_mod_immediate_begin_activation(void) { s_activating = 1; }
void psx_mod_immediate_end_activation(void) { s_activating = 0; }
int psx_mod_immediate_session_valid(void) { return !s_rejected_online; }

}  // extern "C"
