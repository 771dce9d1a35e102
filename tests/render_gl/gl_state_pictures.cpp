// Save states and rewind with the OpenGL renderer, which keeps the emulation-side VRAM current
// only when asked: a slot's thumbnail and a rewind snapshot hold the picture the renderer drew,
// at every internal scale, even when nothing refreshed the emulation-side copy since it drew; and
// after a load both sides hold the loaded words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "state/boot_state.h"
#include "state/savestate.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/demo_disc_run.h"

namespace {

class GlStatePictures : public gl_test::GlWindowTest {};

// The GL side's words as a read-back delivers them.
std::vector<uint16_t> gl_words() {
    std::vector<uint16_t> w(1024 * 512);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, w.data()), 1);
    return w;
}

}  // namespace

TEST_F(GlStatePictures, ThumbnailsAndRewindSnapshotsHoldWhatTheRendererDrew) {
    if (psx_test::read_file_bytes(psx_test::demo_disc_path()).empty()) GTEST_SKIP() << "demo disc not built";
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        bool gl = false;
        psx_test::TestCpu cpu{};
        psx_test::run_demo_headless(cpu, 40, [&] { gl = use_gl(scale); });
        if (!gl) GTEST_SKIP() << skip;
        // The headless run presents nothing, so the emulation-side copy is where the GPU left it
        // before the cube was drawn: the fault shows as a thumbnail of the old words.
        const std::vector<uint16_t> drawn = gl_words();
        ASSERT_NE(std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512), drawn)
            << "nothing to refresh: the test would not see a stale copy";
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        ASSERT_FALSE(info.disabled);
        uint32_t thumb[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
        savestate_render_thumb(thumb);
        int wrong = 0;
        for (int y = 0; y < SAVESTATE_THUMB_H; y++)
            for (int x = 0; x < SAVESTATE_THUMB_W; x++) {
                uint8_t r, g, b;
                gpu_display_pixel_rgb_in(drawn.data(), &info, x * info.width / SAVESTATE_THUMB_W,
                                         y * info.height / SAVESTATE_THUMB_H, &r, &g, &b);
                wrong += thumb[y * SAVESTATE_THUMB_W + x] != (0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b);
            }
        EXPECT_EQ(wrong, 0) << "thumbnail pixels that are not the drawn picture";

        // A rewind snapshot, then a fill over everything, then the snapshot loaded back: VRAM is
        // the drawn picture again, on both sides.
        uint8_t* image = nullptr;
        size_t capacity = 0, size = 0;
        ASSERT_EQ(boot_state_capture_raw(&cpu, 0, 0, &image, &capacity, &size), 1);
        gr_fill_rect(0, 0, 1024, 512, 0x1234);
        ASSERT_EQ(boot_state_load_buffer_quiet(image, size, 0, 0, &cpu), 1) << boot_state_last_error();
        std::free(image);
        std::vector<uint16_t> back(1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, back.data());
        EXPECT_TRUE(back == drawn) << "the snapshot's VRAM is not the drawn picture";
        EXPECT_TRUE(gl_words() == drawn) << "the GL side did not take the snapshot's VRAM";
        gl_renderer_shutdown();
    }
}

// After a state was applied the emulation-side words are the authority: what the GL side drew
// before and never read back must not come back over them, and the GL side must show them. The
// state here is put straight into the emulation-side copy, as the loaded words are.
TEST_F(GlStatePictures, RestageAfterALoadGivesTheLoadedWordsToBothSides) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        gpu_init();
        gpu_reset_state(1);
        if (!use_gl(scale)) GTEST_SKIP() << skip;
        gr_set_draw_area(0, 0, 1023, 511);
        gr_draw_flat_rect(100, 100, 64, 32, 0x7C1F);  // drawn on the GL side only, not read back
        std::vector<uint16_t> loaded(1024 * 512);
        for (size_t i = 0; i < loaded.size(); i++) loaded[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
        std::copy(loaded.begin(), loaded.end(), gpu_get_vram());
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_sync_cpu();
        EXPECT_TRUE(std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512) == loaded)
            << "words drawn before the load came back over the loaded ones";
        EXPECT_TRUE(gl_words() == loaded) << "the GL side does not hold the loaded words";
        gl_renderer_shutdown();
    }
}
