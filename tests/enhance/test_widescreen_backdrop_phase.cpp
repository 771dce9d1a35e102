// Backdrop classification (phase, background tags, textured edges, the debug gate), the coverage
// grid's evaluation, the runs a repeated strip leaves in the side areas and the ring's JSON; on a
// 320-pixel display at 16:9 native-wide (53 extra per side).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_backdrop_edges.h"
#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_tables.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/enhance/wide_gameplay_fixture.h"
#include "tests/support/spine_machine.h"

namespace {

// kNode is the address of the node's header, and its command starts at kNode + 4. The sprite is a
// textured rectangle (0x64) at x 32, y 16, with CLUT 0x7FC0, texture coordinates 0,0 and a size of
// 16 x 16.
constexpr uint32_t kNode = 0x80010000u;
const std::vector<uint32_t> kSprite = {0x64808080u, 0x00100020u, 0x7FC00000u, 0x00100010u};

class BackdropPhase : public wide_test::WideGameplay {
protected:
    // A flat quad (no texture) fetched from kNode, its other words as the last command left them.
    static void stage_flat_quad() {
        // Works on a copy so that only the opcode changes. After a sprite, the quad keeps the
        // sprite's CLUT word and its address, and the debug gate can tell the two apart by opcode
        // alone.
        uint32_t words[16];
        std::copy_n(gpu_ws_command_words(), 16, words);
        words[0] = 0x28000000u;
        gpu_ws_stage_command(kNode + 4, words, 5);
    }
    // A command with no guest address: only its opcode matters.
    static int classify(uint8_t op) {
        uint32_t words[16];
        std::copy_n(gpu_ws_command_words(), 16, words);
        words[0] = (uint32_t)op << 24;
        // Without a guest address no tag can match, so the result depends on the phase, the edge
        // setting and the opcode.
        gpu_ws_stage_command(0xFFFFFFFFu, words, 4);
        // The phase has to see the opcode before the query, because the shaded polygon that ends
        // the phase must itself no longer count as backdrop.
        ws_bg_phase_note(op);
        return psx_ws_prim_in_backdrop_impl();
    }
};

// With the phase backdrop on, everything up to the frame's first shaded polygon is backdrop;
// without it, an ended phase is never backdrop and an open one follows the tags.
TEST_F(BackdropPhase, PhaseEndsAtTheFirstShadedPolygon) {
    // The steps build on each other, so their order matters. Opcode 0x38 ends the phase in frame
    // 1000 and the next 0x64 is rejected; frame 1001 opens it again. With edges on, the textured
    // polygons 0x2C and 0x24 give 2, even after 0x30 has ended the phase, while the rectangle 0x64
    // gives 0.
    const struct {
        int phase, edges;
        uint64_t frame;
        uint8_t op;
        int result;
    } steps[] = {
        {1, 0, 1000, 0x64, 1}, {1, 0, 1000, 0x2C, 1}, {1, 0, 1000, 0x38, 0}, {1, 0, 1000, 0x64, 0},
        {1, 0, 1001, 0x64, 1}, {0, 0, 1002, 0x64, 0}, {0, 1, 1002, 0x2C, 2}, {0, 1, 1002, 0x64, 0},
        {0, 1, 1002, 0x30, 0}, {0, 1, 1002, 0x24, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "frame " << s.frame << " op " << std::hex << (int)s.op);
        gpu_ws_set_nw_phase_backdrop(s.phase);
        gpu_ws_set_nw_textured_edges(s.edges, 100);
        psx_video_timing_set_frame_count(s.frame);
        EXPECT_EQ(classify(s.op), s.result);
    }
    // Frame 1002 is that of the last shaded polygon, the 0x30 step, and replaces the 1000 left by
    // 0x38.
    EXPECT_EQ(ws_last_3d_stamp(), 1002u);
}

// A tag made in frame 1000 is good up to and including 1002 and has expired in 1003. The rebuilt
// case goes back to frame 1000, so its changed word is the only reason for the miss.
TEST_F(BackdropPhase, BackgroundTagHoldsTwoFramesAndGuardsItsWords) {
    place(kNode, kSprite);
    ASSERT_EQ(gpu_ws_tag_background_prim(kNode), 1000u);
    const struct {
        uint64_t frame;
        bool rebuilt;
        int result;
    } cases[] = {{1000, false, 1}, {1002, false, 1}, {1000, true, 0}, {1003, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        psx_video_timing_set_frame_count(c.frame);
        // Placing the same words again undoes the previous case's rewrite and leaves the tag
        // valid, since the guard compares contents.
        place(kNode, kSprite);
        // Moves the sprite from y 16 to y 32 after it was tagged.
        if (c.rebuilt) psx_write_word(kNode + 8, 0x00200020u);
        execute(kNode, 4);
        EXPECT_EQ(psx_ws_prim_in_backdrop_impl(), c.result);
    }
    TagStats bg{};
    gpu_ws_get_tag_stats(nullptr, &bg);
    // Frames 1000 and 1002 are the hits. The expired case counts neither as a hit nor as a guard
    // mismatch.
    EXPECT_EQ(bg.hit, 2u);
    EXPECT_EQ(bg.guard_mismatch, 1u);
    uint32_t lo = 0, hi = 0;
    gpu_ws_backdrop_source_range(&lo, &hi);
    // The range starts at the command word, not at the node header.
    EXPECT_EQ(lo, kNode + 4);
}

TEST_F(BackdropPhase, DebugGateModes) {
    place(kNode, kSprite);
    // The gate's range is given in physical addresses, here 0x00010004, although the node is
    // executed through 0x80010000.
    const uint32_t cmd = (kNode + 4) & 0x1FFFFFFFu;
    // Mode 1 tests a range that excludes its upper end, so lo equal to hi matches nothing. Mode 2
    // compares the CLUT. Mode 6 takes the sprite but not the flat quad, mode 8 the reverse. Modes
    // 4 and 9 reject the sprite, which mode 5 accepts.
    const struct {
        int mode;
        uint32_t lo, hi, clut;
        bool sprite;
        int result;
    } cases[] = {
        {1, cmd, cmd + 4, 0, true, 1},  {1, cmd + 4, cmd + 8, 0, true, 0}, {1, cmd, cmd, 0, true, 0},
        {2, 0, 0, 0x7FC0, true, 1},     {2, 0, 0, 0x7FC1, true, 0},       {6, 0, 0, 0, true, 1},
        {6, 0, 0, 0, false, 0},         {7, 0, 0, 0, false, 1},           {8, 0, 0, 0, false, 1},
        {8, 0, 0, 0, true, 0},          {5, 0, 0, 0, true, 1},            {4, 0, 0, 0, true, 0},
        {9, 0, 0, 0, true, 0},
    };
    uint32_t expect_matches = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        gpu_ws_set_dbg_gate(c.mode, c.lo, c.hi, c.clut);
        if (c.sprite) execute(kNode, 4);
        else
            stage_flat_quad();
        EXPECT_EQ(psx_ws_prim_in_backdrop_impl(), c.result);
        // Results are 0 or 1 here, so the sum is the number of matches, 6 for this table.
        expect_matches += (uint32_t)c.result;
    }
    EXPECT_EQ(psx_ws_dbg_gate_frame_snapshot(), 0u);
    // tagged starts at 9 so that the 0 expected below proves it was written.
    uint32_t matched = 0, tagged = 9;
    gpu_ws_dbg_gate_last(&matched, &tagged);
    EXPECT_EQ(matched, expect_matches);
    EXPECT_EQ(tagged, 0u);
}

// Grid of a 320-pixel display with 53 extra per side: columns 0..53, the 4:3 area columns 7..46,
// 30 bands of 8 rows.
class CoverageGrid : public BackdropPhase {
protected:
    // Column c starts at x = -53 + 8c: column 7 at 3, column 46 at 315. Each mask holds one bit
    // per band, with 30 bits (0x3FFFFFFF) for a full column.
    static void grid(uint32_t frame, int centre_bands, int partial_cols, bool sides) {
        WsBdx& bdx = *gpu_ws_backdrop_grid();
        // The grid is shared state, so masks from an earlier case, the filled sides above all,
        // must not remain.
        memset(&bdx, 0, sizeof bdx);
        bdx.frame = frame;
        bdx.active = bdx.pending = 1;
        bdx.disp_w = 320;
        bdx.height = 240;
        bdx.offset = 53;
        bdx.left_start = -53;
        bdx.columns = 54;
        bdx.band_h = 8;
        bdx.bands = 30;
        bdx.min_x = -53;
        bdx.max_x = 373;
        bdx.count = 10;
        const uint32_t full = (1u << centre_bands) - 1;
        // The first partial_cols columns get one band more, which allows coverage between whole
        // bands. Of 40 x 30 = 1200 cells, 26 bands and 28 extra cells fill 1068, or 89 percent; 27
        // bands fill 1080, or exactly 90.
        for (int c = 7; c < 47; c++) bdx.mask[c] = full | (c - 7 < partial_cols ? 1u << centre_bands : 0);
        if (sides)
            for (int c : {0, 1, 2, 3, 4, 5, 6, 47, 48, 49, 50, 51, 52, 53}) bdx.mask[c] = 0x3FFFFFFFu;
    }
};

// Qualifying depends on the centre alone. A pass also needs an open side, so the full grid with
// filled sides qualifies but does not pass.
TEST_F(CoverageGrid, CentreMustBeNinetyPercentCoveredAndASideOpen) {
    const struct {
        const char* what;
        int bands, partial;
        bool sides;
        uint32_t coverage, qualified, pass;
    } cases[] = {
        {"89 percent", 26, 28, false, 89, 0, 0},
        {"90 percent, sides open", 27, 0, false, 90, 1, 1},
        {"full, sides open", 30, 0, false, 100, 1, 1},
        {"full, sides filled", 30, 0, true, 100, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grid(1000, c.bands, c.partial, c.sides);
        ws_bdx_evaluate_impl();
        const WsBdxResult r = ws_bdx_result();
        EXPECT_EQ(r.coverage, c.coverage);
        EXPECT_EQ(r.qualified, c.qualified);
        EXPECT_EQ(r.pass, c.pass);
        if (c.qualified) { EXPECT_EQ(r.left, c.sides ? 100u : 0u); }
    }
}

// Frame 107 comes 7 frames after 100, too late to pair with it, but becomes the new starting
// point, and 113 is 6 frames after it. The pass count still includes all three.
TEST_F(CoverageGrid, GateNeedsTwoPassesWithinSixFrames) {
    const struct {
        uint32_t frame;
        uint32_t gate;
    } passes[] = {{100, 0}, {107, 0}, {113, 1}};
    for (const auto& p : passes) {
        grid(p.frame, 30, 0, false);
        ws_bdx_evaluate_impl();
        EXPECT_EQ(ws_bdx_result().gate, p.gate) << p.frame;
    }
    EXPECT_EQ(ws_bdx_result().gate_frame, 113u);
    EXPECT_EQ(ws_bdx_result().passes, 3u);
}

// A copy's cut-off left part moves u along. With period 60, the copy at -60 is cut at -53, so u is
// 8 + 7 = 15 and the run ends at -20; the gap up to 0 stays empty. On the right, the copy at 300
// gives 20 pixels from 320 and the one at 360 is cut at 373.
TEST(WidescreenRepeatRuns, CopiesAreCutToTheSideAreas) {
    const struct {
        const char* what;
        int x, w, u, period;
        std::vector<WsRepeatRun> runs;
    } cases[] = {
        {"period 100", 0, 100, 0, 100, {{-53, 47, 53}, {320, 20, 53}}},
        {"period 60, two runs on the right", 0, 40, 8, 60, {{-53, 15, 33}, {320, 28, 20}, {360, 8, 13}}},
        {"more than 128 copies", 0, 40, 0, 2, {}},
        {"texture past its page", 0, 40, 230, 60, {}},
        {"empty strip", 0, 0, 0, 60, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WsRepeatRun runs[128];
        const int n = ws_repeat_runs(c.x, c.w, c.u, 0, 320, 53, c.period, runs);
        // Stops on a wrong count, because the loop below indexes c.runs with n. Too many copies
        // give no runs at all, not the first 128, and so does a strip whose u + w, 230 + 40,
        // passes the 256 texels of a page.
        ASSERT_EQ(n, (int)c.runs.size());
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(runs[i].x, c.runs[(size_t)i].x);
            EXPECT_EQ(runs[i].u, c.runs[(size_t)i].u);
            EXPECT_EQ(runs[i].w, c.runs[(size_t)i].w);
        }
    }
}

// Adaptive edges: margin 53 at W 320 and extent 600 push each edge by 100, clamped to 0..32767;
// the ring keeps them and prints them as signed 16-bit values.
TEST_F(BackdropPhase, AdaptiveEdgesReachTheRingJson) {
    ws_set_auto_backdrop(1);
    // The value -2 is the adaptive margin mode.
    ASSERT_EQ(gpu_ws_set_adaptive_backdrop_preload(1), -2);
    EXPECT_EQ(psx_ws_backdrop_preload(), 1);
    // The push is rounded up: 600 x 53 / 320 = 99.4 becomes 100, so 50 would end at -50 and is
    // clamped to 0.
    EXPECT_EQ(psx_ws_backdrop_value(50, 0, 600), 0);
    // The extent counts by its size, so -600 pushes by 100 just as 600 does.
    EXPECT_EQ(psx_ws_backdrop_value(32760, 1, -600), 32767);
    EXPECT_EQ(psx_ws_backdrop_value(1000, 0, 600), 900);
    char buf[2048];
    const std::string json(buf, (size_t)psx_ws_backdrop_ring_json(buf, sizeof buf));
    EXPECT_EQ(json.rfind("\"seq\":3,\"n\":3,\"ents\":[{\"f\":1000,\"pc\":\"00000000\",\"k\":1,\"wc\":600,\"o\":50,\"fin\":0,", 0), 0u);
    EXPECT_NE(json.find("\"o\":32760,\"fin\":32767"), std::string::npos);
    EXPECT_EQ(json.back(), ']');
    // Entries are written only with 200 bytes of room; a short buffer still closes the list.
    const std::string head = "\"seq\":3,\"n\":3,\"ents\":[";
    const std::string first = "{\"f\":1000,\"pc\":\"00000000\",\"k\":1,\"wc\":600,\"o\":50,\"fin\":0,\"ext\":0,\"cam\":0,"
                              "\"cnt\":0,\"base\":\"00000000\",\"dl\":\"00000000\"}";
    // The head takes 22 characters and the first entry 114. Of 220 bytes 198 remain, too few for
    // an entry. Of 260, 238 remain and one entry is written, after which about 124 are left. In 10
    // bytes not even the head fits.
    const struct {
        size_t size;
        std::string text;
    } cuts[] = {{220, head + "]"}, {260, head + first + "]"}, {10, ""}};
    for (const auto& c : cuts) {
        std::vector<char> small(c.size);
        EXPECT_EQ(std::string(small.data(), (size_t)psx_ws_backdrop_ring_json(small.data(), c.size)), c.text) << c.size;
    }
    // Preloading stays switched on, but at 4:3 it reports 0.
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_backdrop_preload(), 0);
}

}  // namespace
