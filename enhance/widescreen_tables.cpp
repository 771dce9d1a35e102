// Cull site lists and record tables, and the check of the records against guest memory
// (widescreen_tables.h).
#include "enhance/widescreen_tables.h"

#include <stdio.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/memory.h"
#include "enhance/site_check.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_internal.h"
#include "enhance/widescreen_backdrop_edges.h"
#include "enhance/widescreen_mode.h"
#include "exec/interp_hooks.h"
#include "gpu/gpu_ws_hooks.h"

namespace {

// Keeps the guest instruction addresses at which widescreen changes a visibility test, and answers
// the interpreter's questions about them. Setters mask addresses to physical form, store them as
// sorted lists, record tables or screen-XY sites, and refresh the live flag that switches the site
// rules on. List questions are a binary search on the address alone. Record questions go through
// find, which has the table compared with guest memory once and hands out a record only from an
// accepted table; the psx_ws_*_site functions then compute the widened result. Settings and check
// results sit in separate globals, so a machine reset can drop the results and keep the tables.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

// Only items[0..n) is meaningful and it must stay ascending, because ws_site_list_has searches it
// by halving.
struct SortedList {
    uint32_t items[kWsSiteCap];
    int n;
};
// Indexed by WsSiteList, so the order must follow that enum.
const char* const kListNames[WS_LIST_COUNT] = {
    "screen_x_sites", "bias_sites", "slti_sites", "range_sites", "slti_lower_sites",
    "negsub_sites", "vxrange_sites", "depth_sites", "plane_nx_sites", "xclip_load_sites",
    "bltz_sites", "bgez_sites", "branch_keep_sites", "clip_edge_x_load_sites", "bias_lower_sites"};

// One record: where, what the guest must hold there, and the table's own two values.
struct Record {
    uint32_t addr, word;
    // The meaning depends on the table: a is the mask for masked_reject, the 0/1 result for keep
    // and the operand choice for scale, where b is the half extent. The other tables leave both at
    // 0.
    int32_t a, b;
};
struct RecordTable {
    Record rec[kWsSiteCap];
    int n;
};
// Indexed by WsRecordTable, so the order must follow that enum.
const char* const kTableNames[WS_TABLE_COUNT] = {"masked_reject", "packed_x", "keep", "scale", "signed_x_bound",
                                                 "angle"};
// The lists and tables come from game.toml at start-up and outlive a machine reset; whether a
// table matches guest memory is asked again after one.
struct WsTablesSettings {
    SortedList s_lists[WS_LIST_COUNT];
    RecordTable s_tables[WS_TABLE_COUNT];
    int s_clip_edge_width = 320;
    // Only the first ws_cull_w_n and ws_cull_h_n entries are compared; the zeros behind the
    // defaults never match an immediate.
    uint32_t ws_cull_w_imms[8] = {320, 321}, ws_cull_h_imms[8] = {224, 241};
    int ws_cull_w_n = 2, ws_cull_h_n = 2;
    int ws_auto_cull_on_cfg = 0;
};
struct WsTablesState {
    // WS_TABLE_UNCHECKED is the enum's zero value, so a zeroed array means that each table still
    // has to be checked.
    WsTableState state[WS_TABLE_COUNT];
};
// A screen-XY cull: the game folds the packed screen XY of each vertex with ANDs and tests the
// sign bits; each fold names the register holding that vertex's XY.
struct SxySite {
    // kind is 3 or 4 and gives the number of used elements in the three parallel arrays; element k
    // of each describes the same fold.
    uint32_t kind, fold_addr[4], fold_word[4], vertex_reg[4], consumer_addr, consumer_word;
};
struct WsSxySettings {
    SxySite ws_sxy_cull_sites[64];
};
WsTablesSettings g_ws_tables_cfg;
WsSxySettings g_ws_sxy_cfg;
WsTablesState g_ws_tables;
WsAngleStats s_angle;

// Must run after any change to a list, table or site count: the interpreter is told here whether
// there is anything to ask about, and a stale 0 would leave new sites unasked.
void refresh_live() {
    int live = g_ws_tables_cfg.ws_auto_cull_on_cfg;
    for (const SortedList& l : g_ws_tables_cfg.s_lists) live |= l.n > 0;
    for (const RecordTable& t : g_ws_tables_cfg.s_tables) live |= t.n > 0;
    live |= g_psx_ws_sxy_cull_n > 0;
    live |= ws_backdrop_site_count() > 0;
    g_psx_ws_sites_live = live;
    interp_set_sites_live(live);
}

// Replaces a whole table. The count is zeroed first, so a null address or word array, or a count
// of 0 or less, leaves the table empty. cap must not exceed kWsSiteCap, the size of rec; with cap
// 256, a count of 300 keeps the first 256 records.
void set_table(WsRecordTable id, int count, int cap, const uint32_t* addrs, const uint32_t* words,
               const int32_t* a, const int32_t* b) {
    RecordTable& t = g_ws_tables_cfg.s_tables[id];
    t.n = 0;
    // A verdict belongs to the old records, so new ones start unchecked.
    g_ws_tables.state[id] = WS_TABLE_UNCHECKED;
    if (count > 0 && addrs && words) {
        t.n = std::min(count, cap);
        for (int i = 0; i < t.n; i++)
            t.rec[i] = {addrs[i] & kPhys, words[i], a ? a[i] : 0, b ? b[i] : 0};
    }
    refresh_live();
}

// The record at pc holding word, in a table that passed its check; null otherwise.
const Record* find(WsRecordTable id, uint32_t pc, uint32_t word) {
    RecordTable& t = g_ws_tables_cfg.s_tables[id];
    // Leaving before the check matters: with widescreen off the game's code may not be loaded yet,
    // and a check made then could refuse a good table for the rest of the run.
    if (t.n == 0 || gpu_ws_params()->ws_mode == 0) return nullptr;
    const uint32_t p = pc & kPhys;
    const Record* hit = nullptr;
    bool listed = false;
    for (int i = 0; i < t.n && !hit; i++) {
        // The address alone sets listed, so a site whose word differs still triggers the check;
        // hit needs both to agree.
        listed |= t.rec[i].addr == p;
        if (t.rec[i].addr == p && t.rec[i].word == word) hit = &t.rec[i];
    }
    // Reaching a listed site with widescreen engaged means the game's code is resident.
    if (listed && g_ws_tables.state[id] == WS_TABLE_UNCHECKED) ws_table_check(id);
    // The state is read after the check, so the very first visit to a site can already return its
    // record.
    return g_ws_tables.state[id] == WS_TABLE_ACCEPTED ? hit : nullptr;
}

// Restates the margin for a screen 160 pixels to each side of the centre, rounded to nearest. With
// a margin of 50 and a half width of 192 it gives (50 * 160 + 96) / 192 = 42, where plain division
// would give 41.
int margin_320() {
    const int m = psx_ws_x_margin(), h = ws_cull_half_width();
    if (h == 160) return m;
    return (int)(((long long)m * 160 + h / 2) / h);
}

}  // namespace

