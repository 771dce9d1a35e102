// Native-wide backface tables and their branch rule (widescreen_nclip.h).
#include "enhance/widescreen_nclip.h"

#include <cstdio>
#include <string>

#include "cop/gte.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "mods/mod_plugins.h"

namespace {

// Keeps two tables of guest branches and answers, for a branch the interpreter is about to decide,
// whether it is taken in wide space. The setters check a whole list before they copy it in;
// psx_ws_nclip_branch then looks up the address and instruction word, asks the GTE for a wide sign
// and applies the branch's own condition to it. With empty tables, no side margin or no usable
// sign, the console's decision passes through unchanged. Previous-site marks need the main table
// filled first.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr int kCap = 256;

struct Site {
    uint32_t addr, word;
};
// ws_nclip_previous runs parallel to ws_nclip_sites: flag i belongs to site i. The two counts
// bound what find scans, so entries beyond them have no effect.
struct NclipTables {
    Site ws_nclip_sites[kCap];
    uint8_t ws_nclip_previous[kCap];
    int ws_nclip_n;
    Site ws_nclip_zero_sites[kCap];
    int ws_nclip_zero_n;
};
NclipTables g_nclip;
uint64_t ws_nclip_rescues;

bool is_regimm_sign_branch(uint32_t w) { return w >> 26 == 1 && ((w >> 16) & 31) <= 1; }       // BLTZ, BGEZ
bool is_blez_bgtz(uint32_t w) { return (w >> 26 == 6 || w >> 26 == 7) && ((w >> 16) & 31) == 0; }
// BLEZ of $zero is taken whatever the program computed, so it can't be testing an NCLIP result.
bool is_zero_blez(uint32_t w) { return w >> 26 == 6 && ((w >> 16) & 31) == 0 && ((w >> 21) & 31) != 0; }

bool refuse(const char* call, const std::string& why) {
    const auto* p = AmbertideV4::mod_current_plugin();
    std::fprintf(stderr, "ambertide: mod plug-in %s: %s refused: %s\n", p ? p->plugin_id.c_str() : "(none)", call,
                 why.c_str());
    return false;
}

// The contract both table setters share; returns the reason it is broken, or empty.
std::string check_sites(const uint32_t* addrs, const uint32_t* words, int count, bool zero) {
    char buf[128];
    if (count < 0 || count > kCap) {
        std::snprintf(buf, sizeof buf, "count %d is outside 0..%d", count, kCap);
        return buf;
    }
    // A count of 0 passes with null arrays, which is how a caller empties a table.
    if (count > 0 && (!addrs || !words)) return "null site arrays with a non-zero count";
    for (int i = 0; i < count; i++) {
        const bool ok = zero ? is_zero_blez(words[i]) : is_regimm_sign_branch(words[i]) || is_blez_bgtz(words[i]);
        if (addrs[i] & 3u) {
            std::snprintf(buf, sizeof buf, "site %d address 0x%08X is not word-aligned", i, addrs[i]);
            return buf;
        }
        if (!ok) {
            std::snprintf(buf, sizeof buf, "site %d word 0x%08X is not %s", i, words[i],
                          zero ? "a BLEZ of a register other than $zero" : "a BLTZ, BGEZ, BLEZ or BGTZ");
            return buf;
        }
    }
    return {};
}

// Comparing the word as well as the address keeps a site from matching when other code has been
// loaded at the same place. With duplicates the first entry wins, both here and when a previous
// mark is set.
int find(const Site* t, int n, uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < n; i++)
        if (t[i].addr == p && t[i].word == word) return i;
    return -1;
}

// Stores physical addresses, so one entry serves the cached and uncached mirrors: 0x80012340 and
// 0xA0012340 both become 0x00012340.
int fill(Site* t, const uint32_t* addrs, const uint32_t* words, int count) {
    for (int i = 0; i < count; i++) t[i] = {addrs[i] & kPhys, words[i]};
    return count;
}

}  // namespace

extern "C" {

int psx_mod_set_native_wide_nclip_sites(const uint32_t* addrs, const uint32_t* words, int count) {
    const std::string why = check_sites(addrs, words, count, false);
    if (!why.empty()) return refuse("psx_mod_set_native_wide_nclip_sites", why);
    g_nclip.ws_nclip_n = fill(g_nclip.ws_nclip_sites, addrs, words, count);
    // The flags go by index, so marks left from the old list would land on unrelated sites of the
    // new one.
    for (uint8_t& f : g_nclip.ws_nclip_previous) f = 0;
    ws_nclip_rescues = 0;
    return 1;
}

int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addrs, const uint32_t* words, int count) {
    const std::string why = check_sites(addrs, words, count, true);
    if (!why.empty()) return refuse("psx_mod_set_native_wide_nclip_zero_sites", why);
    g_nclip.ws_nclip_zero_n = fill(g_nclip.ws_nclip_zero_sites, addrs, words, count);
    return 1;
}

int psx_mod_set_native_wide_nclip_previous_site(uint32_t addr, uint32_t word) {
    const int i = find(g_nclip.ws_nclip_sites, g_nclip.ws_nclip_n, addr, word);
    if (i < 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "0x%08X holding 0x%08X is not a listed site", addr, word);
        return refuse("psx_mod_set_native_wide_nclip_previous_site", buf);
    }
    g_nclip.ws_nclip_previous[i] = 1;
    return 1;
}

uint64_t gpu_ws_native_wide_nclip_rescues(void) { return ws_nclip_rescues; }

int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, int taken) {
    if (g_nclip.ws_nclip_n == 0 && g_nclip.ws_nclip_zero_n == 0) return taken;
    if (!gpu_ws_precise_nclip_configured() || psx_ws_x_margin() <= 0) return taken;
    // The zero table is asked first, so a branch listed in both tables follows only this rule. A
    // BLEZ on 0 would be taken; returning 0 lets it fall through when the GTE finds the zero
    // result positive.
    if (find(g_nclip.ws_nclip_zero_sites, g_nclip.ws_nclip_zero_n, pc, word) >= 0) {
        if (value == 0 && gte_nclip_zero_positive(0, pc & kPhys)) {
            ws_nclip_rescues++;
            return 0;
        }
        return taken;
    }
    const int i = find(g_nclip.ws_nclip_sites, g_nclip.ws_nclip_n, pc, word);
    if (i < 0) return taken;
    int s = 0;
    const int valid = g_nclip.ws_nclip_previous[i] ? gte_nclip_native_wide_previous_sign((int32_t)value, &s)
                                                   : gte_nclip_native_wide_sign((int32_t)value, &s);
    if (!valid) return taken;
    int decision;
    // Applies the wide sign as the instruction would. For s = 0, BLEZ and BGEZ are taken, BGTZ and
    // BLTZ are not; bit 16 of the word tells BGEZ (1) from BLTZ (0).
    switch (word >> 26) {
    case 6: decision = s <= 0; break;
    case 7: decision = s > 0; break;
    default: decision = (word >> 16) & 1 ? s >= 0 : s < 0; break;
    }
    // taken may be any non-zero value, so it is reduced to a truth value before the comparison.
    if (decision != (taken != 0)) ws_nclip_rescues++;
    return decision;
}

void ws_nclip_reset(void) {
    g_nclip.ws_nclip_n = g_nclip.ws_nclip_zero_n = 0;
    for (uint8_t& f : g_nclip.ws_nclip_previous) f = 0;
    ws_nclip_rescues = 0;
}

const PsxStateRecord* ws_nclip_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_nclip.tables", g_nclip, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("ws_nclip.rescues", ws_nclip_rescues, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
