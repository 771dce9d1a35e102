// Vertex placement: displacements in screen space from each captured position. Camera-following
// vertices are moved by the partial camera motion, own-motion vertices are interpolated, carried
// vertices borrow from the edge they sit on or their primitives, then coincident vertices weld.
#include "enhance/fg_place.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Relies on q having unit length, as nothing is normalised here. For q = (0.7071, 0, 0, 0.7071),
// m[0] is about 0 and m[3] about 1: the x axis turns onto y.
void q_to_m(const double q[4], double m[9]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - w * z), m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y), m[7] = 2 * (y * z + w * x), m[8] = 1 - 2 * (x * x + y * y);
}

// Interpolates from the identity: al is half the turn, and scaling it by h keeps the axis. A 20
// degree turn has al = 10 degrees, so h = 0.5 builds p from the cosine and sine of 5 degrees, a 10
// degree turn.
void fg_partial_rotation(const double q[4], double h, double m[9]) {
    const double c = std::min(std::fabs(q[0]), 1.0), al = std::acos(c), s = std::sqrt(std::max(1 - c * c, 0.0));
    double p[4] = {1, 0, 0, 0};
    if (s > 1e-9) {
        // A negative w describes the same rotation the long way round; flipping the sign takes the
        // short way.
        const double g = q[0] < 0 ? -1.0 : 1.0, k = g * std::sin(h * al) / s;
        p[0] = std::cos(h * al), p[1] = k * q[1], p[2] = k * q[2], p[3] = k * q[3];
    }
    q_to_m(p, m);
}

