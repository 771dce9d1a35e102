// Projection histories: capture of perspective commands, pairing with the previous frame and the
// blended transform a render pass sees, driven through the GTE hook as the coprocessor calls it.
#include <gtest/gtest.h>

#include "cop/gte.h"
#include "core/memory_hooks.h"
#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "enhance/render_pass_projection.h"

namespace {

constexpr uint32_t kRtps = 0x00180001u, kRtpt = 0x00280030u, kNclip = 0x01400006u;

struct Projection : ::testing::Test {
    CPUState cpu{};
    void SetUp() override {
        psx_projection_reset_session();
        psx_cycles_set_render_pass(0);
        memory_store_modes_refresh();
        cpu.gpr[31] = 0x80012340u;
        for (int i = 0; i < 6; i++) cpu.gte_data[i] = 0x00100020u + (uint32_t)i;
        identity_at(0, 0, 1000);
    }
    void TearDown() override {
        psx_cycles_set_render_pass(0);
        memory_store_modes_refresh();
        psx_projection_reset_session();
    }
    void identity_at(int32_t x, int32_t y, int32_t z) {
        cpu.gte_ctrl[0] = 4096;  // RT11 = 1, RT12 = 0
        cpu.gte_ctrl[1] = 0;
        cpu.gte_ctrl[2] = 4096;  // RT22
        cpu.gte_ctrl[3] = 0;
        cpu.gte_ctrl[4] = 4096;  // RT33
        cpu.gte_ctrl[5] = (uint32_t)x, cpu.gte_ctrl[6] = (uint32_t)y, cpu.gte_ctrl[7] = (uint32_t)z;
    }
    int issue(uint32_t command) { return gte_projection_command() ? gte_projection_command()(&cpu, command, 1) : -1; }
    // One real frame with the translation at x.
    void real_frame(ProjectionHistory* h, int32_t x, int32_t gap = 1, double limit = 200.0) {
        psx_projection_capture_begin(h);
        identity_at(x, 0, 1000);
        EXPECT_EQ(issue(kRtpt), 0);
        EXPECT_EQ(issue(kNclip), 0);  // not a perspective command
        psx_projection_capture_end(h, gap, limit);
    }
};

TEST_F(Projection, PassSeesTheBlendedTransformOncePerCommand) {
    ProjectionHistory* h = psx_projection_create(64);
    ASSERT_NE(h, nullptr);
    real_frame(h, 0);
    real_frame(h, 100);
    PsxProjectionStats st;
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.captured, 1u);
    EXPECT_EQ(st.paired, 1u);
    EXPECT_EQ(st.moving, 1u);

    psx_cycles_set_render_pass(1);
    memory_store_modes_refresh();
    psx_projection_replay_begin(h, 32768);
    identity_at(100, 0, 1000);  // the drawing code loads the latest transform again
    EXPECT_EQ(issue(kRtpt), 1);
    EXPECT_EQ((int32_t)cpu.gte_ctrl[5], 50);
    EXPECT_EQ((int32_t)cpu.gte_ctrl[7], 1000);
    EXPECT_EQ(cpu.gte_ctrl[4], 4096u);
    identity_at(100, 0, 1000);
    EXPECT_EQ(issue(kRtpt), 0);  // the record was used by the first issue
    cpu.gte_data[0] ^= 1;
    EXPECT_EQ(issue(kRtpt), 0);  // other vertices: another command
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.applied, 1u);

    // The pass ended without replay_end: the next command ends the replay and drops the hook.
    psx_cycles_set_render_pass(0);
    memory_store_modes_refresh();
    EXPECT_EQ(issue(kRtpt), 0);
    EXPECT_EQ(gte_projection_command(), nullptr);
    psx_projection_destroy(h);
}

TEST_F(Projection, PairingRulesAndOverflow) {
    struct Case {
        int32_t second_x, gap;
        uint32_t paired, rejected, unmatched;
        const char* why;
    } cases[] = {
        {100, 1, 1, 0, 0, "within the translation bound"},
        {300, 1, 0, 1, 0, "300 units in one frame"},
        {300, 2, 1, 0, 0, "300 units over two frames"},
        {100, 9, 0, 0, 1, "frames too far apart"},
        {0, 1, 1, 0, 0, "still: paired, not moving"},
    };
    for (const Case& c : cases) {
        ProjectionHistory* h = psx_projection_create(8);
        real_frame(h, 0);
        real_frame(h, c.second_x, c.gap);
        PsxProjectionStats st;
        psx_projection_stats(h, &st);
        EXPECT_EQ(st.paired, c.paired) << c.why;
        EXPECT_EQ(st.rejected, c.rejected) << c.why;
        EXPECT_EQ(st.unmatched, c.unmatched) << c.why;
        EXPECT_EQ(st.moving, c.second_x != 0 && c.paired ? 1u : 0u) << c.why;
        psx_projection_destroy(h);
    }
    ProjectionHistory* h = psx_projection_create(1);
    real_frame(h, 0);
    psx_projection_capture_begin(h);
    EXPECT_EQ(issue(kRtpt), 0);
    EXPECT_EQ(issue(kRtps), 0);  // beyond the capacity
    psx_projection_capture_end(h, 1, 100.0);
    PsxProjectionStats over;
    psx_projection_stats(h, &over);
    EXPECT_EQ(over.overflowed, 1u);
    EXPECT_EQ(over.paired, 0u);  // an overflowed frame is not paired
    real_frame(h, 10);  // nor is it a previous frame
    PsxProjectionStats st;
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.paired, 0u);
    EXPECT_EQ(st.unmatched, 1u);
    psx_projection_destroy(h);
}

TEST_F(Projection, CreationLimitsAndSessionReset) {
    EXPECT_EQ(psx_projection_create(0), nullptr);
    EXPECT_EQ(psx_projection_create(262145), nullptr);
    ProjectionHistory* h = psx_projection_create(4);
    psx_projection_capture_begin(h);
    EXPECT_NE(gte_projection_command(), nullptr);
    psx_projection_reset_session();
    EXPECT_EQ(gte_projection_command(), nullptr);
    // A capture is not begun inside a render pass, and replay only inside one.
    psx_cycles_set_render_pass(1);
    memory_store_modes_refresh();
    psx_projection_capture_begin(h);
    EXPECT_EQ(gte_projection_command(), nullptr);
    psx_cycles_set_render_pass(0);
    memory_store_modes_refresh();
    psx_projection_replay_begin(h, 65536);
    EXPECT_EQ(gte_projection_command(), nullptr);
    PsxProjectionStats st{1, 1, 1, 1, 1, 1, 1};
    psx_projection_stats(nullptr, &st);
    EXPECT_EQ(st.captured, 0u);
    psx_projection_destroy(h);
    psx_projection_destroy(nullptr);
}

}  // namespace
