// Smooth motion (frame generation) as a player sees it: Gale_Harbor in a 640 x 480 window with the
// render thread on runs our fg_cube program, a lit cube sliding one step (about 19 window pixels)
// per game frame at 15 frames a second above a still ground, with a HUD rectangle. The pictures
// judged are the ones the product presented, in order: a screenshot burst (PSX_PRESENT_SHOT_BURST)
// writes each presented frame with its kind, real or generated, so the verdict does not depend on
// a screen grab catching a picture. Generation is forced (PSX_FRAME_GEN_FORCE=1): from surplus
// time alone a busy machine makes none, which the notice test below covers.
#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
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

// Generous limits for events on a loaded machine; the waits end as soon as the event is seen.
constexpr Millis kStart{120000 * psx_test::kTimeScale};
constexpr int kBurst = 32;
constexpr double kStep = 20.0 * 300.0 / 520.0 * 2.0;  // camera units x distance / depth x window scale
const Rect kHud{480, 432, 128, 24};                   // the program's HUD at 240, 216 (64 x 12), doubled

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }
long long number(const std::string& text, const std::string& key) { return diag_test::json_number(text, key); }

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

struct Burst {
    std::vector<PresentedFrame> frames;  // in the order they were presented
    std::string frame_gen;      // the debug server's frame-generation report
    std::string log;
};

// method: null for smooth motion off, else the frame-generation method; present_thread: the
// window swaps on the present thread; wide: the game's description asks for 16:9, which the
// program's GTE drawing gets native-wide (the window then shows a 16:9 picture).
Burst shoot(const char* method, bool present_thread = false, bool wide = false) {
    Burst b;
    XServer x;
    if (!x.ok()) {
        ADD_FAILURE() << x.error();
        return b;
    }
    ProductRun run;
    const fs::path dir = run.dir();
    const fs::path exe = binary_dir() / "guest" / "fg_cube" / "fg_cube.exe";
    if (!fs::exists(exe)) {
        ADD_FAILURE() << exe << " (the MIPS cross compiler builds it)";
        return b;
    }
    const std::string disc = run.make_exe_disc(exe, "FGCUBE.EXE");
    if (disc.empty()) {
        ADD_FAILURE() << "genisoimage is needed";
        return b;
    }
    run.write_settings("[video]\nwindow_width = 640\n");
    if (wide)
        write_file(dir / "game.toml", guest_game_toml("Cube", "FGCUBE", "FGCUBE.EXE") +
                                          "\n[video]\naspect_ratio = \"16:9\"\n\n[widescreen]\ngte_game_mode = true\n");
    std::vector<std::string> env{"PSX_RENDER_THREAD=1", "PSX_PRESENT_SHOT_BURST=" + std::to_string(kBurst)};
    if (present_thread) env.push_back("PSX_PRESENT_THREAD=1");
    if (method)
        env.insert(env.end(), {"PSX_FRAME_GEN=1", std::string("PSX_FRAME_GEN_METHOD=") + method, "PSX_FRAME_GEN_FORCE=1"});
    const int port = run.start_debug({"--no-launcher", "--disc", disc}, env, &x);
    if (!port || !run.wait_window(kStart) || !run.wait_log("fg_cube: running", kStart) ||
        (method && !run.wait_log("Smooth motion (frame generation) on", kStart)) ||
        (wide && !run.wait_log("ambertide: widescreen 16:9 widened the picture from frame ", kStart))) {
        ADD_FAILURE() << "the program did not come up\n" << run.log();
        return b;
    }
    // The burst starts once generation runs, so it holds frames of a steady schedule.
    if (method && !poll_until([&] {
            b.frame_gen = ask(port, R"({"cmd":"frame_gen"})");
            return number(b.frame_gen, "generated") >= 8 || !run.running();
        }, kStart)) {
        ADD_FAILURE() << "no in-between frame was made: " << b.frame_gen << "\n" << run.log();
        return b;
    }
    std::string why;
    b.frames = run.present_burst(port, "burst", &why);
    if (b.frames.empty()) {
        ADD_FAILURE() << why << "\n" << run.log();
        return b;
    }
    b.frame_gen = ask(port, R"({"cmd":"frame_gen"})");
    b.log = run.log();
    return b;
}

// What a burst shows: the cube's places, whether the HUD stayed put and whether a generated
// frame was among them.
struct Seen {
    std::vector<double> xs;
    int generated = 0;
    bool hud_still = true, sized = true, edges = true;
    double step = kStep;  // a step of the cube in window pixels
};

Seen look(const Burst& b, bool wide) {
    Seen s;
    if (b.frames.empty()) return s;
    const Picture& first = b.frames.front().picture;
    const Rect hud = wide ? find_hud(first) : kHud;
    const uint64_t digest = first.digest(hud);
    s.step = kStep * first.height / 480.0;
    for (const PresentedFrame& f : b.frames) {
        const Picture& p = f.picture;
        s.sized = s.sized && (wide ? p.width == 640 && p.width * 9 > p.height * 15 && p.height >= 240
                                   : p.width == 640 && p.height == 480);
        if (p.width != first.width || p.height != first.height) continue;
        s.hud_still = s.hud_still && hud.w > 0 && p.digest(hud) == digest;
        s.edges = s.edges && (!wide || ground_at_both_edges(p));
        s.generated += f.generated;
        double cx;
        if (cube_x(p, &cx)) s.xs.push_back(cx);
    }
    return s;
}

