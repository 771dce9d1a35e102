// The precision timeline: the geometry-correction cache fed by RTPS, its invalidation by
// timeline changes and speculative scopes, render-pass checkpoints that undo a pass exactly, and
// the frame-generation source notes with their ambiguity and age rules.
#include <gtest/gtest.h>

#include "cop/gte.h"
#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "core/psx_video_timing.h"

namespace {

constexpr uint32_t SF = 1u << 19;
uint32_t xy(int x, int y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; }

// Identity rotation, H = 0x100 and TRZ = 0x200: Q = 1/2, so V0 = (vx, vy) lands on (vx/2, vy/2)
// with the half kept in the 16.16 position.
class GtePrecision : public ::testing::Test {
protected:
    void SetUp() override {
        gte_reset_settings();
        cpu = CPUState{};
        gte_write_ctrl(&cpu, 0, 0x1000);
        gte_write_ctrl(&cpu, 2, 0x1000);
        gte_write_ctrl(&cpu, 4, 0x1000);
        gte_write_ctrl(&cpu, 7, 0x200);
        gte_write_ctrl(&cpu, 26, 0x100);
        pgxp_set_position_fallback(1);
        gte_geometry_correction_set(1);
        ASSERT_TRUE(gte_geometry_correction_enabled());
    }
    void TearDown() override {
        gte_geometry_correction_set(0);
        gte_fg_source_set(0);
        gte_reset_settings();
    }
    void project(int vx, int vy, int vz = 0) {
        gte_write_data(&cpu, 0, xy(vx, vy));
        gte_write_data(&cpu, 1, uint32_t(uint16_t(vz)));
        psx_hle_gte_execute(&cpu, 0x01 | SF);
    }
    int lookup(int sx, int sy, int32_t* x = nullptr, int32_t* y = nullptr) {
        return gte_geometry_correction_lookup(xy(sx, sy), x, y);
    }
    CPUState cpu;
};

TEST_F(GtePrecision, CacheGivesTheFullPositionUntilItIsAmbiguousOrStale) {
    project(101, 31);
    int32_t x = 0, y = 0;
    ASSERT_EQ(lookup(50, 15, &x, &y), 1);
    EXPECT_EQ(x, int32_t(50.5 * 65536));
    EXPECT_EQ(y, int32_t(15.5 * 65536));
    project(101, 31);  // the same position again stays unambiguous
    EXPECT_EQ(lookup(50, 15), 1);
    project(100, 30);  // another 16.16 position on the same integer one
    EXPECT_EQ(lookup(50, 15), 0);
    project(200, 0);
    gte_precision_timeline_invalidate();
    EXPECT_EQ(lookup(100, 0), 0);
    uint64_t lookups, hits, unrec, ambig;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    EXPECT_EQ(lookups, 4u);
    EXPECT_EQ(hits, 2u);
    EXPECT_EQ(ambig, 1u);
    EXPECT_EQ(unrec, 1u);
    // The screen limit is never noted.
    project(2047, 0);
    EXPECT_EQ(lookup(1023, 0), 0);
}

TEST_F(GtePrecision, SpeculativeScopesDeferInvalidation) {
    project(101, 31);
    gte_precision_speculative_begin();
    EXPECT_EQ(lookup(50, 15), 0);  // nothing is answered inside a scope
    gte_precision_timeline_invalidate();
    project(301, 0);  // and nothing is noted
    gte_precision_speculative_end();
    EXPECT_EQ(lookup(50, 15), 0);  // the deferred invalidation ran at the scope's end
    EXPECT_EQ(lookup(150, 0), 0);
}

TEST_F(GtePrecision, CheckpointRollbackUndoesAPassExactly) {
    project(101, 31);
    gte_precision_checkpoint_begin();
    for (int i = 0; i < 20000; i++) project((i % 1000) * 2, (i / 1000) * 2);
    project(100, 30);  // makes the entry noted before the pass ambiguous
    EXPECT_EQ(lookup(50, 15), 0);
    EXPECT_EQ(lookup(500, 10), 1);
    gte_precision_checkpoint_rollback();
    int32_t x = 0;
    EXPECT_EQ(lookup(50, 15, &x), 1);
    EXPECT_EQ(x, int32_t(50.5 * 65536));
    EXPECT_EQ(lookup(500, 10), 0);
    // An invalidation inside the pass is undone with it: the entry is valid again.
    gte_precision_checkpoint_begin();
    gte_precision_timeline_invalidate();
    EXPECT_EQ(lookup(50, 15), 0);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(lookup(50, 15), 1);
}

TEST_F(GtePrecision, FrameGenerationNotes) {
    gte_fg_source_set(1);
    ASSERT_TRUE(gte_fg_source_enabled());
    gte_write_ctrl(&cpu, 7, 0x1000);  // Q = 1/16: vx 800..815 all land on x = 50
    const uint64_t frame = psx_video_timing_vblank_raises();
    GteFgSource out[2];
    project(800, 0);
    project(800, 0);  // the same vertex again: one reference
    ASSERT_EQ(gte_fg_source_lookup(xy(50, 0), out), 1);
    EXPECT_EQ(out[0].cam_x, 800);
    EXPECT_EQ(out[0].cam_z, 0x1000);
    EXPECT_EQ(out[0].h, 0x100u);
    project(805, 0);  // a second camera point
    EXPECT_EQ(gte_fg_source_lookup(xy(50, 0), out), 2);
    project(810, 0);  // a third makes the position ambiguous
    EXPECT_EQ(gte_fg_source_lookup(xy(50, 0), out), 0);
    // Age: seen up to four frames later, not five.
    project(2400, 0);
    psx_video_timing_set_vblank_raises(frame + 4);
    EXPECT_EQ(gte_fg_source_lookup(xy(150, 0), out), 1);
    psx_video_timing_set_vblank_raises(frame + 5);
    EXPECT_EQ(gte_fg_source_lookup(xy(150, 0), out), 0);
    // The first note of a new frame resets the ambiguous cell.
    project(810, 0);
    EXPECT_EQ(gte_fg_source_lookup(xy(50, 0), out), 1);
    psx_video_timing_set_vblank_raises(frame);
}

}  // namespace
