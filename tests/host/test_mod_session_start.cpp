// The mod layer's part of a session start: switches that plug-ins set on the game's code (the
// draw-distance clamp, immediate-operand selectors) and the title blocks of save states and rewind
// last one session, so a new session starts with them off until an activating plug-in asks again.
#include <gtest/gtest.h>

#include "enhance/code_patch_sites.h"
#include "host/frame/mod_host_hooks.h"
#include "state/rewind.h"

namespace {

TEST(ModSessionStart, CodeSiteSwitchesAndTitleBlocksLastOneSession) {
    psx_mod_set_draw_distance_clamp(1);
    psx_mod_immediate_begin_activation();
    psx_mod_set_immediate_selector(3, 2);
    psx_mod_immediate_end_activation();
    ASSERT_EQ(psx_mod_immediate_selector(3), 2);
    ASSERT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    psx_mod_set_rewind_blocked(1);
    ASSERT_EQ(psx_rewind_title_blocked(), 1);

    ASSERT_EQ(begin_mod_session(0), 1);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 0);
    EXPECT_EQ(psx_mod_immediate_selector(3), 0);
    EXPECT_EQ(psx_rewind_title_blocked(), 0);
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 1), 0) << "outside activation a selector stays as it is";
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
}

}  // namespace
