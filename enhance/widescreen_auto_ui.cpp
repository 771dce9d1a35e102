// Auto-UI prepass over the GPU linked list, its grouping and anchors, and the transforms the GPU's
// draw paths apply to the commands it found.
#include "enhance/widescreen_auto_ui.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "core/dma.h"
#include "core/memory.h"
#include "core/memory_arenas.h"
#include "core/psx_ram_geometry.h"
#include "enhance/widescreen_json.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_mode_internal.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"

namespace {

// Finds the 2D interface elements in a GPU linked list before it is drawn, then moves and narrows
// them so they keep their shape on a wide picture. gpu_ws_prepass_linked_list records a
// fingerprint of each node and an item for each plausible element, and keep_and_group retains the
// front ones and gives each group an anchor. While the list is sent, the DMA hooks compare nodes
// with those records, and a mismatch drops all results. The GPU hooks try explicit tags first,
// then look the current command up and place it about its anchor. All of this shares u, whose
// results last until the next prepass.
struct UiNode {
    uint32_t key, header;
    int32_t count;
    uint64_t hash;
};

// Recorded for nodes without packet words, where no hash is computed. The prepass and the
// validation must use the same value, or each empty node would look changed.
constexpr uint64_t kEmptyNodeHash = 0xAF63BD4C8601B7DFull;
// Together with the node cap this ends the walk of a list that links back on itself.
constexpr int kNodeBudget = 262145;

// The switches come from game.toml at start-up and outlive a machine reset.
struct UiSettings {
    int ws_auto_ui_squash = 0, ws_auto_ui_in_place = 0, ws_auto_ui_proportional = 0;
};
struct UiState {
    // Raised whenever results are dropped, which tells the sorted node index that it is out of
    // date.
    uint32_t ws_ui_prepass_gen = 1;
    WsUiItem ws_ui_prepass[kWsUiItemCap];
    int ws_ui_prepass_count = 0;
    UiNode ws_ui_prepass_nodes[kWsUiNodeCap];
    int ws_ui_prepass_node_count = 0;
    // Node numbers sorted by key. The 16-bit type requires the node cap to stay within 65536.
    uint16_t ws_ui_prepass_order[kWsUiNodeCap];
    uint32_t ws_ui_prepass_order_gen = 0;
    // Starts at -1, which no real node count equals, so the first lookup builds the index.
    int ws_ui_prepass_order_count = -1;
    uint16_t ws_ui_prepass_rank = 0xFFFF;
    int ws_auto_ui_dense = 0;
    uint32_t rejects[WS_UI_COUNTERS] = {};
    // Indexed by reason: 1 a command's words changed, 2 an unknown node, 3 a changed header, 4 a
    // changed word count, 5 a changed payload. Unlike rejects, it is not cleared by a prepass.
    uint32_t stale_why[6] = {};
    uint32_t stale_addr = 0;
    uint64_t candidates = 0, transforms = 0;
    WsUiDropped ws_ui_rankdrop[8] = {};
    int ws_ui_rankdrop_count = 0;
};
UiSettings g_ui_cfg;
UiState u;

int disp_w() { return ws_disp_w(); }
int picture_h() { return gp0_ws_picture_height(); }

// Scales the distance to a fixed point a, rounding halves away from zero so both sides behave
// alike. At 3 : 4, x = 101 about 160 gives (-177 - 2) / 4 = -44, so 116.
int squeeze_about(int x, int a) {
    const long long d = (long long)(x - a) * gpu_ws_params()->ws_xnum;
    const int r = d < 0 ? -gpu_ws_params()->ws_xden / 2 : gpu_ws_params()->ws_xden / 2;
    return a + (int)((d + r) / gpu_ws_params()->ws_xden);
}
// Never returns less than 1, so a thin element cannot vanish.
int squeeze_size(int w) {
    const int s = (int)(((long long)w * gpu_ws_params()->ws_xnum + gpu_ws_params()->ws_xden / 2) / gpu_ws_params()->ws_xden);
    return s > 1 ? s : 1;
}
// A positive edge selects the right side, 0 the centre and a negative one the left, in drawing
// coordinates.
int anchor_from_edge(int e) { return ws_disp_x() + (e > 0 ? disp_w() : e == 0 ? disp_w() / 2 : 0); }

bool narrowed() {
    return (s_ws_native_scene_predicate && s_ws_native_scene_predicate()) || gpu_ws_present_native_43();
}
// The lookup condition, without the switch and address tests.
bool widening_applies() { return gpu_ws_params()->ws_xnum != gpu_ws_params()->ws_xden && (gpu_ws_params()->ws_mode == 0 || !narrowed()); }

void drop_results() {
    u.ws_ui_prepass_count = u.ws_ui_prepass_node_count = 0;
    u.ws_ui_prepass_gen++;
    u.ws_ui_prepass_rank = 0xFFFF;
    u.ws_auto_ui_dense = 0;
}
void note_rank_drop(const WsUiItem& it) {
    if (u.ws_ui_rankdrop_count < 8)
        u.ws_ui_rankdrop[u.ws_ui_rankdrop_count++] = WsUiDropped{it.x, it.y, it.w, it.h, it.rank, it.opcode};
}
// Returns early when nothing is held, so one changed list counts once: the first mismatch empties
// the results and later ones find nothing to drop.
void make_stale(int why, uint32_t key) {
    if (!u.ws_ui_prepass_count && !u.ws_ui_prepass_node_count) return;
    u.stale_why[why]++;
    u.rejects[WS_UI_STALE]++;
    u.stale_addr = key;
    drop_results();
}

bool axis_aligned(const int* x, const int* y) {
    // Corners 0,1,2,3 in strip order: 0-1 and 2-3 share a row, 0-2 and 1-3 a column, or transposed.
    return (y[0] == y[1] && y[2] == y[3] && x[0] == x[2] && x[1] == x[3]) ||
           (x[0] == x[1] && x[2] == x[3] && y[0] == y[2] && y[1] == y[3]);
}
// Sign-extends the 11-bit coordinate in the low half: 0x7FF becomes -1. sy does the same for the
// high half.
int sx(uint32_t w) { return ((int32_t)(w << 21)) >> 21; }
int sy(uint32_t w) { return ((int32_t)((w >> 16) << 21)) >> 21; }

// The horizontal drawing area as it stands at the current point of the list, with the displayed
// width to compare it to.
struct Walk {
    int left, right, displayed_w;
};

// Turns one draw command into an item, or counts why it cannot be one. Items hold x relative to
// the display's left edge, while anchors and the transforms work in drawing coordinates.
void candidate(const uint32_t* c, int n, uint32_t source, uint16_t rank, const Walk& wk) {
    // A full table skips the item but lets the walk go on, so the remaining nodes are still
    // recorded for validation.
    if (u.ws_ui_prepass_count >= kWsUiItemCap) {
        u.rejects[WS_UI_CAP]++;
        return;
    }
    const uint8_t op = (uint8_t)(c[0] >> 24);
    int x0, y0, x1, y1;
    bool not_axis = false;
    uint32_t tpage = 0;
    int kind = 0;
    if (op >= 0x60 && op <= 0x7F) {
        const bool textured = op & 4;
        const int code = (op >> 3) & 3;
        int w, h;
        // A size code of 0 means the command carries its own size; 1, 2 and 3 stand for squares of
        // 1, 8 and 16 pixels.
        if (code) {
            w = h = code == 1 ? 1 : code == 2 ? 8 : 16;
        } else {
            // A textured rectangle has a texture word before its size, so the size moves from word
            // 2 to word 3.
            const uint32_t s = c[textured ? 3 : 2];
            if (textured) {
                w = (int)(s & 0x3FF);
                h = (int)((s >> 16) & 0x1FF);
            } else {
                w = std::min((int)(s & 0xFFFF), 1023);
                h = std::min((int)(s >> 16), 511);
            }
        }
        if (!w || !h) {
            u.rejects[WS_UI_DEGENERATE]++;
            return;
        }
        x0 = sx(c[1]), y0 = sy(c[1]), x1 = x0 + w, y1 = y0 + h;
        kind = 2;
    } else if (op >= 0x20 && op <= 0x3F) {
        const bool textured = op & 4, shaded = op & 0x10, quad = op & 8;
        // Words per vertex. The first colour shares the command word, so vertex i starts at 1 + i
        // * stride; a shaded, textured one uses three words and has its positions at 1, 4, 7 and
        // 10.
        const int stride = 1 + (textured ? 1 : 0) + (shaded ? 1 : 0);
        const int nv = quad ? 4 : 3;
        int xs[4], ys[4];
        for (int i = 0; i < nv; i++) xs[i] = sx(c[1 + i * stride]), ys[i] = sy(c[1 + i * stride]);
        // Triangles and slanted quads remain items, because keep_and_group may still accept them
        // as parts of an axis-aligned element. Only the quads are counted.
        not_axis = !quad || !axis_aligned(xs, ys);
        if (quad && not_axis) u.rejects[WS_UI_NOT_AXIS]++;
        x0 = *std::min_element(xs, xs + nv), x1 = *std::max_element(xs, xs + nv);
        y0 = *std::min_element(ys, ys + nv), y1 = *std::max_element(ys, ys + nv);
        if (textured) {
            kind = 1;
            // The texture page travels in the high half of the second vertex's texture word, which
            // is word 5 when shaded and word 4 when flat.
            tpage = (c[(shaded ? 5 : 4)] >> 16) << 11 & 0xFF800u;
        }
    } else {
        u.rejects[WS_UI_OPCODE]++;
        return;
    }
    const int W = disp_w(), dx = ws_disp_x();
    const int w = x1 - x0, h = y1 - y0;
    // Backgrounds must not be squeezed like a HUD. On a 320-pixel display, a shape reaching within
    // 5 pixels of both sides is refused, and so is one wider than 160 and taller than a quarter of
    // the picture.
    if ((x0 <= dx + W / 64 && x1 >= dx + W - W / 64) || (w > W / 2 && h > picture_h() / 4)) {
        u.rejects[WS_UI_TOO_BIG]++;
        return;
    }
    WsUiItem& it = u.ws_ui_prepass[u.ws_ui_prepass_count];
    it = WsUiItem{};
    it.x = x0 - dx, it.w = w, it.y = y0, it.h = h;
    it.rank = rank;
    it.opcode = op;
    it.not_axis = not_axis;
    // The right edge is inclusive, hence the + 1.
    it.full_area = wk.right - wk.left + 1 >= wk.displayed_w;
    it.source_key = psx_gpu_packet_key(source);
    it.root = (uint32_t)u.ws_ui_prepass_count;
    it.word_count = (uint32_t)n;
    // Lets ws_auto_ui_lookup tell whether the command being drawn still has the words seen here.
    it.guard_hash = ws_guard_hash(c, n);
    const int mid = y0 + h / 2;
    const uint32_t band = mid < 0 ? 0 : (uint32_t)((mid / 24) * 8) & 0xFF;
    if (!kind) {
        it.family = mid < 0 ? 1 : band + 1;
    } else {
        const uint32_t clut = c[2] >> 16;
        const uint32_t k = band ^ tpage ^ (clut * 0x9E3779B1u);
        // Textured commands that share strip, page and palette get the same family, which later
        // helps to join them. A result of 0 is replaced by 1, so a family is never 0.
        it.family = k == (uint32_t)kind ? 1 : k ^ (uint32_t)kind;
    }
    u.ws_ui_prepass_count++;
}

// Ranges are half open, so two boxes that only touch do not overlap, and gap gives 0 for them.
bool overlap_x(const WsUiItem& a, const WsUiItem& b) { return a.x < b.x + b.w && b.x < a.x + a.w; }
int gap(int a0, int a1, int b0, int b1) { return a1 <= b0 ? b0 - a1 : b1 <= a0 ? a0 - b1 : 0; }

// Chooses the items that belong to the interface in three passes: the front slot's axis-aligned
// items, then their backings from the next slot down, then slanted parts enclosed by them. The
// survivors are packed and anchored by group.
void keep_and_group() {
    const int n = u.ws_ui_prepass_count;
    std::vector<uint8_t> keep(n, 0);
    int second = -1;
    for (int i = 0; i < n; i++) {
        const WsUiItem& it = u.ws_ui_prepass[i];
        if (it.rank == u.ws_ui_prepass_rank && !it.not_axis) keep[i] = 1;
        // Finds the nearest slot behind the front one that has axis-aligned items; it is the only
        // one searched for backings.
        if (!it.not_axis && it.rank < u.ws_ui_prepass_rank && (int)it.rank > second) second = it.rank;
    }
    const int W = disp_w(), H = picture_h();
    if (second >= 0) {
        // Repeats because a newly kept item can bring in others that touch it. Each further round
        // needs at least one addition, so the loop ends after at most n + 1 rounds.
        for (bool added = true; added;) {
            added = false;
            for (int q = 0; q < n; q++) {
                const WsUiItem& c = u.ws_ui_prepass[q];
                if (keep[q] || c.not_axis || c.rank != second) continue;
                const bool near_on = c.w <= W / 4 && c.h <= H / 4;
                const bool flat_quad = (c.opcode >= 0x28 && c.opcode <= 0x2B) || (c.opcode >= 0x38 && c.opcode <= 0x3B);
                bool take = false;
                for (int k = 0; k < n && !take; k++) {
                    if (!keep[k]) continue;
                    const WsUiItem& o = u.ws_ui_prepass[k];
                    // An untextured quad that fully encloses a kept item counts as its panel.
                    if (flat_quad && o.x >= c.x && o.x + o.w <= c.x + c.w && o.y >= c.y && o.y + o.h <= c.y + c.h) take = true;
                    // A small item also joins when it shares columns with a kept one and lies less
                    // than 5 lines from it.
                    if (near_on && overlap_x(o, c) && gap(o.y, o.y + o.h, c.y, c.y + c.h) < 5) take = true;
                }
                if (take) keep[q] = 1, added = true, u.rejects[WS_UI_BACKING_PANELS]++;
            }
        }
    }
    for (int q = 0; q < n; q++) {
        const WsUiItem& c = u.ws_ui_prepass[q];
        // Slanted shapes in the front slot are kept only when the bounds of the axis-aligned items
        // they touch cover them. Without such items the limits stay inverted and the test fails.
        if (keep[q] || c.rank != u.ws_ui_prepass_rank || !c.not_axis) continue;
        int l = 1 << 30, r = -(1 << 30), t = 1 << 30, b = -(1 << 30);
        for (int k = 0; k < n; k++) {
            const WsUiItem& o = u.ws_ui_prepass[k];
            // Other slanted shapes are left out of the bounds, so they cannot vouch for each other
            // and the result does not depend on their order.
            if (!keep[k] || o.not_axis || !overlap_x(o, c) || gap(o.y, o.y + o.h, c.y, c.y + c.h) > 0) continue;
            l = std::min(l, o.x), r = std::max(r, o.x + o.w), t = std::min(t, o.y), b = std::max(b, o.y + o.h);
        }
        if (l <= c.x && r >= c.x + c.w && t <= c.y && b >= c.y + c.h) keep[q] = 1, u.rejects[WS_UI_ENCLOSED_PARTS]++;
    }
    int m = 0;
    for (int i = 0; i < n; i++) {
        // Packs in place. The write index never passes the read index, and the list order, which
        // the grouping uses for neighbours, is preserved.
        if (keep[i]) u.ws_ui_prepass[m++] = u.ws_ui_prepass[i];
        else note_rank_drop(u.ws_ui_prepass[i]);
    }
    u.rejects[WS_UI_RANK] = (uint32_t)(n - m);
    u.ws_ui_prepass_count = m;
    if (m < 32) {
        u.ws_auto_ui_dense = 0;
        if (!m) return;
    } else {
        // With 32 or more items, grouping gives way to a common centre anchor unless game mode is
        // on.
        u.ws_auto_ui_dense = !ws_gte_game_mode_on();
    }
    std::vector<WsUiGroup> g(m);
    for (int i = 0; i < m; i++) {
        const WsUiItem& it = u.ws_ui_prepass[i];
        g[i] = WsUiGroup{(int32_t)it.family, it.x, it.w, it.y, it.h, 0, i};
    }
    ws_ui_group_assign(g.data(), m, W, u.ws_auto_ui_dense, g_ui_cfg.ws_auto_ui_in_place);
    std::vector<int> top(m, 1 << 30), bottom(m, -(1 << 30));
    for (int i = 0; i < m; i++) {
        // Grouping works relative to the display, so its left edge is added back for the
        // transforms.
        u.ws_ui_prepass[i].anchor_x = ws_disp_x() + g[i].anchor;
        u.ws_ui_prepass[i].root = (uint32_t)g[i].root;
        top[g[i].root] = std::min(top[g[i].root], u.ws_ui_prepass[i].y);
        bottom[g[i].root] = std::max(bottom[g[i].root], u.ws_ui_prepass[i].y + u.ws_ui_prepass[i].h);
    }
    for (int i = 0; i < m; i++) {
        const int r = g[i].root;
        // A group in the upper half holds its top edge and one in the lower half its bottom edge.
        // With 240 lines, a group from 10 to 40 has its middle at 25 and is anchored at 10.
        u.ws_ui_prepass[i].anchor_y = (top[r] + bottom[r]) / 2 < H / 2 ? top[r] : bottom[r];
    }
}

// Finds the group's root, then points each node on the path straight at it, which keeps later
// searches short.
int find_root(std::vector<int>& p, int i) {
    int r = i;
    while (p[r] != r) r = p[r];
    while (p[i] != r) {
        const int next = p[i];
        p[i] = r;
        i = next;
    }
    return r;
}

const UiNode* ws_ui_prepass_find_node(uint32_t key) {
    // The index is built at the first lookup after a prepass and reused until the generation or
    // the node count changes.
    if (u.ws_ui_prepass_order_gen != u.ws_ui_prepass_gen || u.ws_ui_prepass_order_count != u.ws_ui_prepass_node_count) {
        for (int i = 0; i < u.ws_ui_prepass_node_count; i++) u.ws_ui_prepass_order[i] = (uint16_t)i;
        std::sort(u.ws_ui_prepass_order, u.ws_ui_prepass_order + u.ws_ui_prepass_node_count,
                  [](uint16_t a, uint16_t b) {
                      // Equal keys fall back to list order, so the lower bound lands on the first
                      // node recorded for a key.
                      return u.ws_ui_prepass_nodes[a].key != u.ws_ui_prepass_nodes[b].key
                                 ? u.ws_ui_prepass_nodes[a].key < u.ws_ui_prepass_nodes[b].key
                                 : a < b;
                  });
        u.ws_ui_prepass_order_gen = u.ws_ui_prepass_gen;
        u.ws_ui_prepass_order_count = u.ws_ui_prepass_node_count;
    }
    const uint16_t* at = std::lower_bound(u.ws_ui_prepass_order, u.ws_ui_prepass_order + u.ws_ui_prepass_node_count,
                                          key, [](uint16_t i, uint32_t k) { return u.ws_ui_prepass_nodes[i].key < k; });
    return at != u.ws_ui_prepass_order + u.ws_ui_prepass_node_count && u.ws_ui_prepass_nodes[*at].key == key
               ? &u.ws_ui_prepass_nodes[*at]
               : nullptr;
}

// Shared head of the three transforms: 1 = HUD-tag handled (done), 2 = leave unchanged, 0 = go on.
int tag_step(int* anchor, int* projected) {
    int e = 0, pr = 0;
    const bool tagged = ws_explicit_hud_anchor_ex_impl(&e, &pr);
    if (tagged && widening_applies()) {
        *anchor = anchor_from_edge(e);
        *projected = pr;
        return 1;
    }
    // In mode 2 a tagged element that is not being widened stays where the game put it and must
    // not reach the automatic placement.
    if (gpu_ws_params()->ws_mode == 2 && !gpu_ws_present_native_43() && tagged) return 2;
    if (gpu_ws_params()->ws_mode != 0 && psx_ws_prim_is_tagged_impl()) return 2;
    return 0;
}
// A projected element is shifted as a whole and keeps its size; others are scaled about the
// anchor.
void move_x(int* xs, int n, int a, int projected) {
    const int shift = projected ? ws_projected_hud_shift(a) : 0;
    for (int i = 0; i < n; i++) xs[i] = projected ? xs[i] + shift : squeeze_about(xs[i], a);
}
bool covers_or_big(int l, int t, int r, int b) {
    const int W = disp_w(), H = picture_h();
    if (l <= ws_disp_x() && r >= ws_disp_x() + W && t <= 0 && b >= H) return true;
    return r - l > W / 2 && b - t > H / 4;
}
// Moves the centre of the picture to the centre of its left or right half: -80 for copy 0 and +80
// for copy 1 at a width of 320, and nothing otherwise.
int copy_shift() {
    const int W = disp_w();
    return gpu_ws_ui_copy() == 0 ? W / 4 - W / 2 : gpu_ws_ui_copy() == 1 ? 3 * W / 4 - W / 2 : 0;
}
bool proportional_factor(double* f) {
    if (!g_ui_cfg.ws_auto_ui_proportional || gpu_ws_params()->ws_mode == 2 || gpu_ws_params()->ws_xden <= 0)
        return false;
    // Below 1 only for squeezes stronger than 3 : 4. At 4 : 7 it is 16 / 21 = 0.762, so both axes
    // shrink by its root, 0.873, and the element's area by the full factor.
    const double s = 4.0 / 3.0 * gpu_ws_params()->ws_xnum / gpu_ws_params()->ws_xden;
    if (s >= 1.0) return false;
    *f = sqrt(s);
    return true;
}
// Auto-placement of the item's X (and Y when given) coordinates.
void place(const WsUiItem& it, int* xs, int* ys, int n) {
    double f;
    if (proportional_factor(&f)) {
        for (int i = 0; i < n; i++) {
            xs[i] = it.anchor_x + (int)lround((xs[i] - it.anchor_x) * (double)gpu_ws_params()->ws_xnum / gpu_ws_params()->ws_xden * f);
            if (ys) ys[i] = it.anchor_y + (int)lround((ys[i] - it.anchor_y) * f);
        }
    } else {
        // Without the proportional factor only x changes, even when the caller passed y.
        for (int i = 0; i < n; i++) xs[i] = squeeze_about(xs[i], it.anchor_x);
    }
    // Added after the scaling, since the anchor refers to the unshifted picture.
    const int cs = copy_shift();
    for (int i = 0; i < n; i++) xs[i] += cs;
    u.transforms++;
}

// Returns 1 when the coordinates were changed and 0 to draw them as they are. ys may be null only
// when size_tests is false.
int transform_vertices(int* xs, int* ys, int n, bool size_tests) {
    if (gpu_ws_params()->ws_xnum == gpu_ws_params()->ws_xden) return 0;  // nothing is squeezed at 1 : 1
    int a, pr;
    // An explicit tag wins over both the size tests and the prepass results.
    const int t = tag_step(&a, &pr);
    if (t == 1) {
        move_x(xs, n, a, pr);
        return 1;
    }
    if (t == 2) return 0;
    if (size_tests && n == 4 && axis_aligned(xs, ys)) {
        const int l = *std::min_element(xs, xs + 4), r = *std::max_element(xs, xs + 4);
        const int tp = *std::min_element(ys, ys + 4), b = *std::max_element(ys, ys + 4);
        if (covers_or_big(l, tp, r, b)) return 0;
    }
    const WsUiItem* it = ws_auto_ui_lookup();
    if (!it) return 0;
    place(*it, xs, ys, n);
    return 1;
}

int hook_item(uint32_t, int* copy_flag) {
    const WsUiItem* it = ws_auto_ui_lookup();
    *copy_flag = it ? it->shared : 0;
    return it != nullptr;
}
// Passes no y values, so a part moves only sideways and skips the size tests.
int hook_part(uint32_t, int* xs, int n) { return transform_vertices(xs, nullptr, n, false); }
int hook_quad(uint32_t, int* xs, int* ys) { return transform_vertices(xs, ys, 4, true); }
int hook_rect(uint32_t, int* x, int* y, int* w, int* h) {
    if (gpu_ws_params()->ws_xnum == gpu_ws_params()->ws_xden) return 0;
    int a, pr;
    const int t = tag_step(&a, &pr);
    if (t == 1) {
        // A projected rectangle keeps its width and only moves.
        if (pr) {
            *x += ws_projected_hud_shift(a);
        } else {
            *x = squeeze_about(*x, a);
            *w = squeeze_size(*w);
        }
        return 1;
    }
    if (t == 2 || covers_or_big(*x, *y, *x + *w, *y + *h)) return 0;
    const WsUiItem* it = ws_auto_ui_lookup();
    if (!it) return 0;
    double f;
    if (proportional_factor(&f)) {
        // The two opposite corners are placed and the size is taken from their new distance, with
        // at least 1 pixel left on each axis.
        int xs[2] = {*x, *x + *w}, ys[2] = {*y, *y + *h};
        place(*it, xs, ys, 2);
        *x = xs[0], *y = ys[0];
        *w = std::max(1, xs[1] - xs[0]), *h = std::max(1, ys[1] - ys[0]);
    } else {
        // Here only the left edge goes through place, so the width must be squeezed separately.
        int xs[1] = {*x};
        place(*it, xs, nullptr, 1);
        *x = xs[0];
        *w = squeeze_size(*w);
    }
    return 1;
}
// Returns the new width, or 0 to leave the sprite unchanged. The order is explicit tag, then
// prepass item, then the plain HUD sprite rule if it is switched on.
int hook_sprt_fixed(uint32_t, int* x, int y, int size, int* h) {
    if (gpu_ws_params()->ws_xnum == gpu_ws_params()->ws_xden || (gpu_ws_params()->ws_mode != 0 && narrowed())) return 0;
    int a;
    if (!ws_tagged_anchor_impl(&a)) {
        // Works on copies so that the caller's x stays untouched when the rectangle hook declines.
        int rx = *x, ry = y, rw = size;
        if (hook_rect(0, &rx, &ry, &rw, h)) {
            *x = rx;
            return rw;
        }
        if (!gpu_ws_params()->ws_hud_sprt) return 0;
        a = ws_disp_x() + ws_ui_anchor_for_bounds(*x - ws_disp_x(), size, disp_w());
    }
    *x = squeeze_about(*x, a);
    return std::max(1, (gpu_ws_params()->ws_xden / 2 + size * gpu_ws_params()->ws_xnum) / gpu_ws_params()->ws_xden);
}

}  // namespace

