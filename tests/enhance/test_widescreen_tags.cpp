// Primitive tags and roles: which modes accept each kind of tag, how long a tag lives, the guard
// that keeps a tag from matching a rebuilt packet, the probe that picks a slot, and roles that
// combine within a frame but not across frames.
#include <gtest/gtest.h>

#include <vector>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/psx_cycles.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_tables.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/enhance/wide_gameplay_fixture.h"
#include "tests/support/spine_machine.h"
#include "enhance/widescreen_tags_internal.h"

namespace {

constexpr uint32_t kNode = 0x80010000u;
// A textured sprite, a flat quad, an opaque shaded triangle and a semi-transparent quad.
const std::vector<uint32_t> kSprite = {0x64808080u, 0x00100020u, 0x7FC00000u, 0x00100010u};
const std::vector<uint32_t> kQuad = {0x28FF0000u, 0x00000000u, 0x00000140u, 0x00F00000u, 0x00F00140u};
const std::vector<uint32_t> kShadedTri = {0x30FF0000u, 0, 0x0000FF00u, 0x00000010u, 0x000000FFu, 0x00100000u};
const std::vector<uint32_t> kSemiQuad = {0x2AFF0000u, 0, 0x00000140u, 0x00F00000u, 0x00F00140u};

class WidescreenTags : public ::testing::Test {
protected:
    void SetUp() override {
        wide_test::reset_display_and_mode(cpu_);
        ws_tags_reset();
        enhance_widescreen_attach();
        gpu_ws_set_full_2d(1);
        psx_video_timing_set_frame_count(1000);
    }
    void TearDown() override {
        gpu_ws_stage_command(0xFFFFFFFFu, nullptr, 0);
        ws_tags_reset();
        ws_mode_reset();
        enhance_widescreen_detach();
    }
    static void place(uint32_t node, const std::vector<uint32_t>& words) { wide_test::place_packet(node, words); }
    static void execute(uint32_t node, int count) { wide_test::execute_packet(node, count); }
    static int hud_anchor() {
        int a = 99, projected = 0;
        return ws_explicit_hud_anchor_ex_impl(&a, &projected) ? a : 99;
    }
    psx_test::TestCpu cpu_{};
};

TEST_F(WidescreenTags, GuardHashFoldsTheWordCount) {
    EXPECT_EQ(ws_guard_hash(nullptr, 0), 0xAF63BD4C8601B7DFull);
    const uint32_t a[2] = {1, 2}, b[2] = {2, 1};
    EXPECT_NE(ws_guard_hash(a, 2), ws_guard_hash(b, 2));
    EXPECT_NE(ws_guard_hash(a, 1), ws_guard_hash(a, 2));
}

// Each tag kind is accepted only in the modes, aspects and opcodes it serves.
TEST_F(WidescreenTags, TagsAreAcceptedOnlyWhereTheyApply) {
    enum Kind { HUD, BACKGROUND, SCREEN_MASK, REPEAT, SCREEN };
    const struct Case {
        const char* what;
        Kind kind;
        int num, den, mode;
        const std::vector<uint32_t>* packet;
        bool accepted;
    } cases[] = {
        {"hud, native-wide 16:9", HUD, 16, 9, 2, &kSprite, true},
        {"hud, squeezed 16:9", HUD, 16, 9, 1, &kSprite, true},
        {"hud, off at 4:3", HUD, 4, 3, 0, &kSprite, false},
        {"background sprite, native-wide", BACKGROUND, 16, 9, 2, &kSprite, true},
        {"background opaque polygon", BACKGROUND, 16, 9, 2, &kShadedTri, true},
        {"background semi-transparent polygon", BACKGROUND, 16, 9, 2, &kSemiQuad, false},
        {"background, squeezed mode", BACKGROUND, 16, 9, 1, &kSprite, false},
        {"screen mask quad", SCREEN_MASK, 16, 9, 2, &kQuad, true},
        {"screen mask on a sprite", SCREEN_MASK, 16, 9, 2, &kSprite, false},
        {"repeat sprite", REPEAT, 16, 9, 2, &kSprite, true},
        {"repeat on a quad", REPEAT, 16, 9, 2, &kQuad, false},
        {"screen item, squeezed", SCREEN, 16, 9, 1, &kQuad, true},
        {"screen item, mode 0", SCREEN, 16, 9, 0, &kQuad, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ws_tags_reset();
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        place(kNode, *c.packet);
        const int n = (int)c.packet->size();
        execute(kNode, n);
        bool hit = false;
        int anchor = 0;
        switch (c.kind) {
        case HUD:
            gpu_ws_tag_hud_prim(kNode, 1);
            hit = hud_anchor() == 1;
            break;
        case BACKGROUND: {
            const uint32_t r = gpu_ws_tag_background_prim(kNode);
            hit = g_ws_tag_tables.background_tags_used == 1;
            EXPECT_EQ(r, hit ? 1000u : 1u);
            break;
        }
        case SCREEN_MASK:
            gpu_ws_tag_screen_mask_quad(kNode);
            for (int i = 0; i < GPU_WS_PACKET_TAGS; i++) hit |= gpu_ws_screen_mask_tags()[i].in_use != 0;
            break;
        case REPEAT:
            gpu_ws_tag_repeat_rect(kNode, 16);
            for (const RectRepeatTag& t : g_ws_tag_tables.repeat_rect_tags) hit |= t.in_use != 0;
            break;
        case SCREEN:
            gpu_ws_tag_screen_prim(kNode, 40);
            hit = psx_ws_prim_is_tagged_impl() && ws_tagged_anchor_impl(&anchor) && anchor == 40;
            break;
        }
        EXPECT_EQ(hit, c.accepted);
    }
}

// A tag lives for its frame and two more; a HUD tag from a later frame is stale; a rebuilt packet
// no longer matches its tag; the statistics count each outcome.
TEST_F(WidescreenTags, TagsExpireAndAreGuardedAgainstRebuiltPackets) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    place(kNode, kSprite);
    gpu_ws_tag_hud_prim(kNode, -5);
    gpu_ws_tag_screen_prim(kNode, 12);
    const struct {
        uint64_t frame;
        bool rebuilt;
        int hud;
        bool screen;
    } cases[] = {
        {1000, false, -1, true}, {1002, false, -1, true}, {1003, false, 99, false},
        {999, false, 99, false},  // stamped later than now
        {1001, true, 99, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        psx_video_timing_set_frame_count(c.frame);
        place(kNode, kSprite);
        if (c.rebuilt) psx_write_word(kNode + 8, 0x00200020u);
        execute(kNode, 4);
        EXPECT_EQ(hud_anchor(), c.hud);
        EXPECT_EQ(ws_screen_tag_entry() != nullptr, c.screen);
    }
    TagStats hud{}, bg{};
    gpu_ws_get_tag_stats(&hud, &bg);
    EXPECT_EQ(hud.tag_calls, 1u);
    EXPECT_EQ(hud.hit, 2u);
    EXPECT_EQ(hud.stale, 2u);
    EXPECT_EQ(hud.guard_mismatch, 1u);
    EXPECT_EQ(bg.tag_calls, 0u);
    // A HUD anchor hides the screen anchor of the same packet.
    psx_video_timing_set_frame_count(1000);
    execute(kNode, 4);
    int anchor = 0;
    EXPECT_EQ(ws_tagged_anchor_impl(&anchor), 0);
}

// Nine packets whose keys share a home slot: the ninth overwrites the home slot while all are
// recent, and the farthest probe slot once that one is three frames old.
TEST_F(WidescreenTags, ProbeTakesTheFarthestStaleSlotElseHome) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    for (uint32_t i = 0; i < 9; i++) place(kNode + 0x4000u * i, kQuad);
    for (uint32_t i = 0; i < 8; i++) gpu_ws_tag_screen_prim(kNode + 0x4000u * i, (int)i);
    const uint32_t home = ((kNode & 0x1FFFFFFFu) >> 2) & 0xFFF;
    gpu_ws_tag_screen_prim(kNode + 0x4000u * 8, 8);
    EXPECT_EQ(g_ws_tag_tables.tags[home].anchor, 8);
    psx_video_timing_set_frame_count(1003);
    place(kNode + 0x4000u * 10, kQuad);
    gpu_ws_tag_screen_prim(kNode + 0x4000u * 10, 10);
    EXPECT_EQ(g_ws_tag_tables.tags[(home + 7) & 0xFFF].anchor, 10);
}

TEST_F(WidescreenTags, RolesCombineWithinAFrameOnly) {
    place(kNode, kSprite);
    gpu_ws_tag_hud_primitive(kNode, 7);
    gpu_ws_tag_world_primitive(kNode, 1);
    execute(kNode, 4);
    const PrimitiveRole* r = ws_primitive_role();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hud_anchor, 1);
    EXPECT_EQ(r->world, 1);
    psx_video_timing_set_frame_count(1001);
    gpu_ws_tag_world_primitive(kNode, 1);
    r = ws_primitive_role();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hud_anchor, 0);
    EXPECT_EQ(r->world, 1);
    psx_video_timing_set_frame_count(1004);
    EXPECT_EQ(ws_primitive_role(), nullptr);
    TagStats hud{}, world{};
    hud.tag_calls = world.tag_calls = 1;
    gpu_ws_get_role_stats(&hud, &world);
    EXPECT_EQ(hud.tag_calls + world.tag_calls, 0u);
}

}  // namespace