extern "C" {

// items must have room for kWsSiteCap entries. The cap is applied before duplicates are removed,
// so duplicates use up room. A null array or a count of 0 or less returns 0 and leaves items
// untouched.
int ws_explicit_store(uint32_t* items, const uint32_t* values, int count, const char* name) {
    if (count <= 0 || !values) return 0;
    if (count > kWsSiteCap) {
        fprintf(stderr,
                "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                "interpreted code\n",
                name, count, kWsSiteCap);
        count = kWsSiteCap;
    }
    // Masking folds the segment mirrors together: 0x80010000 and 0xA0010000 both become 0x00010000
    // and end as one entry.
    for (int i = 0; i < count; i++) items[i] = values[i] & kPhys;
    // std::unique drops only adjacent equal values, so the sort has to come first.
    std::sort(items, items + count);
    return (int)(std::unique(items, items + count) - items);
}

// Replaces the list, and list is used as an index without a range check. Null addrs empty it. For
// WS_LIST_BIAS_LOWER the returned count includes duplicates.
int ws_site_list_set(WsSiteList list, const uint32_t* addrs, int count) {
    SortedList& l = g_ws_tables_cfg.s_lists[list];
    if (list == WS_LIST_BIAS_LOWER) {
        // Kept with its duplicates and without a message.
        l.n = addrs ? std::clamp(count, 0, (int)kWsSiteCap) : 0;
        for (int i = 0; i < l.n; i++) l.items[i] = addrs[i] & kPhys;
        std::sort(l.items, l.items + l.n);
    } else {
        l.n = ws_explicit_store(l.items, addrs, count, kListNames[list]);
    }
    refresh_live();
    return l.n;
}

// All three lists are replaced on each call, so passing null or 0 for one of them clears it.
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_n, const uint32_t* slti, int slti_n,
                                    const uint32_t* range, int range_n) {
    ws_site_list_set(WS_LIST_BIAS, bias, bias_n);
    ws_site_list_set(WS_LIST_SLTI, slti, slti_n);
    ws_site_list_set(WS_LIST_RANGE, range, range_n);
}