extern "C" {

int ws_ui_squeeze_about(int x, int anchor) { return squeeze_about(x, anchor); }
void gpu_ws_set_auto_ui_squash(int flag) {
    g_ui_cfg.ws_auto_ui_squash = flag != 0;
    // Items gathered under the old setting must not be applied under the new one.
    drop_results();
    u.candidates = u.transforms = 0;
}
void gpu_ws_set_auto_ui_in_place(int flag) { g_ui_cfg.ws_auto_ui_in_place = flag != 0; }
void gpu_ws_set_auto_ui_proportional(int flag) { g_ui_cfg.ws_auto_ui_proportional = flag != 0; }

int ws_ui_anchor_for_bounds(int x, int w, int W) {
    // Compares six times the centre with W, which avoids fractions: a centre in the left third
    // gives 0, in the right third W, otherwise W / 2. At W = 320, x = 20 and w = 40 give 240,
    // below 640, so the left edge.
    const long long v = 6LL * x + 3LL * w;
    return v < 2LL * W ? 0 : v > 4LL * W ? W : W / 2;
}

void ws_ui_group_assign(WsUiGroup* g, int n, int W, int dense, int in_place) {
    if (n <= 0 || W <= 0 || !g) return;
    if (dense) {
        // Each item becomes its own group, and all scale about the middle of the picture.
        for (int i = 0; i < n; i++) g[i].anchor = W / 2, g[i].root = i;
        return;
    }
    std::vector<int> p;
    try {
        p.resize(n);
    } catch (const std::bad_alloc&) {
        // If the group table cannot be allocated, each item is anchored by its own bounds instead.
        for (int i = 0; i < n; i++) {
            g[i].anchor = in_place ? g[i].x + g[i].w / 2 : ws_ui_anchor_for_bounds(g[i].x, g[i].w, W);
            g[i].root = i;
        }
        return;
    }
    for (int i = 0; i < n; i++) p[i] = i;
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++) {
            const WsUiGroup &A = g[a], &B = g[b];
            const bool ox = A.x < B.x + B.w && B.x < A.x + A.w;
            const int vg = gap(A.y, A.y + A.h, B.y, B.y + B.h), hg = gap(A.x, A.x + A.w, B.x, B.x + B.w);
            const bool same = A.family == B.family;
            // Joins boxes that share columns when they are at most 4 lines apart or of one family,
            // and boxes side by side when they are close and of one family. Direct neighbours in
            // the list may differ in family if they are close on both axes.
            const bool join = (ox && (vg <= 4 || same)) || (!ox && same && hg <= kWsUiJoinGap) ||
                              (b == a + 1 && !ox && hg <= kWsUiJoinGap && vg <= 4);
            if (!join) continue;
            const int ra = find_root(p, a), rb = find_root(p, b);
            // The lower index becomes the root, so a group's root is its first item whatever the
            // order of the joins.
            if (ra != rb) p[std::max(ra, rb)] = std::min(ra, rb);
        }
    std::vector<int> lo(n, 1 << 30), hi(n, -(1 << 30));
    for (int i = 0; i < n; i++) {
        const int r = find_root(p, i);
        lo[r] = std::min(lo[r], g[i].x), hi[r] = std::max(hi[r], g[i].x + g[i].w);
    }
    for (int i = 0; i < n; i++) {
        const int r = find_root(p, i);
        // The anchor comes from the bounds of the whole group, so its members scale about one
        // point and keep their spacing.
        g[i].anchor = in_place ? (lo[r] + hi[r]) / 2 : ws_ui_anchor_for_bounds(lo[r], hi[r] - lo[r], W);
        g[i].root = r;
    }
}

