// The depth scale of reprojection: the median ratio of camera-space depth to captured depth over
// the vertices that carry both, which turns a source-less triangle's captured depth into camera
// depth. Too few samples leave the scale at 1.
#include <gtest/gtest.h>

#include <vector>

#include "render_gl/gl_fg.h"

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
