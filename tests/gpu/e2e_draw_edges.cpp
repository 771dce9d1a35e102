// The draw_edges guest program on the machine: every kind of shape cut by the drawing area's
// right and bottom edges covers the area up to and including its last column and row (the E4
// corner is inclusive), and not one pixel past them.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

struct Band {
    const char* shape;
    int x0, x1, y0, y1;  // inclusive, relative to the band's top row for y
};

// Each band's area is columns 100..179 and rows 0..19 of the band.
const Band kBands[] = {
    {"flat triangle", 100, 179, 0, 19}, {"flat quad", 100, 179, 0, 19},
    {"shaded triangle", 100, 179, 0, 19}, {"textured rectangle", 100, 179, 0, 19},
    {"variable rectangle", 100, 179, 0, 19}, {"16 x 16 rectangle at (170, 10)", 170, 179, 10, 19},
    {"line along row 19", 100, 179, 19, 19}, {"line down column 179", 179, 179, 0, 19},
};

TEST(DrawEdgesProgram, ShapesCoverTheAreaUpToItsLastColumnAndRow) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/draw_edges/draw_edges.exe");
    ASSERT_FALSE(exe.empty()) << "guest program draw_edges not built";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty, "DONE draw_edges\n");
    const uint16_t* vram = gpu_get_vram();
    for (size_t b = 0; b < sizeof kBands / sizeof kBands[0]; ++b) {
        const Band& k = kBands[b];
        const int top = 20 + 32 * int(b);
        int wrong = 0, first_x = -1, first_y = -1;
        for (int y = top - 12; y < top + 32; ++y)
            for (int x = 40; x < 300; ++x) {
                const bool inside = x >= k.x0 && x <= k.x1 && y >= top + k.y0 && y <= top + k.y1;
                if ((vram[y * 1024 + x] != 0) != inside && wrong++ == 0) first_x = x, first_y = y - top;
            }
        EXPECT_EQ(wrong, 0) << k.shape << ": first wrong pixel at column " << first_x << ", band row " << first_y;
    }
}

}  // namespace
