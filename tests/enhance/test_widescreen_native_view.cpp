// Native-wide HUD shift, backdrop and radial-mask stretches, squeezed screen items and the wide
// view: each case on a 320-pixel display at 16:9 (53 pixels extra per side).
#include <gtest/gtest.h>

#include <vector>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_tables.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/enhance/wide_gameplay_fixture.h"
#include "tests/support/spine_machine.h"

namespace {

// Guest address of the packet node the tests share. The command word sits at kNode + 4 and the
// first vertex word at kNode + 8.
constexpr uint32_t kNode = 0x80010000u;
// A flat four-point polygon over the whole 320x240 screen. Each vertex word holds Y in the high
// half and X in the low half, so 0x00F00140 is (320, 240).
const std::vector<uint32_t> kQuad = {0x28FF0000u, 0x00000000u, 0x00000140u, 0x00F00000u, 0x00F00140u};
// A textured rectangle of variable size: command and colour, position (32, 16), texture word, then
// size 16x16. The tests pass their own x and width to the shift query, so this position does not
// affect the expected shifts.
const std::vector<uint32_t> kSprite = {0x64808080u, 0x00100020u, 0x7FC00000u, 0x00100010u};

class NativeView : public wide_test::WideGameplay {
protected:
    // Flattens a view to left, right, shift, left pad, right pad. On this display the two reveals
    // and the two pads add up to 106 in the widened cases.
    static std::vector<int> view(const WsView& v) { return {v.left, v.right, v.shift, v.pad_left, v.pad_right}; }
};

TEST_F(NativeView, ManualViewIsClampedToTheOffsetAndReleased) {
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    const struct {
        int shift;
        // Left is 53 + shift and right is 53 - shift, with the shift held to -53..53. For -20 that
        // gives 33 and 73; for -500 the shift stops at -53, giving 0 and 106.
        std::vector<int> view;
    } cases[] = {{100, {106, 0, 53, 0, 0}}, {-20, {33, 73, -20, 0, 0}}, {-500, {0, 106, -53, 0, 0}}, {0, {53, 53, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        gpu_ws_set_manual_view_anchor(1, c.shift);
        EXPECT_EQ(view(ws_view_current_impl()), c.view);
        EXPECT_EQ(ws_view_enabled_impl(), 1);
    }
    gpu_ws_set_manual_view_anchor(1, 30);
    psx_video_timing_set_frame_count(1002);  // two frames on, the view is no longer current
    EXPECT_EQ(view(ws_view_current_impl()), (std::vector<int>{53, 53, 0, 0, 0}));
    // Expiry only brought back the symmetric view; the explicit release is what makes the enabled
    // query return 0.
    gpu_ws_set_manual_view_anchor(0, 0);
    EXPECT_EQ(ws_view_enabled_impl(), 0);
    // At 4:3 nothing is revealed.
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(view(ws_view_current_impl()), (std::vector<int>{0, 0, 0, 0, 0}));
}

// The camera keeps the view inside the level's bounds; degenerate bounds and an inactive flag
// fall back to the symmetric view.
TEST_F(NativeView, CameraViewStaysInsideTheLevel) {
    // The camera and its two bounds are signed halfwords in guest memory and the active flag is a
    // byte, so the four addresses are two bytes apart.
    constexpr uint32_t kCam = 0x80020000u, kMin = kCam + 2, kMax = kCam + 4, kActive = kCam + 6;
    gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
    const struct {
        const char* what;
        int16_t camera, lo, hi;
        uint8_t active;
        // The reveal on a side cannot exceed the camera's distance to that bound, and the other
        // side takes the rest: 0 on the left leaves 106 on the right. With 30 available on each
        // side only 60 of the 106 pixels can be filled, so the remaining 46 become two pads of 23.
        std::vector<int> view;
    } cases[] = {
        {"at the left bound", 100, 100, 1000, 1, {0, 106, -53, 0, 0}},
        {"at the right bound", 1000, 100, 1000, 1, {106, 0, 53, 0, 0}},
        {"30 from each bound", 130, 100, 160, 1, {30, 30, 0, 23, 23}},
        {"mid level", 500, 100, 1000, 1, {53, 53, 0, 0, 0}},
        {"camera outside", 50, 100, 1000, 1, {53, 53, 0, 0, 0}},
        {"bounds reversed", 500, 1000, 100, 1, {53, 53, 0, 0, 0}},
        {"view inactive", 100, 100, 1000, 0, {53, 53, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        psx_write_half(kCam, (uint16_t)c.camera);
        psx_write_half(kMin, (uint16_t)c.lo);
        psx_write_half(kMax, (uint16_t)c.hi);
        psx_write_byte(kActive, c.active);
        // The guest values must be written before the sample, since the current view is checked
        // against what the sample read.
        ws_view_sample();
        EXPECT_EQ(view(ws_view_current_impl()), c.view);
    }
    // The bounds override wins over guest memory.
    gpu_ws_set_view_bounds_override(1, 0, 60);
    psx_write_half(kCam, 30);
    psx_write_byte(kActive, 1);
    ws_view_sample();
    EXPECT_EQ(view(ws_view_current_impl()), (std::vector<int>{30, 30, 0, 23, 23}));
}

TEST_F(NativeView, HudShiftFollowsTheThirdsRuleAndItsSwitches) {
    place(kNode, kSprite);
    // The HUD range is compared with the command word's address without its segment bits:
    // 0x80010004 becomes 0x00010004. A range starting at cmd includes the packet; one starting at
    // cmd + 4 misses it.
    const uint32_t cmd = (kNode + 4) & 0x1FFFFFFFu;
    const struct {
        const char* what;
        int corners;
        uint32_t range_lo, range_hi;
        int x, w, shift;
    } cases[] = {
        {"left third", 1, 0, 0, 10, 40, -53},
        {"centred", 1, 0, 0, 140, 40, 0},
        {"right third", 1, 0, 0, 270, 40, 53},
        {"switch off", 0, 0, 0, 10, 40, 0},
        {"switch off, inside the left HUD range", 0, cmd, cmd + 16, 10, 40, -53},
        {"switch off, outside the range", 0, cmd + 4, cmd + 16, 10, 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_ws_set_nw_hud_corners(c.corners);
        gpu_ws_set_nw_left_hud_packet_range(c.range_lo, c.range_hi);
        // The shift query takes only x and width, so the packet has to be executed first for the
        // range and tag rules to know which one is being drawn.
        execute(kNode, 4);
        EXPECT_EQ(ws_nw_hud_shift_impl(c.x, c.w), c.shift);
    }
    // Roles and HUD anchor tags name the edge outright; at 4:3 nothing moves.
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    // The tag overrides position: an item at x 10 moves right by 53 here, and below one at x 270
    // moves left by 53.
    gpu_ws_tag_hud_primitive(kNode, 1);
    execute(kNode, 4);
    EXPECT_EQ(ws_nw_hud_shift_impl(10, 40), 53);
    // Both tags are put on the same node, so the first is cleared to let the second decide alone.
    ws_tags_reset();
    gpu_ws_tag_hud_prim(kNode, -1);
    execute(kNode, 4);
    EXPECT_EQ(ws_nw_hud_shift_impl(270, 40), -53);
    // These vertices lie around the middle of the screen, yet the left tag still moves them as a
    // group: 200 - 53 = 147 and 220 - 53 = 167.
    int xs[3] = {200, 210, 220};
    ws_nw_hud_shift_vertices_impl(xs, 3);
    EXPECT_EQ(xs[0], 147);
    EXPECT_EQ(xs[2], 167);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(ws_nw_hud_shift_impl(10, 40), 0);
}

// In a game with a sprite anchor, untagged polygons never move, and a tagged rectangle only
// while the tag-rect switch is on.
TEST_F(NativeView, SpriteAnchorGamesKeepUntaggedPolygonsInPlace) {
    gpu_ws_configure(16, 9, 0x80030000u, 0, 2);
    gpu_ws_set_nw_hud_corners(1);
    // Lies wholly in the left third, where the corner switch would otherwise move it to -43.
    int xs[4] = {10, 20, 10, 20};
    ws_nw_hud_shift_vertices_impl(xs, 4);
    EXPECT_EQ(xs[0], 10);
    place(kNode, kSprite);
    psx_write_word(0x80030000u, 0xFFF6u);
    CPUState cpu{};
    // The tagging hook receives the CPU state instead of an address; the node is passed in
    // register 4, the first argument register.
    cpu.gpr[4] = kNode;
    psx_ws_sprite_tag(&cpu);
    execute(kNode, 4);
    // Confirms that the tag took hold, so the zero shift that follows is the result for a tagged
    // rectangle with its switch off.
    ASSERT_EQ(psx_ws_prim_is_tagged_impl(), 1);
    EXPECT_EQ(ws_nw_hud_shift_impl(10, 40), 0);
    gpu_ws_set_nw_hud_tag_rects(1);
    EXPECT_EQ(ws_nw_hud_shift_impl(10, 40), -53);
}

TEST_F(NativeView, BackdropStretchTakesOnlyFullWidthRectangles) {
    const struct {
        const char* what;
        int on, left, right, top, bottom, inner;
        bool stretched;
    } cases[] = {
        {"24 from each edge, 64 tall", 1, 24, 296, 0, 64, 0, true},
        {"25 from each edge", 1, 25, 295, 0, 64, 0, false},
        {"63 tall", 1, 0, 320, 0, 63, 0, false},
        {"a vertex inside the box", 1, 0, 320, 0, 100, 1, false},
        {"switch off", 0, 0, 320, 0, 240, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_ws_set_nw_backdrop(c.on);
        // Corners run top left, top right, bottom left, bottom right. The inner case moves only
        // the bottom left corner to x 100, so the outer box still passes the size limits but one
        // vertex is off its sides.
        int xs[4] = {c.left, c.right, c.left + (c.inner ? 100 : 0), c.right};
        int ys[4] = {c.top, c.top, c.bottom, c.bottom};
        const int before = xs[0];
        EXPECT_EQ(ws_nw_backdrop_stretch_quad_impl(xs, ys), c.stretched ? 1 : 0);
        if (!c.stretched) { EXPECT_EQ(xs[0], before); }
    }
    gpu_ws_set_nw_backdrop(1);
    int xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    ASSERT_EQ(ws_nw_backdrop_stretch_quad_impl(xs, ys), 1);
    EXPECT_EQ(xs[0], -53);
    EXPECT_EQ(xs[1], 373);
    // X is scaled by 426/320 and moved left by 53. For 24 that is 31.95 - 53, rounded to -21; for
    // 296 it is 394.05 - 53, rounded to 341.
    int ys2[4] = {0, 0, 64, 64}, xs2[4] = {24, 296, 24, 296};
    ASSERT_EQ(ws_nw_backdrop_stretch_quad_impl(xs2, ys2), 1);
    EXPECT_EQ(xs2[0], -21);
    EXPECT_EQ(xs2[1], 341);
}

TEST_F(NativeView, RadialMaskScalesAboutTheCentreWhileItsTagHolds) {
    place(kNode, kQuad);
    gpu_ws_tag_radial_screen_mask_quad(kNode, 2.0f);
    // The tag still holds two frames after it was set and is gone after three. In the last case
    // the first vertex word is changed after placing, so the packet no longer matches the tagged
    // one.
    const struct {
        uint64_t frame;
        bool rebuilt, hit;
    } cases[] = {{1000, false, true}, {1002, false, true}, {1003, false, false}, {1000, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        psx_video_timing_set_frame_count(c.frame);
        place(kNode, kQuad);
        if (c.rebuilt) psx_write_word(kNode + 8, 0x00100010u);
        execute(kNode, 5);
        // The packet only decides whether the tag applies; the transform works on these arrays.
        // Scaling by 2 about (160, 120) takes x 100 to 160 - 120 = 40, x 220 to 280 and y 60 to 0.
        int xs[4] = {100, 220, 100, 220}, ys[4] = {60, 60, 180, 180};
        EXPECT_EQ(ws_nw_radial_mask_transform_impl(xs, ys), c.hit ? 1 : 0);
        EXPECT_EQ(xs[0], c.hit ? 40 : 100);
        EXPECT_EQ(ys[0], c.hit ? 0 : 60);
        EXPECT_EQ(xs[3], c.hit ? 280 : 220);
    }
}

// Squeezed mode at 16:9 (factor 3/4): a screen item squeezes about its anchor; a stretch maps its
// range onto the squeezed anchors' range.
TEST_F(NativeView, ScreenItemsSqueezeOrStretch) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    place(kNode, kQuad);
    gpu_ws_tag_screen_prim(kNode, 0);
    execute(kNode, 5);
    // With the anchor at 0 each x is multiplied by 3/4. The value -10 gives -7.5, which rounds to
    // -8.
    int xs[4] = {100, 200, -10, 320};
    ASSERT_EQ(ws_screen_transform_quad_impl(xs), 1);
    EXPECT_EQ(std::vector<int>(xs, xs + 4), (std::vector<int>{75, 150, -8, 240}));
    ws_tags_reset();
    gpu_ws_tag_stretched_prim(kNode, 0, 320, 160, 160);
    execute(kNode, 5);
    // These are X coordinates despite the name. Both range ends squeeze about anchor 160, so
    // 0..320 maps to 40..280; x 81 gives 40 + 60.75, rounded to 101.
    int ys[4] = {0, 320, 160, 81};
    ASSERT_EQ(ws_screen_transform_quad_impl(ys), 1);
    EXPECT_EQ(std::vector<int>(ys, ys + 4), (std::vector<int>{40, 280, 160, 101}));
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(ws_screen_transform_quad_impl(ys), 0);
}

// Through the GPU: a flat rectangle in the left third lands on the wide surface 53 pixels further
// left with the HUD-corner switch on, where the 4:3 picture would have it without.
TEST_F(NativeView, HudRectangleLandsAtTheWideEdgeOfTheSurface) {
    // Sets 240 visible lines (16 to 256), turns the display on, and opens the drawing area to
    // (319, 239) with no offset, so the rectangle is neither clipped nor moved by GPU state.
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    gpu_write_gp1(0x03000000u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    gpu_write_gp0(0xE5000000u);
    gpu_ws_configure(16, 9, 0, 0, 2);
    ASSERT_EQ(ws_nw_present_width(), 426);
    const struct {
        // The 4:3 picture starts at column 53 of the wide surface, so x 10 lands at 63. The corner
        // shift of -53 brings it back to 10.
        int corners, first_column;
    } cases[] = {{0, 63}, {1, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corners);
        gpu_ws_set_nw_hud_corners(c.corners);
        gpu_write_gp0(0x02000000u);  // clear the 4:3 picture
        gpu_write_gp0(0);
        gpu_write_gp0(240u << 16 | 320u);
        // The wide surface needs its own clear: the first case's rectangle at columns 63 to 102
        // would otherwise spoil the last column found in the second.
        gr_wide_clear(0, 0, 240, 0);
        // A flat green rectangle at (10, 10), 40 wide and 16 tall. Row 12, scanned below, crosses
        // it, and its last column is the first plus 39.
        for (uint32_t w : {0x6000FF00u, 10u << 16 | 10u, 16u << 16 | 40u}) gpu_write_gp0(w);
        std::vector<uint32_t> argb(426 * 240);
        ASSERT_GT(gr_render_wide_display(argb.data(), 426 * 4, 0, 0, 240), 0);
        int first = -1, last = -1;
        for (int x = 0; x < 426; x++)
            if (argb[12 * 426 + x] & 0x00FF00) {
                if (first < 0) first = x;
                last = x;
            }
        EXPECT_EQ(first, c.first_column);
        EXPECT_EQ(last, c.first_column + 39);
    }
}

TEST_F(NativeView, AxisAlignedQuadNeedsAllFourSides) {
    const struct {
        int xs[4], ys[4];
        int aligned;
    } cases[] = {
        {{0, 10, 0, 10}, {0, 0, 5, 5}, 1},
        {{10, 0, 10, 0}, {5, 5, 0, 0}, 1},
        {{0, 10, 0, 11}, {0, 0, 5, 5}, 0},
        {{0, 10, 0, 10}, {0, 0, 0, 0}, 1},  // a line is still two sides each way
        {{0, 0, 0, 10}, {0, 0, 5, 5}, 1},
        {{0, 0, 0, 0}, {0, 5, 0, 5}, 1},
        {{0, 5, 0, 10}, {0, 0, 5, 5}, 0},
    };
    // In the accepted cases each X equals the smallest or largest X, and each Y likewise, in
    // whatever corner order. An X of 10 between 0 and 11 fails, while three vertices on one side
    // still pass.
    for (const auto& c : cases) EXPECT_EQ(ws_axis_aligned_quad_impl(c.xs, c.ys), c.aligned);
}

}  // namespace
