// The Vulkan renderer in the host-side state list: registering the renderer lists it, and with
// the renderer drawing on a real device, a reset leaves every record of its entry that a reset
// must make fresh or keep as the first reset did; only the device's own session records differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "machine/machine.h"
#include "render_vk/vk_internal.h"
#include "tests/render_vk/vk_fixture.h"
#include "tests/support/state_records.h"

namespace {

bool compared(const PsxStateRecord& r) { return r.kind != PSX_STATE_SESSION; }

class VkState : public vk_test::VkWindowTest {
protected:
    // What a machine reset does for the GPU and the host side with Vulkan drawing.
    static void reset(const MachineStateEntry& e) {
        gpu_reset_state(1);
        gr_init(gpu_get_vram());
        e.reset();
    }
};

TEST_F(VkState, ARunOfFillsAndDrawsThenAResetLeavesTheListedRecordsFresh) {
    gpu_init();
    gpu_reset_state(1);
    if (!use_vk(2)) GTEST_SKIP() << skip;
    const MachineStateEntry* e = psx_test::host_state_entry("vk_renderer");
    ASSERT_NE(e, nullptr) << "registering the renderer lists no Vulkan entry";
    size_t n = 0;
    const PsxStateRecord* records = e->records(&n);
    // The device's records are there, so a reset probe sees Vulkan's state.
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) names.push_back(records[i].name);
    for (const char* want : {"vk_renderer.device", "vk_renderer.settings", "vk_renderer.fill_parts", "vk_renderer.draw"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;

    reset(*e);
    const std::vector<psx_test::TakenRecord> fresh = psx_test::take_records(records, n, compared);
    ASSERT_FALSE(fresh.empty());
    // A fill across the VRAM's right edge (two parts) and drawing state the GPU's reset clears.
    gr_set_draw_area(16, 16, 200, 200);
    gr_set_semi_transparency(1, 2);
    gr_fill_rect(1000, 8, 64, 16, 0x7C1F);
    gr_draw_flat_triangle(20, 20, 120, 30, 40, 150, 0x03E0);
    EXPECT_NE(psx_test::records_differing(fresh), "") << "the run changed none of the compared records";
    reset(*e);
    EXPECT_EQ(psx_test::records_differing(fresh), "");
    gr_set_semi_transparency(0, 0);
}

}  // namespace
