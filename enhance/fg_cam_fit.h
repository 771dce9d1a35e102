// Camera fit between two captured real frames: pairs the vertices that carry the same GTE source
// id, fits per view the rigid motion p_B = R p_A + t by random sampling with closed-form absolute
// orientation, and classifies every vertex of the newer list for the vertex placement. Called by
// the renderer's present step on the render thread; keeps no state between calls.
#pragma once
#include <stdint.h>

#include <vector>

// One triangle of a captured real frame.
struct FgPrim {
    uint32_t index;   // position of the primitive in the frame's capture
    uint32_t hash;    // appearance: drawing command's hash chained with the view area
    uint32_t view;    // hash of the view area alone
    float area[4];    // view area left, top, right, bottom, relative to the display origin
    uint32_t src[3];  // GTE source id per vertex, 0 for none
    float sx[3], sy[3];
    float pos[3][3];  // camera-space position per vertex
    float dist[3];    // projection plane distance per vertex
    float depth[3];   // captured depth per vertex, 0 for none
};
static_assert(sizeof(FgPrim) == 31 * 4, "primitive record");

struct FgPrims {
    FgPrim* items = nullptr;
    uint32_t count = 0, cap = 0;
};
void fg_prims_reset(FgPrims* l);
void fg_prims_free(FgPrims* l);
bool fg_prims_add(FgPrims* l, const FgPrim& p);

struct FgSource {
    uint32_t id;
    float x, y, z, d;
};

struct FgCamParams {
    int32_t iterations;
    float inlier_scale;     // pixels at the vertex's depth
    float min_inlier_frac;
    uint32_t min_pairs;     // also the size from which a failing view fails the whole fit
    float max_turn;         // radians
    float max_move;         // fraction of the median depth
    float own_motion_tol;   // fraction of depth an object vertex may move by itself
    int32_t partial;        // accept when at least one view fitted
    int32_t small_view;     // passed on to the vertex placement
};

struct FgViewFit {
    uint32_t view, sources, pairs, inliers;
    int32_t ok;
    float area[4];
    double q[4];  // w, x, y, z with w >= 0
    double t[3];
    const char* why;
};

enum { kFgMaxViews = 4 };

struct FgCamFit {
    int32_t ok;
    uint32_t small_view;
    const char* why;
    uint32_t views, prims;
    uint32_t placed[4];  // vertices in state 1, 2, 3 and 0
    uint32_t near_clamps, stretches;
    FgViewFit v[kFgMaxViews];
};

enum : uint8_t { kFgVertStill = 0, kFgVertCamera = 1, kFgVertOwn = 2, kFgVertCarried = 3 };
struct FgVertState {
    uint8_t state;
    int8_t view;
    uint8_t matched;
    float a[3];  // position in the other frame, valid for kFgVertOwn
};

void fg_cam_defaults(FgCamParams* p);
// `states` holds 3 per primitive of `b`. True when the fit is accepted.
bool fg_cam_fit(const FgPrims* a, const FgPrims* b, const FgCamParams* p, FgCamFit* fit, FgVertState* states);

// The steps of the fit, exposed for the tests.
namespace fgcam {
struct ViewPairs {
    std::vector<FgSource> in_a, in_b;  // per pair: A's position (with B's id and distance), B's source
    std::vector<uint8_t> inlier;       // one per pair, plus one spare
    std::vector<FgSource> b_sources;   // B's sorted unique sources of the view
};
bool src_cmp(const FgSource& x, const FgSource& y);
int gather(const FgPrims* l, uint32_t view, std::vector<FgSource>* out);
bool is_inlier(const double r[9], const double t[3], const FgSource& a, const FgSource& b, const FgCamParams* p);
bool fit_view(const FgPrims* a, const FgPrims* b, const FgCamParams* p, FgViewFit* vf, ViewPairs* out);
}  // namespace fgcam
