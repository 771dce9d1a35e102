// Stereo pairs asked for by a mod, on the real product: the sample plug-in, given the pass_scene
// program's draw_scene and frame_done, renders both eyes of every frame as render passes (the
// drawing function run again with the camera moved 32 units to either side) and the 640 x 480
// window shows the two eyes side by side, the red square shifted between them by the parallax the
// guest's projection gives. The passes leave the game as it was: its count of draw_scene calls
// stays equal to its frame count. The debug server's stereo_stats and render_pass_stats see the
// pairs and the passes, and render_pass_refuse stops them (the window goes back to one picture).
// With the plug-in's in-between frames instead, presentation runs at 120 presents a second and
// every guest frame's in-between picture is a frame pass shown at its phase, the game again
// untouched; and the player's own frame interpolation setting, without mods, blends the pictures
// at the chosen rate.
#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

// 2 x offset x projection distance / depth, at one window pixel per eye pixel.
constexpr double kParallax = 2.0 * 32.0 * 300.0 / 400.0;

const char kGameToml[] = R"([game]
name = "Pass scene"
id = "PASS"
exe = "PASS.EXE"
load_address = "0x80010000"
text_size = "0x2000"

[recompiler]
seeds = "seeds.txt"
)";

const char kState[] = R"(format_version = 2

[[feature]]
package_id = "sample-probe"
id = "probe"
enabled = true
)";

std::string option(const std::string& id, const std::string& value) {
    return "[[option]]\nfeature = \"probe\"\nid = \"" + id + "\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 0\n"
           "max = 4294967295\ndefault = " + value + "\n";
}

std::string manifest(uint32_t scene, uint32_t hook, const std::string& more = "") {
    return "format_version = 5\nid = \"sample-probe\"\nversion = \"1.0.0\"\nname = \"Sample probe\"\n"
           "[[target]]\ngame_id = \"PASS\"\n[[feature]]\nid = \"probe\"\nname = \"Stereo\"\n" +
           option("scene", std::to_string(scene)) + option("hook", std::to_string(hook)) + more +
           "[[plugin]]\nfeature = \"probe\"\nid = \"sample-probe\"\n";
}

// Centroid x of the square's red pixels within columns [x0, x1); false when there are few.
bool red_x(const Picture& p, int x0, int x1, double* x) {
    double sx = 0, n = 0;
    for (int y = 0; y < p.height; y++)
        for (int i = x0; i < x1; i++) {
            const uint32_t c = p.at(i, y);
            const int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            if (r > 150 && g < 60 && b < 60) sx += i, n++;
        }
    if (n < 500) return false;
    *x = sx / n;
    return true;
}

// The two eyes side by side: a square in each half of the window, the halves 240 rows tall.
bool pair_shown(const Picture& p, double* shift) {
    double l, r;
    if (p.width != 640 || p.height != 480 || !red_x(p, 0, 320, &l) || !red_x(p, 320, 640, &r)) return false;
    if (p.share_near(0x404040, 24, Rect{0, 0, 640, 100}) > 0.1) return false;  // the bars above
    *shift = (r - 320) - l;
    return true;
}

long long number(const std::string& text, const std::string& key) { return diag_test::json_number(text, key); }

}  // namespace