void gpu_ws_set_bias_lower_cull_sites(const uint32_t* addrs, int count) {
    ws_site_list_set(WS_LIST_BIAS_LOWER, addrs, count);
}

// Compares the address only; no instruction word is looked at, so a list site answers yes whatever
// code is loaded there.
int ws_site_list_has(WsSiteList list, uint32_t pc) {
    const SortedList& l = g_ws_tables_cfg.s_lists[list];
    const uint32_t p = pc & kPhys;
    const uint32_t* it = std::lower_bound(l.items, l.items + l.n, p);
    // The end test comes first because lower_bound returns the end, which must not be read, when p
    // is above every entry or the list is empty.
    return it != l.items + l.n && *it == p;
}

void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* addrs, int count, int width) {
    ws_site_list_set(WS_LIST_CLIP_EDGE_X_LOAD, addrs, count);
    g_ws_tables_cfg.s_clip_edge_width = width ? width : 320;
}

// Unlike the site setters, a null array or a count of 0 or less keeps the immediates already in
// force. Entries past the eighth are ignored.
void gpu_ws_set_cull_imms(const uint32_t* w, int wn, const uint32_t* h, int hn) {
    if (w && wn > 0) {
        g_ws_tables_cfg.ws_cull_w_n = std::min(wn, 8);
        std::copy(w, w + g_ws_tables_cfg.ws_cull_w_n, g_ws_tables_cfg.ws_cull_w_imms);
    }
    if (h && hn > 0) {
        g_ws_tables_cfg.ws_cull_h_n = std::min(hn, 8);
        std::copy(h, h + g_ws_tables_cfg.ws_cull_h_n, g_ws_tables_cfg.ws_cull_h_imms);
    }
}

void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {
    // Stored as 0 or 1, because refresh_live ORs the value straight into the live flag.
    g_ws_tables_cfg.ws_auto_cull_on_cfg = auto_screen_x != 0;
    ws_set_auto_backdrop(auto_backdrop);
    refresh_live();
}

// Too many records empty the table here, while the other record setters keep the first ones up to
// their cap.
void gpu_ws_set_masked_reject_sites(const uint32_t* addrs, const uint32_t* words, const uint32_t* masks, int count) {
    if (count > kWsSiteCap) {
        fprintf(stderr, "ambertide: invalid masked reject site count %d\n", count);
        count = 0;  // refused: none of the offending records is kept
    }
    // The masks travel through the signed a field; psx_ws_masked_reject_site casts them back, so
    // all 32 bits survive.
    set_table(WS_TABLE_MASKED_REJECT, count, kWsSiteCap, addrs, words, reinterpret_cast<const int32_t*>(masks),
              nullptr);
}
void gpu_ws_set_packed_x_sites(const uint32_t* addrs, const uint32_t* words, int count) {
    set_table(WS_TABLE_PACKED_X, count, kWsSiteCap, addrs, words, nullptr, nullptr);
}
void gpu_ws_set_cull_keep_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* results, int count) {
    set_table(WS_TABLE_CULL_KEEP, count, kWsSiteCap, addrs, words, results, nullptr);
    RecordTable& t = g_ws_tables_cfg.s_tables[WS_TABLE_CULL_KEEP];
    // The value is later written to the guest register as the outcome of a comparison, so it is
    // reduced to 0 or 1.
    for (int i = 0; i < t.n; i++) t.rec[i].a = t.rec[i].a != 0;
}
void gpu_ws_set_cull_scale_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* operands,
                                 const int32_t* half_extents, int count) {
    set_table(WS_TABLE_CULL_SCALE, count, kWsSiteCap, addrs, words, operands, half_extents);
    RecordTable& t = g_ws_tables_cfg.s_tables[WS_TABLE_CULL_SCALE];
    // Nonzero a selects the second operand of the comparison for scaling, zero the first.
    for (int i = 0; i < t.n; i++) t.rec[i].a = t.rec[i].a != 0;
}
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addrs, const uint32_t* words, int count) {
    // This table takes at most 64 records, not kWsSiteCap.
    set_table(WS_TABLE_SIGNED_BOUND, count, 64, addrs, words, nullptr, nullptr);
}

