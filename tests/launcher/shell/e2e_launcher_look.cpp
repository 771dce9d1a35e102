// The launcher's look in the real product under an X server of the test's own: PLAY is the glowing
// accent call to action over the window's gradient backdrop, and the launcher opens and plays
// whatever fonts the machine has: its installed Lato, no font at all (an empty font
// configuration), or a damaged Lato bundled beside the program.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/launcher/launcher_script.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The 1100 x 880 window: PLAY is 210 x 46 at the footer's right edge (866..1076, 816..862).
constexpr psx_test::Rect kPlayTop = {880, 818, 180, 4};
// Two pixels left of PLAY, inside its glow; and the footer band well away from it.
constexpr int kGlowX = 862, kGlowY = 839, kFooterX = 700, kFooterY = 850;
// Beside the views at the window's right edge, 42 % down: the backdrop's middle band.
constexpr psx_test::Rect kBackdropMiddle = {1082, 362, 14, 14};
// The theme's accent and the middle of its backdrop; the body's gradient runs from the accent
// down to its dimmer shade, and the backdrop from bg to bg_mid: colours within a few steps.
constexpr uint32_t kAccent = 0x2e7dff, kBgMid = 0x10141f;
constexpr int kGradientSteps = 12, kBackdropSteps = 3;

int blueness(uint32_t rgb) { return static_cast<int>(rgb & 0xff) - static_cast<int>(rgb >> 16 & 0xff); }

TEST(LauncherLook, PlayGlowsOverTheBackdropAndTheLauncherPlaysWhateverFontsThereAre) {
    const struct {
        const char* fonts;
        bool no_installed, damaged_bundled;
    } cases[] = {
        {"installed", false, false},
        {"none installed", true, false},
        {"a damaged bundled Lato", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fonts);
        psx_test::XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        psx_test::ProductRun run;
        fs::copy(psx_test::binary_dir() / "host/app/assets", run.dir() / "assets", fs::copy_options::recursive);
        std::vector<std::string> env = {"PSX_EXIT_AFTER_MS=1"};
        if (c.no_installed) {
            psx_test::write_file(run.dir() / "fonts.conf",
                                 "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                                 "<cachedir>" + (run.dir() / "fc-cache").string() + "</cachedir>\n</fontconfig>\n");
            env.push_back("FONTCONFIG_FILE=" + (run.dir() / "fonts.conf").string());
        }
        if (c.damaged_bundled) {
            fs::create_directories(run.dir() / "assets/fonts");
            // A font's header whose tables run past the end of the file.
            psx_test::write_file(run.dir() / "assets/fonts/LatoLatin-Regular.ttf",
                                 std::string("\x00\x01\x00\x00\x00\x10\x01\x00\x00\x04\x00\x00", 12) +
                                     std::string(300, '\x7f'));
        }
        const fs::path shot = run.dir() / "look.png";
        env.push_back("VIZ_SCRIPT=wait:4;shot:" + shot.string() + ";" + kPlay + ";wait:60");
        const psx_test::ProductRunResult r =
            run.run({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()}, env, &x);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("PSX_EXIT_AFTER_MS reached"), std::string::npos) << "PLAY started no game: " << r.out;
        const psx_test::Picture p = psx_test::Picture::from_png(shot);
        ASSERT_FALSE(p.empty()) << r.out;
        EXPECT_GT(p.share_near(kAccent, kGradientSteps, kPlayTop), 0.9) << "PLAY's top is the accent";
        EXPECT_GT(blueness(p.at(kGlowX, kGlowY)), blueness(p.at(kFooterX, kFooterY)) + 30) << "PLAY glows";
        EXPECT_GT(p.share_near(kBgMid, kBackdropSteps, kBackdropMiddle), 0.9) << "the backdrop's middle band";
    }
}

// A laptop's 1280 x 800 screen is shorter than the launcher's 1100 x 880: the window opens inside
// the screen, title row to footer, and its pages lay out to the height it got, PLAY in the footer.
TEST(LauncherLook, OnAScreenShorterThanTheWindowTheLauncherFitsInside) {
    psx_test::XServer x(psx_test::XServer::Options{1280, 800});
    ASSERT_TRUE(x.ok()) << x.error();
    psx_test::ProductRun run;
    fs::copy(psx_test::binary_dir() / "host/app/assets", run.dir() / "assets", fs::copy_options::recursive);
    const fs::path shot = run.dir() / "short.png";
    ASSERT_TRUE(run.start({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
                          {"VIZ_SCRIPT=wait:4;shot:" + shot.string() + ";wait:100000"}, &x));
    const unsigned long window = run.wait_window(psx_test::kStartLimit);
    ASSERT_NE(window, 0u) << run.log();
    // The picture is read while the launcher runs: wait until it is written whole, not until it exists.
    ASSERT_TRUE(psx_test::poll_until([&] { return !psx_test::Picture::from_png(shot).empty(); }, psx_test::kStartLimit))
        << run.log();
    int w = 0, h = 0, left = 0, top = 0;
    run.window_size(&w, &h);
    Window child = 0;
    XTranslateCoordinates(x.x(), window, DefaultRootWindow(x.x()), 0, 0, &left, &top, &child);
    EXPECT_GE(top, 0) << "the title row is above the screen";
    EXPECT_LE(top + h, 800) << "the footer is below the screen";
    EXPECT_GE(left, 0);
    EXPECT_LE(left + w, 1280);
    const psx_test::Picture p = psx_test::Picture::from_png(shot);
    ASSERT_EQ(p.height, h) << run.log();
    // PLAY's top edge, 62 px above the window's foot as in the full-height window (818 of 880).
    EXPECT_GT(p.share_near(kAccent, kGradientSteps, {kPlayTop.x, h - 62, kPlayTop.w, kPlayTop.h}), 0.9)
        << "PLAY is not in the footer of " << shot;
}

}  // namespace
