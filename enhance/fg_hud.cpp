// HUD matching and view affine. Matching walks the other list with one cursor, so it is linear in
// the list sizes and two primitives never share a match; a run of 8 misses gives up so a missing
// element cannot drag the cursor across the whole frame.
#include "enhance/fg_hud.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "enhance/fg_place.h"

namespace {
// One vertex with a GTE source id is enough to keep the primitive out of the matching.
bool sourceless(const FgPrim& p) { return !p.src[0] && !p.src[1] && !p.src[2]; }
}  // namespace

// Writes only the vertices it moves, so the caller must fill x and y, three entries per primitive
// of `l`, with start positions beforehand.
void fg_hud_lerp(const FgPrims* l, const FgPrims* o, double f, float* x, float* y, double d) {
    if (!l || !o || !(f > 0 && f < 1)) return;
    uint32_t cur = 0;
    for (uint32_t i = 0; i < l->count && cur < o->count; i++) {
        const FgPrim& p = l->items[i];
        if (!sourceless(p)) continue;
        int misses = 0;
        const FgPrim* q = nullptr;
        uint32_t j = cur;
        for (; j < o->count && misses < 8; j++) {
            const FgPrim& c = o->items[j];
            if (!sourceless(c)) continue;
            if (c.hash == p.hash && c.view == p.view) {
                q = &c;
                break;
            }
            misses++;
        }
        if (!q) continue;
        // The match is used up even if the tolerance test below rejects it, which keeps later
        // pairs in capture order.
        cur = j + 1;
        bool within = true, moved = false;
        for (int v = 0; v < 3; v++) {
            const double ex = (double)q->sx[v] - p.sx[v], ey = (double)q->sy[v] - p.sy[v];
            within = within && std::fabs(ex) <= d && std::fabs(ey) <= d;
            moved = moved || ex != 0 || ey != 0;
        }
        // One corner beyond the tolerance on either axis keeps all three still, since moving the
        // others alone would distort the element.
        if (!within || !moved) continue;
        for (int v = 0; v < 3; v++) {
            x[3 * i + v] = p.sx[v] + (float)f * (q->sx[v] - p.sx[v]);
            y[3 * i + v] = p.sy[v] + (float)f * (q->sy[v] - p.sy[v]);
        }
    }
}

void fg_hud_match(const FgPrims* l, const FgPrims* o, double d, uint8_t* flags) {
    if (!l || !flags) return;
    std::fill(flags, flags + l->count, 0);
    if (!o) return;
    std::vector<float> x(3 * l->count), y(3 * l->count);
    for (uint32_t i = 0; i < 3 * l->count; i++) x[i] = l->items[i / 3].sx[i % 3], y[i] = l->items[i / 3].sy[i % 3];
    // The copies start as the captured positions, so a difference after this half-phase run can
    // only come from a match that moved.
    fg_hud_lerp(l, o, 0.5, x.data(), y.data(), d);
    for (uint32_t i = 0; i < l->count; i++) {
        const FgPrim& p = l->items[i];
        const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
        const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
        // More than 48 pixels wide or high keeps flag 0 even if the primitive moved; exactly 48
        // still passes.
        if (w > 48 || h > 48) continue;
        for (int v = 0; v < 3; v++)
            if (x[3 * i + v] != p.sx[v] || y[3 * i + v] != p.sy[v]) flags[i] = 1;
    }
}

namespace {
bool view_ok(const FgCamFit* fit, int view) { return fit && view >= 0 && (uint32_t)view < fit->views; }
}  // namespace

// Undoing the full motion gives u = R^T (p - t), and Rh u + h t then yields M = Rh R^T and T = h t
// - M t. At h = 1 this is the identity. An invalid view returns false with m and t untouched.
bool fg_view_affine(const FgCamFit* fit, int view, double h, float m[9], float t[3]) {
    if (!view_ok(fit, view)) return false;
    const FgViewFit& v = fit->v[view];
    double r[9], rh[9], mm[9];
    q_to_m(v.q, r);
    fg_partial_rotation(v.q, h, rh);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) mm[3 * i + j] = rh[3 * i] * r[3 * j] + rh[3 * i + 1] * r[3 * j + 1] + rh[3 * i + 2] * r[3 * j + 2];
    for (int i = 0; i < 3; i++) {
        t[i] = (float)(h * v.t[i] - (mm[3 * i] * v.t[0] + mm[3 * i + 1] * v.t[1] + mm[3 * i + 2] * v.t[2]));
        for (int j = 0; j < 3; j++) m[3 * i + j] = (float)mm[3 * i + j];
    }
    return true;
}

// Positions here are already in the older camera, so the partial motion applies directly: h = 0
// leaves them in place, h = 1 gives R p + t.
bool fg_view_affine_older(const FgCamFit* fit, int view, double h, float m[9], float t[3]) {
    if (!view_ok(fit, view)) return false;
    const FgViewFit& v = fit->v[view];
    double rh[9];
    fg_partial_rotation(v.q, h, rh);
    for (int i = 0; i < 9; i++) m[i] = (float)rh[i];
    for (int i = 0; i < 3; i++) t[i] = (float)(h * v.t[i]);
    return true;
}
