// The depth scale of reprojection: the median ratio of camera-space depth to captured depth over
// the vertices that carry both, which turns a source-less triangle's captured depth into camera
// depth. Too few samples leave the scale at 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_rec.h"

namespace {

struct Vert {
    uint32_t src;
    float z, depth;
};

FgPrims prims_of(const std::vector<Vert>& v) {
    FgPrims l;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        FgPrim p{};
        for (int k = 0; k < 3; k++) {
            p.src[k] = v[i + k].src;
            p.pos[k][2] = v[i + k].z;
            p.depth[k] = v[i + k].depth;
        }
        EXPECT_TRUE(fg_prims_add(&l, p));
    }
    return l;
}

TEST(FgReprojectDepthScale, MedianOfUsableSamplesOrOne) {
    struct Case {
        const char* name;
        std::vector<Vert> verts;
        float want;
    };
    auto same = [](int n, Vert v) { return std::vector<Vert>((size_t)n, v); };
    auto plus = [](std::vector<Vert> a, const std::vector<Vert>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"15 samples are too few", same(15, {7, 200, 100}), 1.0f},
        {"16 samples give their ratio", plus(same(15, {7, 200, 100}), same(3, {7, 200, 100})), 2.0f},
        // 9 at 3, 9 at 0.5: the element at index 9 of the sorted 18 is 3.
        {"median is the upper middle", plus(same(9, {1, 150, 300}), same(9, {1, 300, 100})), 3.0f},
        // Without a source id, in front of z 1 or with no captured depth a vertex does not count:
        // 15 usable ones remain.
        {"unusable vertices are left out",
         plus(same(15, {7, 200, 100}), {{0, 200, 100}, {7, 0.5f, 100}, {7, 200, 0.5f}}), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FgPrims l = prims_of(c.verts);
        EXPECT_FLOAT_EQ(rp_pz_scale(&l), c.want);
        fg_prims_free(&l);
    }
    rp_free();
}

}  // namespace

namespace {

// A fit of one view whose camera stood still, and per vertex its state and older position.
struct FgCar : ::testing::Test {
    FgPrims l;
    void SetUp() override {
        fg_reset();
        g_fg.fit = FgCamFit{};
        g_fg.fit.ok = 1;
        g_fg.fit.views = 1;
        g_fg.fit.v[0].ok = 1;
        g_fg.fit.v[0].q[0] = 1.0;
    }
    void TearDown() override {
        fg_prims_free(&l);
        fg_reset();
    }
    // One triangle at depth 500; vertex k in `states[k]`, seen `moved[k]` units to the left in
    // the older frame.
    void triangle(const uint8_t states[3], const double moved[3], int8_t view = 0) {
        FgPrim p{};
        for (int k = 0; k < 3; k++) {
            p.src[k] = 1 + k;
            p.pos[k][0] = 10.0f * k;
            p.pos[k][2] = 500.0f;
        }
        ASSERT_TRUE(fg_prims_add(&l, p));
        free(g_fg.verts);
        g_fg.verts = static_cast<FgVertState*>(calloc(3, sizeof(FgVertState)));
        g_fg.verts_cap = 3;
        for (int k = 0; k < 3; k++) {
            FgVertState& v = g_fg.verts[k];
            v.state = states[k];
            v.view = view;
            v.a[0] = p.pos[k][0] - (float)moved[k];
            v.a[2] = p.pos[k][2];
        }
    }
};

// An object the replay draws again moves by itself at every vertex, and at least one vertex
// strays from the camera's motion by more than 4 % of its depth (20.04 units at depth 500).
TEST_F(FgCar, EveryVertexMovesByItselfAndOneMovesFarEnough) {
    struct Case {
        const char* name;
        uint8_t states[3];
        double moved[3];
        int8_t view;
        bool car;
    };
    const Case cases[] = {
        {"one vertex 25 units off", {kFgVertOwn, kFgVertOwn, kFgVertOwn}, {25, 0, 0}, 0, true},
        {"20 units is within 4 %", {kFgVertOwn, kFgVertOwn, kFgVertOwn}, {20, 20, 20}, 0, false},
        {"a vertex that follows the camera", {kFgVertOwn, kFgVertCamera, kFgVertOwn}, {100, 100, 100}, 0, false},
        {"no fitted view", {kFgVertOwn, kFgVertOwn, kFgVertOwn}, {100, 100, 100}, -1, false},
        {"a view the fit does not have", {kFgVertOwn, kFgVertOwn, kFgVertOwn}, {100, 100, 100}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fg_prims_reset(&l);
        triangle(c.states, c.moved, c.view);
        EXPECT_EQ(rp_is_car(&l, 0), c.car);
    }
}

// A capture of commands and primitives built by hand: triangles with or without GTE sources
// and depths, in order.
struct FgUnplaced : ::testing::Test {
    FgCapture l{};
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offs;
    std::vector<int32_t> map;
    void TearDown() override { fg_prims_free(&l.prims); }
    void tri(float w, float h, bool sourced, bool deep) {
        const uint32_t head[2] = {RCMD_DRAW_FLAT_TRIANGLE, 28};
        offs.push_back((uint32_t)bytes.size());
        bytes.insert(bytes.end(), (const uint8_t*)head, (const uint8_t*)head + 8);
        bytes.insert(bytes.end(), 28, 0);
        FgPrim p{};
        const float x[3] = {100, 100 + w, 100}, y[3] = {50, 50, 50 + h};
        for (int k = 0; k < 3; k++) {
            p.sx[k] = x[k];
            p.sy[k] = y[k];
            p.src[k] = sourced ? 1 + k : 0;
            p.depth[k] = deep ? 100.0f : 0.0f;
        }
        map.push_back((int32_t)l.prims.count);
        ASSERT_TRUE(fg_prims_add(&l.prims, p));
    }
    double share() {
        l.data = bytes.data();
        l.off = offs.data();
        l.count = (int32_t)offs.size();
        l.map = map.data();
        l.map_cap = (uint32_t)map.size();
        FgCamFit fit{};
        fit.views = 1;
        fit.v[0].area[2] = 320;
        fit.v[0].area[3] = 240;
        return fg_unplaced_share(&l, &fit);
    }
};

// Source-less triangles without a depth that come after the world has begun cannot be placed by
// reprojection; big ones count with their area against the largest view's (320 x 240).
TEST_F(FgUnplaced, UnplacedShareCountsBigSourcelessTrianglesAfterTheWorld) {
    unsetenv("PSX_FG_MAX_UNPLACED");
    tri(20, 100, false, false);  // before any placed triangle: a backdrop
    tri(30, 30, true, false);    // placed
    tri(20, 100, false, false);  // small: at most 160 x 120 and narrower than 24
    tri(20, 200, false, true);   // has a depth
    EXPECT_EQ(share(), 0.0);
    tri(20, 200, false, false);  // taller than 120: 2000 pixels
    EXPECT_DOUBLE_EQ(share(), 2000.0 / 76800.0);
    EXPECT_GT(share(), fg_unplaced_limit());
}

TEST_F(FgUnplaced, UnplacedShareAtTheLimitPasses) {
    tri(30, 30, true, false);
    tri(24, 128, false, false);  // 1536 pixels: 2 % of the view
    EXPECT_DOUBLE_EQ(share(), 0.02);
    EXPECT_DOUBLE_EQ(fg_unplaced_limit(), 0.02);
    EXPECT_FALSE(share() > fg_unplaced_limit());
}

}  // namespace
