// The session's widescreen hand-off reaches the projection: a dome call site listed in game.toml
// keeps the projections made from it out of the horizontal widening.
#include <gtest/gtest.h>

#include "config/config_loader.h"
#include "cop/gte.h"
#include "core/cpu_state.h"
#include "enhance/widescreen_session.h"

namespace {

// SX of one RTPS of IR1 = 0x40 at unit projection (OFX 0), under a 16:9 display.
int16_t projected_x() {
    CPUState cpu{};
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_ctrl(&cpu, 26, 0x200);
    gte_write_ctrl(&cpu, 7, 0x200);
    gte_write_data(&cpu, 0, 0x40);
    psx_hle_gte_execute(&cpu, 0x01 | 1u << 19);
    return int16_t(gte_read_data(&cpu, 14));
}

TEST(WidescreenSession, DomeCallSitesReachTheProjection) {
    // The projection's caller address is not tracked, so every projection comes from the site
    // that an unknown caller gives (0 - 8, masked): listing it is how a test names "this site".
    const struct {
        std::vector<uint32_t> sites;
        int16_t sx;
    } cases[] = {{{}, 0x30}, {{0x80030000u}, 0x30}, {{0xFFFFFFF8u}, 0x40}};
    for (const auto& c : cases) {
        gte_reset_settings();
        AmbertideV4::GameConfig gc;
        gc.dome_call_sites = c.sites;
        enhance_widescreen_apply(gc);
        gte_set_display_aspect(16, 9);
        EXPECT_EQ(projected_x(), c.sx) << c.sites.size();
    }
    gte_reset_settings();
}

}  // namespace
