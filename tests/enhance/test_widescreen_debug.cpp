// The widescreen diagnostics record against the state it reports: 16:9 native-wide gameplay,
// a manual view, 4:3 and the projection-correction switch.
#include <gtest/gtest.h>

#include <vector>

#include "enhance/widescreen_debug.h"
#include "tests/enhance/wide_gameplay_fixture.h"

namespace {

// Adds nothing to the shared gameplay fixture: the tests change the widescreen state through its
// setters, then compare the record that gpu_ws_get_debug fills with the values that state should
// give.
class WsDebug : public wide_test::WideGameplay {};

// Packs the view fields in the order the expected lists use, so one comparison covers both
// reveals, the shift and the pads.
std::vector<int> view_of(const WsDebugInfo& d) {
    return {d.view_left, d.view_right, d.view_shift, d.view_pad_left, d.view_pad_right};
}

TEST_F(WsDebug, ReportsTheModeTheViewAndTheMargins) {
    // A non-zero guard makes activation_margin differ from x_margin wherever there is a margin;
    // with a zero margin the guard is not added.
    gpu_ws_set_activation_guard_pixels(7);
    struct Case {
        const char* what;
        int num, den, mode, manual_shift;  // manual_shift 0: no manual view
        int configured, active, nw_extra, view_anchor;
        std::vector<int> view;
    } cases[] = {
        // Native-wide draws wider instead of squeezing: the squash pair stays 1:1.
        {"16:9 native-wide", 16, 9, 2, 0, 0, 0, 106, 0, {53, 53, 0, 0, 0}},
        {"manual view clamped to the offset", 16, 9, 2, 100, 0, 0, 106, 1, {106, 0, 53, 0, 0}},
        {"16:9 squeezed", 16, 9, 1, 0, 1, 1, 0, 0, {0, 0, 0, 0, 0}},
        {"4:3: nothing widened", 4, 3, 2, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        // A shift of 100 stops at 53, giving left 53 + 53 = 106 and right 0. A zero shift passes 0
        // as the first argument, which releases the manual view of the case before.
        gpu_ws_set_manual_view_anchor(c.manual_shift != 0, c.manual_shift);
        WsDebugInfo d;
        gpu_ws_get_debug(&d);
        EXPECT_EQ(d.configured, c.configured);
        EXPECT_EQ(d.active, c.active);
        EXPECT_EQ(d.mode, c.mode);
        EXPECT_EQ(d.nw_extra, c.nw_extra);
        EXPECT_EQ(d.view_anchor, c.view_anchor);
        EXPECT_EQ(view_of(d), c.view);
        EXPECT_EQ(d.present_native_43, 0);
        EXPECT_EQ(d.x_margin, psx_ws_x_margin());
        EXPECT_EQ(d.activation_margin, d.x_margin > 0 ? d.x_margin + 7 : 0);
        EXPECT_EQ(d.xnum == d.xden, !c.configured);
        EXPECT_EQ(d.frame, psx_video_timing_frame_count());
        EXPECT_EQ(d.ui_prepass_rank, -1) << "no prepass ran";
    }
    gpu_ws_set_manual_view_anchor(0, 0);
}

TEST_F(WsDebug, ReportsTheProjectionCorrectionSwitch) {
    WsDebugInfo d;
    psx_mod_set_native_wide_projection_correction(1);
    gpu_ws_note_corrected_vertices(5);  // the switch cleared the count
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.projection_correction, 1);
    EXPECT_EQ(d.corrected_vertices, 5u);
    // The count is still 5 here, so the zero read below comes from switching the correction off.
    psx_mod_set_native_wide_projection_correction(0);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.projection_correction, 0);
    EXPECT_EQ(d.corrected_vertices, 0u) << "switching resets the count";
}

}  // namespace
