// Camera fit of frame generation. Pairing is by GTE source id, accepted only when unambiguous;
// the motion comes from 3-pair samples (deterministic generator, so a fit repeats exactly), each
// solved with Horn's quaternion method, then refined twice on the inliers.
#include "enhance/fg_cam_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "enhance/fg_place.h"

// Estimates, for each view, the camera motion between primitive lists a and b, and labels the
// vertices of b by how they move. fg_cam_fit finds the views in b and calls fit_views, which runs
// fgcam::fit_view per view: gather sorts the sourced vertices, pairs are formed by id, sampled
// fits by horn are scored by classify, and the best is refined. The order of src_cmp carries
// through to the pair list, which fit_views searches to find a vertex's pair. Vertices start
// still, become camera or own motion, and two last passes mark the carried ones.
void fg_prims_reset(FgPrims* l) { l->count = 0; }

void fg_prims_free(FgPrims* l) {
    free(l->items);
    *l = FgPrims{};
}

bool fg_prims_add(FgPrims* l, const FgPrim& p) {
    if (l->count == l->cap) {
        const uint64_t want = l->cap ? 2ull * l->cap : 1024ull;
        if (want > 0xFFFFFFFFull) return false;
        // The result goes to q first, since a failed realloc keeps the old block and overwriting
        // items would lose it. Growth may move the block, so pointers into items don't outlast an
        // add.
        void* q = realloc(l->items, want * sizeof(FgPrim));
        if (!q) return false;
        l->items = static_cast<FgPrim*>(q);
        l->cap = (uint32_t)want;
    }
    l->items[l->count++] = p;
    return true;
}

void fg_cam_defaults(FgCamParams* p) { *p = FgCamParams{64, 1.0f, 0.5f, 24, 0.35f, 0.5f, 0.25f, 0, 0}; }