// Also restarts the angle statistics, so they describe the new sites only; returns the number of
// records kept.
int gpu_ws_set_angle_sites(const uint32_t* addrs, const uint32_t* words, int count) {
    set_table(WS_TABLE_ANGLE, count, kWsSiteCap, addrs, words, nullptr, nullptr);
    s_angle = WsAngleStats{};
    return g_ws_tables_cfg.s_tables[WS_TABLE_ANGLE].n;
}

// The three fold arrays have four entries per site even for triangles: fold 1 of site 2 is at
// index 4 * 2 + 1 = 9. If any array is null, the table ends up empty.
void gpu_ws_set_sxy_cull_sites(const uint32_t* kinds, const uint32_t* fold_addrs, const uint32_t* fold_words,
                               const uint32_t* vertex_regs, const uint32_t* consumer_addrs,
                               const uint32_t* consumer_words, int count) {
    int n = 0;
    if (kinds && fold_addrs && fold_words && vertex_regs && consumer_addrs && consumer_words) {
        for (int i = 0; i < count && n < 64; i++) {
            // A skipped site takes no slot, so stored positions need not match the caller's.
            if (kinds[i] != 3 && kinds[i] != 4) continue;
            SxySite& e = g_ws_sxy_cfg.ws_sxy_cull_sites[n++];
            // Clears what an earlier configuration left, such as a fourth fold under a site that
            // is now a triangle.
            e = SxySite{};
            e.kind = kinds[i];
            for (uint32_t k = 0; k < e.kind; k++) {
                e.fold_addr[k] = fold_addrs[4 * i + k] & kPhys;
                e.fold_word[k] = fold_words[4 * i + k];
                e.vertex_reg[k] = vertex_regs[4 * i + k] & 31;
            }
            e.consumer_addr = consumer_addrs[i] & kPhys;
            e.consumer_word = consumer_words[i];
        }
    }
    g_psx_ws_sxy_cull_n = n;
    refresh_live();
}

// Returns the register holding the vertex XY for the fold at pc, or 0 for no match, so register 0
// cannot serve as a vertex register. The consumer and the remaining folds are read from guest
// memory on each match, so overwritten code stops matching at once.
int psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t addr)) {
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < g_psx_ws_sxy_cull_n; i++) {
        const SxySite& e = g_ws_sxy_cfg.ws_sxy_cull_sites[i];
        int c = -1;
        for (uint32_t k = 0; k < e.kind && c < 0; k++)
            if (e.fold_addr[k] == p && e.fold_word[k] == word) c = (int)k;
        // Memory is read only after address and word agree, which keeps the common miss cheap. A
        // failed site does not end the search, as a later one may list the same address.
        if (c < 0 || read_word(e.consumer_addr) != e.consumer_word) continue;
        bool whole = true;
        for (uint32_t k = 0; k < e.kind && whole; k++)
            whole = (int)k == c || read_word(e.fold_addr[k]) == e.fold_word[k];
        if (whole) return (int)e.vertex_reg[c];
    }
    return 0;
}

// Stands in for one AND of the fold. With a margin of 53, X = -16 clears the bit and X = -60 keeps
// it. One cleared vertex clears the bit for the rest of the fold, so the primitive is no longer
// rejected as wholly left of the screen. The Y bits are untouched.
uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t xy) {
    uint32_t r = mask & xy;
    const int m = psx_ws_x_margin();
    // The sign bit of X says "off the left edge"; within the margin the vertex is on screen.
    if (m > 0 && (r & 0x8000u) && (int32_t)(int16_t)(xy & 0xFFFF) >= -m) r &= ~0x8000u;
    return r;
}