namespace {

struct Key {
    int64_t kx, ky;
    bool operator==(const Key& o) const { return kx == o.kx && ky == o.ky; }
};
Key key_of(float x, float y) { return Key{std::llround(16.0 * x), std::llround(16.0 * y)}; }

// Open-addressed table of displacement sums, power-of-two sized for a load of at most one half.
struct SumTable {
    struct Slot {
        Key k;
        double sx, sy;
        uint32_t n;
        bool used;
    };
    std::vector<Slot> slots;
    explicit SumTable(size_t items) {
        size_t n = 64;
        while (n < 2 * items) n *= 2;
        slots.assign(n, Slot{});
    }
    // Probing ends only at a match or a free slot, so it relies on callers inserting no more
    // distinct keys than the item count given to the constructor. Null means the key is absent and
    // insertion was not asked for.
    Slot* find(const Key& k, bool insert) {
        const size_t mask = slots.size() - 1;
        size_t i = (size_t)(((uint64_t)k.kx * 73856093u) ^ ((uint64_t)k.ky * 19349663u)) & mask;
        while (slots[i].used) {
            if (slots[i].k == k) return &slots[i];
            i = (i + 1) & mask;
        }
        if (!insert) return nullptr;
        slots[i].used = true;
        slots[i].k = k;
        return &slots[i];
    }
};

bool placed_state(uint8_t s) { return s == kFgVertCamera || s == kFgVertOwn; }

// T-junctions: a carried vertex within 0.75 pixel of an edge of placed vertices moves with it.
void edge_pass(const FgPrims* b, const FgVertState* st, std::vector<float>& dx, std::vector<float>& dy,
               std::vector<uint8_t>& assigned) {
    const uint32_t nv = 3 * b->count;
    auto cell = [](float c) { return (int64_t)std::floor(c * 0.0625); };
    int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
    for (uint32_t i = 0; i < nv; i++) {
        const FgPrim& p = b->items[i / 3];
        x0 = std::min(x0, cell(p.sx[i % 3])), x1 = std::max(x1, cell(p.sx[i % 3]));
        y0 = std::min(y0, cell(p.sy[i % 3])), y1 = std::max(y1, cell(p.sy[i % 3]));
    }
    // Bounds the grid to 193 by 193 cells of 16 pixels, so a far-off vertex cannot blow up the
    // allocation. Carried vertices outside it are left to the neighbour pass.
    x0 = std::max<int64_t>(x0, -64), y0 = std::max<int64_t>(y0, -64);
    x1 = std::min<int64_t>(x1, 128), y1 = std::min<int64_t>(y1, 128);
    if (x1 < x0 || y1 < y0) return;
    const int64_t gw = x1 - x0 + 1, gh = y1 - y0 + 1;
    // Each cell holds a chain of carried vertices: head is the last one entered, next the one
    // before it, -1 the end.
    std::vector<int32_t> head((size_t)(gw * gh), -1), next(nv, -1);
    // Starts at the reach in pixels and shrinks to the closest edge found so far, so a nearer edge
    // replaces a farther one and a tie keeps the first.
    std::vector<float> best(nv, 0.75f);
    for (uint32_t i = 0; i < nv; i++) {
        if (st[i].state != kFgVertCarried) continue;
        const FgPrim& p = b->items[i / 3];
        const int64_t cx = cell(p.sx[i % 3]), cy = cell(p.sy[i % 3]);
        if (cx < x0 || cx > x1 || cy < y0 || cy > y1) continue;
        int32_t& h = head[(size_t)((cy - y0) * gw + (cx - x0))];
        next[i] = h;
        h = (int32_t)i;
    }
    for (uint32_t pi = 0; pi < b->count; pi++) {
        const FgPrim& p = b->items[pi];
        for (int e = 0; e < 3; e++) {
            const uint32_t i0 = 3 * pi + e, i1 = 3 * pi + (e + 1) % 3;
            // Both ends need a displacement of their own; borrowing from carried ends would make
            // the result depend on primitive order.
            if (!placed_state(st[i0].state) || !placed_state(st[i1].state)) continue;
            const double ex = p.sx[e], ey = p.sy[e], fx = p.sx[(e + 1) % 3] - ex, fy = p.sy[(e + 1) % 3] - ey;
            const double len2 = fx * fx + fy * fy;
            if (len2 < 1) continue;
            const int64_t ca = std::max(std::min(cell((float)ex), cell((float)(ex + fx))), x0);
            const int64_t cb = std::min(std::max(cell((float)ex), cell((float)(ex + fx))), x1);
            const int64_t ra = std::max(std::min(cell((float)ey), cell((float)(ey + fy))), y0);
            const int64_t rb = std::min(std::max(cell((float)ey), cell((float)(ey + fy))), y1);
            if (ca > cb || ra > rb || (cb - ca + 1) * (rb - ra + 1) > 4096) continue;
            for (int64_t cy = ra; cy <= rb; cy++)
                for (int64_t cx = ca; cx <= cb; cx++)
                    for (int32_t v = head[(size_t)((cy - y0) * gw + (cx - x0))]; v >= 0; v = next[v]) {
                        const FgPrim& q = b->items[v / 3];
                        const double px = q.sx[v % 3] - ex, py = q.sy[v % 3] - ey;
                        const double s = (px * fx + py * fy) / len2;
                        if (!(s > 0 && s < 1)) continue;
                        const double d = std::hypot(px - s * fx, py - s * fy);
                        if (!(d < best[v])) continue;
                        best[v] = (float)d;
                        assigned[v] = 1;
                        // Interpolates along the edge: for (0, 0) to (10, 0) with dx 0 and 2 at
                        // the ends, a vertex at (4, 0.5) has s = 0.4 and d = 0.5 and gets dx =
                        // 0.8.
                        dx[v] = (float)(dx[i0] + s * (dx[i1] - dx[i0]));
                        dy[v] = (float)(dy[i0] + s * (dy[i1] - dy[i0]));
                    }
        }
    }
}

// Fallback for carried vertices that no edge took. Each primitive offers the mean displacement of
// its placed corners to its carried ones, and offers are summed by position, so coinciding
// vertices get the same result.
void neighbour_pass(const FgPrims* b, const FgVertState* st, std::vector<float>& dx, std::vector<float>& dy,
                    const std::vector<uint8_t>& assigned, uint32_t carried, FgCamFit* fit) {
    SumTable tab(carried);
    for (uint32_t pi = 0; pi < b->count; pi++) {
        const FgPrim& p = b->items[pi];
        double ax = 0, ay = 0;
        int n = 0;
        for (int v = 0; v < 3; v++)
            if (placed_state(st[3 * pi + v].state)) ax += dx[3 * pi + v], ay += dy[3 * pi + v], n++;
        if (!n) continue;
        ax /= n, ay /= n;
        double spread = 0;
        for (int v = 0; v < 3; v++)
            if (placed_state(st[3 * pi + v].state)) {
                const double ex = dx[3 * pi + v] - ax, ey = dy[3 * pi + v] - ay;
                spread = std::max(spread, ex * ex + ey * ey);
            }
        for (int v = 0; v < 3; v++) {
            const uint32_t i = 3 * pi + v;
            if (st[i].state != kFgVertCarried || assigned[i]) continue;
            SumTable::Slot* s = tab.find(key_of(p.sx[v], p.sy[v]), true);
            s->sx += ax, s->sy += ay, s->n++;
            // Spread is a squared distance, so this counts carried corners whose primitive has a
            // placed corner more than one pixel off the mean.
            if (spread > 1) fit->stretches++;
        }
    }
    // Needs the finished sums, hence a second walk. Offers of 2 and 4 pixels give 3; a position
    // without an offer keeps zero displacement.
    for (uint32_t i = 0; i < 3 * b->count; i++) {
        if (st[i].state != kFgVertCarried || assigned[i]) continue;
        const FgPrim& p = b->items[i / 3];
        if (const SumTable::Slot* s = tab.find(key_of(p.sx[i % 3], p.sy[i % 3]), false))
            dx[i] = (float)(s->sx / s->n), dy[i] = (float)(s->sy / s->n);
    }
}

// Vertices at the same sixteenth of a pixel in the same view move together: no cracks open.
void weld_pass(const FgPrims* b, const FgVertState* st, std::vector<float>& dx, std::vector<float>& dy) {
    const uint32_t nv = 3 * b->count;
    SumTable tab(nv);
    auto wkey = [&](uint32_t i) {
        Key k = key_of(b->items[i / 3].sx[i % 3], b->items[i / 3].sy[i % 3]);
        // Mixes the view in above the low 24 bits, so vertices of different views at one position
        // are not averaged together.
        k.kx ^= (int64_t)((uint64_t)(int64_t)st[i].view << 24);
        return k;
    };
    for (uint32_t i = 0; i < nv; i++) {
        if (st[i].state == kFgVertStill) continue;
        SumTable::Slot* s = tab.find(wkey(i), true);
        s->sx += dx[i], s->sy += dy[i], s->n++;
    }
    for (uint32_t i = 0; i < nv; i++) {
        if (st[i].state == kFgVertStill) continue;
        const SumTable::Slot* s = tab.find(wkey(i), false);
        dx[i] = (float)(s->sx / s->n), dy[i] = (float)(s->sy / s->n);
    }
}

}  // namespace