std::string describe(const std::vector<double>& g) {
    std::string seen;
    for (double d : g) seen += std::to_string(d) + " ";
    return seen;
}

// The burst shows the cube half a step from a place it was seen at, a place only an in-between
// frame shows, and the HUD in the same place in every frame.
void expect_in_between(const Burst& b, bool wide) {
    ASSERT_EQ(b.frames.size(), (size_t)kBurst) << b.log;
    const Seen s = look(b, wide);
    EXPECT_TRUE(s.sized);
    EXPECT_TRUE(s.edges) << "the picture's margins show no ground: not drawn native-wide";
    EXPECT_TRUE(s.hud_still);
    EXPECT_GE(s.generated, kBurst / 8) << b.frame_gen;
    ASSERT_EQ(s.xs.size(), b.frames.size()) << "a frame without the cube";
    const std::vector<double> g = gaps(s.xs);
    ASSERT_FALSE(g.empty()) << "the cube never moved\n" << b.log;
    EXPECT_TRUE(std::any_of(g.begin(), g.end(), [&](double d) { return d < 0.7 * s.step; }))
        << "gaps between the places seen: " << describe(g) << "\n" << b.frame_gen;
}

TEST(ProductSmoothMotion, InBetweenFramesShowTheCubeBetweenItsStepsAndKeepTheHudStill) {
    {
        SCOPED_TRACE("smooth motion off");
        const Burst b = shoot(nullptr);
        ASSERT_EQ(b.frames.size(), (size_t)kBurst) << b.log;
        const Seen s = look(b, false);
        EXPECT_TRUE(s.sized);
        EXPECT_TRUE(s.hud_still);
        EXPECT_EQ(s.generated, 0);
        // Without smooth motion every gap is a whole step or more (a few pixels of rounding aside).
        const std::vector<double> g = gaps(s.xs);
        ASSERT_FALSE(g.empty()) << "the cube never moved\n" << b.log;
        EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](double d) { return d >= 0.7 * kStep; })) << describe(g);
    }
    // Both methods: "redraw" draws the triangles again, "reprojection" warps the real picture
    // and draws the sliding cube again over it.
    for (const char* method : {"redraw", "reprojection"}) {
        SCOPED_TRACE(method);
        const Burst b = shoot(method);
        EXPECT_EQ(b.log.find("PSX_FRAME_GEN_METHOD"), std::string::npos) << b.log;
        expect_in_between(b, false);
    }
}

// With the present thread swapping the window, the kept real frame and the in-between frames go
// to it in order like any other picture.
TEST(ProductSmoothMotion, InBetweenFramesWithThePresentThread) {
    const Burst b = shoot("redraw", true);
    ASSERT_EQ(b.log.find("present thread: "), std::string::npos) << "the present thread did not start\n" << b.log;
    expect_in_between(b, false);
}

// With the game drawn native-wide, the in-between frames are made from the wide surface: the
// window shows a 16:9 picture with the cube also between its steps, and the HUD still; with
// either method, and with the present thread swapping the window.
TEST(ProductSmoothMotion, InBetweenFramesOfANativeWideGame) {
    struct Case {
        const char* method;
        bool present_thread;
    };
    for (const Case c : {Case{"redraw", false}, Case{"reprojection", false}, Case{"redraw", true}}) {
        SCOPED_TRACE(testing::Message() << c.method << (c.present_thread ? " with the present thread" : ""));
        expect_in_between(shoot(c.method, c.present_thread, true), true);
    }
}

// On a display no faster than the game (the demo draws a picture every VBlank; Xvfb's display is
// planned for as 60 Hz) smooth motion has no refresh to put a frame in: the product says so once,
// with the reason, and its counters show nothing generated.
TEST(ProductSmoothMotion, SaysOnceWhyNoInBetweenFrameFitsOnADisplayNoFasterThanTheGame) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const int port = run.start_debug(ProductRun::demo_args(), {"PSX_RENDER_THREAD=1", "PSX_FRAME_GEN=1"}, &x);
    ASSERT_NE(port, 0) << run.log();
    const std::string why =
        "ambertide: Smooth motion (frame generation) makes no in-between frames: the display refreshes at 60 Hz "
        "and the game draws up to 60 pictures a second, so no refresh lies between two of them";
    ASSERT_TRUE(run.wait_log(why, kStart)) << run.log();
    // Another ten seconds of the game's frames: the reason is not said again.
    const long long at = debug_frame(port);
    ASSERT_TRUE(poll_until([&] { return debug_frame(port) >= at + 600 || !run.running(); }, kStart)) << run.log();
    const std::string report = ask(port, R"({"cmd":"frame_gen"})");
    EXPECT_EQ(number(report, "generated"), 0) << report;
    EXPECT_EQ(number(report, "slots"), 1) << report;
    EXPECT_GT(number(report, "flips"), 600) << report;
    const std::string log = run.log();
    EXPECT_EQ(log.find(why), log.rfind(why)) << log;
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":1})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kStart), 0) << run.log();
}

}  // namespace