// Scales the tangent by (m320 + 160) / 160 and converts back. An angle of 512 (45 degrees) with
// m320 = 160 doubles the tangent from 1 to 2 and gives 722.
int32_t psx_ws_widen_angle_q12(int32_t a, int m320) {
    if (m320 <= 0 || a == 0) return a;
    // 1024 is a quarter turn, where the tangent has no finite value, so the result stops at 1023.
    // The unsigned comparison sends negative angles here too.
    if ((uint32_t)a > 1023u) return 1023;
    const double turn = 6.283185307179586;
    const double r = std::atan(std::tan(a * turn / 4096.0) * (m320 + 160) / 160.0) * 4096.0 / turn;
    return std::clamp((int32_t)std::lround(r), 1, 1023);
}

// Counts each call; calls without a margin are also counted as identity and do not touch the two
// maxima.
static int32_t angle_hook(int32_t a, int m320) {
    s_angle.calls++;
    if (m320 <= 0) {
        s_angle.identity++;
        return a;
    }
    const int32_t w = psx_ws_widen_angle_q12(a, m320);
    s_angle.max_vanilla = std::max(s_angle.max_vanilla, a);
    s_angle.max_widened = std::max(s_angle.max_widened, w);
    return w;
}

int32_t psx_ws_angle_widen(int32_t a) { return angle_hook(a, psx_ws_x_margin_320()); }
WsAngleStats ws_angle_stats(void) { return s_angle; }

// The angle is the instruction's own immediate, sign-extended from 16 bits as ADDI and ADDIU do. A
// null out still reports the site but counts nothing.
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t, uint32_t* out) {
    if (!find(WS_TABLE_ANGLE, pc, word)) return 0;
    if (out) *out = (uint32_t)angle_hook((int16_t)(word & 0xFFFF), margin_320());
    return 1;
}

WsTableState ws_table_check(WsRecordTable id) {
    const RecordTable& t = g_ws_tables_cfg.s_tables[id];
    WsTableState& state = g_ws_tables.state[id];
    // A verdict is final until a setter or a reset marks the table unchecked, so memory is
    // compared once and not on each visit.
    if (state != WS_TABLE_UNCHECKED) return state;
    const auto addr = [](const Record& r) { return r.addr; };
    const auto word = [](const Record& r) { return r.word; };
    state = ws_site_table_matches_memory(t.rec, t.n, addr, word, "[widescreen] ", kTableNames[id]) ? WS_TABLE_ACCEPTED
                                                                                                   : WS_TABLE_REFUSED;
    return state;
}
WsTableState ws_table_state(WsRecordTable id) { return g_ws_tables.state[id]; }
int ws_table_count(WsRecordTable id) { return g_ws_tables_cfg.s_tables[id].n; }

// The screen-XY count is a global outside the settings record and needs its own reset.
// refresh_live comes last so that it sees all the emptied counts.
void ws_tables_reset(void) {
    psx_record_reset(g_ws_tables_cfg);
    psx_record_reset(g_ws_sxy_cfg);
    g_psx_ws_sxy_cull_n = 0;
    ws_tables_reset_runtime();
    ws_backdrop_edges_reset();
    refresh_live();
}

void ws_tables_refresh_live(void) { refresh_live(); }

void ws_tables_reset_runtime(void) {
    psx_record_reset(g_ws_tables);
    s_angle = WsAngleStats{};
}

