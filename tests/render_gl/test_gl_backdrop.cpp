// The backdrop gate and stretch against hand-computed cases: a target 448 wide with margins of
// 64 (inner 320) widening the frame buffer at x 320, so the 4:3 picture is x 320..640 and its
// middle 480; the automatic stretch is 448 / 320 = 1.4.
#include <gtest/gtest.h>

#include "enhance/widescreen_backdrop_debug.h"
#include "enhance/widescreen_native_view.h"
#include "gpu/gpu_ws_hooks.h"
#include "render_gl/gl_backdrop.h"

namespace {

// With these numbers the inner width is 448 - 2 * 64 = 320; the two rows below with their own
// targets have no margins, or margins that use up the whole width (128 - 2 * 64 = 0).
constexpr GlBdTarget kTarget{448, 64, 320};

// The default threshold of 4 decides the geometric rows of the gate test: x 318 is 2 left of the
// picture and 641 is 1 right of it, both within 4, while 650 is 10 past the right edge.
GlBdAnswers answers(int flags, int pct = 0, int edge = 0, int thresh = 4) {
    GlBdAnswers a;
    a.flags = flags;
    a.pct = pct;
    a.edge_pct = edge;
    a.thresh = thresh;
    return a;
}

// The gate answers 0 for leave alone, 1 for stretch and 2 for edge stretch. The rows also fix
// precedence: the flat mode passes a tagged primitive that reaches too far, but does nothing
// without GL_BD_ON. In phase mode the low bits of the flags carry the class, which comes back as
// the answer whatever the x positions are.
TEST(GlBackdrop, TheGateFollowsTheModeTheTagsAndThePicture) {
    const int inside[3] = {318, 641, 330};  // base - 2 .. base + inner + 1
    const int past[3] = {318, 650, 330};    // base + inner + 10
    struct Case {
        const char* what;
        int flags;
        const int* xs;
        bool skip_flat;
        GlBdTarget t;
        int want;
    } cases[] = {
        {"within the picture and the threshold", GL_BD_ON, inside, false, kTarget, 1},
        {"reaching past the threshold", GL_BD_ON, past, false, kTarget, 0},
        {"tagged", GL_BD_ON | GL_BD_TAGGED, inside, false, kTarget, 0},
        {"stretching off", GL_BD_FLAT | GL_BD_PHASE | 1, inside, false, kTarget, 0},
        {"no wide target", GL_BD_ON, inside, false, {0, 0, 320}, 0},
        {"no inner width", GL_BD_ON, inside, false, {128, 64, 320}, 0},
        {"flat-backdrop mode: anything untextured", GL_BD_ON | GL_BD_FLAT | GL_BD_TAGGED, past, false, kTarget, 1},
        {"flat-backdrop mode skipped (textured)", GL_BD_ON | GL_BD_FLAT | GL_BD_TAGGED, past, true, kTarget, 0},
        {"phase mode: the class, not the place", GL_BD_ON | GL_BD_PHASE | 1, past, false, kTarget, 1},
        {"phase mode: not classed", GL_BD_ON | GL_BD_PHASE, inside, false, kTarget, 0},
        {"phase mode: a textured edge", GL_BD_ON | GL_BD_PHASE | 2, inside, true, kTarget, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gl_bd_gate(answers(c.flags), c.t, c.xs, 3, c.skip_flat), c.want);
    }
    // The same vertices that failed above pass here, since 10 pixels beyond the edge is within 12.
    EXPECT_EQ(gl_bd_gate(answers(GL_BD_ON, 0, 0, 12), kTarget, past, 3, false), 1) << "a wider threshold";
}

// The gate value is passed in directly, so placement is tested apart from the gate's decision. A
// percent of 0 means the automatic 1.4. Edge stretch scales from the nearer band edge instead of
// the middle: 310 gives 320 - 10 * 1.4 = 306, and at 200 percent 320 gives 368 - 48 * 2 = 272.
TEST(GlBackdrop, StretchAndEdgeStretchPlaceX) {
    struct Case {
        const char* what;
        int gate, pct, edge, x, want;
    } cases[] = {
        // 1.4 about 480: x' = (x - 480) 1.4 + 480.
        {"automatic: the picture's left edge to the target's", 1, 0, 0, 320, 256},
        {"automatic: the right edge", 1, 0, 0, 640, 704},
        {"automatic: the middle stays", 1, 0, 0, 480, 480},
        {"150 percent", 1, 150, 0, 400, 360},
        {"no class: unchanged", 0, 0, 0, 400, 400},
        // k 1.4, band 480 -+ 224 / 1.4 = [320, 640]: only the margins' side moves.
        {"edge: inside the band", 2, 0, 0, 400, 400},
        {"edge: the band's edge", 2, 0, 0, 320, 320},
        {"edge: left of the band", 2, 0, 0, 310, 306},
        {"edge: right of the band", 2, 0, 0, 650, 654},
        // Edge percent 200: band 480 -+ 112 = [368, 592].
        {"edge 200 percent: outside", 2, 0, 200, 320, 272},
        {"edge 200 percent: inside", 2, 0, 200, 400, 400},
        {"edge 200 percent: right", 2, 0, 200, 640, 688},
        {"edge without its own percent takes the stretch", 2, 200, 0, 320, 272},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gl_bd_map_x(answers(GL_BD_ON, c.pct, c.edge), kTarget, c.gate, c.x), c.want);
    }
}

