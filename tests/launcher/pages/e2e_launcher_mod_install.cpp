// A mod package archive installed through the launcher's Mods page on the real product, the way a
// player adds one: the Install button's file picker answers with a .dareru archive and the package
// is unpacked into the store, after a damaged archive was refused leaving nothing behind and the
// refusal said what to do. The
// archive reader's library is loaded at the first install: this run also proves the product finds it.
// Without a desktop dialog the built-in browser lists the packages of a folder, a ZIP among them.
// A package that arrives as a plain ZIP, installed through the picker and switched on, is what the
// game starts with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/launcher/launcher_script.h"
#include "tests/mods/zip_writer.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Places in the 1100 x 880 launcher window with the demo disc chosen.
constexpr const char* kPackagesTab = "click:245,104";
constexpr const char* kInstallButton = "click:88,146";
constexpr const char* kAway = "click:700,600";
// The Features page, and its first feature's switch under the install notice.
constexpr const char* kFeaturesTab = "click:60,104";
constexpr const char* kFirstSwitchUnderNotice = "click:48,264";

constexpr const char* kManifest = R"toml(format_version = 7
id = "demo-archive"
version = "1.2.0"
name = "Demo archive"

[[target]]
game_id = "DEMO"

[[feature]]
id = "extra"
name = "Extra"
)toml";

// Pixels in the warning colour in rows [y0, y1) of the error line's column beside the search field
// (-1: no picture).
int warn_pixels(const fs::path& png, int y0, int y1) {
    const psx_test::Picture p = psx_test::Picture::from_png(png);
    if (p.empty()) return -1;
    int warn = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 491; x < 1076; ++x) {
            const uint32_t c = p.at(x, y);
            warn += (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) > 130 && (c & 0xFF) < 110 ? 1 : 0;
        }
    return warn;
}

// The product with its images beside it, an empty mod store and an X server of its own.
struct LauncherModInstall : ::testing::Test {
    psx_test::ProductRun run;
    psx_test::XServer x;
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << x.error();
        fs::copy(psx_test::binary_dir() / "host/app/assets", run.dir() / "assets", fs::copy_options::recursive);
        run.write_settings("[memcard]\ndir = \"cards\"\n");
        fs::create_directories(run.dir() / "mods");
    }
};

TEST_F(LauncherModInstall, AnArchivePickedOnTheModsPageIsInstalledAndADamagedOneRefused) {

    const std::string good = mods_test::build_zip({{"manifest.toml", kManifest, 8}, {"data/readme.txt", "hello", 0}});
    std::string damaged = good;
    damaged.resize(damaged.size() - 30);  // the end record cut off
    psx_test::write_file(run.dir() / "damaged.dareru", damaged);
    psx_test::write_file(run.dir() / "good.dareru", good);

    // The file picker answers with the damaged archive first, then with the good one.
    const std::string path =
        picker_answering(run.dir(), {(run.dir() / "damaged.dareru").string(), (run.dir() / "good.dareru").string()});

    const fs::path refused = run.dir() / "refused.png";
    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kPackagesTab + ";wait:4;" +
                               kInstallButton + ";wait:4;" + kAway + ";wait:3;shot:" + refused.string() + ";" +
                               kInstallButton + ";wait:4;" + kAway + ";wait:3;quit";
    const psx_test::ProductRunResult r = run.run(
        {"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
        {"VIZ_SCRIPT=" + script, "PATH=" + path}, &x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::exists(run.dir() / "mods/installed/demo-archive/1.2.0/manifest.toml")) << r.out;
    EXPECT_EQ(run.text("mods/installed/demo-archive/1.2.0/data/readme.txt"), "hello");
    EXPECT_EQ(run.text("count"), "2\n") << "the picker was asked twice";
    // The damaged archive left nothing: one package in the store, no staging folder kept.
    size_t packages = 0;
    for (const auto& e : fs::directory_iterator(run.dir() / "mods/installed")) packages += e.is_directory() ? 1 : 0;
    EXPECT_EQ(packages, 1u);
    const fs::path staging = run.dir() / "mods/.staging";
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging));
    // The refusal beside the search field says why and what to do, in full: its second line (the
    // advice) in the warning colour under the first, where a line run off the window leaves none.
    EXPECT_GT(warn_pixels(refused, 158, 174), 150) << "no second line of the refusal in " << refused;
}