namespace {

// The compiled sprite hook tags the packet in a0 with the anchor word's low half, signed, and
// without a guard: a rebuilt packet still matches within the tag's frames.
TEST_F(WidescreenTags, SpriteHookTagsByKeyAlone) {
    constexpr uint32_t kAnchor = 0x80030000u;
    psx_write_word(kAnchor, 0x1234FFF6u);
    const struct {
        const char* what;
        int mode;
        uint32_t anchor_addr, a0;
        bool tagged;
    } cases[] = {
        {"squeezed", 1, kAnchor, kNode, true},
        {"native-wide", 2, kAnchor, kNode, true},
        {"mode 0", 0, kAnchor, kNode, false},
        {"no anchor address", 1, 0, kNode, false},
        {"no packet", 1, kAnchor, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ws_tags_reset();
        gpu_ws_configure(16, 9, c.anchor_addr, 0, c.mode);
        place(kNode, kSprite);
        CPUState cpu{};
        cpu.gpr[4] = c.a0;
        psx_ws_sprite_tag(&cpu);
        psx_write_word(kNode + 8, 0x00200020u);  // rebuilt after tagging
        execute(kNode, 4);
        EXPECT_EQ(psx_ws_prim_is_tagged_impl(), c.tagged ? 1 : 0);
        int anchor = 0;
        if (c.tagged && c.mode == 1) {
            EXPECT_EQ(ws_tagged_anchor_impl(&anchor), 1);
            EXPECT_EQ(anchor, -10);
        }
    }
}

// Projected screen positions are stamped only in the squeezed mode while tracking is on, wrap
// onto the 1024 x 512 grid, and count as recent for 8 frames.
TEST_F(WidescreenTags, GteScreenPositionsAreRecentForEightFrames) {
    const struct {
        const char* what;
        int mode, tracking;
        int x, y;
        uint64_t later;
        int qx, qy;
        int recent;
    } cases[] = {
        {"squeezed, same frame", 1, 1, 10, 20, 0, 10, 20, 1},
        {"8 frames on", 1, 1, 10, 20, 8, 10, 20, 1},
        {"9 frames on", 1, 1, 10, 20, 9, 10, 20, 0},
        {"wraps by 1024 columns", 1, 1, -600, 20, 0, 424, 20, 1},
        {"another cell", 1, 1, 10, 20, 0, 11, 20, 0},
        {"native-wide never stamps", 2, 1, 10, 20, 0, 10, 20, 0},
        {"tracking off", 1, 0, 10, 20, 0, 10, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ws_tags_reset();
        psx_video_timing_set_frame_count(1000);
        gpu_ws_configure(16, 9, 0, 0, c.mode);
        gpu_ws_set_gte_sxy_tracking(1);
        gpu_ws_note_gte_sxy(c.x, c.y);
        gpu_ws_set_gte_sxy_tracking(c.tracking);
        psx_video_timing_set_frame_count(1000 + c.later);
        EXPECT_EQ(gpu_ws_gte_sxy_recent(c.qx, c.qy), c.recent);
    }
}

// The ordering-table rank of a command drawn from a GPU linked list counts the list's empty nodes
// from the start of that list (the first is rank 0), outside a walk it is 0xFFFF, and a state load
// in the middle of a walk puts back the walk's own rank.
std::vector<uint16_t> s_ranks;
void note_rank(const GpuGp0Command*) { s_ranks.push_back(gpu_gp0_ot_rank()); }

TEST_F(WidescreenTags, EachLinkedListCountsItsRanksFromItsFirstEmptyNode) {
    // Two empty nodes, then the quad.
    psx_write_word(0x80020000u, 0x00020010u);
    psx_write_word(0x80020010u, 0x00020020u);
    place(0x80020020u, kQuad);
    psx_write_word(0x80020020u, 0x05FFFFFFu);
    ASSERT_EQ(gpu_gp0_attach(note_rank), 1);
    s_ranks.clear();
    dma_write(0x1F8010F0u, 0x0FEDCBA9u);  // every channel enabled
    for (int walk = 0; walk < 2; walk++) {
        dma_write(0x1F8010A0u, 0x00020000u);
        dma_write(0x1F8010A8u, 0x01000401u);  // to the GPU, linked list, start
        ASSERT_EQ(dma_read(0x1F8010A8u) & 0x01000000u, 0u) << "the walk did not end";
        EXPECT_EQ(gpu_gp0_ot_rank(), 0xFFFFu) << "a rank is left outside the walk";
    }
    EXPECT_EQ(s_ranks, (std::vector<uint16_t>{1, 1})) << "the second list went on from the first one's ranks";

    // A state taken part-way through the walk and loaded after it: the walk goes on from the rank
    // it had, and the quad gets its rank again.
    s_ranks.clear();
    psx_cycles_set_time_frozen(1);  // no CPU hold: the walk is stepped by hand
    dma_write(0x1F8010A0u, 0x00020000u);
    dma_write(0x1F8010A8u, 0x01000401u);
    psx_cycles_set_time_frozen(0);
    dma_advance(1);
    const uint16_t part_way = gpu_gp0_ot_rank();
    ASSERT_NE(part_way, 0xFFFFu) << "the walk is not past its first empty node";
    ASSERT_TRUE(dma_gpu_linked_list_active());
    std::vector<uint8_t> state((size_t)dma_snapshot_bytes());
    ASSERT_NE(dma_snapshot_write(state.data(), state.size()), 0);
    dma_advance(100);
    ASSERT_EQ(gpu_gp0_ot_rank(), 0xFFFFu);
    ASSERT_NE(dma_snapshot_read(state.data(), state.size()), 0);
    EXPECT_EQ(gpu_gp0_ot_rank(), part_way);
    dma_advance(100);
    EXPECT_EQ(s_ranks, (std::vector<uint16_t>{1, 1}));
    gpu_gp0_detach(note_rank);
}

}  // namespace
