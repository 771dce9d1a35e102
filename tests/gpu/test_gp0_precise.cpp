// The GPU core's per-triangle precision hints: the depths handed over after the precise corners,
// and the perspective weights taken from the precise depths of the words the guest sent.
#include <vector>

#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

using Calls = std::vector<std::string>;
constexpr uint32_t kPacket = 0x80030000u;  // where the guest's packet lies

// The GTE's sub-pixel position and depth noted for the vertex word at `address`.
void shadow(uint32_t address, uint32_t word, uint16_t z) {
    pgxp_gte_push_sxy(int32_t((word & 0x7FF) << 16) + 0x4000, int32_t((word >> 16) << 16) + 0x4000, z, word);
    pgxp_store_gte_reg(address, 14);
}

class GpuPrecise : public GpuTest {
protected:
    void TearDown() override {
        gpu_texture_correction_set(0);
        gte_geometry_correction_set(0);
        gpu_pgxp_rederive_enable();
        gpu_set_gp0_source(0xFFFFFFFFu);
        GpuTest::TearDown();
    }
    // A textured triangle whose vertex words are words 1, 3 and 5 of the packet.
    static void textured(uint32_t source) {
        gpu_set_gp0_source(source);
        psx_test::gp0({0x24808080u, gpu_vtx(10, 10), 0u, gpu_vtx(60, 10), 0x00080010u, gpu_vtx(10, 60), 0x1000u});
        gpu_set_gp0_source(0xFFFFFFFFu);
    }
};

TEST_F(GpuPrecise, PerspectiveWeightsComeFromTheWordsDepths) {
    // Capture the weights beside the recorded calls.
    static std::vector<float> weights;
    static GpuRenderBackend table = *psx_test::gpu_recorder_table();
    table.set_perspective_triangle = [](int e, float a, float b, float c) {
        if (e) weights = {a, b, c};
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
        pgxp_set_enabled(1);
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
        ASSERT_EQ(weights.size(), c.want.size());
        for (size_t i = 0; i < weights.size(); i++) EXPECT_FLOAT_EQ(weights[i], c.want[i]);
    }
}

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

}  // namespace