const PsxStateRecord* ws_tables_state_records(size_t* count) {
    // The live flags follow the tables; generated code reads them by name.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_tables", g_ws_tables, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tables.settings", g_ws_tables_cfg, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("ws_tables.angle_counts", s_angle, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("ws_tables.sites_live", g_psx_ws_sites_live, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("ws_tables.sxy_cull_n", g_psx_ws_sxy_cull_n, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("ws_tables.sxy_sites", g_ws_sxy_cfg, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// With a margin, only the flag bits in mask reject: flags 2 with mask 4 passes on a wide screen,
// but rejects without a margin, where any flag counts.
int psx_ws_masked_reject(uint32_t flags, uint32_t mask) { return psx_ws_x_margin() > 0 ? (flags & mask) != 0 : flags != 0; }
int psx_ws_cull_keep_result(int guest, int configured) {
    return psx_ws_x_margin() > 0 ? configured != 0 : guest;
}
// Widens a bound in proportion: value 100, half extent 160 and margin 53 give 100 * 213 / 160 =
// 133. The product is formed in 64 bits and clamped, so large values saturate instead of wrapping.
// A half extent of 0 or less returns the value unchanged.
int32_t psx_ws_cull_scale(int32_t value, int32_t half_extent) {
    const int m = margin_320();
    if (m <= 0 || half_extent <= 0) return value;
    const long long v = (long long)value * (half_extent + m) / half_extent;
    return (int32_t)std::clamp<long long>(v, INT_MIN, INT_MAX);
}

// The interpreter's questions (enhance/widescreen.h).
int psx_ws_auto_cull_on(void) { return g_ws_tables_cfg.ws_auto_cull_on_cfg; }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return ws_site_list_has(WS_LIST_BRANCH_KEEP, pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return ws_site_list_has(WS_LIST_BGEZ, pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return ws_site_list_has(WS_LIST_BLTZ, pc); }
int psx_ws_is_screen_x_site(uint32_t pc) { return ws_site_list_has(WS_LIST_SCREEN_X, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return ws_site_list_has(WS_LIST_NEGSUB, pc); }
int psx_ws_is_cull_bias_site(uint32_t pc) { return ws_site_list_has(WS_LIST_BIAS, pc); }
int psx_ws_is_lower_cull_bias_site(uint32_t pc) { return ws_site_list_has(WS_LIST_BIAS_LOWER, pc); }
int psx_ws_is_depth_site(uint32_t pc) { return ws_site_list_has(WS_LIST_DEPTH, pc); }
int psx_ws_is_lower_slti_site(uint32_t pc) { return ws_site_list_has(WS_LIST_SLTI_LOWER, pc); }
int psx_ws_is_slti_site(uint32_t pc) { return ws_site_list_has(WS_LIST_SLTI, pc); }
int psx_ws_is_vxrange_site(uint32_t pc) { return ws_site_list_has(WS_LIST_VXRANGE, pc); }
int psx_ws_is_range_site(uint32_t pc) { return ws_site_list_has(WS_LIST_RANGE, pc); }
int psx_ws_is_plane_site(uint32_t pc) { return ws_site_list_has(WS_LIST_PLANE_NX, pc); }
int psx_ws_is_xclip_load_site(uint32_t pc) { return ws_site_list_has(WS_LIST_XCLIP_LOAD, pc); }
int psx_ws_is_clip_edge_load_site(uint32_t pc) { return ws_site_list_has(WS_LIST_CLIP_EDGE_X_LOAD, pc); }
uint32_t psx_ws_clip_edge_width(void) { return (uint32_t)g_ws_tables_cfg.s_clip_edge_width; }
int psx_ws_is_cull_w_imm(uint32_t imm) {
    for (int i = 0; i < g_ws_tables_cfg.ws_cull_w_n; i++)
        if (g_ws_tables_cfg.ws_cull_w_imms[i] == imm) return 1;
    return 0;
}
static int is_cull_h_imm(uint32_t imm) {
    for (int i = 0; i < g_ws_tables_cfg.ws_cull_h_n; i++)
        if (g_ws_tables_cfg.ws_cull_h_imms[i] == imm) return 1;
    return 0;
}

// Reports a function that compares against both a width and a height immediate, in either order.
// One kind alone is not enough, and an immediate found in both sets counts as a width.
int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    bool w = false, h = false;
    for (int i = 0; i < count; i++) {
        const uint32_t op = words[i] >> 26;
        // Opcodes 10 and 11 are SLTI and SLTIU. For example, 0x28410140 has opcode 10 and
        // immediate 0x140 = 320, a default width.
        if (op != 10 && op != 11) continue;
        const uint32_t imm = words[i] & 0xFFFF;
        if (psx_ws_is_cull_w_imm(imm)) w = true;
        else if (is_cull_h_imm(imm)) h = true;
        if (w && h) return 1;
    }
    return 0;
}

static bool slti_w(uint32_t word) {
    const uint32_t op = word >> 26;
    return (op == 10 || op == 11) && psx_ws_is_cull_w_imm(word & 0xFFFF);
}

// Recognises a BLTZ that belongs to a horizontal screen test, in two shapes: a width compare in
// the delay slot, or an ADDU just before the branch followed by the matching SUBU and a width
// compare.
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index) {
    if (index < 0 || index >= count) return 0;
    const uint32_t br = words[index];
    // Opcode 1 with a zero rt field is BLTZ; other rt values are different branches.
    if (br >> 26 != 1 || ((br >> 16) & 31) != 0) return 0;
    const uint32_t rs = (br >> 21) & 31;
    if (index + 1 < count && slti_w(words[index + 1])) return 1;
    if (index == 0) return 0;
    const uint32_t add = words[index - 1];
    // The word before must be an ADDU that writes the register the branch tests, as in x + w < 0.
    if (add >> 26 != 0 || (add & 63) != 0x21 || ((add >> 11) & 31) != rs) return 0;
    // Looks for the SUBU of the same two registers in the four words after the branch, delay slot
    // included, then for the width compare in the two words after that, as in x - w < 320.
    for (int k = index + 1; k <= index + 4 && k < count; k++) {
        const uint32_t sub = words[k];
        if (sub >> 26 == 0 && (sub & 63) == 0x23 && ((sub >> 21) & 31) == ((add >> 21) & 31) &&
            ((sub >> 16) & 31) == ((add >> 16) & 31)) {
            for (int j = k + 1; j <= k + 2 && j < count; j++)
                if (slti_w(words[j])) return 1;
        }
    }
    return 0;
}

int psx_ws_is_signed_x_bound_site(uint32_t pc) {
    // The interpreter asks before it decodes; the record's word is checked against memory instead.
    const RecordTable& t = g_ws_tables_cfg.s_tables[WS_TABLE_SIGNED_BOUND];
    // Spares the guest memory read below when no site is configured.
    if (t.n == 0) return 0;
    return find(WS_TABLE_SIGNED_BOUND, pc, psx_read_word((pc & kPhys) | 0x80000000u)) != nullptr;
}

// Returns the new branch decision; taken passes through when the site is unknown, its table is
// refused or there is no margin.
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t rs, int taken) {
    const Record* r = find(WS_TABLE_MASKED_REJECT, pc, word);
    if (!r || psx_ws_x_margin() <= 0) return taken;
    return (rs & (uint32_t)r->a) != 0;
}

