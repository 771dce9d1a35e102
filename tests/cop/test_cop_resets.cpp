// Resets of the coprocessor side's small state records: each one leaves what it owns as at
// power-on and keeps the settings beside it.
#include <gtest/gtest.h>

#include "cop/gte_precision.h"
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
    const int saved_pass = g_psx_render_pass_active;
    g_psx_render_pass_active = 1;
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
        g_psx_render_pass_active = c.pass;
        EXPECT_EQ(pgxp_render_projective_enabled(), c.want);
        g_psx_render_pass_active = 1;
    }
    pgxp_render_projective_allow(1);
    pgxp_render_scope_begin();
    pgxp_reset();
    EXPECT_EQ(pgxp_render_projective_enabled(), 0);
    pgxp_render_scope_begin();  // the allowance survived the reset
    EXPECT_EQ(pgxp_render_projective_enabled(), 1);
    pgxp_render_scope_end();
    pgxp_render_projective_allow(0);
    g_psx_render_pass_active = saved_pass;
}

}  // namespace
