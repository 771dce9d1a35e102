// Smooth motion (frame generation) as a player switches it on, through the real executable on
// the bundled demo in a window on an X server of the test's own: it comes on once the render
// thread runs, for either method, the game keeps making frames with the capture and camera fit
// running on every real frame, and the run still ends cleanly on a signal.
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

// Generous bounds for a loaded machine: each is a wait for a condition, never a pace.
constexpr Millis kFrames{90000};
constexpr Millis kEnd{30000};

XServer::Options screen() {
    XServer::Options o;
    o.width = 1024;
    o.height = 768;
    return o;
}

long long heartbeat_frames(const ProductRun& run) {
    const std::string hb = run.text("psx_freeze_heartbeat.json");
    const size_t at = hb.find("\"frame_count\":");
    return at == std::string::npos ? -1 : std::atoll(hb.c_str() + at + 14);
}

}  // namespace

TEST(ProductFrameGeneration, ComesOnWithTheRenderThreadAndTheRunEndsCleanly) {
    struct Case {
        const char* method;
    } cases[] = {{"redraw"}, {"reprojection"}};
    XServer x(screen());
    ASSERT_TRUE(x.ok()) << x.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        ProductRun run;
        const std::vector<std::string> env{"PSX_RENDER_THREAD=1", "PSX_FRAME_GEN=1",
                                           std::string("PSX_FRAME_GEN_METHOD=") + c.method};
        ASSERT_TRUE(run.start(ProductRun::demo_args(), env, &x));
        // Frames go on being made well after generation came on.
        ASSERT_TRUE(poll_until([&] { return !run.running() || heartbeat_frames(run) >= 90; }, kFrames) && run.running())
            << run.log();
        const std::string started = run.log();
        ASSERT_TRUE(has(started, "ambertide: render thread on (OpenGL")) << started;
        EXPECT_TRUE(has(started, "ambertide: Smooth motion (frame generation) on (render thread, from surplus only)"))
            << started;
        EXPECT_FALSE(has(started, "PSX_FRAME_GEN_METHOD=")) << started;  // the method was understood
        run.signal(SIGTERM);
        run.wait_exit(kEnd);
        const std::string out = run.log();
        ASSERT_EQ(run.end_signal(), 0) << "ended by signal " << run.end_signal() << "\n" << out;
        EXPECT_EQ(run.exit_status(), 128 + SIGTERM) << out;
        EXPECT_FALSE(fs::exists(run.dir() / "psx_crash.txt")) << run.text("psx_crash.txt");
    }
}