// Returning 0 means the instruction runs as usual, and out is not written.
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t, uint32_t, uint32_t* out) {
    const Record* r = find(WS_TABLE_CULL_KEEP, pc, word);
    if (!r || psx_ws_x_margin() <= 0) return 0;
    *out = (uint32_t)r->a;
    return 1;
}

// Handles an unsigned compare of values with X in the upper half. For b = 320 << 16 and a margin
// of 53 it accepts X from -53 to 372: -16 gives 37 < 426, while 380 gives 433 and fails. An X
// below -53 turns into a huge unsigned number and fails too. Nonzero low halves, or a bound above
// 1024, get the plain compare.
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out) {
    if (!find(WS_TABLE_PACKED_X, pc, word)) return 0;
    const int m = psx_ws_x_margin();
    if (m > 0 && (a & 0xFFFF) == 0 && (b & 0xFFFF) == 0) {
        if (b == 0) *out = 0;
        else if (b <= 0x0400FFFFu)
            *out = (uint64_t)(int64_t)((int32_t)a >> 16) + (uint64_t)m < (uint64_t)(2 * m) + (b >> 16);
        else *out = a < b;
    } else {
        *out = a < b;
    }
    return 1;
}

// Scales one operand and then redoes the comparison: function code 0x2A (SLT) compares signed,
// anything else unsigned. Without a margin the scaling changes nothing, so the result is the
// guest's own.
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out) {
    const Record* r = find(WS_TABLE_CULL_SCALE, pc, word);
    if (!r) return 0;
    if (r->a) b = (uint32_t)psx_ws_cull_scale((int32_t)b, r->b);
    else a = (uint32_t)psx_ws_cull_scale((int32_t)a, r->b);
    *out = (word & 63) == 0x2A ? (int32_t)a < (int32_t)b : a < b;
    return 1;
}

}  // extern "C"
