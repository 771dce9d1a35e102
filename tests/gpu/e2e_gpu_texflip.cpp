// The gpu_texflip guest program on the in-process machine: its mirrored sprites must read the
// texels the console's stepping gives (x from u with bit 0 set, backwards; y from v, backwards),
// a textured triangle must ignore the flip bits, and a rectangle cut by the draw area and a short
// line must cover exactly the pixels of the drawing rules.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 1024;

// The program's textures: 15-bit texel (u, v) = red u & 31, green v & 31, blue 1; 4-bit index
// (u + 2v) & 15 through CLUT entry i = red i, green 31 - i, blue 2.
uint16_t texel15(int u, int v) { return (uint16_t)((u & 31) | (v & 31) << 5 | 1 << 10); }
uint16_t texel4(int u, int v) {
    const int i = (u + 2 * v) & 15;
    return (uint16_t)(i | (31 - i) << 5 | 2 << 10);
}

struct Sprite {
    const char* what;
    int x, y, w, h, u0, du, v0, dv;
    bool four_bit;
};

// Start texel and direction per sprite, worked out from the flip rule.
const Sprite kSprites[] = {
    {"8x8 plain", 0, 0, 8, 8, 4, 1, 8, 1, false},
    {"8x8 x-flip (u 4 starts at 5)", 16, 0, 8, 8, 5, -1, 8, 1, false},
    {"8x8 y-flip", 32, 0, 8, 8, 4, 1, 8, -1, false},
    {"8x8 both", 48, 0, 8, 8, 5, -1, 8, -1, false},
    {"16x16 x-flip from u 0 wraps", 0, 16, 16, 16, 1, -1, 0, 1, false},
    {"1x1 x-flip at u 6 reads 7", 20, 16, 1, 1, 7, -1, 0, 1, false},
    {"10x5 variable, both", 24, 16, 10, 5, 21, -1, 30, -1, false},
    {"4-bit 8x8 x-flip", 0, 40, 8, 8, 7, -1, 1, 1, true},
    {"4-bit 8x8 y-flip", 16, 40, 8, 8, 7, 1, 1, -1, true},
};

TEST(GpuTexFlip, GuestSpritesMirrorAndEdgesMatchTheRules) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gpu_texflip/gpu_texflip.exe");
    ASSERT_FALSE(exe.empty()) << "guest program gpu_texflip not built";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty, "DONE gpu_texflip\n");
    const uint16_t* vram = gpu_get_vram();
    auto at = [&](int x, int y) { return vram[y * kW + x]; };

    // The first row of the x-flipped 16 x 16 sprite, spelled out: red 1, 0, 31, 30, ... 18.
    for (int k = 0; k < 16; k++) EXPECT_EQ(at(k, 16) & 31, (k < 2 ? 1 - k : 33 - k)) << "column " << k;

    for (const Sprite& s : kSprites)
        for (int i = 0; i < s.h; i++)
            for (int k = 0; k < s.w; k++) {
                const int u = (s.u0 + s.du * k) & 255, v = (s.v0 + s.dv * i) & 255;
                const uint16_t want = s.four_bit ? texel4(u, v) : texel15(u, v);
                ASSERT_EQ(at(s.x + k, s.y + i), want) << s.what << " at offset (" << k << ", " << i << ")";
            }
    // Just outside each sprite nothing was drawn.
    EXPECT_EQ(at(8, 0), 0u);
    EXPECT_EQ(at(16, 8), 0u);
    EXPECT_EQ(at(34, 21), 0u);

    // The triangle under the same flip bits: its top row runs forwards through u 0..7.
    for (int k = 0; k < 8; k++) EXPECT_EQ(at(32 + k, 40), texel15(k, 0)) << "triangle column " << k;

    // Rows 59-65, columns 0-15: the rectangle stops at the draw area's last row (63, inclusive);
    // the line from (10, 60) to (14, 62) has both end points.
    const char* want[] = {
        "................",  // 59
        "######....r.....",  // 60
        "######.....rr...",  // 61
        "######.......rr.",  // 62
        "######..........",  // 63
        "................",  // 64
        "................",  // 65
    };
    for (int row = 0; row < 7; row++) {
        std::string got;
        for (int x = 0; x < 16; x++) {
            const uint16_t p = at(x, 59 + row);
            got += p == 0 ? '.' : (p == 0x7FFF ? '#' : (p == 0x001F ? 'r' : '?'));
        }
        EXPECT_EQ(got, want[row]) << "row " << 59 + row;
    }
}

}  // namespace
