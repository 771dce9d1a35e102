// The gpu_prims guest program drawn on the in-process machine: its whole VRAM must match the
// checked-in picture pixel for pixel. On a mismatch the actual picture is written into the build
// folder and the first differing pixel is named.
//
// The reference (tests/gpu/pictures/gpu_prims.png), checked by eye, shows on a dark blue
// 640x480 fill:
//  row 0: a red flat triangle, a green flat quad, an RGB Gouraud triangle, a yellow/cyan/magenta/
//         white Gouraud quad;
//  row 1: a 4-bit textured triangle and quad (coloured bands, index 0 see-through), an 8-bit
//         quad stretched to 60x60 (diagonal palette ramp), a raw 15-bit red/green checkerboard
//         quad at 4x with one see-through square, a Gouraud-darkened 8-bit textured triangle;
//  row 2: a blue 50x30 rectangle, a white dot, orange 8x8 and pink 16x16 squares, a 4-bit
//         16x16 sprite, an 8-bit 16x16 sprite and a darker 8x8 one, a raw 15-bit sprite;
//  row 3: a yellow line, a red-to-blue line, a cyan closed polyline triangle, a Gouraud
//         zig-zag polyline, an orange fill, and a copy of the top-left 80x80 cell (red triangle);
//  row 4: four blue squares over a grey bar in blend modes 0-3 (average, add, subtract - dark
//         over the bar, add a quarter), a semi-transparent sprite over dark blue where only the
//         right half blends, a white masked square that the red quad drawn with mask checking
//         leaves whole, and a green fill strip that cuts across the masked square;
//  row 5 (DMA linked list): a grey fill, a Gouraud triangle, a half-transparent white quad over
//         it, a red diagonal line.
//  Right of x 640: the 4-, 8- and 15-bit textures at x 640, 704 and 768, the CLUTs on rows
//  480-481.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 1024;
constexpr int kH = 512;

TEST(GpuPrims, GuestDrawingMatchesTheReferencePicture) {
    const std::string exe =
        psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gpu_prims/gpu_prims.exe");
    ASSERT_FALSE(exe.empty()) << "guest program gpu_prims not built";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.exit_code, 0u) << r.tty;
    EXPECT_EQ(r.tty, "DONE gpu_prims\n");

    const uint16_t* vram = gpu_get_vram();
    // The mask bit does not survive into RGB: the square drawn with "set mask" carries it, the
    // quad drawn with "check mask" only where it missed the square.
    EXPECT_EQ(vram[305 * kW + 335] & 0x8000u, 0x8000u);
    EXPECT_EQ(vram[350 * kW + 380] & 0x8000u, 0u);
    EXPECT_EQ(vram[310 * kW + 340], 0xFFFFu) << "masked square kept under the checking quad";

    const std::vector<uint8_t> actual = psx_test::gpu_vram_rgb(vram, 0, 0, kW, kH);
    const std::filesystem::path ref_path = psx_test::source_dir() / "tests/gpu/pictures/gpu_prims.png";
    const std::filesystem::path out_path = psx_test::binary_dir() / "tests/gpu/gpu_prims.actual.png";
    std::vector<uint8_t> ref;
    int w = 0, h = 0;
    const bool have_ref = psx_test::gpu_png_read(ref_path, &ref, &w, &h);
    if (!have_ref || w != kW || h != kH || ref != actual) {
        std::filesystem::create_directories(out_path.parent_path());
        psx_test::gpu_png_write(out_path, actual, kW, kH);
    }
    ASSERT_TRUE(have_ref) << "no reference " << ref_path << "; actual written to " << out_path;
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    for (size_t i = 0; i < actual.size(); i += 3) {
        if (ref[i] != actual[i] || ref[i + 1] != actual[i + 1] || ref[i + 2] != actual[i + 2]) {
            const size_t p = i / 3;
            FAIL() << "first differing pixel at (" << p % kW << ", " << p / kW << "): reference "
                   << int(ref[i]) << "," << int(ref[i + 1]) << "," << int(ref[i + 2]) << " actual "
                   << int(actual[i]) << "," << int(actual[i + 1]) << "," << int(actual[i + 2])
                   << "; actual picture written to " << out_path;
        }
    }
}

}  // namespace