int ws_projected_hud_shift(int a) {
    if (!gpu_ws_params()->ws_xden) return 0;
    int c = disp_w() / 2;
    if (gpu_ws_params()->ws_local_viewport_cfg && gpu_ws_params()->ws_mode == 2 && ws_wider_than_43()) {
        int off = 0;
        if (ws_local_viewport_layout(&off)) c += off;
    }
    // The part of the anchor's movement that the centre does not share. At 320 wide and 3 : 4, the
    // right edge gives 80 - 40 = 40 and the left edge 0 - 40 = -40, which takes an element already
    // squeezed about the centre back out to its side.
    return (a - squeeze_about(a, 0)) - (c - squeeze_about(c, 0));
}

void gpu_ws_prepass_linked_list(uint32_t start) {
    // Dropped before the switches are tested, so a disabled prepass cannot leave items from an
    // earlier list behind.
    drop_results();
    memset(u.rejects, 0, sizeof u.rejects);
    u.ws_ui_rankdrop_count = 0;
    if (!g_ui_cfg.ws_auto_ui_squash || gpu_ws_params()->ws_xnum == gpu_ws_params()->ws_xden ||
        gpu_ws_present_native_43())
        return;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    Walk wk{gpu_draw_area().left, gpu_draw_area().right, info.width};
    // 0xFFFF means no empty node has been seen. The first one wraps it to 0, and commands before
    // that point yield no items.
    uint16_t counter = 0xFFFF, front = 0xFFFF;
    bool any_front = false;
    uint32_t addr = start;
    for (int budget = kNodeBudget;; budget--) {
        if (u.ws_ui_prepass_node_count >= kWsUiNodeCap || budget <= 0) {
            u.rejects[WS_UI_CAP]++;
            // A partial walk would make later nodes look unknown, so nothing is kept.
            drop_results();
            return;
        }
        const uint32_t node = psx_mod_gpu_dma_resolve_address(addr);
        const uint32_t header = psx_read_word(node);
        const int n = (int)(header >> 24);
        UiNode& rec = u.ws_ui_prepass_nodes[u.ws_ui_prepass_node_count++];
        rec = UiNode{psx_gpu_packet_key(node), header, n, kEmptyNodeHash};
        if (n == 0) {
            // Empty nodes serve as the slots of the ordering table. Later slots are drawn over
            // earlier ones, so a higher count lies nearer the front.
            counter = (uint16_t)(counter + 1);
        } else {
            // The count comes from 8 bits of the header, so it is at most 255 and fits.
            uint32_t words[256];
            for (int i = 0; i < n; i++) words[i] = psx_read_word(node + 4 + 4u * (uint32_t)i);
            rec.hash = ws_guard_hash(words, n);
            for (int at = 0; at < n;) {
                const uint8_t op = (uint8_t)(words[at] >> 24);
                const int len = gp0_command_word_count(op);
                // The rest of a node is ignored after an unknown length, a command that runs past
                // the node, or an image upload, whose pixel data must not be read as commands.
                if (len < 1 || at + len > n || (op >= 0xA0 && op <= 0xBF)) break;
                if (op >= 0x20 && op <= 0x7F && counter != 0xFFFF) {
                    // Any primitive moves the front slot, including ones candidate refuses, so
                    // older slots do not count as the front merely because the top one held no
                    // item.
                    if (!any_front || counter > front) front = counter;
                    any_front = true;
                }
                // Zero-filled because candidate reads fixed positions; a short command gives zeros
                // there instead of leftovers.
                uint32_t c[12] = {};
                memcpy(c, words + at, sizeof(uint32_t) * (size_t)std::min(len, 12));
                if (counter != 0xFFFF) candidate(c, std::min(len, 12), node + 4 + 4u * (uint32_t)at, counter, wk);
                // Keeps the drawing area in step with the list, so later items are measured
                // against the area that applies to them.
                if (op == 0xE3) wk.left = (int)(words[at] & 0x3FF);
                if (op == 0xE4) wk.right = (int)(words[at] & 0x3FF);
                at += len;
            }
        }
        if ((header & 0xFFFFFF) == 0xFFFFFF) break;
        addr = header & 0xFFFFFF;
    }
    if (!u.ws_ui_prepass_count) return;
    if (!any_front) {
        u.rejects[WS_UI_RANK] = (uint32_t)u.ws_ui_prepass_count;
        for (int i = 0; i < u.ws_ui_prepass_count; i++) note_rank_drop(u.ws_ui_prepass[i]);
        u.ws_ui_prepass_count = 0;
        return;
    }
    // Must be set before keep_and_group, which compares each item's slot with it.
    u.ws_ui_prepass_rank = front;
    keep_and_group();
}

