// The mod layer's part of a session start: switches that plug-ins set on the game's code (the
// draw-distance clamp, immediate-operand selectors) and the title blocks of save states and rewind
// last one session, so a new session starts with them off until an activating plug-in asks again.
// So do the mod arenas and the mod gate of the guest cycle scale, a plug-in's PGXP request, its
// memory-card extension codec and the seats it bound to key maps.
#include <gtest/gtest.h>

#include "core/memory_arenas.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "cop/pgxp.h"
#include "enhance/code_patch_sites.h"
#include "host/cards/memcard.h"
#include "host/frame/mod_host_hooks.h"
#include "host/input/psx_keybinds.h"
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

TEST(ModSessionStart, ArenasStartEmptyAndTheCycleScaleGateClosed) {
    ASSERT_NE(psx_mod_memory_alloc(16, 4), 0u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(16, 4), 0u);
    psx_mod_set_guest_cycle_scale_gate(1);
    ASSERT_EQ(begin_mod_session(0), 1);
    EXPECT_EQ(psx_mod_memory_used(), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_used(), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(16, 4), 0x9F000000u) << "the last session's allocation is gone";
    PsxGuestCycleScaleRecord gate{};
    psx_guest_cycle_scale_snapshot(&gate);
    EXPECT_EQ(gate.mod_gate_open, 0u);
}

TEST(ModSessionStart, PluginRequestsOfTheLastSessionAreDropped) {
    pgxp_mod_request(1, 1, 1);
    memcard_set_extension_codec([](int, const uint8_t*, const uint8_t*, uint32_t) { return 1; },
                                [](int, const uint8_t*, uint8_t*, uint32_t) { return 0u; });
    ASSERT_EQ(memcard_extension_codec_active(), 1);
    psx_keybinds_reset();
    uint32_t seat[PSX_KEYBIND_INPUTS] = {};
    seat[4] = 44;  // space as cross on the seat
    ASSERT_EQ(psx_keybinds_set_session_player(1, seat), 1);
    uint8_t keys[512] = {};
    keys[44] = 1;
    ASSERT_EQ(psx_keybinds_pad_word(keys, 1) & 0xFFFF, 0xBFFF);

    ASSERT_EQ(begin_mod_session(0), 1);
    int cpu = -1, cull = -1;
    EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 0);
    EXPECT_EQ(cpu, 0);
    EXPECT_EQ(cull, 0);
    EXPECT_EQ(memcard_extension_codec_active(), 0) << "cards of this session are not passed through the old codec";
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1) << "player 1 is back on its own map, where space is unbound";
    psx_keybinds_reset();
}

// Arenas a render pass is journaling cannot be emptied under it: the session does not start.
TEST(ModSessionStart, RefusedWhileTheArenasCannotBeReset) {
    psx_cycles_set_render_pass(1);
    testing::internal::CaptureStderr();
    const int started = begin_mod_session(0);
    const std::string err = testing::internal::GetCapturedStderr();
    psx_cycles_set_render_pass(0);
    EXPECT_EQ(started, 0);
    EXPECT_NE(err.find("ambertide: cannot reset enhancement resources at session start"), std::string::npos) << err;
    psx_mod_memory_reset_session();
}

}  // namespace
