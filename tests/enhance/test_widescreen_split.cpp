// Local viewports on a 320 x 240 display at 16:9: the split detected from the drawing areas and
// rolled into ages at each VBlank, this player's widened half, the half-width loads of the
// squeezed mode, the divider, and the local-view-only switch.
#include <gtest/gtest.h>

#include <vector>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_split.h"
#include "enhance/widescreen_tables.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/support/spine_machine.h"

namespace {

// Fixture for a 320 x 240 display whose left edge is at VRAM x 64, so the halves are x 64 to 223
// and 224 to 383. Tests either stage drawing areas and tick VBlanks to exercise the detection, or
// set both ages directly when they only need a split to exist. The ages, mode, tables and tags are
// global state, so they are reset both before and after each test.
class Split : public ::testing::Test {
protected:
    void SetUp() override {
        psx_test::spine_machine_reset(cpu_);
        gpu_write_gp1(0x08000001u);
        gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));
        gpu_write_gp1(0x05000000u | 64u);  // display at VRAM x 64
        gpu_write_gp1(0x03000000u);
        reset_all();
        enhance_widescreen_attach();
        gpu_ws_set_full_2d(1);
        psx_video_timing_set_frame_count(1000);
        // Set after reset_all, which resets the mode. Mode 2 is the native-wide one; the squeezed
        // tests switch to mode 1 themselves.
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    void TearDown() override {
        reset_all();
        enhance_widescreen_detach();
    }
    static void reset_all() {
        gpu_ws_stage_command(0xFFFFFFFFu, nullptr, 0);
        ws_split_reset();
        ws_tags_reset();
        ws_native_view_reset();
        ws_mode_reset();
        ws_tables_reset();
        // 255 stands for a half that has not been seen, so no test starts with a split.
        gpu_ws_split_set_ages(255, 255);
    }
    // Both edges are inclusive: a 160-pixel half starting at 64 ends at 223. The other fields of
    // the current record are kept.
    static void area(int left, int right) {
        GpuDrawAreaRecord a = gpu_draw_area();
        a.left = left, a.right = right, a.top = 0, a.bottom = 239;
        gpu_stage_draw_area(&a);
        split_trace_note_draw_area_impl();
    }
    // Age 0 on both sides gives a split without drawing or ticking.
    static void both_halves_seen() { gpu_ws_split_set_ages(0, 0); }
    psx_test::TestCpu cpu_{};
};

// Left half one frame, right half the next: both ages stay within 8 and the split holds until
// the right half has been missing for 9 frames; a new display width starts the ages over.
TEST_F(Split, HalvesSeenInTurnKeepTheSplit) {
    // The right half is seen only in row 2, so in row 11 its age is 9 and the split ends, although
    // the left half, seen in row 4, is only 7 frames old. The whole-screen row must not count as a
    // sighting of the right half, or its age would still be 8 there.
    const struct {
        const char* what;
        int left, right;  // drawing area this frame, -1: none
        bool split;
    } frames[] = {
        {"left half", 64, 64 + 159, false},   {"right half", 64 + 160, 64 + 319, true},
        {"whole screen", 64, 64 + 319, true},  {"left half", 64, 64 + 159, true},
        {"nothing", -1, -1, true},             {"nothing", -1, -1, true},
        {"nothing", -1, -1, true},             {"nothing", -1, -1, true},
        {"nothing", -1, -1, true},             {"nothing", -1, -1, true},
        {"nothing, right 9 frames ago", -1, -1, false},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        if (f.left >= 0) area(f.left, f.right);
        gpu_vblank_tick();
        EXPECT_EQ(gpu_last_frame_vertical_split_screen(), f.split ? 1 : 0);
    }
    // Starting both ages at 0 makes the right age of 255 below prove that the width change
    // discarded it; ordinary ageing would have given 1.
    both_halves_seen();
    gpu_write_gp1(0x08000000u);  // 256 wide
    area(64, 64 + 127);
    gpu_vblank_tick();
    int split = 0, left = 0, right = 0;
    gpu_vertical_split_debug(&split, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 255);
    EXPECT_EQ(split, 0);
}

