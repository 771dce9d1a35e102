// The line_rules guest program on the machine: it draws part of the console's "lines" picture
// (line fans, and shaded lines plain and dithered) and checks some of the console's pixels itself;
// here every pixel of those parts is compared with the console's picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(LineRulesProgram, FansAndShadedLinesAreTheConsolesPixels) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/line_rules/line_rules.exe");
    ASSERT_FALSE(exe.empty()) << "guest program line_rules not built";
    std::vector<uint8_t> want;
    int w = 0, h = 0;
    const auto ref = psx_test::testdata_file("ps1-tests/gpu/lines/vram.png");
    ASSERT_TRUE(psx_test::gpu_png_read(ref, &want, &w, &h)) << ref;
    ASSERT_EQ(w, 1024);
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
    EXPECT_NE(r.tty.find("DONE 10 checks, 0 failed"), std::string::npos) << r.tty;
    struct Part { const char* what; int x0, y0, x1, y1; } parts[] = {
        {"line fans", 10, 10, 230, 100}, {"plain shaded lines", 14, 164, 82, 232}, {"dithered shaded lines", 82, 164, 150, 232},
    };
    const uint16_t* v = gpu_get_vram();
    for (const Part& p : parts) {
        int differing = 0;
        for (int y = p.y0; y < p.y1; y++)
            for (int x = p.x0; x < p.x1; x++) {
                const uint8_t* c = &want[((size_t)y * 1024 + x) * 3];
                const uint16_t console = (uint16_t)(c[0] >> 3 | (c[1] >> 3) << 5 | (c[2] >> 3) << 10);
                if ((v[y * 1024 + x] & 0x7FFF) != console && differing++ < 4)
                    ADD_FAILURE() << p.what << " at " << x << "," << y << ": " << std::hex << v[y * 1024 + x] << " console "
                                  << console;
            }
        EXPECT_EQ(differing, 0) << p.what;
    }
}

}  // namespace
