// The player's frame interpolation setting on pictures that do not come from the scaled VRAM
// surface: the demo drawn native-wide at 16:9 and a 24-bit movie frame. With the setting at 120
// presents a second under --renderer opengl, the window shows the picture as before (the wide one
// edge to edge) and the renderer counts captures and blended presents while it does: those presents
// capture the wide surface and the movie's CPU-side image instead of showing them directly, unpaced.
#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace psx_test;
using diag_test::json_number;

namespace {

const char kSettings[] = "[video]\nframe_interpolation = true\nframe_interpolation_fps = 120\n";
const char kCadence[] = "GL temporal-blend cadence: ";

// The game's pictures reach the capture (the setting's default source takes every present for a
// picture, so a still one counts too) and blended presents are made: the renderer's own counts of
// both (the debug server's gl_interp answer) go on growing while the picture is shown; a picture
// shown without capture adds to neither. How many come a second depends on the machine's speed
// and load, so the counts are waited for, never their rate. The cadence report, every 5 s of the
// wall clock, says so in the log too.
void expect_blended(ProductRun& run, int port) {
    const auto interp = [&] { return debug_ask(port, "{\"cmd\":\"gl_interp\"}\n"); };
    const std::string before = interp();
    ASSERT_EQ(json_number(before, "enabled"), 1) << before;
    std::string now;
    EXPECT_TRUE(poll_until([&] {
        now = interp();
        return (json_number(now, "captures") >= json_number(before, "captures") + 10 &&
                json_number(now, "swaps") >= json_number(before, "swaps") + 10) ||
               !run.running();
    }, kReactLimit)) << before << now;
    EXPECT_TRUE(run.wait_log(kCadence, kReactLimit)) << run.log();
}

}  // namespace

// On the emulation thread, and with the render thread replaying the frames.
TEST(ProductInterp, TheNativeWidePictureIsCapturedAndBlended) {
    for (const char* thread : {"PSX_RENDER_THREAD=0", "PSX_RENDER_THREAD=1"}) {
        SCOPED_TRACE(thread);
        ProductRun run;
        write_file(run.dir() / "game.toml", demo_game_toml(true));
        run.write_settings(kSettings);
        XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.end(), {"--renderer", "opengl"});
        const int port = run.start_debug(args, {"PSX_GL_INTERP_DIAG=1", thread}, &x);
        ASSERT_NE(port, 0) << run.log();
        ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
        ASSERT_TRUE(run.wait_log("GL temporal frame blending enabled: 120.0 presents/s", kStartLimit)) << run.log();
        ASSERT_TRUE(run.wait_log("ambertide: widescreen 16:9 widened the picture from frame ", kStartLimit)) << run.log();
        ASSERT_NE(run.log().find("(native-wide)"), std::string::npos) << run.log();
        // The demo's background in both outer strips, where a 4:3 picture leaves bars.
        const auto wide = [](const Picture& q) {
            const int strip = q.width / 20;
            return q.width * 9 > q.height * 15 &&
                   q.share_near(0x081021, 4, {4, q.height / 4, strip, q.height / 2}) > 0.99 &&
                   q.share_near(0x081021, 4, {q.width - 4 - strip, q.height / 4, strip, q.height / 2}) > 0.99;
        };
        const Picture p = run.wait_picture(wide, kReactLimit);
        ASSERT_TRUE(wide(p)) << p.width << "x" << p.height << "\n" << run.log();
        ASSERT_NO_FATAL_FAILURE(expect_blended(run, port));
        EXPECT_TRUE(wide(run.wait_picture(wide, kReactLimit))) << "the blends lost the margins";
        EXPECT_TRUE(run.running()) << run.log();
    }
}

TEST(ProductInterp, A24BitMovieFrameIsCapturedAndBlended) {
    ProductRun run;
    const fs::path exe = binary_dir() / "guest" / "fmv_grey" / "fmv_grey.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "fmv_grey not built (needs the mipsel cross compiler)";
    const std::string disc = run.make_exe_disc(exe, "GREY.EXE");
    if (disc.empty()) GTEST_SKIP() << "genisoimage is needed";
    write_file(run.dir() / "game.toml", guest_game_toml("Ours", "GREY", "GREY.EXE"));
    run.write_settings(kSettings);
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    const int port = run.start_debug({"--no-launcher", "--renderer", "opengl", "--disc", disc}, {"PSX_GL_INTERP_DIAG=1"}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
    ASSERT_TRUE(run.wait_log("GL temporal frame blending enabled: 120.0 presents/s", kStartLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("tty: grey shown", kStartLimit)) << run.log();
    const auto grey = [](const Picture& p) { return !p.empty() && p.share(0x808080, p.whole()) > 0.95; };
    ASSERT_TRUE(grey(run.wait_picture(grey, kReactLimit))) << "no grey frame in the window\n" << run.log();
    ASSERT_NO_FATAL_FAILURE(expect_blended(run, port));
    EXPECT_TRUE(grey(run.wait_picture(grey, kReactLimit))) << "the blends lost the movie frame";
    EXPECT_TRUE(run.running()) << run.log();
}
