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

namespace {

struct Taken {
    std::string name;
    PsxStateKind kind;
    std::vector<uint8_t> bytes;
};

// The layers' records: the enhancement and texture-pack entries the test machine registers.
bool layer_record(const std::string& name) {
    for (const char* prefix : {"ws_", "code_patch_sites", "hd_textures"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<Taken> take_layers() {
    std::vector<Taken> out;
    size_t n = 0;
    const MachineStateEntry* e = machine_state_entries(&n);
    for (size_t i = 0; i < n; ++i) {
        size_t rn = 0;
        const PsxStateRecord* r = e[i].records ? e[i].records(&rn) : nullptr;
        for (size_t k = 0; k < rn; ++k) {
            if (!layer_record(r[k].name)) continue;
            const uint8_t* p = static_cast<const uint8_t*>(r[k].record);
            out.push_back({r[k].name, r[k].kind, std::vector<uint8_t>(p, p + r[k].size)});
        }
    }
    return out;
}

// Names of the records of `kind` (or of every other kind) whose bytes differ between a and b.
std::string differing(const std::vector<Taken>& a, const std::vector<Taken>& b, bool settings) {
    std::string out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if ((a[i].kind == PSX_STATE_SETTINGS) != settings || a[i].bytes == b[i].bytes) continue;
        out += (out.empty() ? "" : ", ") + a[i].name;
    }
    return out;
}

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
        g_ws_engaged = 0;
    }
};

TEST_F(LayerReset, WidenedDemoLeavesOnlyItsSettingsAfterAReset) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    const std::vector<Taken> fresh = take_layers();
    ASSERT_FALSE(fresh.empty()) << "the test machine registered no layer";

    const psx_test::HeadlessDemoRun run = psx_test::run_demo_headless(cpu, 60, [] {
        ws_mode_reset();
        ws_tables_reset();
        enhance_widescreen_attach();
        gpu_ws_set_native_wide(1);
        gpu_ws_set_gte_game_mode(1);
        g_video_aspect_num = 16;
        g_video_aspect_den = 9;
        g_ws_engaged = 1;
    });
    ASSERT_EQ(run.boot, -1);
    ASSERT_EQ(ws_mode, 2) << "the demo did not run widened: the test would show nothing";
    const std::vector<Taken> ran = take_layers();
    ASSERT_EQ(ran.size(), fresh.size());
    // The run taught the layer something and start-up configured it, or the compare is empty.
    EXPECT_NE(differing(ran, fresh, false), "");
    EXPECT_NE(differing(ran, fresh, true), "");

    psx_test::spine_machine_reset(cpu);
    const std::vector<Taken> after = take_layers();
    ASSERT_EQ(after.size(), fresh.size());
    EXPECT_EQ(differing(after, fresh, false), "") << "learnt state a reset left behind";
    EXPECT_EQ(differing(after, ran, true), "") << "settings a reset changed";
}

}  // namespace
