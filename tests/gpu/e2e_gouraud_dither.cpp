// The gouraud_dither guest program on the machine: it draws a red ramp without and with the draw
// mode's dither bit, reads VRAM back and checks every pixel against the 8-bit interpolation,
// 4x4 dither and 5-bit cut; here the same pixels are checked from the host side as well.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(GouraudDitherProgram, RampsFollowThePlaneAndThePattern) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gouraud_dither/gouraud_dither.exe");
    ASSERT_FALSE(exe.empty()) << "guest program gouraud_dither not built";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty,
              "PASS plain ramp pixels wrong\nPASS plain ramp top level\nPASS dithered ramp pixels wrong\n"
              "PASS dithered ramp top level\nDONE 4 checks, 0 failed\n");
    // Row 64 + 1 of the dithered band: pattern row 1 is +2 -2 +3 -1, so x 5..8 hold (5 - 2),
    // (6 + 3), (7 - 1), (8 + 2) cut to 5 bits: 0, 1, 0, 1.
    const uint16_t* vram = gpu_get_vram();
    EXPECT_EQ(vram[65 * 1024 + 5], 0);
    EXPECT_EQ(vram[65 * 1024 + 6], 1);
    EXPECT_EQ(vram[65 * 1024 + 7], 0);
    EXPECT_EQ(vram[65 * 1024 + 8], 1);
}

}  // namespace
