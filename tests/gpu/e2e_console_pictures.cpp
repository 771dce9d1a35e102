// Guest programs that draw scenes of the console's own pictures, on the machine. Each checks some
// of the console's pixels itself; here every pixel of its scene is compared with the picture, at
// 1x and with VRAM drawn beside a 2x copy.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

void expect_console_picture(const std::string& prog, const std::string& done,
                            long (*differences)(const uint16_t* vram, std::string* first)) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + prog + "/" + prog + ".exe");
    ASSERT_FALSE(exe.empty()) << "guest program " << prog << " not built";
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        sw_renderer_set_scale(scale);
        psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        sw_renderer_set_scale(1);
        ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
        EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
        EXPECT_NE(r.tty.find(done), std::string::npos) << r.tty;
        std::string first;
        EXPECT_EQ(differences(gpu_get_vram(), &first), 0) << "first at " << first;
    }
}

// uv_interp: rows one pixel high over two texels and shaded red to green, as the console's
// "uv-interpolation" picture draws them, where the console's truncated gradients step later than
// exact ones; every pixel of the picture's three triangles.
TEST(UvInterpProgram, RowsStepTheirTexelsAndColoursWhereTheConsoleDoes) {
    expect_console_picture("uv_interp", "DONE 9 checks, 0 failed", psx_test::uv_interp_differences);
}

// gouraud_tri: the console's "triangle" scene (three Gouraud triangles, the second dithered),
// whose level boundaries fall where the console's truncated gradients put them; all of VRAM.
TEST(GouraudTriProgram, TrianglesAreTheConsolesPicture) {
    expect_console_picture("gouraud_tri", "DONE 10 checks, 0 failed", psx_test::console_triangles_differences);
}

// rectangles: the console's "rectangles" scene (every rectangle variant and size, flat, blended
// and textured from lena, under four blending modes); all of VRAM.
TEST(RectanglesProgram, RectanglesAreTheConsolesPicture) {
    expect_console_picture("rectangles", "DONE 17 checks, 0 failed", psx_test::console_rectangles_differences);
}

// rect_flips: the console's "texture-flip" scene (rectangles mirrored in x, y and both by the draw
// mode's flip bits, two cut by VRAM's last row, and a quad and triangles the bits leave alone);
// its eight pieces.
TEST(RectFlipsProgram, MirroredRectanglesAreTheConsolesPicture) {
    expect_console_picture("rect_flips", "DONE 8 checks, 0 failed", psx_test::texture_flip_differences);
}

}  // namespace