// Slot 0 owns the left half and slot 1 the right. Both zeros are read before a local viewport is
// set.
TEST_F(Split, ThisPlayersHalfIsWidenedToTheAspect) {
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);
    both_halves_seen();
    const struct {
        int slot;
        int base_x;
    } slots[] = {{0, 64}, {1, 64 + 160}};
    for (const auto& s : slots) {
        SCOPED_TRACE(s.slot);
        gpu_ws_set_netplay_local_viewport(1, s.slot);
        int x = 0, half = 0, wide = 0, side = 0;
        ASSERT_EQ(ws_local_viewport_layout_impl(&x, &half, &wide, &side), 1);
        // 240 lines at 16:9 give 426 columns, rounded down, and (426 - 160) / 2 leaves 133 on each
        // side of the half.
        EXPECT_EQ((std::vector<int>{x, half, wide, side}), (std::vector<int>{s.base_x, 160, 426, 133}));
        EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
        EXPECT_EQ(ws_disp_w(), 160);
        EXPECT_EQ(ws_disp_x(), s.base_x);
        EXPECT_EQ(ws_nw_configured_offset(), 133);
        EXPECT_EQ(ws_nw_present_width(), 426);
        EXPECT_EQ(ws_cull_half_width(), 80);
    }
    // A state gate whose word does not match ends the split at once; one that matches keeps it.
    const uint32_t values[2] = {7, 9};
    psx_write_word(0x80040000u, 8);
    gpu_ws_set_local_viewport_state_gate(0x80040000u, values, 2);
    EXPECT_EQ(ws_split_view(), 0);
    EXPECT_EQ(ws_disp_w(), 320);
    psx_write_word(0x80040000u, 9);
    EXPECT_EQ(ws_split_view(), 1);
    gpu_ws_set_netplay_local_viewport(0, 0);
    EXPECT_EQ(ws_split_view(), 0);
    // Without the split the margin is that of the full screen: (426 - 320) / 2 = 53.
    EXPECT_EQ(ws_nw_configured_offset(), 53);
}

TEST_F(Split, SqueezedModeWidensTheHalfWidthLoads) {
    const uint32_t sites[1] = {0x80012340u};
    gpu_ws_set_local_viewport_width_sites(sites, 1);
    // The site was listed as 0x80012340, so the match ignores the segment bits of the address.
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x00012340u), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80012344u), 0);
    gpu_ws_set_netplay_local_viewport(1, 0);
    both_halves_seen();
    // Only the exact half width, 160, is widened: 160 x 4/3 is 213.3, which becomes 214. Other
    // loads, and mode 2, pass through unchanged.
    const struct {
        int mode;
        uint32_t load, result;
    } cases[] = {{1, 160, 214}, {1, 161, 161}, {1, 0, 0}, {2, 160, 160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        gpu_ws_configure(16, 9, 0, 0, c.mode);
        EXPECT_EQ(psx_ws_local_viewport_width(c.load), c.result);
    }
    // Back to mode 1, since the last case left mode 2, where 160 is returned whatever the ages
    // are. An age of 9 is past the limit of 8, so the split is over.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_split_set_ages(gpu_ws_split_left_age(), 9);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u);
}

TEST_F(Split, DividerIsAnOpaqueBlackLineDownTheCentre) {
    gpu_ws_set_netplay_local_viewport(1, 1);
    both_halves_seen();
    // With no drawing offset, the x values below are VRAM columns.
    GpuDrawAreaRecord a = gpu_draw_area();
    a.offset_x = 0;
    gpu_stage_draw_area(&a);
    const int c = 64 + 160;
    // The centre is column 224, where the right half begins. Column 225 is still accepted, 226 is
    // not, and the line must span the full height.
    const struct {
        const char* what;
        int x0, x1, y0, y1;
        uint16_t colour;
        int semi, divider;
    } cases[] = {
        {"centre line", c, c, 0, 240, 0, 0, 1},   {"one off centre", c + 1, c + 1, 0, 240, 0, 0, 1},
        {"two off", c + 2, c + 2, 0, 240, 0, 0, 0}, {"white", c, c, 0, 240, 0x7FFF, 0, 0},
        {"semi-transparent", c, c, 0, 240, 0, 1, 0}, {"short", c, c, 10, 240, 0, 0, 0},
    };
    // The table lists both x values first, while the call takes x0, y0, x1, y1.
    for (const auto& d : cases)
        EXPECT_EQ(ws_local_viewport_divider_impl(d.x0, d.y0, d.x1, d.y1, d.colour, d.semi), d.divider) << d.what;
    gpu_ws_set_netplay_local_viewport(0, 0);
    EXPECT_EQ(ws_local_viewport_divider_impl(c, 0, c, 240, 0, 0), 0);
}

// The scope marks the local view's own pass: with the switch on, the margin of 53 is given only
// inside it. The last check is made outside the scope, so it shows that clearing the switch alone
// brings the margin back.
TEST_F(Split, LocalViewOnlyWithholdsTheMarginOutsideItsPass) {
    ASSERT_EQ(psx_ws_x_margin(), 53);
    gpu_ws_set_local_view_only(1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    gpu_ws_set_local_view_scope(0);
    gpu_ws_set_local_view_only(0);
    EXPECT_EQ(psx_ws_x_margin(), 53);
}

}  // namespace