// A package whose manifest the reader refuses: the refusal quotes the manifest and ends with the
// advice, which must still be drawn whole (seven lines beside the search field in this window), and
// nothing of the package stays behind.
TEST_F(LauncherModInstall, AManifestTheReaderRefusesIsShownWithItsAdviceInFull) {
    psx_test::write_file(run.dir() / "old.dareru",
                         mods_test::build_zip({{"manifest.toml", "format_version = 99\nid = \"x\"\n", 8}}));
    const std::string path = picker_answering(run.dir(), {(run.dir() / "old.dareru").string()});
    const fs::path refused = run.dir() / "refused.png";
    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kPackagesTab + ";wait:4;" +
                               kInstallButton + ";wait:4;" + kAway + ";wait:3;shot:" + refused.string() + ";quit";
    const psx_test::ProductRunResult r = run.run(
        {"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()}, {"VIZ_SCRIPT=" + script, "PATH=" + path},
        &x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(!fs::exists(run.dir() / "mods/installed") || fs::is_empty(run.dir() / "mods/installed"));
    const fs::path staging = run.dir() / "mods/.staging";
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging));
    // The advice's last line, under the quoted manifest: cut off when the line held fewer bytes.
    EXPECT_GT(warn_pixels(refused, 249, 266), 150) << "the refusal's advice is not drawn whole in " << refused;
}

TEST_F(LauncherModInstall, WithoutADesktopDialogAZipIsChosenInTheBuiltInBrowser) {
    fs::create_directories(run.dir() / "nothing");
    // The player's downloads: an older folder, the package as a plain ZIP and a file of another kind.
    fs::create_directories(run.dir() / "home/old");
    psx_test::write_file(run.dir() / "home/demo-archive.zip",
                         mods_test::build_zip({{"manifest.toml", kManifest, 8}, {"data/readme.txt", "zip", 0}}));
    psx_test::write_file(run.dir() / "home/notes.txt", "not a package");

    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kPackagesTab + ";wait:4;" +
                               kInstallButton + ";wait:4;" + kBrowserHome + ";wait:3;" + kBrowserRow2 +
                               ";wait:2;" + kBrowserUse + ";wait:4;quit";
    const psx_test::ProductRunResult r =
        run.run({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
                {"VIZ_SCRIPT=" + script, "PATH=" + (run.dir() / "nothing").string(),
                 "HOME=" + (run.dir() / "home").string()},
                &x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(run.text("mods/installed/demo-archive/1.2.0/data/readme.txt"), "zip") << r.out;
}

// The demo's caption package as a player downloads it: a ZIP. Picked with Install, switched on
// on the Features page, and at PLAY the game runs with its patches ("MOD!" for "cube").
TEST_F(LauncherModInstall, AZipPickedWithInstallAndSwitchedOnIsWhatTheGameStartsWith) {
    psx_test::write_file(run.dir() / "game.toml", psx_test::demo_game_toml(false));
    psx_test::write_file(run.dir() / "demo-caption.zip",
                         mods_test::build_zip({{"manifest.toml", psx_test::demo_caption_manifest(), 8}}));
    const std::string path = picker_answering(run.dir(), {(run.dir() / "demo-caption.zip").string()});
    // The game ends itself after 120 recorded frames, so the run is counted in frames.
    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kPackagesTab + ";wait:4;" +
                               kInstallButton + ";wait:6;" + kFeaturesTab + ";wait:4;" + kFirstSwitchUnderNotice +
                               ";wait:3;" + kAway + ";wait:3;" + kPlay + ";wait:600";
    const psx_test::ProductRunResult r =
        run.run({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
                {"VIZ_SCRIPT=" + script, "PATH=" + path, "PSX_REPLAY_RECORD_FILE=run.psxrpl", "PSX_REPLAY_RECORD_AT=1",
                 "PSX_REPLAY_RECORD_FRAMES=120", "PSX_REPLAY_EXIT_AT_END=1"},
                &x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(run.text("mods/installed/demo-caption/1.0.0/manifest.toml"), psx_test::demo_caption_manifest());
    EXPECT_NE(r.out.find("ambertide: applied mod plan "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tty: demo: MOD! running"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("cube running"), std::string::npos) << r.out;
}

// On a desktop without D-Bus the real dialog prints its dconf warnings after the chosen path: the
// package is installed all the same, without a refusal naming the file type.
TEST_F(LauncherModInstall, ADialogThatWarnsAfterItsAnswerStillInstallsThePackage) {
    psx_test::write_file(run.dir() / "good.dareru",
                         mods_test::build_zip({{"manifest.toml", kManifest, 8}, {"data/readme.txt", "hello", 0}}));
    const std::string path =
        picker_answering(run.dir(), {(run.dir() / "good.dareru").string()},
                         "(zenity:7): dconf-WARNING **: failed to commit changes to dconf: Failed to execute child "
                         "process \"dbus-launch\" (No such file or directory)");
    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kPackagesTab + ";wait:4;" +
                               kInstallButton + ";wait:4;" + kAway + ";wait:3;quit";
    const psx_test::ProductRunResult r = run.run(
        {"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()}, {"VIZ_SCRIPT=" + script, "PATH=" + path},
        &x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(run.text("mods/installed/demo-archive/1.2.0/data/readme.txt"), "hello") << r.out;
    EXPECT_EQ(run.text("count"), "1\n") << "the picker was asked once";
}

}  // namespace
