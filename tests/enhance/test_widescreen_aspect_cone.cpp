// Aspect cone: the widened cone test, and the decision at a site with its guard band, object
// queues, 4:3 identity and a site table that does not match guest memory.
#include <vector>

#include <gtest/gtest.h>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_aspect_cone.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu.h"
#include "tests/enhance/wide_gameplay_fixture.h"
#include "tests/support/spine_machine.h"

namespace {

constexpr uint32_t kSite = 0x80030000u, kWord = 0x0062102Au;  // slt v0, v1, v0
constexpr uint32_t kForward = 0x80031000u, kObject = 0x80032000u, kQueue = 0x80033000u;

class AspectCone : public ::testing::Test {
protected:
    void SetUp() override {
        wide_test::reset_display_and_mode(cpu_);
        enhance_widescreen_attach();
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);
        psx_video_timing_set_frame_count(1000);
        psx_write_word(kSite, kWord);
        psx_write_half(kForward + 0, 0);     // X
        psx_write_half(kForward + 2, 4096);  // Z: looking straight ahead
        psx_write_half(kForward + 4, 0);
        psx_write_byte(kObject + 0x10, 3);  // object type 3
        configure(kWord);
    }
    void TearDown() override {
        gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                               0, 0, 0, nullptr, nullptr, nullptr);
        ws_mode_reset();
        ws_tables_reset();
        enhance_widescreen_detach();
    }
    static void configure(uint32_t word) {
        const uint32_t addr = kSite, w = word, counts[3] = {kQueue, 0, 0}, masks[3] = {1u << 3, 0, 0};
        const int32_t threshold = 724, caps[3] = {16, 0, 0};  // about 45 degrees each side
        gpu_ws_set_aspect_cone(&addr, &w, &threshold, nullptr, nullptr, nullptr, nullptr, nullptr, 1, kForward, nullptr,
                               0x10, 0, 4, counts, caps, masks);
    }
    psx_test::TestCpu cpu_{};
};

TEST_F(AspectCone, ConeWidensHorizontallyOnly) {
    const struct {
        int x, z, y, margin, inside;
    } cases[] = {
        {900, 1000, 0, 0, 1},     {1100, 1000, 0, 0, 0},  {1100, 1000, 0, 53, 1}, {1400, 1000, 0, 53, 0},
        {0, 1000, 1100, 53, 0},   // vertical is not widened
        {0, -10, 0, 53, 0},       // behind the camera
        {0, 1000, 0, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_ws_aspect_cone_contains(c.x, c.z, c.y, 0, 4096, 0, 724, c.margin), c.inside)
            << c.x << "," << c.z << "," << c.y << " m" << c.margin;
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 0, 53), 0);  // threshold out of range
}

TEST_F(AspectCone, DecisionKeepsWidenedObjectsWithinTheQueues) {
    // Guard pixels widen the margin; the cone without them still ends near x = 1000 x 213 / 160.
    ASSERT_GT(psx_ws_x_margin(), 20);
    const struct {
        const char* what;
        int guard_pixels, guest, x;
        uint16_t queue_count;
        int result;
    } cases[] = {
        {"game keeps it", 0, 0, 5000, 0, 0},
        {"inside the widened cone", 0, 1, 1100, 15, 0},
        {"outside", 0, 1, 3000, 0, 1},
        {"guard band, queue has room", 100, 1, 1600, 11, 0},
        {"guard band, queue full but for the reserve", 100, 1, 1600, 12, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_ws_set_cull_guard_pixels(c.guard_pixels);
        psx_write_half(kQueue, c.queue_count);
        EXPECT_EQ(psx_ws_aspect_cone_result(kSite, c.guest, kObject, (int16_t)c.x, 1000, 0), c.result);
    }
    const WsAspectConeCounters n = ws_aspect_cone_counters();
    EXPECT_EQ(n.calls, 5u);
    EXPECT_EQ(n.vanilla_keep, 1u);
    EXPECT_EQ(n.visible_keep, 1u);
    EXPECT_EQ(n.outside_reject, 1u);
    EXPECT_EQ(n.guard_keep, 1u);
    EXPECT_EQ(n.queue_reject, 1u);
    // The queue's count peaked at 15 (a later, lower count does not lower the mark).
    uint32_t high[3] = {9, 9, 9};
    ws_aspect_cone_queue_high(high);
    EXPECT_EQ(std::vector<uint32_t>(high, high + 3), (std::vector<uint32_t>{15, 0, 0}));
    uint64_t debug[9] = {};
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite + 4, debug), 0);
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, debug), 1);
    EXPECT_EQ(debug[1], 5u);
    // At 4:3 the guest's answer stands.
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject, 1100, 1000, 0), 1);
    EXPECT_EQ(ws_aspect_cone_counters().identity, 1u);
}

TEST_F(AspectCone, SitesThatDoNotMatchGuestMemoryAreNotUsed) {
    configure(kWord + 1);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject, 1100, 1000, 0), 1);
    EXPECT_EQ(ws_aspect_cone_counters().calls, 0u);
}

}  // namespace