namespace fgcam {

// Id comes first so a search by id alone finds a contiguous run; the coordinates then bring equal
// places together for std::unique. The distance d is left out, so a key with any d finds its
// source.
bool src_cmp(const FgSource& x, const FgSource& y) {
    if (x.id != y.id) return x.id < y.id;
    if (x.x != y.x) return x.x < y.x;
    if (x.y != y.y) return x.y < y.y;
    return x.z < y.z;
}

namespace {
bool same_place(const FgSource& x, const FgSource& y) { return x.id == y.id && x.x == y.x && x.y == y.y && x.z == y.z; }

double dist2(const FgSource& a, const FgSource& b) {
    const double dx = (double)a.x - b.x, dy = (double)a.y - b.y, dz = (double)a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Eigen-decomposition of a symmetric 4x4 matrix by cyclic Jacobi; `v` receives the eigenvectors
// as columns.
void jacobi4(double a[4][4], double v[4][4]) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) v[i][j] = i == j;
    for (int sweep = 0; sweep < 50; sweep++) {
        double off = 0;
        for (int p = 0; p < 4; p++)
            for (int q = p + 1; q < 4; q++) off += a[p][q] * a[p][q];
        if (off < 1e-30) break;
        for (int p = 0; p < 4; p++)
            for (int q = p + 1; q < 4; q++) {
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double th = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // Takes the smaller of the two roots, so |t| is at most 1 and the turn at most 45
                // degrees. For the block {{2, 1}, {1, 2}}, th = 0 gives t = 1 and the diagonal
                // becomes 1 and 3.
                const double t = (th >= 0 ? 1.0 : -1.0) / (std::fabs(th) + std::sqrt(th * th + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 4; k++) {  // A := A J
                    const double kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 4; k++) {  // A := J^T A
                    const double pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
                for (int k = 0; k < 4; k++) {
                    const double kp = v[k][p], kq = v[k][q];
                    v[k][p] = c * kp - s * kq;
                    v[k][q] = s * kp + c * kq;
                }
            }
    }
}

// A rigid motion taking a point of A to B as r * a + t: q is the rotation with its scalar part
// first, r the same rotation as a row-major matrix.
struct Model {
    double q[4], r[9], t[3];
};

// Absolute orientation of the pairs `idx` (Horn): false when the eigenvector has no length.
bool horn(const ViewPairs& vp, const uint32_t* idx, uint32_t n, Model* m) {
    double ca[3] = {}, cb[3] = {};
    for (uint32_t i = 0; i < n; i++) {
        const FgSource &a = vp.in_a[idx[i]], &b = vp.in_b[idx[i]];
        ca[0] += a.x, ca[1] += a.y, ca[2] += a.z;
        cb[0] += b.x, cb[1] += b.y, cb[2] += b.z;
    }
    for (int k = 0; k < 3; k++) ca[k] /= n, cb[k] /= n;
    double s[3][3] = {};
    for (uint32_t i = 0; i < n; i++) {
        const FgSource &a = vp.in_a[idx[i]], &b = vp.in_b[idx[i]];
        const double pa[3] = {a.x - ca[0], a.y - ca[1], a.z - ca[2]};
        const double pb[3] = {b.x - cb[0], b.y - cb[1], b.z - cb[2]};
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) s[r][c] += pa[r] * pb[c];
    }
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2], syx = s[1][0], syy = s[1][1], syz = s[1][2],
                 szx = s[2][0], szy = s[2][1], szz = s[2][2];
    double nm[4][4] = {{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                       {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                       {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
                       {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}};
    double v[4][4];
    jacobi4(nm, v);
    // jacobi4 leaves the eigenvalues on the diagonal of nm. The eigenvector of the largest one is
    // the quaternion that best turns the centred A points onto B's.
    int best = 0;
    for (int i = 1; i < 4; i++)
        if (nm[i][i] > nm[best][best]) best = i;
    double q[4] = {v[0][best], v[1][best], v[2][best], v[3][best]};
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len == 0) return false;
    const double sign = q[0] < 0 ? -1.0 : 1.0;
    for (double& x : q) x = x / len * sign;
    memcpy(m->q, q, sizeof q);
    q_to_m(q, m->r);
    // The translation carries A's turned centroid onto B's: without rotation, centroids (1, 2, 3)
    // and (1, 2, 5) give t = (0, 0, 2).
    for (int k = 0; k < 3; k++)
        m->t[k] = cb[k] - (m->r[3 * k] * ca[0] + m->r[3 * k + 1] * ca[1] + m->r[3 * k + 2] * ca[2]);
    return true;
}

uint32_t classify(const ViewPairs& vp, const Model& m, const FgCamParams* p, uint8_t* flags) {
    uint32_t n = 0;
    for (size_t i = 0; i < vp.in_a.size(); i++) {
        const bool in = is_inlier(m.r, m.t, vp.in_a[i], vp.in_b[i], p);
        if (flags) flags[i] = in;
        n += in;
    }
    return n;
}

// An approximate median from 64 equal bins, without sorting. Depths 100, 200 and 740 give bins 10
// wide; the second depth lands in bin 9 and brings the running count past half, so the result is
// that bin's middle, 195.
double median_depth(const std::vector<FgSource>& s) {
    if (s.empty()) return 0;
    float lo = s[0].z, hi = s[0].z;
    for (const FgSource& x : s) lo = std::min(lo, x.z), hi = std::max(hi, x.z);
    if (!(hi > lo)) return lo;
    uint32_t bins[64] = {};
    const double span = (double)hi - lo;
    for (const FgSource& x : s) bins[(int)std::floor(((double)x.z - lo) / span * 63.999)]++;
    uint32_t run = 0;
    int b = 0;
    for (; b < 64; b++) {
        run += bins[b];
        if (2ull * run >= s.size()) break;
    }
    return lo + (b + 0.5) * span / 64;
}
}  // namespace

// Collects the view's vertices that carry a source id (0 means none) in src_cmp order, each place
// once however many primitives share it.
int gather(const FgPrims* l, uint32_t view, std::vector<FgSource>* out) {
    out->clear();
    for (uint32_t i = 0; i < l->count; i++) {
        const FgPrim& p = l->items[i];
        if (p.view != view) continue;
        for (int v = 0; v < 3; v++)
            if (p.src[v]) out->push_back(FgSource{p.src[v], p.pos[v][0], p.pos[v][1], p.pos[v][2], p.dist[v]});
    }
    std::sort(out->begin(), out->end(), src_cmp);
    out->erase(std::unique(out->begin(), out->end(), same_place), out->end());
    return (int)out->size();
}

bool is_inlier(const double r[9], const double t[3], const FgSource& a, const FgSource& b, const FgCamParams* p) {
    const double e[3] = {r[0] * a.x + r[1] * a.y + r[2] * a.z + t[0] - b.x, r[3] * a.x + r[4] * a.y + r[5] * a.z + t[1] - b.y,
                         r[6] * a.x + r[7] * a.y + r[8] * a.z + t[2] - b.z};
    // The tolerance is the inlier scale in pixels converted to camera units at B's depth.
    const double tol = p->inlier_scale * std::max((double)std::fabs(b.z), 1.0) / std::max((double)b.d, 1.0);
    // The floors of 1 keep the tolerance finite when d is 0 and stop it shrinking to nothing near
    // the camera. With inlier_scale 2, depth 1000 and d 500, a point may miss by less than 4
    // units.
    return e[0] * e[0] + e[1] * e[1] + e[2] * e[2] < tol * tol;
}

// vf->view must be set on entry. in_a, in_b and inlier run in parallel, and q, t and inliers are
// filled even when one of the limits at the end rejects the fit.
bool fit_view(const FgPrims* a, const FgPrims* b, const FgCamParams* p, FgViewFit* vf, ViewPairs* out) {
    std::vector<FgSource> as;
    gather(a, vf->view, &as);
    gather(b, vf->view, &out->b_sources);
    vf->sources = (uint32_t)out->b_sources.size();
    for (const FgSource& sb : out->b_sources) {
        auto it = std::lower_bound(as.begin(), as.end(), sb.id, [](const FgSource& x, uint32_t id) { return x.id < id; });
        double d1 = INFINITY, d2 = INFINITY;
        const FgSource* near = nullptr;
        for (; it != as.end() && it->id == sb.id; ++it) {
            const double d = dist2(*it, sb);
            if (d < d1) {
                d2 = d1;
                d1 = d;
                near = &*it;
            } else if (d < d2) {
                d2 = d;
            }
        }
        // Unambiguous only: the nearest at most half as far as the second (squared: a quarter).
        if (!near || !(std::isinf(d2) || d1 <= 0.25 * d2)) continue;
        // Distances 1 and 3 pass (1 <= 0.25 * 9), 2 and 3 don't (4 > 2.25). Pairs are added in
        // b_sources order, so in_b stays sorted for the search in fit_views.
        out->in_a.push_back(FgSource{sb.id, near->x, near->y, near->z, sb.d});
        out->in_b.push_back(sb);
    }
    const uint32_t n = (uint32_t)out->in_a.size();
    out->inlier.assign(n + 1, 0);
    vf->pairs = n;
    vf->ok = 0;
    if (n < p->min_pairs) {
        vf->why = "few pairs";
        return false;
    }
    // A sample needs three different pairs, and this also keeps the modulo below from dividing by
    // zero when min_pairs is 0.
    if (p->iterations < 1 || n < 3) {
        vf->why = "no consistent camera";
        return false;
    }
    uint32_t state = n ^ 2654435769u;
    Model best{};
    uint32_t best_in = 0;
    bool have = false;
    for (int it = 0; it < p->iterations; it++) {
        uint32_t idx[3];
        for (uint32_t& k : idx) {
            state = state * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short cycles, so they are shifted out
            // before the modulo.
            k = (state >> 8) % n;
        }
        if (idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2]) continue;
        Model m;
        if (!horn(*out, idx, 3, &m)) continue;
        const uint32_t in = classify(*out, m, p, nullptr);
        if (!have || in > best_in) {
            best = m;
            best_in = in;
            have = true;
        }
    }
    if (!have || best_in <= 2) {
        vf->why = "no consistent camera";
        return false;
    }
    std::vector<uint32_t> sel;
    // Each round refits on the inliers of the current best; with fewer than three, or no solution,
    // the model stays.
    for (int round = 0; round < 2; round++) {
        classify(*out, best, p, out->inlier.data());
        sel.clear();
        for (uint32_t i = 0; i < n; i++)
            if (out->inlier[i]) sel.push_back(i);
        Model m;
        if (sel.size() > 2 && horn(*out, sel.data(), (uint32_t)sel.size(), &m)) best = m;
    }
    // The last refit may have changed best, so the flags are taken again; fit_views reads them per
    // pair.
    const uint32_t inliers = classify(*out, best, p, out->inlier.data());
    memcpy(vf->q, best.q, sizeof vf->q);
    memcpy(vf->t, best.t, sizeof vf->t);
    vf->inliers = inliers;
    const double median = median_depth(out->b_sources);
    const double tlen = std::sqrt(best.t[0] * best.t[0] + best.t[1] * best.t[1] + best.t[2] * best.t[2]);
    if ((float)inliers < (float)n * p->min_inlier_frac || inliers < p->min_pairs) {
        vf->why = "few inliers";
    } else if (2 * std::acos(std::min(std::fabs(best.q[0]), 1.0)) > p->max_turn) {
        // The scalar part is the cosine of half the turn: 0.9659 means 30 degrees, 0.5236 radians.
        // The cap at 1 stops rounding from giving acos an invalid input.
        vf->why = "camera turned too far";
    } else if (median > 0 && tlen > median * p->max_move) {
        vf->why = "camera moved too far";
    } else {
        vf->ok = 1;
        vf->why = nullptr;
        return true;
    }
    return false;
}

}  // namespace fgcam

