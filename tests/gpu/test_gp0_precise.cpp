// The GPU core's per-triangle precision hints: the depths handed over after the precise corners,
// and the perspective weights taken from the precise depths of the words the guest sent.
#include <vector>

#include "cop/gte.h"
#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "gpu/gpu_hooks_internal.h"
#include "gpu/gpu_internal.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

using Calls = std::vector<std::string>;
constexpr uint32_t kPacket = 0x80030000u;  // where the guest's packet lies

// The GTE's sub-pixel position and depth noted for the vertex word at `address`.
void shadow(uint32_t address, uint32_t word, uint16_t z) {
    // Positions are 16.16 fixed point, and 0x4000 adds a quarter pixel: x 10 is noted as 10.25.
    // The sub-pixel part makes the noted position differ from the whole-pixel word the guest
    // sends.
    pgxp_gte_push_sxy(int32_t((word & 0x7FF) << 16) + 0x4000, int32_t((word >> 16) << 16) + 0x4000, z, word);
    // Register 14 is SXY2, the newest entry of the GTE's screen position queue, so the store ties
    // the position just pushed to `address`.
    pgxp_store_gte_reg(address, 14);
}

// Runs the GPU fixture with the correction switches under each test's control. They are
// process-wide, as is the packet address, so both are put back before the base fixture removes the
// recorder.
class GpuPrecise : public GpuTest {
protected:
    void TearDown() override {
        gpu_texture_correction_set(0);
        gte_geometry_correction_set(0);
        // Follows both switches, because the precision tracking's own enable is derived from them.
        gpu_pgxp_rederive_enable();
        gpu_set_gp0_source(0xFFFFFFFFu);
        GpuTest::TearDown();
    }
    // A textured triangle whose vertex words are words 1, 3 and 5 of the packet.
    static void textured(uint32_t source) {
        // The source is the address of the packet's first word, so vertex i is looked up at source
        // + 4 + 8i: 0x80030004, 0x8003000C and 0x80030014 for kPacket. Afterwards 0xFFFFFFFF,
        // meaning no address, keeps later commands from matching these notes.
        gpu_set_gp0_source(source);
        psx_test::gp0({0x24808080u, gpu_vtx(10, 10), 0u, gpu_vtx(60, 10), 0x00080010u, gpu_vtx(10, 60), 0x1000u});
        gpu_set_gp0_source(0xFFFFFFFFu);
    }
};

