// Timing figures a player can see and send with a bug report, in the real product: the demo runs
// in a window; the FPS readout key (F) puts the game's rate and the presenter's measured cadence
// into the window title; the debug server's perf and display_timing answers parse and their
// figures agree with each other; with OpenGL and dynamic resolution asked for, the run says why
// the scale stays fixed and the dynres answer reports it off; at 3x it steps while the picture
// stays.
#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
#include "tests/support/product_harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {


std::string window_title(const XServer& x, unsigned long window) {
    Display* d = XOpenDisplay(x.name().c_str());
    if (!d) return "";
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, window, &name) && name) title = name;
    if (name) XFree(name);
    XCloseDisplay(d);
    return title;
}

double number_after(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

bool parses(const std::string& reply) { return diag_test::JsonCheck::valid(reply); }

}  // namespace

TEST(ProductTiming, ReadoutTitleAndTimingReportsAgree) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const int port = run.start_debug(ProductRun::demo_args(), {}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << "no game window\n" << run.log();
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    ASSERT_TRUE(run.press("f"));
    std::string title;
    ASSERT_TRUE(poll_until(
        [&] {
            title = window_title(x, run.window());
            return title.find("[Present ") != std::string::npos || !run.running();
        },
        kStartLimit))
        << "the readout never reached the title: '" << title << "'\n" << run.log();
    ASSERT_NE(title.find("[Present "), std::string::npos) << title << "\n" << run.log();
    EXPECT_NE(title.find("[Game "), std::string::npos) << title;
    EXPECT_GT(number_after(title, "[Present "), 0.0) << "presents were measured: " << title;
    EXPECT_TRUE(run.wait_log("[FPS] game: ", kStartLimit)) << run.log();

    // The presenter's cadence over the whole ring: valid, and its figures add up.
    const std::string perf = ask(port, "{\"cmd\":\"perf\",\"id\":7}");
    ASSERT_TRUE(parses(perf)) << perf;
    EXPECT_NE(perf.find("\"valid\":true"), std::string::npos) << perf;
    const double swaps = number_after(perf, "\"swaps\":"), span = number_after(perf, "\"span_ms\":");
    const double mean = number_after(perf, "\"mean_us\":"), fps = number_after(perf, "\"fps\":");
    ASSERT_GT(swaps, 10) << perf;
    // mean is rounded down to a microsecond and span to a tenth of a millisecond
    EXPECT_NEAR(swaps * mean / 1000.0, span, swaps / 1000.0 + 0.1) << perf;
    EXPECT_NEAR(fps, swaps * 1000.0 / span, 0.05) << perf;
    EXPECT_LE(number_after(perf, "\"p50_us\":"), number_after(perf, "\"p95_us\":")) << perf;
    EXPECT_LE(number_after(perf, "\"p95_us\":"), number_after(perf, "\"max_us\":")) << perf;

    const std::string timing = ask(port, "{\"cmd\":\"display_timing\",\"id\":8}");
    ASSERT_TRUE(parses(timing)) << timing;
    EXPECT_NE(timing.find("\"pal\":0,\"guest_hz\":59.940000"), std::string::npos) << "the demo is NTSC: " << timing;
    EXPECT_NEAR(number_after(timing, "\"pacer_hz\":"), 59.94, 0.5) << timing;
    EXPECT_NE(timing.find("\"spu_hq_enabled\":0"), std::string::npos) << timing;
    EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":9}"), "{\"id\":9,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kStartLimit), 0) << run.log();
}

TEST(ProductTiming, DynamicResolutionSaysWhyTheScaleStaysFixed) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), {"--renderer", "opengl"});
    const int port = run.start_debug(args, {"PSX_DYNRES=1"}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    EXPECT_NE(run.log().find("ambertide: dynamic resolution off: the internal scale is fixed here"), std::string::npos)
        << run.log();
    const std::string dyn = ask(port, "{\"cmd\":\"dynres\",\"id\":3}");
    ASSERT_TRUE(parses(dyn)) << dyn;
    EXPECT_NE(dyn.find("\"enabled\":0"), std::string::npos) << dyn;
    EXPECT_NE(dyn.find("\"up_blocked\":{}"), std::string::npos) << dyn;
    EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":4}"), "{\"id\":4,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kStartLimit), 0) << run.log();
}

