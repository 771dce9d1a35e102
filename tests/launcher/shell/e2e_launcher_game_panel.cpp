// The game card of the product's launcher as a player uses it, on an X server of the test's own: a
// cover already fetched into the game's folder takes the box art's place, and the card's corner
// button makes a desktop icon from it: the icon files in the game's folder, and for this desktop a
// hicolor icon with a desktop entry that starts this very program, in the player's data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/services/launcher_icon.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Places in the 1100 x 880 launcher window with the demo disc chosen: the icon corner button and
// the first entry of the menu it opens.
constexpr const char* kDeskIcon = "click:395,151";
constexpr const char* kFromCover = "click:480,168";

TEST(LauncherGamePanel, TheCornerButtonMakesADesktopIconFromTheCover) {
    psx_test::ProductRun run;
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    fs::copy(psx_test::binary_dir() / "host/app/assets", run.dir() / "assets", fs::copy_options::recursive);
    run.write_settings("[memcard]\ndir = \"cards\"\n");
    fs::create_directories(run.dir() / "home");
    // A 128 x 128 picture as the fetched cover (the cover check wants 64 px a side at least).
    std::vector<uint8_t> px(128 * 128 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 37);
    ASSERT_EQ(launcher_icon_write_png((run.dir() / "launcher-cover.jpg").string().c_str(), px.data(), 128, 128, 128, 0),
              1);

    const std::string script = std::string("wait:4;") + kDeskIcon + ";wait:3;" + kFromCover + ";wait:3;quit";
    const fs::path home = run.dir() / "home";
    const psx_test::ProductRunResult r =
        run.run({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
                {"VIZ_SCRIPT=" + script, "HOME=" + home.string(), "XDG_DATA_HOME="}, &x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(fs::file_size(run.dir() / "launcher-icon.ico"), 285478u) << r.out;
    EXPECT_TRUE(fs::is_regular_file(run.dir() / "launcher-icon.png"));
    const fs::path entry = home / ".local/share/applications/ambertide-gale-harbor.desktop";
    const std::string text = psx_test::read_file(entry);
    EXPECT_NE(text.find("Exec=\"" + (run.dir() / "Gale_Harbor").string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=ambertide-gale-harbor\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_regular_file(home / ".local/share/icons/hicolor/256x256/apps/ambertide-gale-harbor.png"));
}

}  // namespace
