// Scrolling 2D layers on a 320-pixel display at 16:9 native-wide (53 extra per side): the column
// hooks widened by the current view, layer views, the host packet arena, and the fixed-layout
// refill checked against the tile data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_native_view_internal.h"
#include "enhance/widescreen_tables.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/enhance/wide_gameplay_fixture.h"
#include "tests/support/spine_machine.h"

namespace {

constexpr uint32_t kLayers = 0x80050000u, kRing = 0x80060000u, kMapSize = 0x80070000u, kLayerSize = 0x80070004u;
constexpr uint32_t kMap = 0x80071000u, kPixels = 0x80080000u;

class Bg2d : public wide_test::WideGameplay {
protected:
    void SetUp() override {
        WideGameplay::SetUp();
        gpu_ws_bg2d_configure(kLayers, kRing, kMapSize, kLayerSize, 64, 1, 84, 1024);
    }
    // A manual view whose left reveal is `left` (right = 106 - left).
    static void view_left(int left) { gpu_ws_set_manual_view_anchor(1, left - 53); }
    static void layer(uint32_t i, int16_t sx, int16_t sy, uint8_t first, uint8_t last, uint8_t link) {
        const uint32_t r = kLayers + 84 * i;
        psx_write_half(r + 10, (uint16_t)sx);
        psx_write_half(r + 14, (uint16_t)sy);
        psx_write_byte(r + 77, first);
        psx_write_byte(r + 78, last);
        psx_write_byte(r + 82, link);
    }
};

TEST_F(Bg2d, ColumnHooksFollowTheLeftAndRightReveal) {
    const struct {
        const char* what;
        int left;  // -1: no view set (53 each side)
        int32_t startx, stream_right, startcol, cols;
    } cases[] = {
        {"left 40", 40, 52, 200 + 80, 0, 20 + 3 + 5},
        {"left 0", 0, 100, 200 + 112, 3, 20 + 7},
        {"left 64", 64, 36, 200 + 48, 63, 20 + 4 + 3},
        {"right 33", 73, 20, 248, 62, 20 + 5 + 3},
        {"no view", -1, 36, 264, 63, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ws_native_view_reset();
        if (c.left >= 0) view_left(c.left);
        EXPECT_EQ(psx_ws_bg2d_startx(100), c.startx);
        EXPECT_EQ(psx_ws_bg2d_stream_left(100), c.startx);
        EXPECT_EQ(psx_ws_bg2d_stream_right(200), c.stream_right);
        EXPECT_EQ(psx_ws_orvel_bg_startcol(3), c.startcol);
        EXPECT_EQ(psx_ws_bg2d_cols(20), c.cols);
    }
    // More primitives only while extra columns stream.
    EXPECT_EQ(psx_ws_bg2d_undercap(600, 512), 1);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_bg2d_undercap(600, 512), 0);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    EXPECT_EQ(psx_ws_bg2d_startcol(3, 0x3F), 3);
}

TEST_F(Bg2d, HostArenaTurnsWideningOffAndMarksItsSlots) {
    const struct {
        uint32_t addr, size;
        bool on;
    } arenas[] = {{0x80040000u, 16, false}, {0x80040010u, 4096, false}, {0x80040000u, 32, true}};
    for (const auto& a : arenas) {
        gpu_ws_bg2d_set_host_arena(a.addr, a.size);
        EXPECT_EQ(gpu_ws_params()->g_bg2d_host_size != 0, a.on);
    }
    gpu_ws_bg2d_set_host_arena(0x80040000u, 4096);
    view_left(40);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    EXPECT_EQ(psx_ws_bg2d_cols(20), 20);
    const uint32_t slot = 0x00040020u;
    const struct {
        const char* what;
        uint32_t cmd, marker, slot;
    } cases[] = {
        {"plain marker", slot + 4, 0x3B6A5C41u, slot},
        {"signed marker, top bit ignored", slot + 4, 0xBB6A5C42u, slot},
        {"wrong marker", slot + 4, 0x3B6A5C43u, 0},
        {"not on a slot boundary", slot + 8, 0x3B6A5C41u, 0},
        {"below the arena", 0x0003FFF0u, 0x3B6A5C41u, 0},
        {"past the arena", 0x00041004u, 0x3B6A5C41u, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        psx_write_word(0x80000000u | (c.cmd + 24), c.marker);
        EXPECT_EQ(ws_bg2d_host_packet_impl(c.cmd), c.slot);
    }
    // A host packet's own scroll gives its view: signed 16-bit scroll -8, pads 3 and 5.
    psx_write_word(0x80000000u | (slot + 4 + 24), 0x3B6A5C42u);
    psx_write_word(0x80000000u | (slot + 4 + 12), 0x0001FFF8u);
    psx_write_word(0x80000000u | (slot + 4 + 16), 3);
    psx_write_word(0x80000000u | (slot + 4 + 20), 5);
    gpu_ws_stage_command(0x80000000u | (slot + 4), nullptr, 0);
    const WsView v = ws_view_packet_impl();
    EXPECT_EQ((std::vector<int>{v.left, v.right, v.shift, v.pad_left, v.pad_right}),
              (std::vector<int>{42, 106 - 42 - 3 - 5, -8, 3, 5}));
}

// A layer that scrolls by itself gets a view of its own inside the level's blocks; commands
// between its begin and end address take it.
TEST_F(Bg2d, IndependentLayerKeepsItsRevealInsideTheLayer) {
    view_left(53);
    const struct {
        const char* what;
        int16_t scroll;
        uint8_t link;
        uint32_t mask;
        std::vector<int> view;
    } cases[] = {
        {"10 pixels from the left end", 10, 0x80, 1, {10, 96, -43, 0, 0}},
        {"mid layer", 500, 0x80, 1, {53, 53, 0, 0, 0}},
        {"20 from the right end", 1024 - 320 - 20, 0x80, 1, {86, 20, 33, 0, 0}},
        {"not independent", 10, 0x80, 0, {53, 53, 0, 0, 0}},
        {"linked to a parent", 10, 0x00, 1, {53, 53, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        layer(0, c.scroll, 0, 0, 3, c.link);
        ASSERT_EQ(gpu_ws_bg2d_begin_view_layer(0, 0x80090000u, c.mask), 1);
        EXPECT_EQ(ws_bg2d_view_layer(), 0);
        gpu_ws_bg2d_end_view_layer(0, 0x80090100u);
        EXPECT_EQ(ws_bg2d_view_layer(), -1);
        gpu_ws_stage_command(0x80090080u, nullptr, 0);
        const WsView v = ws_view_packet_impl();
        EXPECT_EQ((std::vector<int>{v.left, v.right, v.shift, v.pad_left, v.pad_right}), c.view);
        gpu_ws_stage_command(0x80090104u, nullptr, 0);
        EXPECT_EQ(ws_view_packet_impl().left, 53);
    }
    // Index 8 brackets nothing.
    WsViewLayer before[8];
    memcpy(before, ws_view_layers, sizeof before);
    EXPECT_EQ(gpu_ws_bg2d_begin_view_layer(8, 0x800A0000u, 0xFF), 0);
    gpu_ws_bg2d_end_view_layer(8, 0x800A0100u);
    EXPECT_EQ(memcmp(before, ws_view_layers, sizeof before), 0);
}

// The refill writes every column the wide view streams from the tile data, so the guest's own
// columns then match it; before, they do not.
TEST_F(Bg2d, RefillMakesTheRingsMatchTheTileData) {
    layer(0, 512, 32, 0, 7, 0x80);
    psx_write_byte(kMapSize, 8);
    psx_write_half(kLayerSize, 64);
    psx_write_word(0x1F800004u, kMap);
    psx_write_word(0x1F800008u, kPixels);
    for (uint32_t b = 0; b < 8 * 2; b++) psx_write_byte(kMap + b, (uint8_t)(b + 1));
    for (uint32_t t = 0; t <= 16; t++)
        for (uint32_t cell = 0; cell < 256; cell++) psx_write_half(kPixels + t * 512 + cell * 2, (uint16_t)(t * 1000 + cell + 1));
    psx_ws_orvel_bg_cols(21);  // notes the guest's own column count; the fix is still off
    int bad = 0;
    const int compared = gpu_ws_orvel_validate(&bad);
    EXPECT_EQ(compared, 21 * 18);
    EXPECT_EQ(bad, compared);
    ASSERT_EQ(gpu_ws_orvel_set_freshfix(1), 1);
    psx_ws_orvel_bg_refill_all();
    EXPECT_EQ(gpu_ws_orvel_refill_cols(), 4u + 21u + 4u);
    EXPECT_EQ(gpu_ws_orvel_validate(&bad), compared);
    EXPECT_EQ(bad, 0);
    // The revealed column left of the guest's first: x = 512 - 64, block 1, cell column 12.
    const uint32_t ring_col = (448 % 1024) / 16, row = 16 / 16;
    EXPECT_EQ(psx_read_half(kRing + row * 128 + ring_col * 2), 2u * 1000u + 1u * 16u + 12u + 1u);
    // Off at 4:3: nothing is refilled.
    gpu_ws_configure(4, 3, 0, 0, 0);
    psx_write_half(kRing + row * 128 + ring_col * 2, 0);
    psx_ws_orvel_bg_refill_all();
    EXPECT_EQ(psx_read_half(kRing + row * 128 + ring_col * 2), 0u);
}

}  // namespace