// The hooks take no arguments, so the answers they give and the counts of how often they were
// asked pass through these variables.
int s_class = 0, s_tagged = 0, s_class_asked = 0, s_tag_asked = 0;
int in_backdrop() { return s_class_asked++, s_class; }
int tagged() { return s_tag_asked++, s_tagged; }

// The answers asked on the emulation thread: the class once (it serves the software rasteriser
// too), the tag only without the phase mode, nothing beyond the flat mode when stretching is off.
TEST(GlBackdrop, LiveAnswersAskTheWidescreenLayerOnce) {
    // Hooks, debug settings and stretch parameters outlive the test, so copies are taken here and
    // put back at the end. The checks are EXPECT for that reason: a failing ASSERT would return
    // early and leave the test's hooks installed.
    const GpuWsHooks saved = *gpu_ws_hooks_get();
    const WsBackdropDebug saved_dbg = *ws_backdrop_debug();
    const int on = gpu_ws_params()->g_ws_bd_stretch_on, pct = gpu_ws_params()->g_ws_bd_stretch_pct;
    // Starting from the saved set keeps the other hooks as they were.
    GpuWsHooks hooks = saved;
    hooks.prim_in_backdrop = in_backdrop;
    hooks.prim_is_tagged = tagged;
    gpu_set_ws_hooks(&hooks);
    // This has to be read before the loop, which overwrites the phase mode.
    EXPECT_EQ(ws_backdrop_debug()->g_ws_bd_phase_mode, 1) << "the classification decides by default";
    struct Case {
        const char* what;
        int on, phase, cls, tag, pct;
        int want_flags, want_sw, class_asks, tag_asks;
    } cases[] = {
        {"phase: classed", 1, 1, 1, 1, 0, GL_BD_ON | GL_BD_PHASE | 1, 0, 1, 0},
        {"phase: a textured edge at 150 percent", 1, 1, 2, 0, 150, GL_BD_ON | GL_BD_PHASE | 2, 150, 1, 0},
        {"phase: not classed", 1, 1, 0, 0, 0, GL_BD_ON | GL_BD_PHASE, -1, 1, 0},
        {"geometric: tagged", 1, 0, 0, 1, 0, GL_BD_ON | GL_BD_TAGGED, -1, 1, 1},
        {"geometric: classed for the software side", 1, 0, 1, 0, 0, GL_BD_ON, 0, 1, 1},
        {"stretching off", 0, 1, 1, 1, 0, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_ws_set_backdrop_stretch(c.on, c.pct);
        WsBackdropDebug dbg = *ws_backdrop_debug();
        dbg.g_ws_bd_phase_mode = c.phase;
        dbg.g_ws_bd_phase_thresh = 6;
        ws_backdrop_debug_set(&dbg);
        // The counters restart for each row, after the setters and right before the call, so they
        // count just the questions asked by that one call.
        s_class = c.cls, s_tagged = c.tag, s_class_asked = s_tag_asked = 0;
        const GlBdAnswers a = gl_bd_answers_live();
        // The flat bit is masked out because the rows do not set that mode; it is checked on its
        // own after the loop.
        EXPECT_EQ(a.flags & ~GL_BD_FLAT, c.want_flags);
        // The software side gets the stretch percent when the primitive has a class, 0 standing
        // for automatic, and -1 when it has none or stretching is off.
        EXPECT_EQ(a.sw, c.want_sw);
        EXPECT_EQ(a.thresh, 6);
        EXPECT_EQ(s_class_asked, c.class_asks);
        EXPECT_EQ(s_tag_asked, c.tag_asks);
    }
    // The last row left stretching off, so this also shows that the flat bit and the edge percent
    // are reported in that state.
    gpu_ws_set_nw_flat_backdrop(1);
    gpu_ws_set_nw_textured_edges(1, 175);
    const GlBdAnswers flat = gl_bd_answers_live();
    EXPECT_NE(flat.flags & GL_BD_FLAT, 0);
    EXPECT_EQ(flat.edge_pct, 175);
    gpu_ws_set_nw_flat_backdrop(0);
    gpu_ws_set_nw_textured_edges(0, 0);
    gpu_set_ws_hooks(&saved);
    ws_backdrop_debug_set(&saved_dbg);
    gpu_ws_set_backdrop_stretch(on, pct);
}

}  // namespace
