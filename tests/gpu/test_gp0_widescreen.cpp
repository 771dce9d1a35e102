// Widescreen steps of the GP0 path with single answers of the widescreen stand-in switched on:
// which backend calls the core adds around a command, in which order and with what arguments.
#include <functional>

#include "core/memory.h"
#include "core/memory_arenas.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_census.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/gpu_ws_standin.h"

using psx_test::gp0;
using Calls = std::vector<std::string>;

namespace {

constexpr uint32_t kPacket = 0x80001004u;  // command address; its node word sits 4 bytes before

uint64_t guard_hash(const std::vector<uint32_t>& words) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t w : words)
        for (int b = 0; b < 4; b++) {
            h ^= (w >> (8 * b)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    h ^= words.size();
    return h * 0x100000001B3ull;
}

template <typename Tag>
void plant_tag(Tag* table, uint32_t mask, const std::vector<uint32_t>& words, uint32_t frame) {
    const uint32_t key = psx_gpu_packet_key(kPacket - 4);
    Tag& t = table[(key >> 2) & mask];
    t.key = key;
    t.frame = frame;
    t.in_use = 1;
    t.word_count = (uint32_t)words.size();
    t.guard_hash = guard_hash(words);
}

class GpuWidescreenTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        gpu_write_gp1(0x05000000u);  // display origin 0 is listed
        enhance_widescreen_attach();
        psx_test::gpu_ws_standin_install();  // after the attach: the stand-in's answers replace the mode's
        ws_standin.trace = [](const char* line) { psx_test::gpu_recorder_log().emplace_back(line); };
        g_ws_params.ws_mode = 2;
    }
    void TearDown() override {
        psx_test::gpu_ws_standin_remove();
        enhance_widescreen_detach();
        g_ws_params.ws_mode = 0;
        g_ws_params.ws_xnum = g_ws_params.ws_xden = 1;
        gpu_ws_census_set(0);
        g_ws_params.ws_hud_sprt = 0;
        g_ws_params.g_bg2d_host_size = g_ws_params.g_bg2d_host_base = 0;
        ws_tags_clear();
        GpuTest::TearDown();
    }
    void send(const std::vector<uint32_t>& words) {
        gpu_set_gp0_source(kPacket);
        for (uint32_t w : words) gpu_write_gp0(w);
        gpu_set_gp0_source(0xFFFFFFFFu);
    }
};

