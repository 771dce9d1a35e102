// The run's life as a player meets it, through the real executable on the bundled demo in a
// window on an X server of the test's own: a healthy run leaves no freeze dump, and a signal, the
// window's close button or a timed run's end with the render and present threads on ends the run
// cleanly, with its exit code, its last-run report and no crash file; so does a run with smooth
// motion switched on, and a headless run that a timer or the debug server's quit ends.
#include "tests/support/debug_client.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

XServer::Options screen() {
    XServer::Options o;
    o.width = 1024;
    o.height = 768;
    return o;
}

// A run of the demo in a window, judged by the freeze watchdog's files beside the executable.
struct DemoRun : ProductRun {
    // The frame count the watchdog last wrote (its heartbeat file is replaced whole, by rename).
    long long heartbeat_frames() const {
        const std::string hb = text("psx_freeze_heartbeat.json");
        const size_t at = hb.find("\"frame_count\":");
        return at == std::string::npos ? -1 : std::atoll(hb.c_str() + at + 14);
    }

    int freeze_dumps() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir()))
            n += e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0;
        return n;
    }

    // The game is on screen and frames are being made.
    ::testing::AssertionResult wait_frames(long long frames) {
        if (poll_until([&] { return !running() || heartbeat_frames() >= frames; }, kStartLimit) && running())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no frames made:\n" << log();
    }
};

// The automatic freeze dumps a heartbeat file counts; -1 without the file.
long long dumps_counted(const std::string& heartbeat) {
    const size_t at = heartbeat.find("\"automatic_freeze_dumps\":");
    return at == std::string::npos ? -1 : std::atoll(heartbeat.c_str() + at + 25);
}

}  // namespace

// The watchdog judges freezes on the wall clock (20 samples 100 ms apart, a spin only after 4 s
// pinned), so this test needs real time: 30 s of a healthy run, the figure the false spin dumps
// were reported at (one came about 4 s into nearly every run). The run is measured in the game's
// frames, 1,800 of them (30 s at the demo's paced 60 a second, longer on a slow machine), so a
// slow machine judges no shorter a run.
TEST(ProductLifecycle, DemoRunsThirtySecondsInAWindowWithoutAFreezeDump) {
    XServer x(screen());
    ASSERT_TRUE(x.ok()) << x.error();
    DemoRun run;
    ASSERT_TRUE(run.start(ProductRun::demo_args(), {}, &x));
    ASSERT_TRUE(run.wait_frames(30));
    const long long first = run.heartbeat_frames();
    poll_until([&] { return !run.running() || run.freeze_dumps() > 0 || run.heartbeat_frames() >= first + 1800; },
               ProductRun::kRunBound);
    EXPECT_TRUE(run.running()) << run.log();
    EXPECT_EQ(run.freeze_dumps(), 0) << run.text("psx_freeze_heartbeat.json").substr(0, 3000);
    // Frames went on being made all along: the run was healthy, not merely unjudged.
    EXPECT_GE(run.heartbeat_frames(), first + 1800);
    const std::string hb = run.text("psx_freeze_heartbeat.json");
    EXPECT_TRUE(has(hb, "\"automatic_freeze_dumps\":0,")) << hb.substr(0, 3000);
    run.signal(SIGTERM);
    ASSERT_TRUE(poll_until([&] { return !run.running(); }, kReactLimit)) << run.log();
    EXPECT_EQ(run.freeze_dumps(), 0);
}

