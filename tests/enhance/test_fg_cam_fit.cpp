// Camera fit, vertex placement and HUD matching of frame generation, on small synthetic scenes
// whose camera motion is known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "enhance/fg_cam_fit.h"
#include "enhance/fg_hud.h"
#include "enhance/fg_place.h"
#include "enhance/fg_schedule.h"

namespace {

constexpr float kDist = 256.0f;  // projection plane distance of every synthetic vertex

struct Scene {
    FgPrims list;
    ~Scene() { fg_prims_free(&list); }
};

struct Motion {
    double axis[3], angle, t[3];
};

// p_B = R p_A + t with R the rotation by `angle` about `axis`.
void move(const Motion& m, const float in[3], float out[3]) {
    const double n = std::sqrt(m.axis[0] * m.axis[0] + m.axis[1] * m.axis[1] + m.axis[2] * m.axis[2]);
    const double s = std::sin(m.angle / 2) / (n ? n : 1);
    const double q[4] = {std::cos(m.angle / 2), m.axis[0] * s, m.axis[1] * s, m.axis[2] * s};
    double r[9];
    q_to_m(q, r);
    for (int k = 0; k < 3; k++) out[k] = (float)(r[3 * k] * in[0] + r[3 * k + 1] * in[1] + r[3 * k + 2] * in[2] + m.t[k]);
}

uint32_t view_id(const float area[4]) {
    uint32_t w[4];
    for (int i = 0; i < 4; i++) w[i] = (uint32_t)(int32_t)area[i];
    return fg_hash(kFgHashBasis, w, 4);
}

FgPrim prim(const float pos[3][3], const uint32_t src[3], const float area[4], uint32_t hash) {
    FgPrim p{};
    p.hash = hash;
    p.view = view_id(area);
    for (int i = 0; i < 4; i++) p.area[i] = area[i];
    for (int v = 0; v < 3; v++) {
        p.src[v] = src[v];
        for (int k = 0; k < 3; k++) p.pos[v][k] = pos[v][k];
        p.dist[v] = kDist;
        p.sx[v] = pos[v][2] > 0 ? pos[v][0] * kDist / pos[v][2] : pos[v][0];
        p.sy[v] = pos[v][2] > 0 ? pos[v][1] * kDist / pos[v][2] : pos[v][1];
    }
    return p;
}

const float kMain[4] = {0, 0, 319, 239};

// A world of `n` triangles spread over depth, in frames A and B = motion(A). Source ids start at
// `first_id`.
void world(Scene* a, Scene* b, int n, const Motion& m, const float area[4] = kMain, uint32_t first_id = 1) {
    for (int i = 0; i < n; i++) {
        float pa[3][3], pb[3][3];
        uint32_t src[3];
        for (int v = 0; v < 3; v++) {
            const int k = 3 * i + v;
            pa[v][0] = (float)((k * 37) % 400 - 200);
            pa[v][1] = (float)((k * 53) % 300 - 150);
            pa[v][2] = (float)(600 + (k * 71) % 500);
            move(m, pa[v], pb[v]);
            src[v] = first_id + (uint32_t)k;
        }
        fg_prims_add(&a->list, prim(pa, src, area, 0x100u + (uint32_t)i));
        fg_prims_add(&b->list, prim(pb, src, area, 0x100u + (uint32_t)i));
    }
}

FgCamParams defaults() {
    FgCamParams p;
    fg_cam_defaults(&p);
    return p;
}

}  // namespace

TEST(FgCamFit, RecoversCameraMotionOrRejectsIt) {
    struct Case {
        Motion m;
        bool ok;
        const char* why;
    } cases[] = {
        {{{0, 0, 1}, 0.0, {10, -4, 25}}, true, nullptr},
        {{{0, 1, 0}, 0.1, {5, 0, 0}}, true, nullptr},
        {{{0, 1, 0}, 0.4, {0, 0, 0}}, false, "camera turned too far"},
        {{{0, 0, 1}, 0.0, {600, 0, 0}}, false, "camera moved too far"},
    };
    for (const Case& c : cases) {
        Scene a, b;
        world(&a, &b, 40, c.m);
        FgCamParams p = defaults();
        FgCamFit fit;
        std::vector<FgVertState> st(3 * b.list.count);
        EXPECT_EQ(fg_cam_fit(&a.list, &b.list, &p, &fit, st.data()), c.ok) << c.m.angle;
        ASSERT_EQ(fit.views, 1u);
        if (!c.ok) {
            EXPECT_STREQ(fit.why, c.why);
            for (const FgVertState& s : st) EXPECT_EQ(s.state, kFgVertStill);
            continue;
        }
        const FgViewFit& v = fit.v[0];
        EXPECT_EQ(v.pairs, 120u);
        EXPECT_EQ(v.inliers, 120u);
        EXPECT_GE(v.q[0], 0.0);
        EXPECT_NEAR(2 * std::acos(std::min(v.q[0], 1.0)), c.m.angle, 1e-4);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(v.t[k], c.m.t[k], 0.05) << k;
        EXPECT_EQ(fit.placed[0], 120u);  // every vertex follows the camera
        EXPECT_EQ(fit.placed[3], 0u);
    }
}

