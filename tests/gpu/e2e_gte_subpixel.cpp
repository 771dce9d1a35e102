// The gte_subpixel guest program: the GTE projects three corners onto half-pixel positions and
// the guest sends the words to the GPU by DMA. With PGXP off the GPU sees only the console's
// rounded words and draws the exact console picture; with it on each vertex carries the GTE's
// sub-pixel position through the registers, the packet in RAM and the DMA to the rasteriser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

struct GuestRun {
    std::vector<uint16_t> vram, hires;
    uint64_t tris = 0;
    PgxpTriangleDetail last{};
    uint64_t stats[PGXP_STAT_COUNT] = {};
};

GuestRun run_guest(bool precise) {
    GuestRun out;
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gte_subpixel/gte_subpixel.exe");
    EXPECT_FALSE(exe.empty()) << "guest program gte_subpixel not built";
    if (exe.empty()) return out;
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    sw_renderer_set_scale(2);
    gte_geometry_correction_set(precise);
    gpu_pgxp_rederive_enable();
    EXPECT_EQ(pgxp_active(), precise ? 1 : 0);
    const uint64_t before = pgxp_tri_ring_count();
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    EXPECT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty, "DONE gte_subpixel\n");
    out.tris = pgxp_tri_ring_count() - before;
    if (out.tris) pgxp_tri_ring_get(pgxp_tri_ring_count() - 1, &out.last);
    pgxp_get_stats(out.stats);
    const uint16_t* v = gpu_get_vram();
    out.vram.assign(v, v + 1024 * 512);
    int w = 0, h = 0;
    const uint16_t* hr = sw_hires_buffer(&w, &h);
    EXPECT_TRUE(hr && w == 2048 && h == 1024);
    if (hr) out.hires.assign(hr, hr + size_t(w) * size_t(h));
    sw_renderer_set_scale(1);
    gte_geometry_correction_set(0);
    gpu_pgxp_rederive_enable();
    return out;
}

// Corner i: input (X, Y) at depth 600 with projection distance 300 and the screen centre at
// (160, 120) lands at (160 + X / 2, 120 + Y / 2).
constexpr int kIn[3][2] = {{101, 51}, {-41, 79}, {13, -93}};

TEST(GteSubpixel, PgxpOffKeepsTheConsolePictureAndOnCarriesTheHalfPixels) {
    const GuestRun off = run_guest(false);
    EXPECT_EQ(off.tris, 0u) << "no precise query with PGXP off";
    EXPECT_EQ(pgxp_active(), 0);

    const GuestRun on = run_guest(true);
    ASSERT_EQ(on.tris, 1u);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const int32_t x16 = (160 << 16) + kIn[i][0] * 32768, y16 = (120 << 16) + kIn[i][1] * 32768;
        // The words stay the console's: the sub-pixel positions rounded down.
        EXPECT_EQ(on.last.word[i], (uint32_t(y16 >> 16) << 16) | uint32_t(x16 >> 16));
        EXPECT_EQ(on.last.result[i], 2) << "answered from the shadow";
        EXPECT_EQ(on.last.x16[i], x16);
        EXPECT_EQ(on.last.y16[i], y16);
        EXPECT_EQ(on.last.z[i], 600);
    }
    EXPECT_GE(on.stats[9], 3u) << "GTE pushes counted";
    // The guest-visible VRAM stays the console's; the high-resolution picture moves its edges
    // by the half pixel (one pixel at scale 2).
    EXPECT_EQ(on.vram, off.vram);
    EXPECT_NE(on.hires, off.hires);
    EXPECT_EQ(off.vram[130 * 1024 + 170] & 0x7FFF, 0x7FFF);
    EXPECT_EQ(off.vram[10 * 1024 + 10] & 0x7FFF, 0);

}

}  // namespace