void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header) {
    if (!u.ws_ui_prepass_count && !u.ws_ui_prepass_node_count) return;
    const uint32_t key = psx_gpu_packet_key(node);
    const UiNode* rec = ws_ui_prepass_find_node(key);
    if (!rec) make_stale(2, key);
    else if (rec->header != header) make_stale(3, key);
}
void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t count) {
    if (!u.ws_ui_prepass_count && !u.ws_ui_prepass_node_count) return;
    const uint32_t key = psx_gpu_packet_key(node);
    const UiNode* rec = ws_ui_prepass_find_node(key);
    if (!rec) return make_stale(2, key);
    if ((uint32_t)rec->count != count) return make_stale(4, key);
    uint32_t words[256];
    for (uint32_t i = 0; i < count && i < 256; i++) words[i] = psx_read_word(node + 4 + 4 * i);
    // Has to hash the same words in the same way as the prepass, or an unchanged node would be
    // reported as changed.
    const uint64_t h = count ? ws_guard_hash(words, (int)count) : kEmptyNodeHash;
    if (h != rec->hash) make_stale(5, key);
}

// The pointer leads into the prepass table, so it must not be kept past the next prepass or drop.
// Null means that the command should not be placed.
const WsUiItem* ws_auto_ui_lookup(void) {
    if (!g_ui_cfg.ws_auto_ui_squash || !widening_applies() || gpu_ws_command_source() == 0xFFFFFFFFu) return nullptr;
    const uint32_t key = psx_gpu_packet_key(gpu_ws_command_source());
    for (int i = 0; i < u.ws_ui_prepass_count; i++) {
        const WsUiItem& it = u.ws_ui_prepass[i];
        if (it.source_key != key) continue;
        // The address alone is not enough, since the game may rewrite a packet after the prepass.
        // Changed words at a known address discard the whole result instead of moving the wrong
        // shape.
        if (it.word_count == (uint32_t)gpu_ws_command_word_count() &&
            it.guard_hash == ws_guard_hash(gpu_ws_command_words(), gpu_ws_command_word_count())) {
            u.candidates++;
            return &it;
        }
        make_stale(1, key);
        return nullptr;
    }
    return nullptr;
}
const WsUiItem* ws_ui_item_at(int i) { return i >= 0 && i < u.ws_ui_prepass_count ? &u.ws_ui_prepass[i] : nullptr; }