namespace {
int32_t find_view(const FgCamFit* fit, uint32_t id) {
    for (uint32_t i = 0; i < fit->views; i++)
        if (fit->v[i].view == id) return (int32_t)i;
    return -1;
}

bool fit_views(const FgPrims* a, const FgPrims* b, const FgCamParams* p, FgCamFit* fit, FgVertState* st,
               const uint32_t* view_prims) {
    bool ok = true;
    for (uint32_t vi = 0; vi < fit->views; vi++) {
        FgViewFit& vf = fit->v[vi];
        fgcam::ViewPairs vp;
        bool fitted;
        try {
            fitted = fgcam::fit_view(a, b, p, &vf, &vp);
        } catch (const std::bad_alloc&) {
            vf.ok = 0;
            vf.why = "out of memory";
            fitted = false;
        }
        if (!fitted) {
            // A view with fewer primitives than min_pairs may fail without spoiling the whole fit;
            // its vertices keep the still state. The first reason is the one reported.
            if (view_prims[vi] >= p->min_pairs) {
                ok = false;
                if (!fit->why) fit->why = vf.why;
            }
            continue;
        }
        for (uint32_t i = 0; i < b->count; i++) {
            const FgPrim& pr = b->items[i];
            if (pr.view != vf.view) continue;
            for (int v = 0; v < 3; v++) {
                if (!pr.src[v]) continue;
                FgVertState& s = st[3 * i + v];
                s.state = kFgVertCamera;
                s.view = (int8_t)vi;
                // The d of 0 plays no part in src_cmp. Exact comparison works because gather built
                // the entries of in_b from these same positions.
                const FgSource key{pr.src[v], pr.pos[v][0], pr.pos[v][1], pr.pos[v][2], 0};
                auto it = std::lower_bound(vp.in_b.begin(), vp.in_b.end(), key, fgcam::src_cmp);
                const bool found = it != vp.in_b.end() && it->id == key.id && it->x == key.x && it->y == key.y && it->z == key.z;
                s.matched = found;
                if (!found) continue;
                const size_t k = (size_t)(it - vp.in_b.begin());
                const FgSource& pa = vp.in_a[k];
                const double dx = (double)pa.x - key.x, dy = (double)pa.y - key.y, dz = (double)pa.z - key.z;
                // A vertex off the camera motion but within reach of its own position moves by itself.
                if (!vp.inlier[k] && std::sqrt(dx * dx + dy * dy + dz * dz) < std::fabs(key.z) * p->own_motion_tol + 1) {
                    // Outliers beyond that reach stay camera vertices with matched set. For
                    // own_motion_tol 0.25 and depth 1000 the reach is 251 units.
                    s.state = kFgVertOwn;
                    s.a[0] = pa.x, s.a[1] = pa.y, s.a[2] = pa.z;
                }
            }
        }
    }
    return ok;
}
}  // namespace

