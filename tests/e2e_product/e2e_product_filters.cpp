// The texture-filtering setting as a player sets it: Gale_Harbor at 2x in a 640 x 480 window runs
// our staircase program (red against blue, 4 x 4 texels magnified 32 times, so a texel covers
// 64 x 64 window pixels), once per value of [video] texture_filtering, and the window's picture
// shows what that filter makes of the steps.
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// The game's configuration beside the product, up to the [video] key each run adds.
const std::string kGameToml = R"([game]
name = "Staircase"
id = "VIEW"
exe = "VIEW.EXE"
load_address = "0x80010000"
text_size = "0x2000"

[recompiler]
seeds = "seeds.txt"

[video]
)";

// Window pixels of the picture: the sprite spans x 192..447 and y 112..367, a texel 64 pixels.
// The middle of texel (0,0), (224, 144), has red all around and stays red under every filter. In
// texel (1,1) (x 256..319, y 176..239, red, with blue right of and below it) the point (312, 232)
// lies past the diagonal that the edge-directed filter draws across the lower right corner (7/8
// of the texel along each axis: 1.75 > 1.5), so it turns blue there. (380, 144), in the red
// texel (2,0) four pixels from the blue (3,0), is red but where bilinear sampling blends the two;
// the corner point is near enough to blue texels for that too.
enum Look { kRedLook, kBlueLook, kMixed };
struct Case {
    const char* filtering;
    Look corner, edge;  // at (312, 232) and (384, 144)
};
const Case kCases[] = {
    {"nearest", kRedLook, kRedLook},
    {"xbr", kBlueLook, kRedLook},
    {"bilinear", kMixed, kMixed},
};

Look look(uint32_t rgb) {
    if (rgb == kRed) return kRedLook;
    if (rgb == kBlue) return kBlueLook;
    return (rgb >> 16) > 0x20 && (rgb & 0xFF) > 0x20 ? kMixed : Look(-1);
}

TEST(ProductFilters, TextureFilteringSettingShapesTheMagnifiedStaircase) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.filtering);
        XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        ProductRun run;
        const fs::path dir = run.dir();
        const fs::path exe = binary_dir() / "guest" / "gpu_filter_view" / "gpu_filter_view.exe";
        ASSERT_TRUE(fs::exists(exe)) << exe << " (the MIPS cross compiler builds it)";
        const std::string disc = run.make_exe_disc(exe, "VIEW.EXE");
        ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
        run.write_settings("[video]\ninternal_resolution = \"2x\"\nwindow_width = 640\n");
        write_file(dir / "game.toml", kGameToml + "texture_filtering = \"" + c.filtering + "\"\n");
        ASSERT_TRUE(run.start({"--no-launcher", "--disc", disc}, {}, &x));
        ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
        ASSERT_TRUE(run.wait_log("tty: staircase shown", kStartLimit)) << run.log();
        const auto shown = [](const Picture& p) { return p.width == 640 && p.height == 480 && p.at(224, 144) == kRed; };
        const Picture p = run.wait_picture(shown, kStartLimit);
        ASSERT_TRUE(shown(p)) << "no staircase in a 640 x 480 picture (" << p.width << " x " << p.height << ")\n"
                              << run.log();
        EXPECT_EQ(look(p.at(312, 232)), c.corner) << std::hex << p.at(312, 232);
        EXPECT_EQ(look(p.at(380, 144)), c.edge) << std::hex << p.at(380, 144);
    }
}

}  // namespace