TEST(FgCamFit, PairCountsDecideViewsAndTheWholeFit) {
    // 7 triangles give 21 pairs: the view fails, but being small it does not fail the fit, and
    // nothing moves.
    {
        Scene a, b;
        world(&a, &b, 7, Motion{{0, 0, 1}, 0, {3, 0, 0}});
        FgCamParams p = defaults();
        FgCamFit fit;
        std::vector<FgVertState> st(3 * b.list.count);
        EXPECT_TRUE(fg_cam_fit(&a.list, &b.list, &p, &fit, st.data()));
        EXPECT_STREQ(fit.v[0].why, "few pairs");
        EXPECT_EQ(fit.v[0].ok, 0);
        EXPECT_EQ(fit.placed[3], 21u);
    }
    // A second view with no counterpart in A fails; it fails the fit only from 24 primitives on.
    const float inset[4] = {240, 0, 319, 60};
    for (int inset_prims : {23, 24}) {
        Scene a, b, extra_a, extra_b;
        world(&a, &b, 40, Motion{{0, 0, 1}, 0, {3, 0, 0}});
        world(&extra_a, &extra_b, inset_prims, Motion{{0, 0, 1}, 0, {0, 0, 0}}, inset, 1000);
        for (uint32_t i = 0; i < extra_b.list.count; i++) fg_prims_add(&b.list, extra_b.list.items[i]);
        FgCamParams p = defaults();
        FgCamFit fit;
        std::vector<FgVertState> st(3 * b.list.count);
        EXPECT_EQ(fg_cam_fit(&a.list, &b.list, &p, &fit, st.data()), inset_prims == 23) << inset_prims;
        EXPECT_EQ(fit.views, 2u);
        EXPECT_STREQ(fit.v[1].why, "few pairs");
        if (inset_prims == 23) {
            EXPECT_EQ(st.back().state, kFgVertStill);
            EXPECT_EQ(st.front().state, kFgVertCamera);
        } else {
            EXPECT_STREQ(fit.why, "few pairs");
            // Partial acceptance keeps the view that fitted.
            p.partial = 1;
            EXPECT_TRUE(fg_cam_fit(&a.list, &b.list, &p, &fit, st.data()));
            EXPECT_EQ(st.front().state, kFgVertCamera);
            EXPECT_EQ(st.back().state, kFgVertStill);
            EXPECT_EQ(st.back().view, -1);
        }
    }
}

TEST(FgCamFit, PairsOnlyUnambiguousSourcesAndDropsDuplicates) {
    // Source 7 in B at the origin; A holds two candidates for it.
    struct Case {
        float d1, d2;
        uint32_t pairs;
    } cases[] = {{1, 3, 1}, {2, 3, 0}};
    for (const Case& c : cases) {
        Scene a, b;
        const float pa[3][3] = {{c.d1, 0, 500}, {c.d2, 0, 500}, {0, 0, 900}};
        const uint32_t sa[3] = {7, 7, 0};
        const float pb[3][3] = {{0, 0, 500}, {0, 0, 900}, {0, 0, 900}};
        const uint32_t sb[3] = {7, 0, 0};
        fg_prims_add(&a.list, prim(pa, sa, kMain, 1));
        fg_prims_add(&b.list, prim(pb, sb, kMain, 1));
        FgCamParams p = defaults();
        FgViewFit vf{};
        vf.view = view_id(kMain);
        fgcam::ViewPairs vp;
        EXPECT_FALSE(fgcam::fit_view(&a.list, &b.list, &p, &vf, &vp));
        EXPECT_EQ(vf.pairs, c.pairs) << c.d1;
    }
    Scene dup;
    const float pos[3][3] = {{1, 2, 300}, {1, 2, 300}, {1, 2, 301}};
    const uint32_t src[3] = {5, 5, 5};
    fg_prims_add(&dup.list, prim(pos, src, kMain, 1));
    fg_prims_add(&dup.list, prim(pos, src, kMain, 2));
    std::vector<FgSource> out;
    EXPECT_EQ(fgcam::gather(&dup.list, view_id(kMain), &out), 2);
}

