// The clip_quad guest program on the machine: it draws the console's "quad" scene at the top of
// VRAM and its "clipping" scene at row 256 and checks some of the console's pixels itself; here
// every pixel of both scenes is compared with the console's pictures.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(ClipQuadProgram, QuadsAndDrawingAreaEdgesAreTheConsolesPixels) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/clip_quad/clip_quad.exe");
    ASSERT_FALSE(exe.empty()) << "guest program clip_quad not built";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
    EXPECT_NE(r.tty.find("DONE 13 checks, 0 failed"), std::string::npos) << r.tty;
    std::string first;
    EXPECT_EQ(psx_test::clip_quad_differences(gpu_get_vram(), &first), 0) << "first at " << first;
}

}  // namespace
