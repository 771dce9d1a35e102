// The uv_interp guest program on the machine: rows one pixel high over two texels and shaded red to
// green, as the console's "uv-interpolation" picture draws them, where the console's truncated
// gradients step later than exact ones. The program checks some of the console's pixels itself;
// here every pixel of the picture's three triangles is compared, at 1x and with VRAM drawn beside
// a 2x copy.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(UvInterpProgram, RowsStepTheirTexelsAndColoursWhereTheConsoleDoes) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/uv_interp/uv_interp.exe");
    ASSERT_FALSE(exe.empty()) << "guest program uv_interp not built";
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        sw_renderer_set_scale(scale);
        psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        sw_renderer_set_scale(1);
        ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
        EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
        EXPECT_NE(r.tty.find("DONE 9 checks, 0 failed"), std::string::npos) << r.tty;
        std::string first;
        EXPECT_EQ(psx_test::uv_interp_differences(gpu_get_vram(), &first), 0) << "first at " << first;
    }
}

}  // namespace