WsUiStatus ws_auto_ui_status(void) {
    WsUiStatus s{};
    s.item_count = u.ws_ui_prepass_count, s.node_count = u.ws_ui_prepass_node_count, s.dense = u.ws_auto_ui_dense;
    s.generation = u.ws_ui_prepass_gen, s.rank = u.ws_ui_prepass_rank;
    memcpy(s.rejects, u.rejects, sizeof s.rejects);
    memcpy(s.stale_why, u.stale_why, sizeof s.stale_why);
    s.candidates = u.candidates, s.transforms = u.transforms;
    s.squash = g_ui_cfg.ws_auto_ui_squash, s.in_place = g_ui_cfg.ws_auto_ui_in_place;
    return s;
}

void ws_auto_ui_attach(void) {
    // Starts from the current table so that hooks set by other parts survive; detach does the same
    // with nulls.
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.auto_ui_item = hook_item;
    h.auto_ui_transform_part = hook_part;
    h.auto_ui_transform_quad = hook_quad;
    h.auto_ui_transform_rect = hook_rect;
    h.sprt_fixed_transform = hook_sprt_fixed;
    gpu_set_ws_hooks(&h);
    DmaHooks d = *dma_hooks();
    d.linked_list_prepass = gpu_ws_prepass_linked_list;
    d.linked_list_header = gpu_ws_validate_linked_list_header;
    d.linked_list_node = gpu_ws_validate_linked_list_node;
    dma_set_hooks(&d);
}
void ws_auto_ui_detach(void) {
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.auto_ui_item = nullptr;
    h.auto_ui_transform_part = nullptr;
    h.auto_ui_transform_quad = nullptr;
    h.auto_ui_transform_rect = nullptr;
    h.sprt_fixed_transform = nullptr;
    gpu_set_ws_hooks(&h);
    DmaHooks d = *dma_hooks();
    d.linked_list_prepass = nullptr;
    d.linked_list_header = nullptr;
    d.linked_list_node = nullptr;
    dma_set_hooks(&d);
}
int psx_ws_ui_groups_json(char* buffer, size_t size) {
    // Writes members without the outer braces, which leaves the caller to wrap them.
    WsJsonOut out(buffer, size);
    const uint32_t* r = u.rejects;
    out.put(
        "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
        "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
        "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
        "\"enclosed_parts\":%u,\"n\":%u,",
        widening_applies() ? 1 : 0, g_ui_cfg.ws_auto_ui_squash, u.ws_auto_ui_dense,
        u.ws_ui_prepass_rank == 0xFFFF ? -1 : (int)u.ws_ui_prepass_rank, ws_disp_x(), disp_w(), (int)kWsUiJoinGap,
        r[WS_UI_OPCODE], r[WS_UI_NOT_AXIS], r[WS_UI_DEGENERATE], r[WS_UI_TOO_BIG], r[WS_UI_CAP], r[WS_UI_RANK],
        r[WS_UI_STALE], u.stale_why[1], u.stale_why[2], u.stale_why[3], u.stale_why[4], u.stale_why[5], u.stale_addr,
        r[WS_UI_BACKING_PANELS], r[WS_UI_ENCLOSED_PARTS], (unsigned)u.ws_ui_prepass_count);
    out.put("\"rank_dropped\":[");
    // Stops while there is still room for a full entry, so a small buffer shortens the list
    // instead of cutting an object in half.
    for (int i = 0; i < u.ws_ui_rankdrop_count && out.room() >= 120; i++) {
        const WsUiDropped& d = u.ws_ui_rankdrop[i];
        out.put("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", d.opcode,
                (unsigned)d.rank, d.x, d.w, d.y, d.h);
    }
    out.put("],\"items\":[");
    for (int i = 0; i < u.ws_ui_prepass_count && out.room() >= 220; i++) {
        const WsUiItem& it = u.ws_ui_prepass[i];
        const int mid = it.y + it.h / 2;
        const unsigned band = mid < 0 ? 0u : (unsigned)(mid / 24) & 31u;
        // The names differ from the fields: "key" carries the item's family value, while "family"
        // is 1 for polygons and 2 for rectangles.
        out.put("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
                "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                i ? "," : "", (unsigned)i, it.opcode, it.family, it.root, it.x, it.w, it.y, it.h, band,
                it.opcode < 0x60 ? 1u : 2u, it.anchor_x, it.source_key);
    }
    out.put("]");
    return (int)out.at;
}

void ws_auto_ui_reset(void) {
    // The generation survives the full reset and moves on by one, so the new state cannot pass for
    // the old.
    const uint32_t gen = u.ws_ui_prepass_gen;
    psx_record_reset(g_ui_cfg);
    psx_record_reset(u);
    u.ws_ui_prepass_gen = gen + 1;
}
// Clears what the lists left behind; the switches stay.
void ws_auto_ui_reset_runtime(void) { psx_record_reset(u); }

const PsxStateRecord* ws_auto_ui_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_auto_ui", u, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_auto_ui.settings", g_ui_cfg, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
