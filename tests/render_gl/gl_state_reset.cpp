// The OpenGL renderer in the host-side state list: with the renderer drawing, reading back and
// presenting in a real window, a reset leaves every record of its entry that a reset must make
// fresh or keep as the first reset did; only the context's own session records differ.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "machine/machine.h"
#include "render_gl/gl_present.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/state_records.h"

namespace {

bool compared(const PsxStateRecord& r) { return r.kind != PSX_STATE_SESSION; }

class GlState : public gl_test::GlWindowTest {
protected:
    // What a machine reset does for the GPU and the host side with OpenGL drawing.
    static void reset(const MachineStateEntry& e) {
        gpu_reset_state(1);
        gr_init(gpu_get_vram());
        e.reset();
    }
};

TEST_F(GlState, DrawsReadBacksAndPresentsThenAResetLeavesTheListedRecordsFresh) {
    if (!use_sized_window("gl state", 320, 240, 2)) GTEST_SKIP() << skip;
    const MachineStateEntry* e = psx_test::host_state_entry("gl_renderer");
    ASSERT_NE(e, nullptr) << "registering the renderer lists no OpenGL entry";
    size_t n = 0;
    const PsxStateRecord* records = e->records(&n);

    reset(*e);
    const std::vector<psx_test::TakenRecord> fresh = psx_test::take_records(records, n, compared);
    ASSERT_FALSE(fresh.empty());
    const GpuRenderBackend* gl = gr_current_table();
    gl->set_draw_area(0, 0, 1023, 511);
    gl->fill_rect(0, 0, 320, 240, 0x7C1F);
    gr_draw_flat_triangle(20, 20, 120, 30, 40, 150, 0x03E0);
    gl_renderer_sync_cpu();
    uint16_t word = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(40, 40, 1, 1, &word), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_NE(psx_test::records_differing(fresh), "") << "the run changed none of the compared records";
    reset(*e);
    EXPECT_EQ(psx_test::records_differing(fresh), "");
}

}  // namespace
