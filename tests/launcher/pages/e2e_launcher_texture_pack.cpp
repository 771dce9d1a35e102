// A texture pack through the launcher's Mods page on the real product, the way a player sets one
// up: a pack folder whose image does not decode is refused when it is picked, with the file named,
// and nothing is kept; a good pack picked from the folder above it is kept as the pack folder,
// the feature is switched on, and at PLAY the game starts with the HD texture session on that pack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"
#include "tests/support/gpu_png.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Places in the 1100 x 880 launcher window with the demo disc chosen.
constexpr const char* kFeatureRow = "click:200,238";
constexpr const char* kSelectPackFolder = "click:485,384";
// With a notice line above the list, everything below it is one line lower.
constexpr const char* kSelectPackFolderBelowNotice = "click:485,412";
constexpr const char* kFeatureSwitchBelowNotice = "click:48,266";
constexpr const char* kAway = "click:700,600";

// A 16-bit upload of 8 x 4 texels at the top left of VRAM, drawn at twice its size.
constexpr const char* kImage = "texupload-C16-0000000000001234-8x4-0-0-8x4.png";

TEST(LauncherTexturePack, ABrokenPackIsRefusedWhenPickedAndAGoodOneStartsWithTheGame) {
    psx_test::ProductRun run;
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    fs::copy(psx_test::binary_dir() / "host/app/assets", run.dir() / "assets", fs::copy_options::recursive);
    run.write_settings("[memcard]\ndir = \"cards\"\n");
    psx_test::write_file(run.dir() / "game.toml", psx_test::demo_game_toml(false));
    psx_test::install_demo_textures(run.dir());

    // The broken pack's image is no picture; the good pack's is 16 x 8 green pixels.
    fs::create_directories(run.dir() / "broken/DEMO/replacements");
    psx_test::write_file(run.dir() / "broken/DEMO/replacements" / kImage, "not a picture");
    fs::create_directories(run.dir() / "packs/DEMO/replacements");
    std::vector<uint8_t> green(16 * 8 * 3, 0);
    for (size_t i = 1; i < green.size(); i += 3) green[i] = 255;
    ASSERT_TRUE(psx_test::gpu_png_write(run.dir() / "packs/DEMO/replacements" / kImage, green, 16, 8));

    // The folder picker answers with the broken pack first, then with the folder above the good one.
    const std::string path = picker_answering(run.dir(), {(run.dir() / "broken").string(), (run.dir() / "packs").string()});

    const std::string refused = (run.dir() / "refused.png").string(), taken = (run.dir() / "taken.png").string();
    // The game ends itself after 120 recorded frames, so the run is counted in frames.
    const std::string script = std::string("wait:4;") + kModsButton + ";wait:4;" + kFeatureRow + ";wait:3;" +
                               kSelectPackFolder + ";wait:4;" + kAway + ";wait:3;shot:" + refused + ";" +
                               kSelectPackFolderBelowNotice + ";wait:4;" + kFeatureSwitchBelowNotice + ";wait:3;" + kAway +
                               ";wait:3;shot:" + taken + ";" + kPlay + ";wait:600";
    const psx_test::ProductRunResult r = run.run(
        {"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()},
        {"VIZ_SCRIPT=" + script, "PATH=" + path,
         "PSX_REPLAY_RECORD_FILE=run.psxrpl", "PSX_REPLAY_RECORD_AT=1", "PSX_REPLAY_RECORD_FRAMES=120",
         "PSX_REPLAY_EXIT_AT_END=1"},
        &x);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(looks_like("product_texture_pack_refused", refused));
    EXPECT_TRUE(looks_like("product_texture_pack_taken", taken));

    const std::string pack = fs::absolute(run.dir() / "packs/DEMO").string();
    const std::string state = run.text("mods/state.toml");
    EXPECT_EQ(state.find("broken"), std::string::npos) << state;
    EXPECT_NE(state.find("pack = \"" + pack + "\""), std::string::npos) << state;
    EXPECT_TRUE(std::regex_search(state, std::regex(R"(id = "hd"\s*enabled = true)"))) << state;
    EXPECT_NE(r.out.find("ambertide: HD textures: " + pack + " (replacements on, dumping off)"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("texture pack '" + pack + "': 1 replacements"), std::string::npos) << r.out;
}

}  // namespace
