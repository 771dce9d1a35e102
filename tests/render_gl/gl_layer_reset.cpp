// A machine reset with the OpenGL renderer up: the core clears its VRAM words and returns to the
// software rasteriser, as a fresh process has it. When the next run selects OpenGL again, as
// start-up does, the scaled surface must follow the cleared words, or its first frames would show
// (and read back) the last run's picture wherever it has not drawn yet.
#include <gtest/gtest.h>

#include <cstdint>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "machine/machine.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/spine_machine.h"

namespace {

class GlLayerReset : public gl_test::GlWindowTest {};

TEST_F(GlLayerReset, ScaledSurfaceFollowsTheClearedVram) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    if (!use_gl(2)) GTEST_SKIP() << skip;
    const GpuRenderBackend* gl = gr_current_table();
    gl->set_draw_area(0, 0, 1023, 511);
    // Fills in the corners and the middle, where a wrapped or partial upload would miss one.
    struct Fill {
        int x, y, w, h;
        uint16_t colour;
    };
    const Fill fills[] = {{0, 0, 64, 32, 0x7C1F}, {960, 480, 64, 32, 0x03E0}, {448, 224, 128, 64, 0x001F}};
    for (const Fill& f : fills) gl->fill_rect(f.x, f.y, f.w, f.h, f.colour);
    gl_renderer_sync_cpu();
    uint16_t word = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(448, 224, 1, 1, &word), 1);
    ASSERT_EQ(word, 0x001F) << "the fill never reached the GL side: the test would show nothing";

    machine_reset();
    EXPECT_EQ(gr_backend(), GPU_BACKEND_SOFTWARE) << "a reset machine draws as a fresh process's";
    gr_set_backend(GPU_BACKEND_OPENGL);
    gr_set_scale(2);
    gr_init(gpu_get_vram());
    uint32_t count = 1;
    int32_t box[4];
    ASSERT_GT(gl_renderer_vram_diff(&count, box, nullptr, nullptr), 0);
    EXPECT_EQ(count, 0u) << "GL side differs from the cleared VRAM in " << box[0] << "," << box[1] << " .. " << box[2]
                         << "," << box[3];
    for (const Fill& f : fills) {
        ASSERT_EQ(gl_renderer_fbo_peek(f.x, f.y, 1, 1, &word), 1);
        EXPECT_EQ(word, 0) << f.x << "," << f.y;
    }
}

}  // namespace