// st must hold three entries per primitive of b, and they are set to still before any early
// return. Either list may be null, which ends as "no projections" unless b already holds too many
// views.
bool fg_cam_fit(const FgPrims* a, const FgPrims* b, const FgCamParams* p, FgCamFit* fit, FgVertState* st) {
    *fit = FgCamFit{};
    fit->small_view = (uint32_t)p->small_view;
    fit->prims = b ? b->count : 0;
    const uint32_t nv = 3 * fit->prims;
    for (uint32_t i = 0; i < nv; i++) st[i] = FgVertState{kFgVertStill, -1, 0, {0, 0, 0}};
    uint32_t view_prims[kFgMaxViews] = {};
    for (uint32_t i = 0; b && i < b->count; i++) {
        const FgPrim& pr = b->items[i];
        if (!pr.src[0] && !pr.src[1] && !pr.src[2]) continue;
        int32_t vi = find_view(fit, pr.view);
        if (vi < 0) {
            if (fit->views == kFgMaxViews) {
                fit->why = "too many views";
                return false;
            }
            vi = (int32_t)fit->views++;
            fit->v[vi].view = pr.view;
            memcpy(fit->v[vi].area, pr.area, sizeof pr.area);
        }
        view_prims[vi]++;
    }
    if (!a || fit->views == 0) {
        fit->why = "no projections";
        return false;
    }
    if (!fit_views(a, b, p, fit, st, view_prims)) {
        bool any = false;
        for (uint32_t i = 0; i < fit->views; i++) any = any || fit->v[i].ok;
        // With partial set, one fitted view is enough to go on; fit->why then still gives the
        // failed view's reason while ok is 1.
        if (!(p->partial && any)) {
            for (uint32_t i = 0; i < nv; i++) st[i].state = kFgVertStill;
            return false;
        }
        for (uint32_t i = 0; i < nv; i++)
            if (st[i].view >= 0 && !fit->v[st[i].view].ok) st[i] = FgVertState{kFgVertStill, -1, 0, {0, 0, 0}};
    }
    fit->ok = 1;
    for (uint32_t i = 0; i < fit->prims; i++) {
        FgVertState* s = st + 3 * i;
        // In a triangle with a vertex moving by itself, an unpaired corner is marked as carried
        // rather than left to the camera.
        if (s[0].state != kFgVertOwn && s[1].state != kFgVertOwn && s[2].state != kFgVertOwn) continue;
        for (int v = 0; v < 3; v++)
            if (s[v].state == kFgVertCamera && !s[v].matched) s[v].state = kFgVertCarried;
    }
    for (uint32_t i = 0; i < fit->prims; i++) {
        FgVertState* s = st + 3 * i;
        const int moving = (s[0].state != 0) + (s[1].state != 0) + (s[2].state != 0);
        // None or three moving corners leave nothing to fill. Otherwise a still corner without a
        // source is carried with the others and takes the view of the highest-numbered corner that
        // has one.
        if (moving < 1 || moving > 2) continue;
        const int8_t view = s[2].view >= 0 ? s[2].view : s[1].view >= 0 ? s[1].view : s[0].view;
        for (int v = 0; v < 3; v++)
            if (s[v].state == kFgVertStill && !b->items[i].src[v]) {
                s[v].state = kFgVertCarried;
                s[v].view = view;
            }
    }
    for (uint32_t i = 0; i < nv; i++) {
        // Maps state values 0, 1, 2, 3 to placed slots 3, 0, 1, 2; the mask keeps the index in
        // range.
        static const int slot[4] = {3, 0, 1, 2};
        fit->placed[slot[st[i].state & 3]]++;
    }
    return true;
}