// Draw area exactly the 256-pixel display: reveal clear, drawing, repeat, then the two feedback
// copies of the parts outside the 4:3 picture. A tag for other words or an old frame misses.
TEST_F(GpuWidescreenTest, TexturedRectRevealClearAndFeedbackCopyInOrder) {
    gp0({0xE3000000u, 0xE4000000u | 255u | (239u << 10), 0xE1000000u | (2u << 7)});
    ws_standin.nw_offset = 32;
    const std::vector<uint32_t> rect = {0x64808080u, gpu_vtx(-40, 10), 0x00000000u, 320u | (20u << 16)};
    struct Case { const char* name; std::vector<uint32_t> tagged; uint32_t age; bool hit; } cases[] = {
        {"fresh", rect, 2, true},
        {"other words", {0x64808081u, rect[1], rect[2], rect[3]}, 0, false},
        {"three frames old", rect, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws_tags_clear();
        plant_tag(g_ws_shared.ws_reveal_clear_tags, 0xFFF, c.tagged, psx_video_timing_frame_count() - c.age);
        plant_tag(g_ws_shared.ws_feedback_rect_tags, 0xFF, c.tagged, psx_video_timing_frame_count() - c.age);
        psx_test::gpu_recorder_log().clear();
        send(rect);
        Calls want;
        if (c.hit) want.push_back("wide_margins 0 10 20 0 3");
        want.push_back("tex_rect -40 10 320 20 0 0 0 0 100");
        want.push_back("ws_repeat_reveal -40 10 320 20");
        if (c.hit) {
            want.push_back("feedback 0 8 0 -32 10 32 20 128 128 128 0 -1");
            want.push_back("feedback 0 296 0 256 10 32 20 128 128 128 0 -1");
        }
        EXPECT_EQ(calls("wide_margins tex_rect tex_rect_scaled ws_repeat_reveal feedback"), want);
    }
}

// A 4:3-scaled strip of 16-pixel tiles covers the visible range without gaps; one that would need
// more than 128 tiles is drawn as the plain rectangle.
TEST_F(GpuWidescreenTest, TiledStripTilesTheVisibleRange) {
    g_ws_params.ws_mode = 1;
    g_ws_params.ws_xnum = 4;
    g_ws_params.ws_xden = 3;
    ws_standin.screen_tag = 1;
    ws_standin.screen_tile_w = 16;
    send({0x64808080u, gpu_vtx(0, 0), 0, 16u | (16u << 16)});
    const Calls tiles = calls("tex_rect tex_rect_scaled");
    ASSERT_EQ(tiles.size(), 12u);
    int next_x = 0;
    for (const std::string& t : tiles) {
        int x, y, w, h, u0, v0, u1, v1;
        ASSERT_EQ(sscanf(t.c_str(), "tex_rect_scaled %d %d %d %d %d %d %d %d", &x, &y, &w, &h, &u0, &v0, &u1, &v1), 8) << t;
        EXPECT_EQ(x, next_x) << t;
        EXPECT_TRUE(w == 21 || w == 22) << t;
        EXPECT_EQ((Calls{std::to_string(u0), std::to_string(u1), std::to_string(h)}), (Calls{"0", "16", "16"}));
        next_x = x + w;
    }
    EXPECT_EQ(next_x, 256);

    psx_test::gpu_recorder_log().clear();
    ws_standin.screen_tile_w = 1;  // 194 tiles
    send({0x64808080u, gpu_vtx(0, 0), 0, 16u | (16u << 16)});
    EXPECT_EQ(calls("tex_rect tex_rect_scaled"), Calls{"tex_rect 0 0 16 16 0 0 0 0 0"});
}

// Screen-mask tagged mono quads get their margins drawn first, with the quad's colour.
TEST_F(GpuWidescreenTest, ScreenMaskQuadMargins) {
    ws_standin.nw_offset = 32;
    auto quad = [](int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) {
        return std::vector<uint32_t>{0x28000010u, gpu_vtx(x0, y0), gpu_vtx(x1, y1), gpu_vtx(x2, y2), gpu_vtx(x3, y3)};
    };
    struct Case { const char* name; std::vector<uint32_t> q; bool tagged; Calls margins; } cases[] = {
        {"top band", quad(-8, 0, 264, 0, -8, 20, 264, 20), true, {"flat_rect -32 0 24 20 2", "flat_rect 264 0 24 20 2"}},
        {"left column", quad(-8, 0, 100, 0, -8, 240, 100, 240), true, {"flat_rect -32 0 24 240 2"}},
        {"untagged", quad(-8, 0, 264, 0, -8, 20, 264, 20), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws_tags_clear();
        if (c.tagged) plant_tag(g_ws_shared.ws_screen_mask_tags, 0xFFF, c.q, psx_video_timing_frame_count());
        psx_test::gpu_recorder_log().clear();
        send(c.q);
        Calls got = calls("flat_rect flat_tri");
        ASSERT_GE(got.size(), c.margins.size() + 2);
        EXPECT_EQ(Calls(got.begin(), got.begin() + c.margins.size()), c.margins);
        EXPECT_EQ(got.size(), c.margins.size() + 2);  // then the quad's two triangles
    }
}

// The coverage grid collects a frame's untagged sprites; the first other command, or the first
// draw of the next frame, hands the filled grid to the evaluation.
TEST_F(GpuWidescreenTest, BackdropGridFilledFromSpritesAndEvaluated) {
    ws_standin.nw_configured_offset = 32;
    const uint32_t frame = psx_video_timing_frame_count();
    send({0x7C808080u, gpu_vtx(0, 0), 0});
    send({0x7C808080u, gpu_vtx(100, 100), 0});
    EXPECT_EQ(g_ws_shared.ws_bdx.frame, frame);
    EXPECT_EQ(g_ws_shared.ws_bdx.count, 2u);
    EXPECT_EQ(g_ws_shared.ws_bdx.min_x, 0);
    EXPECT_EQ(g_ws_shared.ws_bdx.max_x, 116);
    EXPECT_EQ(g_ws_shared.ws_bdx.left_start, -32);
    EXPECT_EQ(g_ws_shared.ws_bdx.columns, 40);
    EXPECT_EQ(g_ws_shared.ws_bdx.band_h, 8);
    EXPECT_EQ(g_ws_shared.ws_bdx.bands, 30);
    // (0,0) 16x16 covers bands 0-1 of columns 4-5; (100,100) bands 12-13 of columns 16-17.
    const uint32_t* mask = g_ws_shared.ws_bdx.mask;
    EXPECT_EQ((std::vector<uint32_t>{mask[3], mask[4], mask[5], mask[6]}), (std::vector<uint32_t>{0, 3, 3, 0}));
    EXPECT_EQ(g_ws_shared.ws_bdx.mask[16], 0x3000u);
    EXPECT_EQ(calls("ws_bdx_evaluate"), Calls{});
    send({0x20000000u, gpu_vtx(0, 0), gpu_vtx(4, 0), gpu_vtx(0, 4)});
    EXPECT_EQ(calls("ws_bdx_evaluate"), Calls{"ws_bdx_evaluate " + std::to_string(frame) + " 2"});

    psx_test::gpu_recorder_log().clear();
    psx_video_timing_advance_frame();
    send({0x7C808080u, gpu_vtx(0, 0), 0});
    psx_video_timing_advance_frame();
    send({0x7C808080u, gpu_vtx(0, 0), 0});  // the pending grid of the frame before goes first
    EXPECT_EQ(calls("ws_bdx_evaluate"), Calls{"ws_bdx_evaluate " + std::to_string(frame + 1) + " 1"});
    EXPECT_EQ(g_ws_shared.ws_bdx.frame, frame + 2);
    EXPECT_EQ(g_ws_shared.ws_bdx.count, 1u);
}

TEST_F(GpuWidescreenTest, CensusRecordsDrawingCommands) {
    gpu_ws_census_set(1);
    const uint64_t seq = gpu_ws_census_seq();
    gp0({0xE3000000u | 64u});
    send({0x2C808080u, gpu_vtx(70, 5), 0, gpu_vtx(90, 5), 0, gpu_vtx(66, 9), 0, gpu_vtx(80, 9), 0});
    send({0xE1000000u});  // not a drawing command
    ASSERT_EQ(gpu_ws_census_seq(), seq + 1);
    ASSERT_NE(ws_census_record(seq), nullptr);
    const CensusRecord& r = *ws_census_record(seq);
    EXPECT_EQ(r.frame, psx_video_timing_frame_count());
    EXPECT_EQ(r.addr, kPacket);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.min_x, r.max_x, r.base_x, r.opcode}),
              (std::vector<int>{70, 5, 66, 90, 64, 0x2C}));
}

