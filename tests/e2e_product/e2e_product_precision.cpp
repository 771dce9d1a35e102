// Precise depth as a player turns it on: Gale_Harbor at 2x in a 640 x 480 window runs our
// gte_mesh program (a far checkered grid the GTE puts on sub-pixel corners, drawn after a near
// blue band that crosses it) with geometry correction from game.toml, once with the depth buffer
// and wide seams and once without. With them the grid has no background inside it and the band
// stays in front; without, the console's drawing order puts the grid over the band. And colour
// correction on our gte_slope program (below).
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {


const std::string kGameToml = R"([game]
name = "Mesh"
id = "MESH"
exe = "MESH.EXE"
load_address = "0x80010000"
text_size = "0x2000"

[recompiler]
seeds = "seeds.txt"

[video]
geometry_correction = true
)";

bool blue(uint32_t rgb) { return (rgb & 0xFF) > 0x80 && (rgb & 0xFFFF00) == 0; }

// First and last index in [0, n) where `hit` holds; -1, -1 when nowhere.
template <class Hit>
std::pair<int, int> extent(int n, Hit hit) {
    int a = -1, b = -1;
    for (int i = 0; i < n; i++)
        if (hit(i)) {
            if (a < 0) a = i;
            b = i;
        }
    return {a, b};
}

// One of our geometry programs (guest/<name>/<exe>) on a disc at 2x in a 640 x 480 window with
// geometry correction and the given [video] lines: its picture once it printed `shown` and the
// window holds a lit pixel at `lit`; empty (with a failure added) when it did not get there.
Picture program_picture(const char* name, const char* exe_name, const char* video, const char* shown,
                        std::pair<int, int> lit, const char* settings_video = "", const char* env = "") {
    const auto failed = [](const std::string& why) {
        ADD_FAILURE() << why;
        return Picture{};
    };
    XServer x;
    if (!x.ok()) return failed(x.error());
    ProductRun run;
    const fs::path dir = run.dir();
    const fs::path exe = binary_dir() / "guest" / name / exe_name;
    if (!fs::exists(exe)) return failed(exe.string() + " (the MIPS cross compiler builds it)");
    const std::string disc = run.make_exe_disc(exe, "MESH.EXE");
    if (disc.empty()) return failed("genisoimage is needed");
    run.write_settings(std::string("[video]\ninternal_resolution = \"2x\"\nwindow_width = 640\n") + settings_video);
    write_file(dir / "game.toml", kGameToml + video);
    std::vector<std::string> environment;
    if (*env) environment.emplace_back(env);
    if (!run.start({"--no-launcher", "--disc", disc}, environment, &x) || !run.wait_window(kStartLimit) ||
        !run.wait_log(std::string("tty: ") + shown, kStartLimit))
        return failed(run.log());
    const auto ready = [&](const Picture& p) {
        return p.width == 640 && p.height == 480 && (p.at(lit.first, lit.second) & 0xFFFFFF) != 0;
    };
    const Picture p = run.wait_picture(ready, kStartLimit);
    if (!ready(p))
        return failed("nothing drawn in a 640 x 480 picture (" + std::to_string(p.width) + " x " +
                      std::to_string(p.height) + ")\n" + run.log());
    return p;
}

