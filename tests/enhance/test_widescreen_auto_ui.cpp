// Auto-UI in the squeezed mode: the thirds rule, how items join into groups, the prepass over a
// linked list in guest memory, the squeeze of a found command about its group's anchor, the
// stale result of a rewritten command, and a HUD anchor tag taking precedence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_auto_ui.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_tables.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/enhance/wide_gameplay_fixture.h"
#include "tests/support/spine_machine.h"

namespace {

// With 6x + 3w standing for six times the item's centre, the thirds of W = 320 lie at 2W = 640 and
// 4W = 1280. Width 13 at x = 100 gives 639 and anchor 0, width 14 gives 642 and the centre, and
// 200 + 40 gives 1320 and the right edge.
TEST(WidescreenAutoUiRules, ThirdsRuleAnchorsAtEdgesOrCentre) {
    const struct {
        int x, w, W, anchor;
    } cases[] = {
        {0, 10, 320, 0},       {100, 13, 320, 0},    // 6x + 3w = 639 < 640
        {100, 14, 320, 160},   // exactly a third: the centre
        {150, 40, 320, 160},   {200, 40, 320, 320},  {300, 20, 320, 320},
    };
    for (const auto& c : cases) EXPECT_EQ(ws_ui_anchor_for_bounds(c.x, c.w, c.W), c.anchor) << c.x << "+" << c.w;
}

// Each item starts with its key, then x, w, y, h. Items with different keys join only as list
// neighbours, while equal keys join across an item in between and despite a large vertical
// distance. The gap runs from one item's end to the next one's start: 34 - (0 + 10) = 24 still
// joins, 35 - 10 = 25 does not.
TEST(WidescreenAutoUiRules, ItemsJoinByGapFamilyAndListOrder) {
    const struct Case {
        const char* what;
        std::vector<WsUiGroup> items;
        bool joined;  // first and second share a root
    } cases[] = {
        {"other keys, adjacent, gaps 24 and 4", {{1, 0, 10, 0, 10, 0, 0}, {2, 34, 10, 14, 10, 0, 0}}, true},
        {"other keys, not adjacent", {{1, 0, 10, 0, 10, 0, 0}, {3, 200, 10, 200, 10, 0, 0}, {2, 34, 10, 14, 10, 0, 0}}, false},
        {"equal keys, gap 24", {{5, 0, 10, 0, 10, 0, 0}, {3, 200, 10, 200, 10, 0, 0}, {5, 34, 10, 100, 10, 0, 0}}, true},
        {"equal keys, gap 25", {{5, 0, 10, 0, 10, 0, 0}, {3, 200, 10, 200, 10, 0, 0}, {5, 35, 10, 100, 10, 0, 0}}, false},
        {"overlapping columns, gap 4", {{1, 0, 10, 0, 10, 0, 0}, {2, 5, 10, 14, 10, 0, 0}}, true},
        {"overlapping columns, gap 5", {{1, 0, 10, 0, 10, 0, 0}, {3, 200, 10, 200, 10, 0, 0}, {2, 5, 10, 15, 10, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<WsUiGroup> g = c.items;
        ws_ui_group_assign(g.data(), (int)g.size(), 320, 0, 0);
        // In the three-item lists the middle item sits at 200,200, too far away to chain the outer
        // two together, so the pair under test is the first and the last item.
        const WsUiGroup& second = g.size() == 2 ? g[1] : g[2];
        EXPECT_EQ(g[0].root == second.root, c.joined);
        // Anchors are compared for joined pairs only, because two separate groups in the same
        // third of the screen can share an anchor as well.
        if (c.joined) {
            EXPECT_EQ(g[0].anchor, second.anchor);
        }
    }
    // Dense: everything at the centre, each its own group.
    std::vector<WsUiGroup> g(3, WsUiGroup{1, 0, 10, 0, 10, 0, 0});
    // These three identical items would otherwise join and anchor at the left edge (x = 0). The
    // dense flag, the fourth argument, overrides both the grouping and the thirds rule.
    ws_ui_group_assign(g.data(), 3, 320, 1, 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g[i].anchor, 160);
        EXPECT_EQ(g[i].root, i);
    }
}

constexpr uint32_t kList = 0x80020000u;

class WidescreenAutoUi : public ::testing::Test {
protected:
    // Tag and auto-UI state is global and outlives a test, so it is cleared here as well as in
    // TearDown. The last argument of gpu_ws_configure, 1, selects the squeezed mode.
    void SetUp() override {
        wide_test::reset_display_and_mode(cpu_);
        ws_tags_reset();
        ws_auto_ui_reset();
        enhance_widescreen_attach();
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_auto_ui_squash(1);
        psx_video_timing_set_frame_count(1000);
    }
    void TearDown() override {
        // Replaces the staged command with one that has no guest address, so the next test does
        // not start with a command from this test's list.
        gpu_ws_stage_command(0xFFFFFFFFu, nullptr, 0);
        ws_auto_ui_reset();
        ws_tags_reset();
        ws_mode_reset();
        enhance_widescreen_detach();
    }
    // Writes a list of nodes at kList + 0x100 x i; returns each node's address.
    static std::vector<uint32_t> write_list(const std::vector<std::vector<uint32_t>>& nodes) {
        std::vector<uint32_t> at;
        for (size_t i = 0; i < nodes.size(); i++) {
            const uint32_t a = kList + 0x100u * (uint32_t)i;
            // The link keeps only the low 24 bits of the next address, and 0xFFFFFF ends the list.
            // Node 0 links to 0x020100, the low part of 0x80020100.
            const uint32_t next = i + 1 < nodes.size() ? (a + 0x100u) & 0xFFFFFF : 0xFFFFFF;
            // The header holds the number of payload words in its top byte and the link below it,
            // so a rect at node 1 gets 0x03020200. An empty node has a count of 0 and still links
            // onward. The spacing of 0x100 bytes leaves room for 63 payload words.
            psx_write_word(a, ((uint32_t)nodes[i].size() << 24) | next);
            for (size_t j = 0; j < nodes[i].size(); j++) psx_write_word(a + 4 + 4 * (uint32_t)j, nodes[i][j]);
            at.push_back(a);
        }
        return at;
    }
    static void execute(uint32_t node, int count) { wide_test::execute_packet(node, count); }
    static std::vector<uint32_t> rect(int x, int y, int w, int h) {
        // Opcode 0x60 is the untextured rectangle of variable size: colour, then y and x, then
        // height and width. Masking x keeps the sign bits of a negative value out of the y half.
        return {0x60FFFFFFu, (uint32_t)(y << 16) | (uint32_t)(x & 0xFFFF), (uint32_t)(h << 16) | (uint32_t)w};
    }
    psx_test::TestCpu cpu_{};
};

// Each empty node opens a new rank, so the list has rank 0 with one rect, rank 1 with one, and
// rank 2 with two. Only the highest rank is kept, and within it the 312-pixel-wide rect is
// rejected as too big, which leaves the rect at 270.
TEST_F(WidescreenAutoUi, PrepassKeepsTheFrontRankAndSqueezesAboutTheAnchor) {
    // The expected positions and widths below are worked out for exactly 3/4, so another ratio
    // stops the test here.
    ASSERT_EQ(gpu_ws_params()->ws_xnum * 4, gpu_ws_params()->ws_xden * 3);  // 16:9 squeezes by 3/4
    const auto nodes = write_list({{}, rect(100, 100, 40, 40), {}, rect(8, 8, 40, 16), {}, rect(270, 200, 40, 20),
                                   rect(4, 0, 312, 20)});
    gpu_ws_prepass_linked_list(kList);
    WsUiStatus s = ws_auto_ui_status();
    EXPECT_EQ(s.rank, 2);
    ASSERT_EQ(s.item_count, 1);  // the world rect of rank 0 and the rank-1 one are dropped
    EXPECT_EQ(s.rejects[WS_UI_TOO_BIG], 1u);
    // 6 x 270 + 3 x 40 = 1740 is above 1280, so the item belongs to the right edge.
    EXPECT_EQ(ws_ui_item_at(0)->anchor_x, 320);

    // The distance to the anchor is scaled and rounded to the nearest pixel: 270 - 320 = -50
    // becomes -37.5, then -38, so x is 282. The width 40 becomes 30.
    const struct {
        const char* what;
        int node;
        int x, w, expect_x, expect_w;
        bool moved;
    } cases[] = {
        {"front-rank HUD at the right edge", 5, 270, 40, 320 + (-50 * 3 - 2) / 4, 30, true},
        {"dropped rank", 3, 8, 40, 8, 40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The hook looks up the command executed last, so this must come before the transform. The
        // y and h passed below differ from the packet's 200 and 20, yet the item is still found.
        execute(nodes[(size_t)c.node], 3);
        int x = c.x, y = 0, w = c.w, h = 16;
        EXPECT_EQ(gpu_ws_hooks_get()->auto_ui_transform_rect(0, &x, &y, &w, &h), c.moved ? 1 : 0);
        EXPECT_EQ(x, c.expect_x);
        EXPECT_EQ(w, c.expect_w);
    }
    // A command rewritten since the prepass makes the whole result stale.
    psx_write_word(nodes[5] + 8, (200u << 16) | 272u);
    // Only the position word changed, with x going from 270 to 272. Opcode and size are the same,
    // so comparing those alone would not notice the rewrite.
    execute(nodes[5], 3);
    int x = 272, y = 0, w = 40, h = 20;
    EXPECT_EQ(gpu_ws_hooks_get()->auto_ui_transform_rect(0, &x, &y, &w, &h), 0);
    // s is a copy taken before the rewrite and has to be read again to show the dropped items.
    s = ws_auto_ui_status();
    EXPECT_EQ(s.item_count, 0);
    EXPECT_EQ(s.stale_why[1], 1u);
}

// Ranks start at an empty node, and this list has none. Both rects are small enough to be HUD
// items, but without a rank nothing is collected and rank keeps its "none" value 0xFFFF.
TEST_F(WidescreenAutoUi, CommandsBeforeTheFirstEmptyNodeGiveNoItems) {
    write_list({rect(10, 10, 20, 20), rect(50, 10, 20, 20)});
    gpu_ws_prepass_linked_list(kList);
    const WsUiStatus s = ws_auto_ui_status();
    EXPECT_EQ(s.item_count, 0);
    EXPECT_EQ(s.rank, 0xFFFF);
}

TEST_F(WidescreenAutoUi, HudAnchorTagWinsOverTheAutomaticAnchor) {
    const auto nodes = write_list({{}, rect(20, 20, 40, 16)});
    gpu_ws_prepass_linked_list(kList);
    // The item must be kept with its own automatic anchor, the left edge, or the tag would have
    // nothing to override.
    ASSERT_EQ(ws_auto_ui_status().item_count, 1);
    // The tag takes the address of the node header, not that of the command word after it.
    // Anchored left, x would be 20 x 3/4 = 15; about the right edge it is 320 - 300 x 3/4 = 95.
    gpu_ws_tag_hud_prim(nodes[1], 1);  // belongs to the right edge, though drawn at the left
    execute(nodes[1], 3);
    int x = 20, y = 20, w = 40, h = 16;
    ASSERT_EQ(gpu_ws_hooks_get()->auto_ui_transform_rect(0, &x, &y, &w, &h), 1);
    EXPECT_EQ(x, 320 + (-300 * 3 - 2) / 4);
    EXPECT_EQ(w, 30);
}

}  // namespace

namespace {

// The diagnostics name the dropped and kept items; a short buffer gets whole pieces only and
// still closes its lists, never writing more than it holds.
TEST_F(WidescreenAutoUi, GroupsJsonListsDroppedAndKeptItemsWithinTheBuffer) {
    write_list({{}, rect(100, 100, 40, 40), {}, rect(8, 8, 40, 16), {}, rect(270, 200, 40, 20), rect(4, 0, 312, 20)});
    gpu_ws_prepass_linked_list(kList);
    char full[4096];
    const int n = psx_ws_ui_groups_json(full, sizeof full);
    const std::string text(full);
    // The return value counts the characters without the terminator.
    ASSERT_EQ((size_t)n, text.size());
    const char* expected[] = {
        "\"active\":1,\"squash\":1,\"dense\":0,\"rank\":2,\"disp_x\":0,\"disp_w\":320,\"join_gap\":24,",
        "\"rank\":2,\"stale\":0}",
        "\"n\":1,\"rank_dropped\":[{\"op\":\"60\",\"rank\":0,\"x\":100,\"w\":40,\"y\":100,\"h\":40},"
        "{\"op\":\"60\",\"rank\":1,\"x\":8,\"w\":40,\"y\":8,\"h\":16}]",
        ",\"items\":[{\"i\":0,\"op\":\"60\",",
        "\"x\":270,\"w\":40,\"y\":200,\"h\":20,\"band\":8,\"family\":2,\"anchor\":320,",
    };
    for (const char* e : expected) EXPECT_NE(text.find(e), std::string::npos) << e;
    EXPECT_EQ(text.back(), ']');

    // At n + 1 bytes the full text and its terminator would just fit, yet the item is left out: an
    // item is written only with room to spare. The closing bracket is still written, and at n +
    // 200 the item appears.
    const struct {
        size_t size;
        const char* ends_with;  // the last whole piece written ("" for nothing)
    } cases[] = {{0, ""}, {64, ""}, {(size_t)n - 40, "\"items\":[]"}, {(size_t)n + 1, "\"items\":[]"}, {(size_t)n + 200, "}]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The eight extra bytes marked '#' lie beyond the size passed in, so a write past the
        // limit shows up in buf[c.size].
        std::vector<char> buf(c.size + 8, '#');
        const int m = psx_ws_ui_groups_json(c.size ? buf.data() : nullptr, c.size);
        // The terminator must fit too, except at size 0, where the pointer is null and nothing may
        // be written.
        ASSERT_LE((size_t)m + (c.size ? 1 : 0), c.size);
        if (c.size) {
            EXPECT_EQ(buf[(size_t)m], '\0');
            EXPECT_EQ(std::string(buf.data(), (size_t)m).substr(0, 60), text.substr(0, m ? 60 : 0));
        }
        EXPECT_EQ(buf[c.size], '#');
        const std::string got = c.size ? std::string(buf.data(), (size_t)m) : std::string();
        const std::string end = c.ends_with;
        // The length test comes first because got.size() - end.size() is unsigned and would wrap
        // for a shorter text.
        EXPECT_TRUE(got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0) << got;
    }
}

}  // namespace
