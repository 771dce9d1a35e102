// A mod feature's required file chosen on the real product's Mods page with no desktop file
// dialog on the machine: the launcher's own browser opens, the player walks to the file and takes
// it, and the mod system keeps it for the feature.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/launcher/launcher_script.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Places in the 1100 x 880 launcher window with the demo disc chosen.
constexpr const char* kFeatureRow = "click:200,238";
constexpr const char* kSelectFile = "click:420,356";

constexpr const char* kManifest = R"toml(format_version = 7
id = "demo-voices"
version = "1.0.0"
name = "Demo voices"

[[target]]
game_id = "DEMO"

[[feature]]
id = "dub"
name = "Dubbed voices"

[[resource]]
feature = "dub"
id = "voice"
label = "Voice pack"
format = "file"
file_patterns = "*.vox"
file_description = "Voice pack (.vox)"
)toml";

TEST(LauncherModFiles, WithoutADesktopDialogTheBuiltInBrowserTakesAFeaturesFile) {
    psx_test::ProductRun run;
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    run.write_settings("[memcard]\ndir = \"cards\"\n");
    psx_test::write_file(run.dir() / "game.toml", psx_test::demo_game_toml(false));
    fs::create_directories(run.dir() / "mods/installed/demo-voices/1.0.0");
    psx_test::write_file(run.dir() / "mods/installed/demo-voices/1.0.0/manifest.toml", kManifest);
    fs::create_directories(run.dir() / "nothing");
    fs::create_directories(run.dir() / "home/old");
    psx_test::write_file(run.dir() / "home/english.vox", "voices");
    psx_test::write_file(run.dir() / "home/notes.txt", "not a voice pack");

    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kFeatureRow + ";wait:3;" +
                               kSelectFile + ";wait:4;" + kBrowserHome + ";wait:3;" + kBrowserRow2 + ";wait:2;" +
                               kBrowserUse + ";wait:4;quit";
    const psx_test::ProductRunResult r =
        run.run({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
                {"VIZ_SCRIPT=" + script, "PATH=" + (run.dir() / "nothing").string(),
                 "HOME=" + (run.dir() / "home").string()},
                &x);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string state = run.text("mods/state.toml");
    EXPECT_NE(state.find("voice = \"" + (run.dir() / "home/english.vox").string() + "\""), std::string::npos) << state;
}

}  // namespace