// A signal, the close button or a timed run's end with drawing on a render thread and presents on
// a present thread: the threads are stopped and joined, the run ends with its code, its report
// names the exit and no crash file is left.
TEST(ProductLifecycle, EndsCleanlyWithTheRenderAndPresentThreadsOn) {
    struct Case {
        const char* name;
        int signal;  // 0: no signal
        bool close;  // the window's close button
        // A timed run (PSX_EXIT_AFTER_MS), ending by itself; long enough that a loaded machine
        // still makes its first frames before the end.
        const char* exit_after_ms;
        int code;
        const char* origin;
    } cases[] = {
        {"SIGTERM", SIGTERM, false, nullptr, 128 + SIGTERM, "signal_sigterm"},
        {"SIGINT", SIGINT, false, nullptr, 128 + SIGINT, "signal_sigint"},
        {"window closed", 0, true, nullptr, 0, "sdl_window_close"},
        {"timed run", 0, false, "15000", 0, "exit_after_ms"},
    };
    XServer x(screen());
    ASSERT_TRUE(x.ok()) << x.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoRun run;
        std::vector<std::string> env{"PSX_RENDER_THREAD=1", "PSX_PRESENT_THREAD=1"};
        if (c.exit_after_ms) env.push_back(std::string("PSX_EXIT_AFTER_MS=") + c.exit_after_ms);
        ASSERT_TRUE(run.start(ProductRun::demo_args(), env, &x));
        ASSERT_TRUE(run.wait_frames(30));
        const std::string started = run.log();
        ASSERT_TRUE(has(started, "ambertide: render thread on (OpenGL")) << started;
        ASSERT_FALSE(has(started, "present thread: start failed")) << started;
        if (c.signal) run.signal(c.signal);
        if (c.close) {
            ASSERT_NE(run.wait_window(kReactLimit), 0u) << "no window of the run";
            ASSERT_TRUE(run.close_window());
        }
        run.wait_exit(kReactLimit);
        const std::string out = run.log();
        ASSERT_EQ(run.end_signal(), 0) << "ended by signal " << run.end_signal() << "\n" << out;
        EXPECT_EQ(run.exit_status(), c.code) << out;
        EXPECT_FALSE(has(out, "terminate called")) << out;
        EXPECT_FALSE(fs::exists(run.dir() / "psx_crash.txt")) << run.text("psx_crash.txt");
        const std::string report = run.text("psx_last_run_report.json");
        EXPECT_TRUE(has(report, std::string("\"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\""))
            << report;  // whole: a fault's rip and image_base sit past its first lines
        EXPECT_TRUE(has(report, "\n}\n"));
    }
}

// Smooth motion (frame generation) as a player switches it on: it comes on once the render thread
// runs, for either method, the game keeps making frames with the capture and camera fit working
// on every real frame, and a signal still ends the run cleanly.
TEST(ProductLifecycle, SmoothMotionComesOnWithTheRenderThreadAndTheRunEndsCleanly) {
    XServer x(screen());
    ASSERT_TRUE(x.ok()) << x.error();
    for (const char* method : {"redraw", "reprojection"}) {
        SCOPED_TRACE(method);
        DemoRun run;
        const std::vector<std::string> env{"PSX_RENDER_THREAD=1", "PSX_FRAME_GEN=1",
                                           std::string("PSX_FRAME_GEN_METHOD=") + method};
        ASSERT_TRUE(run.start(ProductRun::demo_args(), env, &x));
        ASSERT_TRUE(run.wait_frames(90));  // well after generation came on
        const std::string started = run.log();
        ASSERT_TRUE(has(started, "ambertide: render thread on (OpenGL")) << started;
        EXPECT_TRUE(has(started, "ambertide: Smooth motion (frame generation) on (render thread, from surplus only)"))
            << started;
        EXPECT_FALSE(has(started, "PSX_FRAME_GEN_METHOD=")) << started;  // the method was understood
        run.signal(SIGTERM);
        run.wait_exit(kReactLimit);
        const std::string out = run.log();
        ASSERT_EQ(run.end_signal(), 0) << "ended by signal " << run.end_signal() << "\n" << out;
        EXPECT_EQ(run.exit_status(), 128 + SIGTERM) << out;
        EXPECT_FALSE(fs::exists(run.dir() / "psx_crash.txt")) << run.text("psx_crash.txt");
    }
}