// Placed vertices come first because the carried passes read their displacements; the weld and the
// freezing of small views follow. The counters in `fit` are added to, not reset.
void fg_cam_place(const FgPrims* b, FgCamFit* fit, const FgVertState* st, double a, float* x, float* y,
                  FgMargins* margins) {
    if (margins) *margins = FgMargins{};
    const uint32_t nv = 3 * b->count;
    // Captured positions go in first and change only in the last loop, so a failed fit, a phase of
    // 1 or more, or a failed allocation leaves the picture as captured.
    for (uint32_t i = 0; i < nv; i++) x[i] = b->items[i / 3].sx[i % 3], y[i] = b->items[i / 3].sy[i % 3];
    if (!fit->ok || a >= 1) return;
    const double h = std::max(a, 0.0);
    double r[kFgMaxViews][9], rh[kFgMaxViews][9], th[kFgMaxViews][3];
    for (uint32_t v = 0; v < fit->views; v++) {
        q_to_m(fit->v[v].q, r[v]);
        fg_partial_rotation(fit->v[v].q, h, rh[v]);
        for (int k = 0; k < 3; k++) th[v][k] = h * fit->v[v].t[k];
    }
    try {
        std::vector<float> dx(nv, 0.f), dy(nv, 0.f);
        uint32_t carried = 0;
        for (uint32_t i = 0; i < nv; i++) {
            const FgVertState& s = st[i];
            carried += s.state == kFgVertCarried;
            if (!placed_state(s.state) || s.view < 0 || (uint32_t)s.view >= fit->views) continue;
            const FgPrim& p = b->items[i / 3];
            const float* pv = p.pos[i % 3];
            double ph[3];
            if (s.state == kFgVertCamera) {
                const double* t = fit->v[s.view].t;
                const double d[3] = {pv[0] - t[0], pv[1] - t[1], pv[2] - t[2]};
                double u[3];  // R^T (p - t): the position in the older camera
                for (int k = 0; k < 3; k++) u[k] = r[s.view][k] * d[0] + r[s.view][3 + k] * d[1] + r[s.view][6 + k] * d[2];
                for (int k = 0; k < 3; k++)
                    ph[k] = rh[s.view][3 * k] * u[0] + rh[s.view][3 * k + 1] * u[1] + rh[s.view][3 * k + 2] * u[2] + th[s.view][k];
            } else {
                for (int k = 0; k < 3; k++) ph[k] = s.a[k] + (pv[k] - s.a[k]) * h;
            }
            const double z = pv[2];
            if (z < 1) continue;
            // Keeps the projecting depth at a quarter of the captured one or 16, whichever is
            // larger, so an approaching vertex is not flung across the screen. With z = 400 and
            // ph[2] = 60 it projects at 100 and counts as a near clamp.
            const double m = std::max(0.25 * z, 16.0);
            if (m > ph[2]) fit->near_clamps++;
            const double zc = std::max(m, ph[2]), d = p.dist[i % 3];
            // In the difference of two projections the screen centre cancels out. With d = 200 and
            // depth 400, x going from 100 to 120 projects to 50 and 60, so dx = 10.
            dx[i] = (float)(ph[0] * d / zc - pv[0] * d / z);
            dy[i] = (float)(ph[1] * d / zc - pv[1] * d / z);
        }
        if (carried) {
            std::vector<uint8_t> assigned(nv, 0);
            edge_pass(b, st, dx, dy, assigned);
            neighbour_pass(b, st, dx, dy, assigned, carried, fit);
        }
        weld_pass(b, st, dx, dy);
        if (fit->small_view) {
            double wmax = 0, area[kFgMaxViews];
            for (uint32_t v = 0; v < fit->views; v++) {
                const float* ar = fit->v[v].area;
                area[v] = ((double)ar[2] - ar[0]) * ((double)ar[3] - ar[1]);
                wmax = std::max(wmax, area[v]);
            }
            // Runs after the weld so that no pass puts a displacement back. If the largest view is
            // 320 by 240, the limit is 11520 square pixels and a 100 by 100 view stands still.
            for (uint32_t i = 0; i < nv; i++)
                if (st[i].view >= 0 && (uint32_t)st[i].view < fit->views && area[st[i].view] < 0.15 * wmax) dx[i] = dy[i] = 0;
        }
        for (uint32_t i = 0; i < nv; i++) {
            x[i] += dx[i], y[i] += dy[i];
            if (!margins || st[i].view < 0 || (uint32_t)st[i].view >= fit->views || st[i].state == kFgVertStill) continue;
            const float* ar = fit->v[st[i].view].area;
            float* g = margins->gap[st[i].view];
            const float cx = b->items[i / 3].sx[i % 3], cy = b->items[i / 3].sy[i % 3];
            // Only vertices captured beyond a border or within one pixel of it can open a gap
            // there, and the largest gap wins. With the border at 0, a vertex at 0.5 and dx = 3
            // give 3.5; ending up outside the border adds nothing.
            if (cx <= ar[0] + 1) g[0] = std::max(g[0], cx + dx[i] - ar[0]);
            if (cy <= ar[1] + 1) g[1] = std::max(g[1], cy + dy[i] - ar[1]);
            if (cx >= ar[2] - 1) g[2] = std::max(g[2], ar[2] - (cx + dx[i]));
            if (cy >= ar[3] - 1) g[3] = std::max(g[3], ar[3] - (cy + dy[i]));
        }
    } catch (const std::bad_alloc&) {
        // Without working arrays nothing moves.
    }
}
