// The gpu_modes guest program (every untextured primitive kind, lines and polylines, rectangles,
// sprites, copies and fills under every blend mode and mask setting, over backgrounds with every
// level and mask bits) drawn at 1x by the OpenGL renderer and by the software rasteriser: the VRAM
// words, mask bit included, must be the same everywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 1024, kH = 512, kCell = 64;

// What each 64 x 64 cell of the program holds (columns 0-6 and 7-13 of a row: two kinds under
// the seven states; 14 and 15: extra cases; the last cell keeps the background).
const char* const kRowKinds[7][3] = {
    {"flat triangle fan", "Gouraud triangle fan", "large Gouraud triangles"},
    {"flat quads", "Gouraud quads", "slivers"},
    {"flat line fan", "Gouraud line fan", "line fans"},
    {"flat polylines", "Gouraud polylines", "polylines"},
    {"rectangles", "15-bit sprites", "mirrored and scaled 15-bit sprites"},
    {"4-bit sprites", "8-bit sprites", "8-bit sprites in a texture window"},
    {"copies", "mirrored and scaled 4-bit sprites", "fills"},
};
const char* const kStates[7] = {"opaque",          "blend mode 0", "blend mode 1",          "blend mode 2",
                                "blend mode 3",    "set-mask and check-mask", "blend mode 3 under check-mask"};

std::string where(int x, int y) {
    const int col = x / kCell, row = y / kCell;
    if (row >= 7) return "texture rows";
    std::string s = kRowKinds[row][col < 7 ? 0 : (col < 14 ? 1 : 2)];
    if (col < 14) s += std::string(", ") + kStates[col % 7];
    return s;
}

class GlModes : public gl_test::GlWindowTest {
protected:
    // The program's VRAM through OpenGL at 1x when gl, else through the software rasteriser.
    std::vector<uint16_t> run(bool gl) {
        const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gpu_modes/gpu_modes.exe");
        if (exe.empty()) {
            skip = "guest program gpu_modes not built";
            return {};
        }
        static psx_test::TestCpu cpu;
        psx_test::spine_machine_reset(cpu);
        if (gl && !use_gl(1)) return {};
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        if (!r.exited || r.tty != "DONE gpu_modes\n") {
            ADD_FAILURE() << "guest run failed: " << r.stop << r.tty;
            return {};
        }
        if (gl) gl_renderer_sync_cpu();
        const uint16_t* v = gpu_get_vram();
        return std::vector<uint16_t>(v, v + kW * kH);
    }
};

TEST_F(GlModes, OneXWordsAreTheSoftwareRasterisersWords) {
    const std::vector<uint16_t> sw = run(false);
    ASSERT_FALSE(sw.empty()) << skip;
    const std::vector<uint16_t> gl = run(true);
    if (gl.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(gr_scale(), 1);
    // Every cell but the last was drawn over the background the last one keeps.
    const int bx = 15 * kCell, by = 6 * kCell;
    for (int row = 0; row < 7; row++)
        for (int col = 0; col < 16; col++) {
            if (row == 6 && col == 15) continue;
            int changed = 0;
            for (int y = 0; y < kCell; y++)
                for (int x = 0; x < kCell; x++)
                    changed += sw[(row * kCell + y) * kW + col * kCell + x] != sw[(by + y) * kW + bx + x];
            EXPECT_GT(changed, 20) << "cell " << col << "," << row << ": " << where(col * kCell, row * kCell);
        }
    int bad = 0;
    for (int i = 0; i < kW * kH; i++) {
        if (gl[i] == sw[i]) continue;
        if (++bad <= 12)
            ADD_FAILURE() << "at " << i % kW << "," << i / kW << " (" << where(i % kW, i / kW) << "): OpenGL " << std::hex
                          << gl[i] << " software " << sw[i];
    }
    EXPECT_EQ(bad, 0) << "words differ";
}

}  // namespace