// The pass_scene disc with the sample plug-in (its options beyond scene and hook in more, enabled
// unless mod is false) and the [video] settings beyond the window's width; false (with the reason
// in why) when something it needs is missing.
bool prepare(ProductRun& run, const std::string& more, std::string* why, bool mod = true,
             const std::string& video = "") {
    const fs::path guest = binary_dir() / "guest" / "pass_scene";
    const std::string scene = read_file(guest / "draw_scene.sym"), hook = read_file(guest / "frame_done.sym");
    if (!fs::exists(guest / "pass_scene.exe") || scene.empty() || hook.empty()) {
        *why = "pass_scene not built (needs the mipsel cross compiler)";
        return false;
    }
    const fs::path dir = run.dir();
    const fs::path package = dir / "mods/installed/sample-probe/1.0.0";
    fs::create_directories(dir / "iso");
    fs::copy_file(guest / "pass_scene.exe", dir / "iso" / "PASS.EXE");
    write_file(dir / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\PASS.EXE;1\r\n");
    if (!run.make_iso("iso", "pass.iso")) {
        *why = "genisoimage is needed";
        return false;
    }
    fs::create_directories(package / "plugins");
    write_file(dir / "game.toml", kGameToml);
    if (mod) write_file(dir / "mods/state.toml", kState);
    write_file(package / "manifest.toml",
               manifest(uint32_t(std::stoul(scene, nullptr, 16)), uint32_t(std::stoul(hook, nullptr, 16)), more));
    fs::copy_file(binary_dir() / "mods" / "sample_plugin" / "sample-probe.so", package / "plugins" / "sample-probe.so");
    run.write_settings("[video]\nwindow_width = 640\n" + video);
    return true;
}

// Passes leave no trace in the game: it drew once a frame, whatever the passes ran.
void expect_one_draw_a_frame(ProductRun& run) {
    ASSERT_TRUE(run.wait_log("tty: pass: frame 120 draws ", kStartLimit)) << run.log();
    const std::string log = run.log();
    for (int frame = 30; frame <= 120; frame += 30) {
        const std::string line = "tty: pass: frame " + std::to_string(frame) + " draws ";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(std::stoi(log.substr(at + line.size())), frame) << line;
    }
}

TEST(ProductStereo, AModsStereoPairIsShownSideBySideAndTheGameRunsOnUntouched) {
    ProductRun run;
    std::string why;
    if (!prepare(run, "", &why)) GTEST_SKIP() << why;
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    const fs::path dir = run.dir();
    const int port = run.start_debug({"--renderer", "opengl", "--no-launcher", "--disc", (dir / "pass.iso").string()}, {}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: pass: running", kStartLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("sample-probe: stereo pairs over ", kStartLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("sample-probe: stereo pair shown", kStartLimit)) << run.log();

    double shift = 0;
    const Picture p = run.wait_picture([&](const Picture& q) { return pair_shown(q, &shift); }, kStartLimit);
    ASSERT_TRUE(pair_shown(p, &shift)) << "no pair of eyes in the window\n"
                                       << debug_ask(port, "{\"cmd\":\"stereo_stats\",\"id\":9}\n") << run.log();
    // Within 8 pixels: the GTE rounds each projected corner to a whole pixel and the rasteriser
    // its edges, each moving a square's centroid by up to a couple of pixels per eye.
    EXPECT_NEAR(std::fabs(shift), kParallax, 8.0) << "the eyes are not the camera's two views";

    expect_one_draw_a_frame(run);

    const std::string stereo = debug_ask(port, "{\"cmd\":\"stereo_stats\",\"id\":1}\n");
    ASSERT_TRUE(diag_test::json_valid(stereo.substr(0, stereo.find('\n')))) << stereo;
    EXPECT_GT(number(stereo, "pairs"), 10) << stereo;
    EXPECT_EQ(number(stereo, "failed"), 0) << stereo;
    EXPECT_NE(stereo.find("\"published\":{\"valid\":1,"), std::string::npos) << stereo;
    const std::string passes = debug_ask(port, "{\"cmd\":\"render_pass_stats\",\"id\":2}\n");
    EXPECT_GE(number(passes, "passes"), 2 * number(stereo, "pairs")) << passes;
    EXPECT_EQ(number(passes, "vram_leaks"), 0) << passes;
    EXPECT_EQ(number(passes, "verify_mismatch"), 0) << passes;

    // Refused passes: the plug-in says so and the window shows the one picture again.
    EXPECT_NE(debug_ask(port, "{\"cmd\":\"render_pass_refuse\",\"id\":3,\"on\":1}\n").find("\"ok\":true"),
              std::string::npos);
    EXPECT_TRUE(run.wait_log("sample-probe: stereo pair not drawn (status ", kReactLimit)) << run.log();
    const auto single = [&](const Picture& q) {
        double c, unused;
        return q.width == 640 && q.height == 480 && red_x(q, 0, 640, &c) && std::fabs(c - 320) < 6 &&
               !pair_shown(q, &unused);
    };
    EXPECT_TRUE(single(run.wait_picture(single, kReactLimit))) << "the pair stayed after the passes were refused";
    EXPECT_TRUE(run.running());
}

TEST(ProductStereo, AModsInBetweenFramesArePresentedAtTheirPhaseAndTheGameRunsOnUntouched) {
    ProductRun run;
    std::string why;
    if (!prepare(run, option("frames", "1") + option("rate", "120"), &why)) GTEST_SKIP() << why;
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    const fs::path dir = run.dir();
    const int port = run.start_debug({"--renderer", "opengl", "--no-launcher", "--disc", (dir / "pass.iso").string()}, {}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("GL temporal frame blending enabled: 120.0 presents/s", kStartLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("sample-probe: in-between frame kept", kStartLimit)) << run.log();
    expect_one_draw_a_frame(run);

    // How many passes fit depends on what a pass costs on this machine against the frame's spare
    // time, so only that one was kept is asked for (the log said so above); a kept pass's
    // generation is shown with the next guest picture, which the counts are waited for.
    std::string passes;
    poll_until([&] {
        passes = debug_ask(port, "{\"cmd\":\"render_pass_stats\",\"id\":1}\n");
        return (number(passes, "promotions") >= 1 && number(passes, "pass_presents") >= 1) || !run.running();
    }, kReactLimit);
    ASSERT_TRUE(diag_test::json_valid(passes.substr(0, passes.find('\n')))) << passes;
    EXPECT_GE(number(passes, "passes"), 1) << passes;
    EXPECT_GE(number(passes, "promotions"), 1) << "no generation reached the display\n" << passes;
    EXPECT_GE(number(passes, "pass_presents"), 1) << passes;
    EXPECT_GE(number(passes, "image_textures"), 2) << passes;
    EXPECT_EQ(number(passes, "vram_leaks"), 0) << passes;
    EXPECT_TRUE(run.running());
}

// The player's frame interpolation setting: the presenter shows the game at the chosen rate as
// blends of its pictures, and the game runs on as before.
TEST(ProductStereo, ThePlayersFrameInterpolationSettingBlendsThePicturesAtTheChosenRate) {
    ProductRun run;
    std::string why;
    if (!prepare(run, "", &why, false, "frame_interpolation = true\nframe_interpolation_fps = 120\n"))
        GTEST_SKIP() << why;
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    const int port =
        run.start_debug({"--renderer", "opengl", "--no-launcher", "--disc", (run.dir() / "pass.iso").string()}, {}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("GL temporal frame blending enabled: 120.0 presents/s", kStartLimit)) << run.log();
    expect_one_draw_a_frame(run);
    // The square the scene draws, in the middle of the window.
    const auto square = [](const Picture& q) {
        double c;
        return q.width == 640 && q.height == 480 && red_x(q, 0, 640, &c) && std::fabs(c - 320) < 6;
    };
    EXPECT_TRUE(square(run.wait_picture(square, kReactLimit))) << run.log();
    EXPECT_TRUE(run.running());
}
