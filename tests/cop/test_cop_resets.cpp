// Resets of the coprocessor side's small state records: each one leaves what it owns as at
// power-on and keeps the settings beside it.
#include <gtest/gtest.h>

#include <cstring>

#include "cop/gte.h"
#include "cop/gte_internal.h"
#include "cop/gte_precision.h"
#include "cop/mdec.h"
#include "cop/pgxp.h"
#include "core/psx_cycles.h"

namespace {

TEST(CopResets, PrecisionResetLeavesTheSandboxAndScopes) {
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);  // already inside
    gte_precision_speculative_begin();
    gte_precision_reset();
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    gte_replay_side_effects_end();
}

// Projective rendering needs the mods' allowance, an open scope and an active render pass.
TEST(CopResets, ProjectiveScopeClosesOnResetAndTheAllowanceStays) {
    const int saved_pass = g_cycles_scratch.g_psx_render_pass_active;
    g_cycles_scratch.g_psx_render_pass_active = 1;
    const struct { int allow, scope, pass, want; } cases[] = {
        {1, 1, 1, 1}, {0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allow << c.scope << c.pass);
        pgxp_reset();
        pgxp_render_projective_allow(c.allow);
        if (c.scope) {
            EXPECT_EQ(pgxp_render_scope_begin(), 1);
        }
        g_cycles_scratch.g_psx_render_pass_active = c.pass;
        EXPECT_EQ(pgxp_render_projective_enabled(), c.want);
        g_cycles_scratch.g_psx_render_pass_active = 1;
    }
    pgxp_render_projective_allow(1);
    pgxp_render_scope_begin();
    pgxp_reset();
    EXPECT_EQ(pgxp_render_projective_enabled(), 0);
    pgxp_render_scope_begin();  // the allowance survived the reset
    EXPECT_EQ(pgxp_render_projective_enabled(), 1);
    pgxp_render_scope_end();
    pgxp_render_projective_allow(0);
    g_cycles_scratch.g_psx_render_pass_active = saved_pass;
}

// Every projection control and statistic goes back to its power-on value.
TEST(CopResets, ProjectionSettingsResetToPowerOn) {
    gte_reset_settings();
    GteRenderPose fresh_pose, pose;
    gte_render_pose_get(&fresh_pose);

    gte_ws_set_far_threshold(123);
    gte_ws_set_dome_expand(1, 16, 9);  // 16:9 over 4:3: 48/36
    gte_dome_probe(1, 7);
    GteRenderPose set{};
    set.enabled = 1;
    set.h_reference = 240;
    set.view[2] = 99;
    gte_render_pose_set(&set);
    gte_postfx_projection_enable(1);
    ASSERT_EQ(Ambertide::GTE::gte_ws_select_factor(5000).num, 48);  // far vertex takes the dome factor

    gte_reset_settings();
    EXPECT_EQ(gte_ws_get_far_threshold(), 900);
    const Ambertide::GTE::GteWsFactor f = Ambertide::GTE::gte_ws_select_factor(5000);
    EXPECT_EQ(f.num, 1);
    EXPECT_EQ(f.den, 1);
    int32_t n = -1, far_count = -1;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, &far_count);
    EXPECT_EQ(n, 0);  // the dome vertex above was counted before the reset only
    EXPECT_EQ(far_count, 0);
    EXPECT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 48), 0);
    gte_render_pose_get(&pose);
    EXPECT_EQ(std::memcmp(&pose, &fresh_pose, sizeof pose), 0);
    GteRenderView view{1, 2, 3};
    gte_render_view_get(&view);
    EXPECT_EQ(view.x | view.y | view.z, 0);
    GtePostfxProjection out{};
    EXPECT_EQ(gte_postfx_projection_read(&out), 0);  // capture is off again
}

// The runtime reset (the machine's) clears the pose, statistics and probe data and keeps the
// settings start-up gave: field of view, widescreen and dome factors, far threshold.
TEST(CopResets, RuntimeResetKeepsProjectionSettings) {
    gte_reset_settings();
    GteRenderPose fresh_pose, pose;
    gte_render_pose_get(&fresh_pose);
    gte_set_display_aspect(16, 9);  // 4:3 over 16:9: 3/4
    gte_ws_set_far_threshold(123);
    gte_ws_set_suppress(1);
    gte_ws_set_dome_expand(1, 16, 9);
    gte_dome_probe(1, 7);
    GteRenderPose set{};
    set.enabled = 1;
    set.view[2] = 99;
    gte_render_pose_set(&set);
    const struct { uint32_t sz; int32_t num, den; } cases[] = {{50, 3, 4}, {5000, 48, 36}};
    for (const auto& c : cases) ASSERT_EQ(Ambertide::GTE::gte_ws_select_factor(c.sz).num, c.num);
    Ambertide::GTE::gte_ws_after_projection(5000, 1, 0, 0);
    ASSERT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 48), 1);

    gte_reset_runtime();
    EXPECT_EQ(gte_ws_get_far_threshold(), 123);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sz);
        const Ambertide::GTE::GteWsFactor f = Ambertide::GTE::gte_ws_select_factor(c.sz);
        EXPECT_EQ(f.num, c.num);
        EXPECT_EQ(f.den, c.den);
    }
    gte_reset_runtime();  // the statistics of the lookups above go too
    int32_t n = -1, far_count = -1;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, &far_count);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(far_count, 0);
    EXPECT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 48), 0);
    gte_render_pose_get(&pose);
    EXPECT_EQ(std::memcmp(&pose, &fresh_pose, sizeof pose), 0);
    gte_reset_settings();
}

// Whatever output format was left behind, mdec_init brings back 15-bit unsigned, bit 15 clear.
TEST(CopResets, MdecInitRestoresTheOutputFormat) {
    mdec_init();
    uint8_t want[4] = {}, got[4] = {};
    emit_rgb_pixel(want, 40, -20, 60);
    const struct { uint32_t depth; int is_signed, bit15; } cases[] = {{3, 1, 0}, {3, 0, 1}, {2, 0, 0}, {2, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << c.is_signed << c.bit15);
        mdec_set_output_format(c.depth, c.is_signed, c.bit15);
        mdec_init();
        std::memset(got, 0, sizeof got);
        emit_rgb_pixel(got, 40, -20, 60);
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0);
    }
}

}  // namespace