// The census is the widescreen layer's: with the layer detached the GPU records nothing.
TEST_F(GpuWidescreenTest, CensusNeedsTheWidescreenLayerAttached) {
    gpu_ws_census_set(1);
    enhance_widescreen_detach();
    const uint64_t seq = gpu_ws_census_seq();
    send({0x2C808080u, gpu_vtx(70, 5), 0, gpu_vtx(90, 5), 0, gpu_vtx(66, 9), 0, gpu_vtx(80, 9), 0});
    EXPECT_EQ(gpu_ws_census_seq(), seq);
    enhance_widescreen_attach();
    send({0x2C808080u, gpu_vtx(70, 5), 0, gpu_vtx(90, 5), 0, gpu_vtx(66, 9), 0, gpu_vtx(80, 9), 0});
    EXPECT_EQ(gpu_ws_census_seq(), seq + 1);
}

// The steps beside commands are the widescreen layer's too: detached, each setup that would widen
// a command leaves it drawn as it stands and the coverage grid untouched.
TEST_F(GpuWidescreenTest, StepsNeedTheWidescreenLayerAttached) {
    gp0({0xE3000000u, 0xE4000000u | 255u | (239u << 10), 0xE1000000u | (2u << 7)});
    const std::vector<uint32_t> rect = {0x64808080u, gpu_vtx(-40, 10), 0x00000000u, 320u | (20u << 16)};
    const std::vector<uint32_t> band = {0x28000010u, gpu_vtx(-8, 0), gpu_vtx(264, 0), gpu_vtx(-8, 20), gpu_vtx(264, 20)};
    const std::vector<uint32_t> small = {0x64808080u, gpu_vtx(10, 0), 0, 20u | (8u << 16)};
    struct Case { const char* name; std::function<void()> setup; std::vector<uint32_t> packet; Calls want; } cases[] = {
        {"reveal clear and feedback copy",
         [&] {
             ws_standin.nw_offset = 32;
             plant_tag(g_ws_shared.ws_reveal_clear_tags, 0xFFF, rect, psx_video_timing_frame_count());
             plant_tag(g_ws_shared.ws_feedback_rect_tags, 0xFF, rect, psx_video_timing_frame_count());
         },
         rect, {"tex_rect -40 10 320 20 0 0 0 0 100"}},
        {"screen mask margins",
         [&] {
             ws_standin.nw_offset = 32;
             plant_tag(g_ws_shared.ws_screen_mask_tags, 0xFFF, band, psx_video_timing_frame_count());
         },
         band, {}},
        {"tiled strip",
         [] {
             g_ws_params.ws_mode = 1;
             g_ws_params.ws_xnum = 4;
             g_ws_params.ws_xden = 3;
             ws_standin.screen_tag = 1;
             ws_standin.screen_tile_w = 16;
         },
         small, {"tex_rect 10 0 20 8 0 0 0 0 100"}},
        {"hud squash",
         [] {
             g_ws_params.ws_mode = 1;
             g_ws_params.ws_xnum = 3;
             g_ws_params.ws_xden = 4;
             g_ws_params.ws_hud_sprt = 1;
         },
         small, {"tex_rect 10 0 20 8 0 0 0 0 100"}},
        {"coverage grid", [] { ws_standin.nw_configured_offset = 32; }, {0x7C808080u, gpu_vtx(0, 0), 0}, {"tex_rect 0 0 16 16 0 0 0 0 100"}},
        {"arena bank tile",
         [] {
             g_ws_params.ws_mode = 0;  // no margin clear beside the tile
             g_ws_params.g_bg2d_host_size = 0x1000;
             g_ws_params.g_bg2d_host_base = 0x80100000u;
             ws_standin.bg2d_packet = 0x80100020u;
             psx_write_word(0x80100020u + 16, 0x00050000u);
             psx_write_word(0x80100020u + 28, 0xD8364248u);
         },
         {0x7C808080u, gpu_vtx(10, 10), 0}, {"tex_rect 10 10 16 16 0 0 0 0 100"}},
    };
    enhance_widescreen_detach();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws_tags_clear();
        ws_scene_reset();
        c.setup();
        psx_test::gpu_recorder_log().clear();
        send(c.packet);
        EXPECT_EQ(calls("wide_margins flat_rect tex_rect tex_rect_scaled feedback"), c.want);
        EXPECT_EQ(g_ws_shared.ws_bdx.count, 0u);
        ws_standin = {};
        ws_standin.trace = [](const char* line) { psx_test::gpu_recorder_log().emplace_back(line); };
        g_ws_params.ws_mode = 2;
        g_ws_params.ws_xnum = g_ws_params.ws_xden = 1;
        g_ws_params.ws_hud_sprt = 0;
        g_ws_params.g_bg2d_host_size = g_ws_params.g_bg2d_host_base = 0;
        psx_write_word(0x80100020u + 28, 0);
    }
}