TEST(FgCamFit, FiveViewsOrNoSourcesEndTheFit) {
    Scene a, b;
    for (int v = 0; v < 5; v++) {
        const float area[4] = {(float)(10 * v), 0, (float)(10 * v + 9), 9};
        world(&a, &b, 1, Motion{{0, 0, 1}, 0, {1, 0, 0}}, area, 100u * (v + 1));
    }
    FgCamParams p = defaults();
    FgCamFit fit;
    std::vector<FgVertState> st(3 * b.list.count);
    EXPECT_FALSE(fg_cam_fit(&a.list, &b.list, &p, &fit, st.data()));
    EXPECT_STREQ(fit.why, "too many views");
    EXPECT_EQ(fit.v[0].pairs, 0u);  // ended before any view was fitted

    Scene flat;
    const float pos[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const uint32_t none[3] = {0, 0, 0};
    fg_prims_add(&flat.list, prim(pos, none, kMain, 1));
    EXPECT_FALSE(fg_cam_fit(&flat.list, &flat.list, &p, &fit, st.data()));
    EXPECT_STREQ(fit.why, "no projections");
}

TEST(FgCamFit, ClassifiesOwnMotionAndCarriedVertices) {
    Scene a, b;
    const Motion cam{{0, 0, 1}, 0, {4, 0, 0}};
    world(&a, &b, 40, cam);
    // A moving object: its first two vertices move by 30 units on their own; the third vertex
    // was not seen in A (a new source id), so it is carried along.
    const float oa[3][3] = {{0, 0, 400}, {20, 0, 400}, {0, 20, 400}};
    float ob[3][3];
    for (int v = 0; v < 3; v++) move(cam, oa[v], ob[v]);
    ob[0][0] += 30, ob[1][0] += 30;
    const uint32_t sa[3] = {5000, 5001, 5002}, sb[3] = {5000, 5001, 5003};
    fg_prims_add(&a.list, prim(oa, sa, kMain, 9));
    fg_prims_add(&b.list, prim(ob, sb, kMain, 9));
    // A HUD-like primitive with one projected vertex: the two source-less ones are carried.
    const float hp[3][3] = {{0, 0, 700}, {5, 5, 0}, {9, 9, 0}};
    float hb[3][3] = {{0, 0, 0}, {5, 5, 0}, {9, 9, 0}};
    move(cam, hp[0], hb[0]);
    const uint32_t hs[3] = {6000, 0, 0};
    fg_prims_add(&a.list, prim(hp, hs, kMain, 10));
    fg_prims_add(&b.list, prim(hb, hs, kMain, 10));

    FgCamParams p = defaults();
    FgCamFit fit;
    std::vector<FgVertState> st(3 * b.list.count);
    ASSERT_TRUE(fg_cam_fit(&a.list, &b.list, &p, &fit, st.data()));
    const FgVertState* obj = &st[3 * 40];
    EXPECT_EQ(obj[0].state, kFgVertOwn);
    EXPECT_EQ(obj[1].state, kFgVertOwn);
    EXPECT_FLOAT_EQ(obj[0].a[0], oa[0][0]);
    EXPECT_EQ(obj[2].state, kFgVertCarried);
    EXPECT_EQ(obj[2].matched, 0);
    const FgVertState* hud = &st[3 * 41];
    EXPECT_EQ(hud[0].state, kFgVertCamera);
    EXPECT_EQ(hud[1].state, kFgVertCarried);
    EXPECT_EQ(hud[2].view, 0);
    EXPECT_EQ(fit.placed[0], 121u);
    EXPECT_EQ(fit.placed[1], 2u);
    EXPECT_EQ(fit.placed[2], 3u);
}

namespace {
// A fit record with one view of the given motion, for placement tests.
FgCamFit one_view_fit(const double t[3]) {
    FgCamFit f{};
    f.ok = 1;
    f.views = 1;
    f.v[0].ok = 1;
    f.v[0].q[0] = 1;
    for (int k = 0; k < 3; k++) f.v[0].t[k] = t[k];
    for (int k = 0; k < 4; k++) f.v[0].area[k] = kMain[k];
    return f;
}
}  // namespace

TEST(FgCamPlace, CameraVerticesMoveBackAlongTheFittedMotion) {
    const double t[3] = {32, 0, 0};
    Scene b;
    const float pos[3][3] = {{0, 0, 512}, {100, 0, 512}, {1, 1, 0.5f}};
    const uint32_t src[3] = {1, 2, 3};
    fg_prims_add(&b.list, prim(pos, src, kMain, 1));
    FgVertState st[3] = {{kFgVertCamera, 0, 1, {}}, {kFgVertCamera, 0, 1, {}}, {kFgVertCamera, 0, 1, {}}};
    struct Case {
        double phase, dx;
    } cases[] = {
        {0.0, -16.0},   // A's camera: 32 units at z 512 through distance 256
        {-1.0, -16.0},  // negative behaves as 0
        {0.5, -8.0},
        {0.999, -0.016},
        {1.0, 0.0},
        {2.0, 0.0},
    };
    for (const Case& c : cases) {
        FgCamFit fit = one_view_fit(t);
        float x[3], y[3];
        fg_cam_place(&b.list, &fit, st, c.phase, x, y, nullptr);
        EXPECT_NEAR(x[0] - b.list.items[0].sx[0], c.dx, 1e-3) << c.phase;
        EXPECT_NEAR(x[1] - b.list.items[0].sx[1], c.dx, 1e-3) << c.phase;
        EXPECT_FLOAT_EQ(y[0], b.list.items[0].sy[0]);
        EXPECT_FLOAT_EQ(x[2], b.list.items[0].sx[2]) << "z < 1 never moves by itself";
        EXPECT_EQ(fit.near_clamps, 0u);
    }
}

TEST(FgCamPlace, NearClampCountsACameraPassingThroughGeometry) {
    const double t[3] = {0, 0, 400};  // in A the vertices sit 400 units nearer, at z 20
    Scene b;
    const float pos[3][3] = {{10, 0, 420}, {0, 10, 420}, {10, 10, 420}};
    const uint32_t src[3] = {1, 2, 3};
    fg_prims_add(&b.list, prim(pos, src, kMain, 1));
    FgVertState st[3] = {{kFgVertCamera, 0, 1, {}}, {kFgVertCamera, 0, 1, {}}, {kFgVertCamera, 0, 1, {}}};
    FgCamFit fit = one_view_fit(t);
    float x[3], y[3];
    fg_cam_place(&b.list, &fit, st, 0.0, x, y, nullptr);
    EXPECT_EQ(fit.near_clamps, 3u);
}

namespace {
// An own-motion vertex at depth 100 seen through distance 100: at phase 0 it moves by `shift`.
void own(float sx, float sy, float shift, FgPrim* p, int v, FgVertState* s) {
    p->src[v] = 1;
    p->sx[v] = sx, p->sy[v] = sy;
    p->pos[v][0] = sx, p->pos[v][1] = sy, p->pos[v][2] = 100;
    p->dist[v] = 100;
    *s = FgVertState{kFgVertOwn, 0, 1, {sx + shift, sy, 100}};
}

// Places two primitives at phase 0 under a camera that did not move; the fit is returned for
// further placements of the same scene.
FgCamFit place_pair(Scene* b, const FgPrim& p0, const FgPrim& p1, const std::vector<FgVertState>& st, float x[6],
                    float y[6]) {
    fg_prims_add(&b->list, p0);
    fg_prims_add(&b->list, p1);
    const double t[3] = {0, 0, 0};
    FgCamFit fit = one_view_fit(t);
    fg_cam_place(&b->list, &fit, st.data(), 0.0, x, y, nullptr);
    return fit;
}
}  // namespace

TEST(FgCamPlace, CarriedVerticesFollowTheirEdgeOrTheirNeighbours) {
    // Primitive 0: two own-motion vertices moving by 2 and 4 pixels, edge from (0,0) to (64,0).
    // Primitive 1: a carried vertex at `at`, with two own-motion vertices far off moving by 10.
    struct Case {
        float at_y;
        float want_dx;
    } cases[] = {{0.0f, 3.0f}, {1.0f, 10.0f}};
    for (const Case& c : cases) {
        FgPrim p0{}, p1{};
        std::vector<FgVertState> st(6);
        own(0, 0, 2, &p0, 0, &st[0]);
        own(64, 0, 4, &p0, 1, &st[1]);
        own(0, 200, 2, &p0, 2, &st[2]);
        p1.sx[0] = 32, p1.sy[0] = c.at_y;
        st[3] = FgVertState{kFgVertCarried, 0, 0, {}};
        own(300, 300, 10, &p1, 1, &st[4]);
        own(300, 310, 10, &p1, 2, &st[5]);
        Scene b;
        float x[6], y[6];
        place_pair(&b, p0, p1, st, x, y);
        EXPECT_FLOAT_EQ(x[0], 2.0f);
        EXPECT_FLOAT_EQ(x[1], 68.0f);
        EXPECT_NEAR(x[3] - 32.0f, c.want_dx, 1e-4) << c.at_y;
    }
}

TEST(FgCamPlace, WeldsSharedPositionsAndSuppressesSmallViews) {
    // Two primitives share the vertex at (50, 50); their own motions there disagree.
    Scene b;
    FgPrim p0{}, p1{};
    std::vector<FgVertState> st(6);
    for (int v = 0; v < 3; v++) {
        own(50.0f + 20 * v, 50, 2, &p0, v, &st[v]);
        own(50.0f - 20 * v, 50, 6, &p1, v, &st[3 + v]);
    }
    float x[6], y[6];
    FgCamFit fit = place_pair(&b, p0, p1, st, x, y);
    EXPECT_FLOAT_EQ(x[0], 54.0f);
    EXPECT_FLOAT_EQ(x[3], 54.0f);
    EXPECT_FLOAT_EQ(x[1], 72.0f);  // not shared: its own motion
    // The second primitive in another view: the shared spot no longer welds.
    st[3].view = st[4].view = st[5].view = 1;
    fit.views = 2;
    fit.v[1] = fit.v[0];
    const float tiny[4] = {0, 0, 40, 30};  // a tenth of the main view
    for (int k = 0; k < 4; k++) fit.v[1].area[k] = tiny[k];
    fg_cam_place(&b.list, &fit, st.data(), 0.0, x, y, nullptr);
    EXPECT_FLOAT_EQ(x[0], 52.0f);
    EXPECT_FLOAT_EQ(x[3], 56.0f);
    fit.small_view = 1;
    fg_cam_place(&b.list, &fit, st.data(), 0.0, x, y, nullptr);
    EXPECT_FLOAT_EQ(x[0], 52.0f);
    EXPECT_FLOAT_EQ(x[3], 50.0f);  // the inset stays still
}

namespace {
FgPrim hud(float x, float y, uint32_t hash) {
    const float pos[3][3] = {{x, y, 0}, {x + 16, y, 0}, {x, y + 16, 0}};
    const uint32_t none[3] = {0, 0, 0};
    return prim(pos, none, kMain, hash);
}
}  // namespace

TEST(FgHud, MatchesSourcelessPrimitivesByAppearanceInOrder) {
    struct Case {
        std::vector<FgPrim> other;
        float want_dx;
        const char* why;
    } cases[] = {
        {{hud(124, 100, 7)}, 12.0f, "moved by 24: interpolated"},
        {{hud(124.5f, 100, 7)}, 0.0f, "moved by 24.5: too far"},
        {{hud(100, 100, 7)}, 0.0f, "identical: not moved"},
        {{hud(0, 0, 8), hud(110, 100, 7)}, 5.0f, "first has another hash, second matches"},
        {{hud(0, 0, 8), hud(0, 0, 8), hud(0, 0, 8), hud(0, 0, 8), hud(0, 0, 8), hud(0, 0, 8), hud(0, 0, 8),
          hud(0, 0, 8), hud(110, 100, 7)},
         0.0f, "eight misses end the search"},
    };
    for (const Case& c : cases) {
        Scene l, o;
        fg_prims_add(&l.list, hud(100, 100, 7));
        for (const FgPrim& p : c.other) fg_prims_add(&o.list, p);
        float x[3] = {100, 116, 100}, y[3] = {100, 100, 116};
        fg_hud_lerp(&l.list, &o.list, 0.5, x, y, 24.0);
        EXPECT_FLOAT_EQ(x[0] - 100, c.want_dx) << c.why;
        uint8_t flag = 9;
        fg_hud_match(&l.list, &o.list, 24.0, &flag);
        EXPECT_EQ(flag, c.want_dx != 0.0f) << c.why;
    }
}

TEST(FgHud, AMatchIsUsedOnceAndPhaseEndsChangeNothing) {
    Scene l, o;
    fg_prims_add(&l.list, hud(100, 100, 7));
    fg_prims_add(&l.list, hud(100, 100, 7));
    fg_prims_add(&o.list, hud(104, 100, 7));
    float x[6] = {100, 116, 100, 100, 116, 100}, y[6] = {100, 100, 116, 100, 100, 116};
    fg_hud_lerp(&l.list, &o.list, 0.5, x, y, 24.0);
    EXPECT_FLOAT_EQ(x[0], 102.0f);
    EXPECT_FLOAT_EQ(x[3], 100.0f);  // the only match was taken by the first
    for (double phase : {0.0, 1.0}) {
        float px[6] = {}, py[6] = {};
        fg_hud_lerp(&l.list, &o.list, phase, px, py, 24.0);
        for (float v : px) EXPECT_EQ(v, 0.0f);
    }
    // Large source-less primitives are never flagged.
    Scene big_l, big_o;
    const float pos[3][3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, pos2[3][3] = {{4, 0, 0}, {104, 0, 0}, {4, 100, 0}};
    const uint32_t none[3] = {0, 0, 0};
    fg_prims_add(&big_l.list, prim(pos, none, kMain, 3));
    fg_prims_add(&big_o.list, prim(pos2, none, kMain, 3));
    uint8_t flag = 1;
    fg_hud_match(&big_l.list, &big_o.list, 24.0, &flag);
    EXPECT_EQ(flag, 0);
}

TEST(FgHud, ViewAffineOfAPureTranslation) {
    const double t[3] = {8, -2, 4};
    FgCamFit fit = one_view_fit(t);
    float m[9], tr[3], m2[9], t2[3];
    ASSERT_TRUE(fg_view_affine(&fit, 0, 0.5, m, tr));
    ASSERT_TRUE(fg_view_affine_older(&fit, 0, 0.5, m2, t2));
    for (int i = 0; i < 9; i++) {
        EXPECT_FLOAT_EQ(m[i], i % 4 == 0 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(m2[i], i % 4 == 0 ? 1.0f : 0.0f);
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(tr[k], (float)(-0.5 * t[k]));
        EXPECT_FLOAT_EQ(t2[k], (float)(0.5 * t[k]));
    }
    float keep[3] = {7, 7, 7};
    EXPECT_FALSE(fg_view_affine(&fit, 1, 0.5, m, keep));
    EXPECT_FALSE(fg_view_affine_older(nullptr, 0, 0.5, m, keep));
    EXPECT_FALSE(fg_view_affine(&fit, -1, 0.5, m, keep));
    EXPECT_EQ(keep[0], 7.0f);
}

TEST(FgHud, ViewAffinesOfBothListsMeetAtThePhase) {
    // A point of A carried by the older-list map and its B image carried by the newer-list map
    // land on the same spot at any phase.
    Scene a, b;
    world(&a, &b, 40, Motion{{0, 1, 0}, 0.2, {6, 1, -9}});
    FgCamParams p = defaults();
    FgCamFit fit;
    std::vector<FgVertState> st(3 * b.list.count);
    ASSERT_TRUE(fg_cam_fit(&a.list, &b.list, &p, &fit, st.data()));
    for (double h : {0.25, 0.5, 0.75}) {
        float m[9], t[3], mo[9], to[3];
        fg_view_affine(&fit, 0, h, m, t);
        fg_view_affine_older(&fit, 0, h, mo, to);
        const float* pa = a.list.items[3].pos[1];
        const float* pb = b.list.items[3].pos[1];
        for (int k = 0; k < 3; k++) {
            const float from_b = m[3 * k] * pb[0] + m[3 * k + 1] * pb[1] + m[3 * k + 2] * pb[2] + t[k];
            const float from_a = mo[3 * k] * pa[0] + mo[3 * k + 1] * pa[1] + mo[3 * k + 2] * pa[2] + to[k];
            EXPECT_NEAR(from_a, from_b, 0.05f) << h;  // float storage of a fitted model
        }
    }
}