// A headless run with an off-screen OpenGL context that a timer or a tester's quit ends: the exit
// is orderly however long its joins take, so the watchdog, ticking every 10 ms here (a hard freeze
// is 20 still samples, a fifth of a second of exit), stands down before them and writes no dump.
TEST(ProductLifecycle, HeadlessOpenGlRunEndsInOrderWithoutAFreezeDump) {
    struct Case {
        const char* name;
        bool quit;  // the debug server's quit; else PSX_EXIT_AFTER_MS
        const char* origin;
    } cases[] = {{"timed run", false, "exit_after_ms"}, {"debug quit", true, "tcp_quit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoRun run;
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.begin(), "--headless-opengl");
        std::vector<std::string> env{"PSX_FREEZE_TICK_MS=10"};
        int port = 0;
        if (c.quit) {
            port = run.start_debug(args, env);
            ASSERT_NE(port, 0) << run.log();
        } else {
            env.push_back("PSX_EXIT_AFTER_MS=8000");  // a loaded machine makes its first frames before it
            ASSERT_TRUE(run.start(args, env));
        }
        ASSERT_TRUE(run.wait_frames(30));
        ASSERT_TRUE(has(run.log(), "tty: demo: cube running")) << run.log();
        // At this tick a fifth of a second without a frame is a hard freeze, which a loaded
        // machine reaches before the first frame and, on two busy cores, while the game runs: the
        // exit is judged by the dumps that come once it begins (the quit sent, or the timer's
        // line printed, after which the watchdog must stand down).
        if (!c.quit) {
            ASSERT_TRUE(run.wait_log("ambertide: PSX_EXIT_AFTER_MS reached, exiting", kReactLimit)) << run.log();
        }
        const int before = run.freeze_dumps();
        const long long counted = dumps_counted(run.text("psx_freeze_heartbeat.json"));
        if (c.quit) {
            EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":1}\n"), "{\"id\":1,\"ok\":true}\n");
        }
        run.wait_exit(kReactLimit);
        const std::string out = run.log();
        ASSERT_EQ(run.end_signal(), 0) << "ended by signal " << run.end_signal() << "\n" << out;
        EXPECT_EQ(run.exit_status(), 0) << out;
        EXPECT_EQ(run.freeze_dumps(), before) << run.text("psx_freeze_heartbeat.json").substr(0, 3000);
        EXPECT_FALSE(fs::exists(run.dir() / "psx_crash.txt")) << run.text("psx_crash.txt");
        const std::string report = run.text("psx_last_run_report.json");
        EXPECT_TRUE(has(report, std::string("\"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\""))
            << report;  // whole: a fault's rip and image_base sit past its first lines
        const std::string hb = run.text("psx_freeze_heartbeat.json");
        EXPECT_EQ(dumps_counted(hb), counted) << hb.substr(0, 3000);
    }
}

// An interrupt (Ctrl+C) at the earliest moments of a run: while start-up still runs, as the game's
// first frame is made, and once the game is under way. Each takes the orderly way out: the run
// ends with the interrupt's exit code, its report names the signal, and nothing crashed on the
// way (the emulation, audio and render threads stopped before the process's statics went).
TEST(ProductLifecycle, AnInterruptRightAfterStartEndsTheRunInOrder) {
    struct Case {
        const char* name;
        const char* after;  // the log line to send it after; null: the first frame
    } cases[] = {
        {"during start-up", "ambertide runtime: no BIOS file"},
        {"as the game boots", "ambertide: booting DEMO.EXE"},
        {"at the first frame", nullptr},
        {"with the game running", "tty: demo: cube running"},
    };
    XServer x(screen());
    ASSERT_TRUE(x.ok()) << x.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoRun run;
        ASSERT_TRUE(run.start(ProductRun::demo_args(), {"PSX_RENDER_THREAD=1"}, &x));
        if (c.after) ASSERT_TRUE(run.wait_log(c.after, kStartLimit)) << run.log();
        else ASSERT_TRUE(run.wait_frames(1));
        run.signal(SIGINT);
        run.wait_exit(kReactLimit);
        const std::string out = run.log();
        ASSERT_EQ(run.end_signal(), 0) << "ended by signal " << run.end_signal() << "\n" << out;
        EXPECT_EQ(run.exit_status(), 128 + SIGINT) << out;
        EXPECT_FALSE(has(out, "terminate called")) << out;
        EXPECT_FALSE(has(out, "ERROR: AddressSanitizer")) << out;
        EXPECT_FALSE(fs::exists(run.dir() / "psx_crash.txt")) << run.text("psx_crash.txt");
        const std::string report = run.text("psx_last_run_report.json");
        EXPECT_TRUE(has(report, "\"reason\": \"atexit\",\n  \"exit_origin\": \"signal_sigint\"")) << report;
        EXPECT_TRUE(has(report, "\n}\n"));
    }
}