TEST(ProductPrecision, TheDepthBufferSettingPutsTheNearBandInFrontOfAWholeMesh) {
    struct Case {
        const char* what;
        const char* video;
        bool band_in_front;
    } cases[] = {
        {"depth buffer and wide seams", "pgxp_depth_buffer = true\npgxp_seam = \"wide\"\n", true},
        {"depth buffer off", "pgxp_depth_buffer = false\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture p = program_picture("gte_mesh", "gte_mesh_shown.exe", c.video, "mesh shown", {300, 200});
        if (p.empty()) continue;
        // The presenter fits the picture to the window (and filters it), so the census takes the
        // grid's outline (through window column 300 and row 200, both inside it) and the band's
        // rows (column 100, left of the grid, where the band alone is drawn) from the picture,
        // and keeps 3 pixels inside those edges.
        const auto lit = [&](int x, int y) { return (p.at(x, y) & 0xFFFFFF) != 0; };
        const auto [gy0, gy1] = extent(p.height, [&](int y) { return lit(300, y); });
        const auto [gx0, gx1] = extent(p.width, [&](int x) { return lit(x, 200); });
        const auto [by0, by1] = extent(p.height, [&](int y) { return blue(p.at(100, y) & 0xFFFFFF); });
        ASSERT_GT(gx1 - gx0, 100) << "grid columns";
        ASSERT_GT(by1 - by0, 20) << "band rows";
        int background = 0, band = 0, band_blue = 0;
        for (int y = gy0 + 3; y <= gy1 - 3; y++)
            for (int x = gx0 + 3; x <= gx1 - 3; x++) {
                const uint32_t rgb = p.at(x, y) & 0xFFFFFF;
                background += rgb == 0;
                if (y >= by0 + 3 && y <= by1 - 3) {
                    band++;
                    band_blue += blue(rgb);
                }
            }
        EXPECT_EQ(background, 0) << "background showing inside the mesh";
        EXPECT_EQ(band_blue, c.band_in_front ? band : 0) << "of " << band << " band pixels";
    }
}

// Perspective colour as a player turns it on: our gte_slope program (a Gouraud plane that recedes
// to the right, blue near, red far) with geometry correction, with and without
// pgxp_color_correction. Halfway along the plane's middle row on screen a fifth of the plane lies
// to the left: perspective-correct colour is a fifth of the way to red there, without it half.
TEST(ProductPrecision, ColourCorrectionShadesARecedingPlaneWithPerspective) {
    struct Case {
        const char* what;
        const char* video;
        double lo, hi;  // red's share of red + blue at the middle column
    } cases[] = {
        {"colour correction on", "pgxp_color_correction = true\n", 0.12, 0.3},
        {"colour correction off", "pgxp_color_correction = false\n", 0.42, 0.58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture p = program_picture("gte_slope", "gte_slope.exe", c.video, "slope shown", {300, 240});
        if (p.empty()) continue;
        // The plane's ends on the picture's middle row (the presenter fits and filters the picture:
        // measured, not assumed), then the middle column between them.
        const int row = p.height / 2;
        const auto [x0, x1] = extent(p.width, [&](int x) { return (p.at(x, row) & 0xFFFFFF) != 0; });
        ASSERT_GT(x1 - x0, 200) << "plane columns";
        const uint32_t mid = p.at((x0 + x1) / 2, row);
        const double r = (mid >> 16) & 0xFF, b = mid & 0xFF;
        ASSERT_GT(r + b, 150) << std::hex << mid;
        EXPECT_GT(r / (r + b), c.lo) << std::hex << mid;
        EXPECT_LT(r / (r + b), c.hi) << std::hex << mid;
        const uint32_t far_end = p.at(x1 - 3, row);
        EXPECT_GT((far_end >> 16) & 0xFF, 0xC0u) << "red at the far end";
    }
}

}  // namespace

// Field of view as a player widens it: the same mesh with fov_scale 1.5 from game.toml, from the
// player's settings.toml or from PSX_GTE_FOV_SCALE is drawn two thirds as wide, since the GTE
// divides its projection distance by the scale.
TEST(ProductPrecision, FieldOfViewScaleNarrowsTheProjectedMesh) {
    const auto grid_width = [](const Picture& p) {
        const auto [gx0, gx1] = extent(p.width, [&](int x) { return (p.at(x, 210) & 0xFFFFFF) != 0; });
        return gx1 - gx0;
    };
    const Picture plain = program_picture("gte_mesh", "gte_mesh_shown.exe", "", "mesh shown", {320, 210});
    ASSERT_FALSE(plain.empty());
    const int wide = grid_width(plain);
    ASSERT_GT(wide, 150) << "grid columns at the console's own field of view";
    struct Case {
        const char* what;
        const char* video;     // game.toml [video] lines
        const char* settings;  // settings.toml [video] lines
        const char* env;
    } cases[] = {
        {"game.toml", "fov_scale = 1.5\n", "", ""},
        {"settings.toml over game.toml", "fov_scale = 3.0\n", "fov_scale = 1.5\n", ""},
        {"environment over settings.toml", "", "fov_scale = 3.0\n", "PSX_GTE_FOV_SCALE=1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture p = program_picture("gte_mesh", "gte_mesh_shown.exe", c.video, "mesh shown", {320, 210},
                                          c.settings, c.env);
        if (p.empty()) continue;
        // The grid's edges fall on sub-pixel corners that the presenter filters: a few pixels
        // either way are the window's rounding, not the scale.
        EXPECT_NEAR(grid_width(p), wide / 1.5, 6.0) << "of " << wide << " at scale 1";
    }
}