// With OpenGL at 3x and dynamic resolution on, the scale steps while the demo plays (through the
// debug server's force, as the controller would step) and the window keeps showing the game's
// background at every level: every frame presented after a step (a screenshot burst, so a black
// frame cannot slip between two grabs) shows it, and the answers report each level.
TEST(ProductTiming, DynamicResolutionStepsWithoutABlackFrame) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), {"--renderer", "opengl"});
    constexpr int kBurst = 12;
    const int port = run.start_debug(args, {"PSX_DYNRES=1", "PSX_INTERNAL_RESOLUTION=720p", "PSX_DYNRES_MIN=240",
                                            "PSX_PRESENT_SHOT_BURST=" + std::to_string(kBurst)}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << "no game window\n" << run.log();
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    EXPECT_NE(run.log().find("ambertide: GL dynamic resolution: levels 1x..3x"), std::string::npos) << run.log();
    EXPECT_NE(run.log().find("ambertide: dynamic resolution on: 1x..3x"), std::string::npos) << run.log();
    // The demo's background, in the lower-left corner where neither the cube nor a notice reaches.
    auto background = [](const Picture& p) {
        if (p.empty()) return false;
        return p.share_near(0x081021, 4, {0, p.height * 3 / 4, p.width / 10, p.height / 8}) > 0.99;
    };
    ASSERT_TRUE(background(run.wait_picture(background, kStartLimit))) << run.log();
    for (const int level : {1, 2, 3, 1}) {
        SCOPED_TRACE(level);
        const std::string forced = ask(port, "{\"cmd\":\"dynres_force\",\"scale\":" + std::to_string(level) + ",\"id\":5}");
        EXPECT_EQ(forced, "{\"id\":5,\"ok\":true,\"level\":" + std::to_string(level) + ",\"forced\":1}\n");
        // The frames presented right after the step: every one shows the game.
        std::string why;
        const std::vector<PresentedFrame> frames = run.present_burst(port, "level" + std::to_string(level), &why);
        EXPECT_EQ(frames.size(), size_t(kBurst)) << why;
        for (size_t i = 0; i < frames.size(); i++) EXPECT_TRUE(background(frames[i].picture)) << "frame " << i;
        const std::string dyn = ask(port, "{\"cmd\":\"dynres\",\"id\":6}");
        ASSERT_TRUE(parses(dyn)) << dyn;
        EXPECT_NE(dyn.find("\"level\":" + std::to_string(level)), std::string::npos) << dyn;
    }
    EXPECT_EQ(run.log().find("refused"), std::string::npos) << run.log();
    EXPECT_EQ(ask(port, "{\"cmd\":\"dynres_force\",\"id\":7}"),
              "{\"id\":7,\"ok\":false,\"error\":\"need scale (0 releases)\"}\n");
    EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":8}"), "{\"id\":8,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kStartLimit), 0) << run.log();
}

// A GPU whose surface limit (2048 here) cannot hold all of VRAM at the resolution asked for: the
// renderer keeps VRAM at 1x and draws the displayed columns at 4x in a tile, and the window shows
// the game from it; the video answer reports the window mode, its tile and the output scale.
TEST(ProductTiming, HighResolutionWindowWhenTheGpuLimitStopsTheFullSurface) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), {"--renderer", "opengl"});
    const int port = run.start_debug(args, {"PSX_INTERNAL_RESOLUTION=960", "PSX_GL_MAX_DIM=2048"}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << "no game window\n" << run.log();
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    EXPECT_NE(run.log().find("ambertide: GL internal scale 4x: the full-VRAM surface stops at 2x here (GPU max "
                             "texture 2048, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 4x "
                             "(high-resolution window)"),
              std::string::npos)
        << run.log();
    auto background = [](const Picture& p) {
        if (p.empty()) return false;
        return p.share_near(0x081021, 4, {0, p.height * 3 / 4, p.width / 10, p.height / 8}) > 0.99;
    };
    ASSERT_TRUE(background(run.wait_picture(background, kStartLimit))) << run.log();
    EXPECT_NE(run.log().find("ambertide: GL high-resolution window x=[0,320) at 4x: 1280x2048 (20 MiB; 1 tile)"),
              std::string::npos)
        << run.log();
    const std::string info = ask(port, "{\"cmd\":\"video_info\",\"id\":3}");
    ASSERT_TRUE(parses(info)) << info;
    for (const char* field : {"\"effective_scale\":4,", "\"hr_scale\":1,", "\"windowed\":1,", "\"hires_window_x\":0,",
                              "\"hires_window_w\":320,", "\"hires_fbo_w\":1280,", "\"hires_fbo_h\":2048,",
                              "\"hires_window_tiles\":1,", "\"fbo_w\":1024,"})
        EXPECT_NE(info.find(field), std::string::npos) << field << "\n" << info;
    EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":4}"), "{\"id\":4,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kStartLimit), 0) << run.log();
}

