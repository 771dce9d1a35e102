// The player's frame interpolation setting on pictures that do not come from the scaled VRAM
// surface: the demo drawn native-wide at 16:9 and a 24-bit movie frame. With the setting at 120
// presents a second under --renderer opengl, the window shows the picture as before (the wide one
// edge to edge) and the renderer's cadence report, every 5 s, counts captures and blended presents
// while it does: those presents capture the wide surface and the movie's CPU-side image instead of
// showing them directly, unpaced.
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

constexpr Millis kStart{60000};
constexpr Millis kReact{20000};
const char kSettings[] = "[video]\nframe_interpolation = true\nframe_interpolation_fps = 120\n";
const char kCadence[] = "GL temporal-blend cadence: ";

// The captures and presents a second of the first full cadence report begun after log offset
// `from` (the report in progress at `from` may cover earlier pictures); false when none came.
bool cadence_after(ProductRun& run, size_t from, double* captures, double* presents) {
    size_t first = std::string::npos;
    const bool two = poll_until(
        [&] {
            const std::string log = run.log();
            first = log.find(kCadence, from);
            return (first != std::string::npos && log.find(kCadence, first + 1) != std::string::npos) ||
                   !run.running();
        },
        kReact);
    const std::string log = run.log();
    const size_t at = two ? log.find(kCadence, first + 1) : std::string::npos;
    if (at == std::string::npos) return false;
    const char* p = log.c_str() + at + strlen(kCadence);
    char* end = nullptr;
    *captures = std::strtod(p, &end);
    const char* q = strstr(end, "captures/s, ");
    *presents = q ? std::atof(q + 12) : 0;
    return true;
}

// The game's pictures reach the capture (the setting's default source takes every present for a
// picture, so a still one counts too) and blended presents are made. How many depends on the
// machine's speed and load (a loaded one misses output times, down to a few a second under
// llvmpipe with other tests running), so the test asks for pictures captured all through the
// report's window, at least one a second; a picture shown without capture makes neither.
void expect_blended(ProductRun& run) {
    double captures = 0, presents = 0;
    ASSERT_TRUE(cadence_after(run, run.log().size(), &captures, &presents)) << run.log();
    EXPECT_GE(captures, 1.0) << run.log();
    EXPECT_GE(presents, 1.0) << run.log();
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
        ASSERT_TRUE(run.start(args, {"PSX_GL_INTERP_DIAG=1", thread}, &x));
        ASSERT_NE(run.wait_window(kStart), 0u) << run.log();
        ASSERT_TRUE(run.wait_log("GL temporal frame blending enabled: 120.0 presents/s", kStart)) << run.log();
        ASSERT_TRUE(run.wait_log("ambertide: widescreen 16:9 widened the picture from frame ", kStart)) << run.log();
        ASSERT_NE(run.log().find("(native-wide)"), std::string::npos) << run.log();
        // The demo's background in both outer strips, where a 4:3 picture leaves bars.
        const auto wide = [](const Picture& q) {
            const int strip = q.width / 20;
            return q.width * 9 > q.height * 15 &&
                   q.share_near(0x081021, 4, {4, q.height / 4, strip, q.height / 2}) > 0.99 &&
                   q.share_near(0x081021, 4, {q.width - 4 - strip, q.height / 4, strip, q.height / 2}) > 0.99;
        };
        const Picture p = run.wait_picture(wide, kReact);
        ASSERT_TRUE(wide(p)) << p.width << "x" << p.height << "\n" << run.log();
        ASSERT_NO_FATAL_FAILURE(expect_blended(run));
        EXPECT_TRUE(wide(run.wait_picture(wide, kReact))) << "the blends lost the margins";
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
    ASSERT_TRUE(run.start({"--no-launcher", "--renderer", "opengl", "--disc", disc}, {"PSX_GL_INTERP_DIAG=1"}, &x));
    ASSERT_NE(run.wait_window(kStart), 0u) << run.log();
    ASSERT_TRUE(run.wait_log("GL temporal frame blending enabled: 120.0 presents/s", kStart)) << run.log();
    ASSERT_TRUE(run.wait_log("tty: grey shown", kStart)) << run.log();
    const auto grey = [](const Picture& p) { return !p.empty() && p.share(0x808080, p.whole()) > 0.95; };
    ASSERT_TRUE(grey(run.wait_picture(grey, kReact))) << "no grey frame in the window\n" << run.log();
    ASSERT_NO_FATAL_FAILURE(expect_blended(run));
    EXPECT_TRUE(grey(run.wait_picture(grey, kReact))) << "the blends lost the movie frame";
    EXPECT_TRUE(run.running()) << run.log();
}
