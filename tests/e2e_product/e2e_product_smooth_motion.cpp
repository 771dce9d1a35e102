// Smooth motion (frame generation) as a player sees it: Gale_Harbor in a 640 x 480 window with the
// render thread on runs our fg_cube program, a lit cube sliding one step (about 23 window pixels)
// per game frame at 15 frames a second above a still ground, with a HUD rectangle. Grabbed at
// random moments the window shows the cube only at its steps when smooth motion is off, and also
// between two steps when it is on, with either method, and with the game drawn native-wide at
// 16:9; the HUD rectangle is the same in every picture.
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

constexpr Millis kStart{60000};
constexpr int kGrabs = 150;
constexpr double kStep = 20.0 * 300.0 / 520.0 * 2.0;  // camera units x distance / depth x window scale
const Rect kHud{480, 432, 128, 24};                   // the program's HUD at 240, 216 (64 x 12), doubled

// The HUD's yellow rectangle as the picture shows it, less a pixel at each edge; empty when none.
Rect find_hud(const Picture& p) {
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const uint32_t c = p.at(x, y);
            if ((c >> 16) > 180 && (c >> 8 & 0xFF) > 180 && (c & 0xFF) < 40)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    return x1 - x0 > 4 && y1 - y0 > 4 ? Rect{x0 + 1, y0 + 1, x1 - x0 - 1, y1 - y0 - 1} : Rect{0, 0, 0, 0};
}

// The ground's green shows in the outer sixteenths on both sides, where a 4:3 picture leaves bars.
bool ground_at_both_edges(const Picture& p) {
    bool left = false, right = false;
    for (int y = p.height / 2; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const uint32_t c = p.at(x, y);
            const int r = (int)(c >> 16), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
            if (g < r + 30 || g < b + 30) continue;
            left = left || x < p.width / 16;
            right = right || x >= p.width - p.width / 16;
        }
    return left && right;
}

// Centroid x of the cube's red pixels; false when the picture shows none.
bool cube_x(const Picture& p, double* x) {
    double sx = 0, n = 0;
    for (int y = 0; y < p.height; y++)
        for (int i = 0; i < p.width; i++) {
            const uint32_t c = p.at(i, y);
            const int r = (int)(c >> 16), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
            if (r > 90 && g < r / 3 && b < r / 3) sx += i, n++;
        }
    if (n < 200) return false;
    *x = sx / n;
    return true;
}

// The distances between neighbouring places the cube was seen at, places closer than 3 pixels
// (the same step, rounded differently) taken as one.
std::vector<double> gaps(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    std::vector<double> places, out;
    for (double x : xs)
        if (places.empty() || x - places.back() > 3.0) places.push_back(x);
    for (size_t i = 1; i < places.size(); i++) out.push_back(places[i] - places[i - 1]);
    return out;
}

struct Seen {
    std::vector<double> xs;
    bool hud_still = true;
    double step = kStep;  // a step of the cube in window pixels
    std::string log;
};

// method: null for smooth motion off, else the frame-generation method; present_thread: the
// window swaps on the present thread; wide: the game's description asks for 16:9, which the
// program's GTE drawing gets native-wide (the window then shows a 16:9 picture).
Seen watch(const char* method, int grabs, bool present_thread = false, bool wide = false) {
    const bool smooth = method != nullptr;
    Seen s;
    XServer x;
    if (!x.ok()) {
        ADD_FAILURE() << x.error();
        return s;
    }
    ProductRun run;
    const fs::path dir = run.dir();
    const fs::path exe = binary_dir() / "guest" / "fg_cube" / "fg_cube.exe";
    if (!fs::exists(exe)) {
        ADD_FAILURE() << exe << " (the MIPS cross compiler builds it)";
        return s;
    }
    fs::create_directories(dir / "iso");
    fs::copy_file(exe, dir / "iso" / "FGCUBE.EXE");
    write_file(dir / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\FGCUBE.EXE;1\r\n");
    if (!run.make_iso("iso", "cube.iso")) {
        ADD_FAILURE() << "genisoimage is needed";
        return s;
    }
    run.write_settings("[video]\nwindow_width = 640\n");
    if (wide)
        write_file(dir / "game.toml", guest_game_toml("Cube", "FGCUBE", "FGCUBE.EXE") +
                                          "\n[video]\naspect_ratio = \"16:9\"\n\n[widescreen]\ngte_game_mode = true\n");
    // Forced: on a loaded machine with a software rasteriser the render thread always has a
    // real frame queued ahead, which ends every run before its first frame unless forced.
    std::vector<std::string> env{"PSX_RENDER_THREAD=1"};
    if (present_thread) env.push_back("PSX_PRESENT_THREAD=1");
    if (smooth)
        env.insert(env.end(), {"PSX_FRAME_GEN=1", std::string("PSX_FRAME_GEN_METHOD=") + method, "PSX_FRAME_GEN_FORCE=1"});
    if (!run.start({"--no-launcher", "--disc", (dir / "cube.iso").string()}, env, &x) || !run.wait_window(kStart) ||
        !run.wait_log("fg_cube: running", kStart) ||
        (smooth && !run.wait_log("Smooth motion (frame generation) on", kStart))) {
        ADD_FAILURE() << "the program did not come up\n" << run.log();
        return s;
    }
    if (wide && !run.wait_log("ambertide: widescreen 16:9 widened the picture from frame ", kStart)) {
        ADD_FAILURE() << "the picture was not widened\n" << run.log();
        return s;
    }
    const auto shown = [wide](const Picture& p) {
        double cx;
        const bool size = wide ? p.width == 640 && p.width * 9 > p.height * 15 && p.height >= 240
                               : p.width == 640 && p.height == 480;
        return size && cube_x(p, &cx) && (!wide || find_hud(p).w > 0);
    };
    const Picture first = run.wait_picture(shown, kStart);
    if (!shown(first)) {
        ADD_FAILURE() << (wide ? "no cube in a 16:9 picture\n" : "no cube in a 640 x 480 picture\n") << run.log();
        return s;
    }
    if (wide && !ground_at_both_edges(first)) {
        ADD_FAILURE() << "the picture's margins show no ground: not drawn native-wide\n" << run.log();
        return s;
    }
    const Rect hud_rect = wide ? find_hud(first) : kHud;
    s.step = kStep * first.height / 480.0;
    const uint64_t hud = first.digest(hud_rect);
    // On a slow or loaded machine the cube may take few steps in `grabs` pictures, and frames are
    // made from surplus time only: watch on until it has stood at several places and, with smooth
    // motion on, until a place half a step off was seen, so in-between pictures have had their
    // chance to be seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto watching = [&] {
        const std::vector<double> g = gaps(s.xs);
        const bool between = std::any_of(g.begin(), g.end(), [&](double d) { return d < 0.7 * s.step; });
        return (g.size() < 5 || (method && !between)) && std::chrono::steady_clock::now() < until;
    };
    for (int i = 0; i < grabs || watching(); i++) {
        const Picture p = run.grab();
        double cx;
        if (p.width != first.width || p.height != first.height || !cube_x(p, &cx)) continue;
        s.xs.push_back(cx);
        s.hud_still = s.hud_still && p.digest(hud_rect) == hud;
    }
    s.log = run.log();
    return s;
}

