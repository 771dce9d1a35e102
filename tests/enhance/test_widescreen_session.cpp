// The session's widescreen hand-off reaches the projection: a dome call site listed in game.toml
// keeps the projections made from it out of the horizontal widening. Attaching the layer hands
// compiled code its site rules through the module callback table.
#include <gtest/gtest.h>

#include "config/config_loader.h"
#include "cop/gte.h"
#include "core/cpu_state.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_session.h"
#include "enhance/widescreen_tables.h"
#include "exec/overlay_loader.h"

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

TEST(WidescreenSession, AttachFillsTheCompiledCodeSlots) {
    enhance_widescreen_attach();
    const OverlayCallbacks* t = overlay_loader_callbacks();
    EXPECT_EQ(t->slot[39], reinterpret_cast<void*>(&psx_ws_cull_keep_result));
    EXPECT_EQ(t->slot[41], reinterpret_cast<void*>(&psx_ws_angle_widen));
    EXPECT_EQ(t->slot[47], reinterpret_cast<void*>(&psx_ws_masked_reject));
    for (int slot : {12, 13, 14, 15, 34, 36, 37, 38, 40, 44, 48, 49, 53}) EXPECT_NE(t->slot[slot], nullptr) << slot;
    enhance_widescreen_detach();
}

}  // namespace