// The switches a tester sets for an automated run: the frame report, the runtime cadence line
// with a benchmark window, and the timed exit that ends the run with code 0. How many frames a
// timed run makes depends on the machine, so the benchmark window is measured in a run of its own
// that a 120-frame observed input route ends, past the window's last frame however slow the machine.
TEST(ProductTiming, FrameReportCadenceLineAndBenchWindowInAHeadlessRun) {
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), "--headless");
    {
        ProductRun bench;
        // An observed route ends the run when the observation does.
        const fs::path route = bench.dir() / "neutral.route", capture = bench.dir() / "capture";
        write_file(route, neutral_route(120));
        fs::create_directory(capture);
        bench.write_settings("settings_format = 2\n[controller]\np1_mode = \"digital\"\n");
        const ProductRunResult r = bench.run(args, {"PSX_INPUT_ROUTE_FILE=" + route.string(),
                                                    "PSX_INPUT_ROUTE_CAPTURE_DIR=" + capture.string(),
                                                    "PSX_RUNTIME_PERF_DIAG=1", "PSX_BENCH_WINDOW=30:90"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("input_route_complete: frames=120 "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("[BENCH] window=30:90 frames=60 wall_ms="), std::string::npos) << r.out;
    }
    ProductRun run;
    const ProductRunResult r =
        run.run(args, {"PSX_FRAME_REPORT_MS=500", "PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=100",
                       "PSX_BENCH_WINDOW=30:90", "PSX_EXIT_AFTER_MS=4000"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ambertide: frame report every 500 ms\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ambertide: runtime perf diagnostics enabled: interval=250 ms, bench=30:90\n"),
              std::string::npos)
        << "100 ms is raised to the 250 ms floor\n" << r.out;
    EXPECT_NE(r.out.find("ambertide: runtime cadence: guest="), std::string::npos) << r.out;
    // Every frame report line carries its frame count; they grow from line to line.
    long long last = -1;
    int lines = 0;
    for (size_t at = r.out.find("ambertide: frames="); at != std::string::npos;
         at = r.out.find("ambertide: frames=", at + 1), ++lines) {
        const long long frames = std::atoll(r.out.c_str() + at + 18);
        EXPECT_GT(frames, last) << r.out.substr(at, 120);
        last = frames;
    }
    EXPECT_GE(lines, 2) << r.out;
    EXPECT_NE(r.out.find("ambertide: PSX_EXIT_AFTER_MS reached, exiting"), std::string::npos) << r.out;
}

// With the render thread drawing and dynamic resolution on, the controller's GPU figure is the
// render thread's timer-query time: frames timed by the GPU are counted, gpu_ms is above 0 and each
// window's decision line in the trace carries it. With the timer queries switched off the same run
// counts no GPU frames and reports 0, so the figure came from them.
TEST(ProductTiming, DynamicResolutionReadsTheGpuTimeFromTimerQueries) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    for (const bool timers : {true, false}) {
        SCOPED_TRACE(timers ? "timer queries on" : "timer queries off");
        ProductRun run;
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.begin(), {"--renderer", "opengl"});
        const fs::path trace = run.dir() / "dynres.csv";
        std::vector<std::string> env{"PSX_DYNRES=1", "PSX_INTERNAL_RESOLUTION=720p", "PSX_DYNRES_MIN=240",
                                     "PSX_RENDER_THREAD=1", "PSX_DYNRES_TRACE=" + trace.string()};
        if (!timers) env.push_back("PSX_DYNRES_GPU_TIMER=0");
        const int port = run.start_debug(args, env, &x);
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
        std::string dyn;
        // A few windows of measured frames: the controller decides once per window.
        ASSERT_TRUE(poll_until([&] {
            dyn = ask(port, "{\"cmd\":\"dynres\",\"id\":3}");
            return (number_after(dyn, "\"windows\":") >= 3 && number_after(dyn, "\"frames_measured\":") > 30) ||
                   !run.running();
        }, kStartLimit)) << dyn << "\n" << run.log();
        ASSERT_TRUE(parses(dyn)) << dyn;
        EXPECT_NE(dyn.find("\"mode\":\"render_thread\""), std::string::npos) << dyn;
        if (timers) {
            EXPECT_GT(number_after(dyn, "\"gpu_frames\":"), 0) << dyn;
            EXPECT_GT(number_after(dyn, "\"gpu_ms\":"), 0) << dyn;
        } else {
            EXPECT_EQ(number_after(dyn, "\"gpu_frames\":"), 0) << dyn;
            EXPECT_EQ(number_after(dyn, "\"gpu_ms\":"), 0) << dyn;
        }
        EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":4}"), "{\"id\":4,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kStartLimit), 0) << run.log();
        // The decision log: a line per window, its gpu_ms the seventh figure.
        const std::string csv = run.text("dynres.csv");
        const size_t head = csv.find("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n");
        ASSERT_NE(head, std::string::npos) << csv;
        double most = 0;
        size_t lines = 0;
        for (size_t at = csv.find('\n', head) + 1; at < csv.size(); at = csv.find('\n', at) + 1) {
            const std::string line = csv.substr(at, csv.find('\n', at) - at);
            if (line.find(",,,,step") != std::string::npos || line.empty()) continue;
            size_t comma = 0;
            for (int i = 0; i < 6 && comma != std::string::npos; i++) comma = line.find(',', comma + (i ? 1 : 0));
            if (comma == std::string::npos) continue;
            most = std::max(most, std::strtod(line.c_str() + comma + 1, nullptr));
            lines++;
        }
        EXPECT_GE(lines, 3u) << csv;
        if (timers) EXPECT_GT(most, 0) << csv;
        else EXPECT_EQ(most, 0) << csv;
    }
}