TEST(ProductSmoothMotion, InBetweenPicturesShowTheCubeBetweenItsStepsAndKeepTheHudStill) {
    // Both methods: "redraw" draws the triangles again, "reprojection" warps the real picture
    // and draws the sliding cube again over it.
    for (const char* method : {(const char*)nullptr, "redraw", "reprojection"}) {
        const bool smooth = method != nullptr;
        SCOPED_TRACE(smooth ? method : "smooth motion off");
        // The software rasteriser warps a picture in a few hundred milliseconds (it runs the grid's
        // vertices on the CPU), so reprojection is watched for longer to see in-between pictures.
        const int grabs = smooth && !strcmp(method, "reprojection") ? 4 * kGrabs : kGrabs;
        const Seen s = watch(method, grabs);
        EXPECT_EQ(s.log.find("PSX_FRAME_GEN_METHOD"), std::string::npos) << s.log;
        ASSERT_GE(s.xs.size(), (size_t)grabs / 2) << s.log;
        EXPECT_TRUE(s.hud_still);
        const std::vector<double> g = gaps(s.xs);
        ASSERT_FALSE(g.empty()) << "the cube never moved\n" << s.log;
        // Half a step apart: a place only an in-between picture shows. Without smooth motion
        // every gap is a whole step or more (a few pixels of rounding aside).
        const bool between = std::any_of(g.begin(), g.end(), [](double d) { return d < 0.7 * kStep; });
        std::string seen;
        for (double d : g) seen += std::to_string(d) + " ";
        EXPECT_EQ(between, smooth) << "gaps between the places seen: " << seen << "\n" << s.log;
    }
}

// The pictures seen show the cube half a step from a place it was seen at: a place only an
// in-between picture shows.
void expect_in_between(const Seen& s, size_t grabs) {
    ASSERT_GE(s.xs.size(), grabs / 2) << s.log;
    EXPECT_TRUE(s.hud_still);
    const std::vector<double> g = gaps(s.xs);
    ASSERT_FALSE(g.empty()) << "the cube never moved\n" << s.log;
    std::string seen;
    for (double d : g) seen += std::to_string(d) + " ";
    EXPECT_TRUE(std::any_of(g.begin(), g.end(), [&](double d) { return d < 0.7 * s.step; }))
        << "gaps between the places seen: " << seen << "\n" << s.log;
}

// With the present thread swapping the window, the kept real frame and the in-between frames go
// to it in order like any other picture.
TEST(ProductSmoothMotion, InBetweenPicturesWithThePresentThread) {
    const Seen s = watch("redraw", kGrabs, true);
    ASSERT_EQ(s.log.find("present thread: "), std::string::npos) << "the present thread did not start\n" << s.log;
    expect_in_between(s, kGrabs);
}

// With the game drawn native-wide, the in-between frames are made from the wide surface: the
// window shows a 16:9 picture with the cube also between its steps, and the HUD still; with
// either method, and with the present thread swapping the window.
TEST(ProductSmoothMotion, InBetweenPicturesOfANativeWideGame) {
    struct Case {
        const char* method;
        bool present_thread;
    };
    for (const Case c : {Case{"redraw", false}, Case{"reprojection", false}, Case{"redraw", true}}) {
        SCOPED_TRACE(testing::Message() << c.method << (c.present_thread ? " with the present thread" : ""));
        const int grabs = strcmp(c.method, "reprojection") ? kGrabs : 4 * kGrabs;  // as above
        expect_in_between(watch(c.method, grabs, c.present_thread, true), grabs);
    }
}

}  // namespace
