// A machine reset after the demo has run widened leaves the layers above the machine as a fresh
// reset has them, except for their settings, which stay as start-up made them: what the
// widescreen layer learnt from the frames (activity stamps, tags, the sampled view, the tables'
// memory check) must not leak into the next run, and the player's widescreen choice must not be
// lost to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/frame/host_overlay.h"
#include "host/video/video_startup.h"
#include "machine/machine.h"
#include "tests/support/demo_disc_run.h"
#include "tests/support/state_records.h"

namespace {

// The layers' records, learnt state and settings apart: the enhancement and texture-pack entries
// the test machine registers.
bool layer_record(const PsxStateRecord& r) {
    for (const char* prefix : {"ws_", "gpu.ws", "code_patch_sites", "hd_textures"})
        if (std::string(r.name).rfind(prefix, 0) == 0) return true;
    return false;
}
bool layer_learnt(const PsxStateRecord& r) { return layer_record(r) && r.kind != PSX_STATE_SETTINGS; }
bool layer_settings(const PsxStateRecord& r) { return layer_record(r) && r.kind == PSX_STATE_SETTINGS; }

class LayerReset : public ::testing::Test {
protected:
    void SetUp() override {
        if (psx_test::read_file_bytes(psx_test::demo_disc_path()).empty())
            GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler and genisoimage)";
    }
    void TearDown() override {
        ws_mode_reset();
        ws_tables_reset();
        enhance_widescreen_detach();
        gr_wide_configure(0, 0);
        video_display_widescreen_set_engaged(0);
    }
};

TEST_F(LayerReset, WidenedDemoLeavesOnlyItsSettingsAfterAReset) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    const auto fresh_learnt = psx_test::take_machine_records(layer_learnt);
    const auto fresh_settings = psx_test::take_machine_records(layer_settings);
    ASSERT_FALSE(fresh_learnt.empty() || fresh_settings.empty()) << "the test machine registered no layer";

    const psx_test::HeadlessDemoRun run = psx_test::run_demo_headless(cpu, 60, [] {
        ws_mode_reset();
        ws_tables_reset();
        enhance_widescreen_attach();
        gpu_ws_set_native_wide(1);
        gpu_ws_set_gte_game_mode(1);
        video_set_aspect_num(16);
        video_set_aspect_den(9);
        video_display_widescreen_set_engaged(1);
    });
    ASSERT_EQ(run.boot, -1);
    ASSERT_EQ(gpu_ws_params()->ws_mode, 2) << "the demo did not run widened: the test would show nothing";
    // The run taught the layer something and start-up configured it, or the compare is empty.
    EXPECT_NE(psx_test::records_differing(fresh_learnt), "");
    EXPECT_NE(psx_test::records_differing(fresh_settings), "");
    const auto ran_settings = psx_test::take_machine_records(layer_settings);

    psx_test::spine_machine_reset(cpu);
    EXPECT_EQ(psx_test::records_differing(fresh_learnt), "") << "learnt state a reset left behind";
    EXPECT_EQ(psx_test::records_differing(ran_settings), "") << "settings a reset changed";
}

}  // namespace
