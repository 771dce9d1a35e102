// Backdrop values at code sites: X scaled onto the wide surface or squeezed, and row edges pushed
// out by each margin mode only when automatic backdrops are on in native-wide.
#include <gtest/gtest.h>

#include "config/config_loader.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_backdrop_edges.h"
#include "enhance/widescreen_internal.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_session.h"
#include "enhance/widescreen_sites.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/enhance/wide_gameplay_fixture.h"
#include "tests/support/spine_machine.h"

namespace {

class BackdropEdges : public ::testing::Test {
protected:
    void SetUp() override {
        wide_test::reset_display_and_mode(cpu_);
        enhance_widescreen_attach();
        gpu_ws_set_full_2d(1);
        psx_video_timing_set_frame_count(1000);
    }
    void TearDown() override {
        ws_mode_reset();
        ws_tables_reset();
        enhance_widescreen_detach();
    }
    psx_test::TestCpu cpu_{};
};

TEST_F(BackdropEdges, XScalesAboutTheDisplayCentre) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    const int o = ws_nw_offset(), W = ws_disp_w();
    ASSERT_GT(o, 0);
    const struct {
        int v, expect;
    } wide[] = {{160, 160}, {0, 160 - (160 * (W + 2 * o) + W / 2) / W}, {320, 160 + (160 * (W + 2 * o) + W / 2) / W}};
    for (const auto& c : wide) EXPECT_EQ(psx_ws_backdrop_x(c.v), c.expect) << c.v;
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_backdrop_x(0), 160 - (160 * gpu_ws_params()->ws_xnum + gpu_ws_params()->ws_xden / 2) / gpu_ws_params()->ws_xden);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_backdrop_x(0x10000 + 7), 7);  // taken as 16 bits, unchanged at 4:3
}

TEST_F(BackdropEdges, MarginModesPushRowEdgesOut) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_auto_hooks(0, 1);
    const int m = psx_ws_x_margin(), W = ws_disp_w();
    const int h = (600 * m + W - 1) / W;
    const struct {
        const char* what;
        int mode, v, high, expect;
    } cases[] = {
        {"adaptive low", -2, 500, 0, 500 - h},   {"adaptive low clamps", -2, 50, 0, 0},
        {"adaptive high clamps", -2, 32760, 1, 32767},
        {"whole row low", -1, 500, 0, 0},        {"whole row high", -7, 500, 1, 0x7FFF},
        {"fixed", 40, 500, 1, 540},              {"fixed low, no clamp", 40, 10, 0, -30},
        {"off", 0, 500, 1, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_ws_set_backdrop_margin(c.mode);
        const uint64_t before = ws_backdrop_ring_seq();
        EXPECT_EQ(psx_ws_backdrop_value(c.v, c.high, 600), c.expect);
        ASSERT_EQ(ws_backdrop_ring_seq(), before + 1);
        EXPECT_EQ((int32_t)ws_backdrop_ring_at(before)->fin, c.expect);
    }
    // Without automatic backdrops, or outside native-wide, the value stands.
    gpu_ws_set_backdrop_margin(-1);
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(psx_ws_backdrop_value(500, 1, 600), 500);
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_backdrop_value(500, 1, 600), 500);
}

TEST_F(BackdropEdges, SiteListIsCappedAndPhysical) {
    uint32_t sites[20];
    for (uint32_t i = 0; i < 20; i++) sites[i] = 0x80040000u + 4 * i;
    EXPECT_EQ(psx_ws_set_backdrop_sites(sites, 20), 16);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00040000u), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0xA0040000u + 60), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80040000u + 64), 0);
    // No array clears the list whatever the count says (it is never read).
    EXPECT_EQ(psx_ws_set_backdrop_sites(nullptr, 3), 0);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00040000u), 0);
}

// widescreen.backdrop.x_sites reaches the interpreter's store rule through the session hand-off:
// with only these sites configured the interpreter asks the site rules, and a halfword stored at
// a listed site is widened; elsewhere, or once the list is gone, it is not.
TEST_F(BackdropEdges, GameTomlSitesWidenTheStoredX) {
    const uint32_t kSite = 0x80040010u, kSh = 0x29u << 26 | 8u << 21 | 9u << 16;  // sh $t1, 0($t0)
    AmbertideV4::GameConfig gc;
    gc.backdrop_x = {kSite};
    gc.full_2d = 1;
    enhance_widescreen_apply(gc);
    EXPECT_EQ(g_psx_ws_sites_live, 1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    const uint32_t wide = uint32_t(psx_ws_backdrop_x(0)) & 0xFFFF;
    ASSERT_NE(wide, 0u);
    EXPECT_EQ(ws_site_result(&cpu_, kSite, kSh, 0, 0, 0), wide);
    EXPECT_EQ(ws_site_result(&cpu_, kSite + 4, kSh, 0, 0, 0), 0u);
    gc.backdrop_x.clear();
    enhance_widescreen_apply(gc);
    EXPECT_EQ(g_psx_ws_sites_live, 0);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_site_result(&cpu_, kSite, kSh, 0, 0, 0), 0u);
}

}  // namespace