// Textured rectangles squash toward the nearest third of the display when HUD sprites are on.
TEST_F(GpuWidescreenTest, HudSpriteSquash) {
    g_ws_params.ws_mode = 1;
    g_ws_params.ws_xnum = 3;
    g_ws_params.ws_xden = 4;
    g_ws_params.ws_hud_sprt = 1;
    struct Case { int x; const char* want; } cases[] = {
        {10, "tex_rect_scaled 8 0 15 8"},     // left third: anchor 0
        {120, "tex_rect_scaled 122 0 15 8"},  // centre: anchor 128
        {230, "tex_rect_scaled 236 0 15 8"},  // right third: anchor 256
    };
    for (const Case& c : cases) {
        psx_test::gpu_recorder_log().clear();
        send({0x64808080u, gpu_vtx(c.x, 0), 0, 20u | (8u << 16)});
        const Calls got = calls("tex_rect tex_rect_scaled");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].substr(0, strlen(c.want)), c.want);
    }
}

// 2-D arena packets: a bank tile needs the OpenGL renderer's bank (refused here: nothing drawn);
// a wide-x slot keeps 16-bit vertex x.
TEST_F(GpuWidescreenTest, BackgroundArenaBankAndWideX) {
    g_ws_params.g_bg2d_host_size = 0x1000;
    g_ws_params.g_bg2d_host_base = 0x80100000u;
    ws_standin.bg2d_packet = 0x80100020u;
    psx_write_word(0x80100020u + 16, 0x00050000u);
    psx_write_word(0x80100020u + 28, 0xD8364248u);
    send({0x7C808080u, gpu_vtx(10, 10), 0});
    psx_write_word(0x80100020u + 28, 0);
    send({0x7C808080u, gpu_vtx(20, 10), 0});
    EXPECT_EQ(calls("tex_rect tex_rect_scaled"), Calls{"tex_rect 20 10 16 16 0 0 0 0 0"});

    gp0({0xE5000000u | ((uint32_t)-200 & 0x7FF)});
    psx_test::gpu_recorder_log().clear();
    psx_write_word(0x80100020u + 24, 0x58364247u);
    send({0x20000000u, 0x0000044Cu, 0x00000456u, 0x000A044Cu});
    psx_write_word(0x80100020u + 24, 0);
    send({0x20000000u, 0x0000044Cu, 0x00000456u, 0x000A044Cu});
    EXPECT_EQ(calls("flat_tri"), Calls{"flat_tri 900 0 910 0 900 10 0"});
}

}  // namespace