// Each weight is the smallest depth divided by the vertex's own: depths 100, 200, 400 give 1, 0.5,
// 0.25. A single vertex with depth 0 has no depth and costs the whole triangle its weights.
TEST_F(GpuPrecise, PerspectiveWeightsComeFromTheWordsDepths) {
    // Capture the weights beside the recorded calls.
    static std::vector<float> weights;
    // A copy of the recorder's table, so the other calls are still logged. It is static because it
    // stays installed until TearDown, after this body has ended; `weights` is static so that a
    // lambda without captures, which converts to a plain function pointer, can reach it.
    static GpuRenderBackend table = *psx_test::gpu_recorder_table();
    table.set_perspective_triangle = [](int e, float a, float b, float c) {
        if (e) weights = {a, b, c};
        // The replacement must log the call as well, since the test compares the persp entries
        // too.
        psx_test::gpu_recorder_log().push_back("persp " + std::to_string(e));
    };
    gr_set_backend_table(&table, GPU_BACKEND_SOFTWARE);
    const uint32_t words[3] = {gpu_vtx(10, 10), gpu_vtx(60, 10), gpu_vtx(10, 60)};
    struct Case {
        const char* name;
        int correction;
        uint32_t source;
        uint16_t z[3];
        std::vector<float> want;  // empty: no weights
    };
    const Case cases[] = {
        {"depths 100, 200, 400", 1, kPacket, {100, 200, 400}, {1.0f, 0.5f, 0.25f}},
        {"the nearest vertex weighs 1", 1, kPacket, {800, 400, 400}, {0.5f, 1.0f, 1.0f}},
        {"a saturated depth without an unclamped one stays 65535", 1, kPacket, {0xFFFF, 0xFFFF, 0x7FFF},
         {0x7FFF / 65535.0f, 0x7FFF / 65535.0f, 1.0f}},
        {"a vertex without depth", 1, kPacket, {100, 0, 400}, {}},
        {"texture correction off", 0, kPacket, {100, 200, 400}, {}},
        {"no source address", 1, 0xFFFFFFFFu, {100, 200, 400}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpu_texture_correction_set(c.correction);
        // Tracking is on while the vertices are noted, even for the case with correction off, and
        // takes the case's own setting only afterwards. That case therefore fails to get weights
        // because of the switch, not for want of notes.
        pgxp_set_enabled(1);
        // Drops the previous case's notes, which lie at the same addresses.
        pgxp_invalidate_all();
        for (int i = 0; i < 3; i++) shadow(kPacket + 4u + 8u * uint32_t(i), words[i], c.z[i]);
        pgxp_set_enabled(c.correction);
        weights.clear();
        psx_test::gpu_recorder_log().clear();
        textured(c.source);
        // Cleared by the precise hint and again by the texture hint, then set when corrected.
        Calls want{"persp 0", "persp 0"};
        if (!c.want.empty()) want.push_back("persp 1");
        EXPECT_EQ(calls("persp"), want);
        // Fatal on a mismatch, because the loop below indexes both lists by the same counter.
        ASSERT_EQ(weights.size(), c.want.size());
        for (size_t i = 0; i < weights.size(); i++) EXPECT_FLOAT_EQ(weights[i], c.want[i]);
    }
}

// A depth of 0 on one vertex withholds the depth call but not the precise corners, so the two
// hints are decided separately.
TEST_F(GpuPrecise, DepthsFollowThePreciseCornersWhenAllThreeHaveOne) {
    const uint32_t words[3] = {gpu_vtx(10, 10), gpu_vtx(60, 10), gpu_vtx(10, 60)};
    struct Case {
        const char* name;
        uint16_t z[3];
        Calls want;
    };
    const Case cases[] = {
        {"three depths", {600, 700, 800}, {"precise 1", "depth 1 600 700 800"}},
        {"one vertex without depth", {600, 0, 800}, {"precise 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gte_geometry_correction_set(1);
        gpu_pgxp_rederive_enable();
        pgxp_invalidate_all();
        // An untextured triangle has no texture words between its vertices, so they lie 4 bytes
        // apart here instead of 8.
        for (int i = 0; i < 3; i++) shadow(kPacket + 4u + 4u * uint32_t(i), words[i], c.z[i]);
        psx_test::gpu_recorder_log().clear();
        gpu_set_gp0_source(kPacket);
        psx_test::gp0({0x20000000u, words[0], words[1], words[2]});
        gpu_set_gp0_source(0xFFFFFFFFu);
        EXPECT_EQ(calls("precise depth"), c.want);
    }
    // With correction off nothing is asked: the two clearing calls only.
    gte_geometry_correction_set(0);
    gpu_pgxp_rederive_enable();
    psx_test::gpu_recorder_log().clear();
    psx_test::gp0({0x20000000u, words[0], words[1], words[2]});
    EXPECT_EQ(calls("precise persp depth"), (Calls{"persp 0", "precise 0"}));
}

// An upright textured quad one texel a pixel is a rectangle, unless correction knows all four of
// its corners precisely: then its two triangles take them. The bypass count says which happened.
TEST_F(GpuPrecise, ARectangleWithFourPreciseCornersIsDrawnAsTriangles) {
    // The quad is 32 pixels wide and high and its texture coordinates run from 0 to 0x20 = 32, the
    // one texel a pixel that makes it eligible for a rectangle.
    const uint32_t words[4] = {gpu_vtx(10, 10), gpu_vtx(42, 10), gpu_vtx(10, 42), gpu_vtx(42, 42)};
    auto quad = [&](uint32_t source) {
        gpu_set_gp0_source(source);
        psx_test::gp0({0x2C808080u, words[0], 0x00000000u, words[1], 0x00080020u, words[2], 0x2000u, words[3], 0x2020u});
        gpu_set_gp0_source(0xFFFFFFFFu);
    };
    struct Case {
        const char* name;
        int geometry, texture, shadowed;
        uint32_t source;
        const char* drawn;
        uint64_t all, some;  // bypass counts added
    };
    const Case cases[] = {
        {"four precise corners", 1, 0, 4, kPacket, "tex_tri", 1, 0},
        {"texture correction asks too", 0, 1, 4, kPacket, "tex_tri", 1, 0},
        {"two of four", 1, 0, 2, kPacket, "tex_rect", 0, 1},
        {"none", 1, 0, 0, kPacket, "tex_rect", 0, 0},
        {"correction off", 0, 0, 4, kPacket, "tex_rect", 0, 0},
        {"no source address", 1, 0, 4, 0xFFFFFFFFu, "tex_rect", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Correction is switched on to take the notes and set to the case's values only
        // afterwards, so "correction off" has four precise corners on record and still draws a
        // rectangle.
        gte_geometry_correction_set(1);
        gpu_pgxp_rederive_enable();
        pgxp_invalidate_all();
        for (int i = 0; i < c.shadowed; i++) shadow(kPacket + 4u + 8u * uint32_t(i), words[i], 500);
        gte_geometry_correction_set(c.geometry);
        gpu_texture_correction_set(c.texture);
        gpu_pgxp_rederive_enable();
        uint64_t before[PGXP_STAT_COUNT], after[PGXP_STAT_COUNT];
        // The counters accumulate, so only the difference across this one quad is compared.
        pgxp_get_stats(before);
        psx_test::gpu_recorder_log().clear();
        quad(c.source);
        pgxp_get_stats(after);
        const Calls drawn = calls("tex_tri tex_rect tex_rect_scaled");
        ASSERT_FALSE(drawn.empty());
        for (const std::string& d : drawn) EXPECT_EQ(d.substr(0, d.find(' ')), c.drawn) << d;
        EXPECT_EQ(drawn.size(), std::string(c.drawn) == "tex_tri" ? 2u : 1u);
        // Entry 16 counts quads turned into triangles because all four corners were precise; entry
        // 17 counts those kept as rectangles with only some of them.
        EXPECT_EQ(after[16] - before[16], c.all);
        EXPECT_EQ(after[17] - before[17], c.some);
    }
}

GteFgSource src(uint32_t hash, uint32_t caller, int32_t cam_z) { return GteFgSource{hash, caller, 0, 0, cam_z, 300}; }

// A corner with a single candidate is an anchor and settles the ambiguous ones. A matching caller
// comes first: in the second case hash 3 wins at cam_z 900 although hash 2 is nearer at 510.
// Without a match the distance to the anchor's 500 decides: 520 (20 away) beats 900 (400 away),
// and 400 and 600 tie at 100. Hash 0 means no source.
TEST(GpuFgSources, OneSourcePerCornerFromTheCandidates) {
    struct Case {
        const char* name;
        GteFgSource cand[3][2];
        int n[3];
        uint32_t want_hash[3];
    };
    const Case cases[] = {
        {"one candidate each", {{src(1, 10, 500)}, {src(2, 10, 600)}, {src(3, 10, 700)}}, {1, 1, 1}, {1, 2, 3}},
        {"the anchor's caller decides",
         {{src(1, 10, 500)}, {src(2, 20, 510), src(3, 10, 900)}, {src(4, 10, 700)}}, {1, 2, 1}, {1, 3, 4}},
        {"other callers: the cam_z nearer the first anchor's",
         {{src(1, 10, 500)}, {src(2, 20, 900), src(3, 30, 520)}, {}}, {1, 2, 0}, {1, 3, 0}},
        {"a tie takes the first candidate", {{src(1, 10, 500)}, {src(2, 20, 400), src(3, 30, 600)}, {}}, {1, 2, 0},
         {1, 2, 0}},
        {"two candidates without an anchor stay empty", {{src(2, 20, 400), src(3, 30, 600)}, {}, {}}, {2, 0, 0},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GteFgSource out[3];
        gpu_fg_choose_sources(c.cand, c.n, out);
        for (int i = 0; i < 3; i++) EXPECT_EQ(out[i].hash, c.want_hash[i]) << i;
    }
}

// On the OpenGL backend the core follows the renderer's frame-generation switch and hands it the
// noted sources of the corners; every triangle also tells whether native-wide recovers it.
TEST_F(GpuTest, OpenGlHearsTheCornersSourcesAndTheWideNote) {
    // The hooks below are lambdas without captures, so what they record has to be static, and is
    // cleared first because it outlives the test body.
    static std::vector<uint32_t> hashes;
    static std::vector<int32_t> cam_z;
    static std::vector<int> wide;
    static int fg_on;
    hashes.clear(), cam_z.clear(), wide.clear();
    const GpuRendererHooks saved = gpu_renderer_hooks;
    GpuRendererHooks h = saved;
    h.frame_generation = [] { return fg_on; };
    // The camera positions come as three values a corner, so indices 2, 5 and 8 are the three z
    // values.
    h.fg_source = [](const uint32_t* hs, const int32_t* cams, const uint32_t*, const int*, const int*) {
        hashes.assign(hs, hs + 3);
        cam_z = {cams[2], cams[5], cams[8]};
    };
    h.note_wide_triangle_recovery = [](int oversize) { wide.push_back(oversize); };
    gpu_set_renderer_hooks(&h);
    psx_test::gpu_recorder_install(GPU_BACKEND_OPENGL);
    const uint32_t words[3] = {gpu_vtx(10, 10), gpu_vtx(60, 10), gpu_vtx(10, 60)};
    fg_on = 1;
    // Notes are only wanted while this is on, so it is set before the vertices are noted and not
    // left to the first draw.
    gte_fg_source_set(1);
    const int16_t vertex[3] = {1, 2, 3};
    for (int i = 0; i < 2; i++) {  // the third corner has no note
        const int64_t cam[3] = {0, 0, 500 + 100 * i};
        // Both notes share caller and vertex but differ in screen word and camera z (500 and 600),
        // so the hashes must agree while the depths stay apart.
        Ambertide::GTE::gte_fg_note(words[i], 0x1000u, vertex, cam, 300);
    }
    psx_test::gp0({0x20000000u, words[0], words[1], words[2]});
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_NE(hashes[0], 0u);
    EXPECT_EQ(hashes[0], hashes[1]) << "same caller and vertex";
    EXPECT_EQ(hashes[2], 0u);
    EXPECT_EQ(cam_z, (std::vector<int32_t>{500, 600, 0}));
    // One triangle makes one call, and 0 says it is not oversize.
    EXPECT_EQ(wide, std::vector<int>{0});
    // The renderer switches frame generation off: the notes go with it.
    fg_on = 0;
    hashes.clear();
    psx_test::gp0({0x20000000u, words[0], words[1], words[2]});
    // The test never clears this switch itself; the draw did, after asking the hook and getting 0.
    EXPECT_EQ(gte_fg_source_enabled(), 0);
    EXPECT_TRUE(hashes.empty());
    // The hooks are global, so the saved set goes back for the tests that follow.
    gpu_set_renderer_hooks(&saved);
}

}  // namespace
