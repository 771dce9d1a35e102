// The gouraud_tri guest program on the machine: the console's "triangle" scene (three Gouraud
// triangles, the second dithered), whose level boundaries fall where the console's truncated
// gradients put them. The program checks some of the console's pixels itself; here the whole of
// VRAM is compared with the picture, at 1x and with VRAM drawn beside a 2x copy.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(GouraudTriProgram, TrianglesAreTheConsolesPicture) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gouraud_tri/gouraud_tri.exe");
    ASSERT_FALSE(exe.empty()) << "guest program gouraud_tri not built";
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        sw_renderer_set_scale(scale);
        psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        sw_renderer_set_scale(1);
        ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
        EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
        EXPECT_NE(r.tty.find("DONE 10 checks, 0 failed"), std::string::npos) << r.tty;
        std::string first;
        EXPECT_EQ(psx_test::console_triangles_differences(gpu_get_vram(), &first), 0) << "first at " << first;
    }
}

}  // namespace
