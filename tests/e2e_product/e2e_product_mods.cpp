// The modding guide's mod and widescreen examples on the real product executable and the demo
// disc, word for word: the fixtures below must stand in docs/modding.md as its code blocks, so the
// two cannot drift apart. Each run records a 120-frame replay and ends itself at its end, so a run's length is
// counted in frames, never in wall time. Also what a player is told when an example is followed
// only halfway: a selected mod without game.toml, a wide aspect from settings.toml alone.
#include "tests/support/doc_examples.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The modding guide's examples; the launcher's Mods-page run uses the same package.
const std::string kGameToml = psx_test::demo_game_toml(true);
const std::string kManifest = psx_test::demo_caption_manifest();

const std::string kState = R"(format_version = 2

[[feature]]
package_id = "demo-caption"
id = "caption"
enabled = true
)";

// Where the modding guide has a reader save each example, beside the executable.
const char* const kManifestPath = psx_test::kDemoCaptionManifestPath;
const char kStatePath[] = "mods/state.toml";
const std::string kBeside = "build/host/app/";

TEST(ProductModsDoc, ExamplesStandInTheModdingGuideAsWritten) {
    const struct {
        const std::string* fixture;
        std::string target;
    } blocks[] = {{&kGameToml, kBeside + "game.toml"}, {&kManifest, kBeside + kManifestPath}, {&kState, kBeside + kStatePath}};
    for (const auto& b : blocks)
        EXPECT_EQ(psx_test::doc_block_text("docs/modding.md", "toml", b.target), *b.fixture)
            << "docs/modding.md no longer holds this example as its " << b.target << " block";
}

class ProductMods : public ::testing::Test {
protected:
    void SetUp() override {
        disc = psx_test::ProductRun::demo_disc();
        if (!fs::exists(disc)) GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler and genisoimage)";
    }
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories((dir / rel).parent_path());
        psx_test::write_file(dir / rel, text);
    }
    // The demo for 120 recorded frames, the way the modding guide runs it but without a window.
    psx_test::ProductRunResult run() {
        // Each run starts from no replay and no save states: a recording never replaces a file.
        fs::remove(dir / "run.psxrpl");
        fs::remove_all(dir / "states");
        return product.run({"--headless", "--no-launcher", "--disc", disc.string()},
                           {"PSX_REPLAY_RECORD_FILE=run.psxrpl", "PSX_REPLAY_RECORD_AT=1",
                            "PSX_REPLAY_RECORD_FRAMES=120", "PSX_REPLAY_EXIT_AT_END=1"});
    }
    static bool has(const psx_test::ProductRunResult& r, const std::string& s) {
        return r.out.find(s) != std::string::npos;
    }
    psx_test::ProductRun product;  // settings.toml, game.toml and mods/ are found beside its copy
    const fs::path dir = product.dir();
    fs::path disc;
};

TEST_F(ProductMods, TheModExampleRewritesTheDemoAtItsEntry) {
    put("game.toml", kGameToml);
    put(kManifestPath, kManifest);
    put(kStatePath, kState);
    const psx_test::ProductRunResult r = run();
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "ambertide: applied mod plan ")) << r.out;
    EXPECT_TRUE(has(r, "tty: demo: MOD! running")) << r.out;
    EXPECT_FALSE(has(r, "cube running")) << r.out;
    EXPECT_FALSE(has(r, "not applied")) << r.out;

    // Switched off in the selection file, the same package leaves the demo as it is.
    put(kStatePath, "format_version = 2\n\n[[feature]]\npackage_id = \"demo-caption\"\nid = \"caption\"\nenabled = false\n");
    const psx_test::ProductRunResult off = run();
    EXPECT_EQ(off.code, 0) << off.out;
    EXPECT_TRUE(has(off, "tty: demo: cube running")) << off.out;
    EXPECT_FALSE(has(off, "applied mod plan")) << off.out;
}

TEST_F(ProductMods, TheWidescreenExampleWidensTheDemo) {
    put("game.toml", kGameToml);
    const psx_test::ProductRunResult r = run();
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "ambertide: widescreen 16:9 widened the picture from frame ")) << r.out;
    EXPECT_FALSE(has(r, "waits for game.toml")) << r.out;
}

TEST_F(ProductMods, HalfFollowedExamplesSayWhatIsMissing) {
    struct Case {
        const char* what;
        std::string target;       // game_id of the package, empty for no package
        std::string settings;     // settings.toml, empty for none
        int code;
        std::vector<std::string> said, not_said;
    } cases[] = {
        {"a mod for the demo, no game.toml", "DEMO", "", 0,
         {"ambertide: mod demo-caption is selected but not applied: no game.toml was found",
          "tty: demo: cube running"},
         {"applied mod plan", "MOD! running", "cannot launch"}},
        // The recording's anchor is a state load: the plan must not come in through it either.
        {"a mod for every game, no game.toml", "*", "", 0,
         {"ambertide: mod demo-caption is selected but not applied: no game.toml was found",
          "tty: demo: cube running"},
         {"mod plan", "MOD! running"}},
        {"16:9 from settings.toml alone", "", "[video]\naspect_ratio = \"16:9\"\n", 0,
         {"ambertide: widescreen 16:9 waits for game.toml", "gte_game_mode = true", "tty: demo: cube running"},
         {"widened the picture"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "mods");
        fs::remove(dir / "settings.toml");
        if (!c.target.empty()) {
            std::string manifest = kManifest;
            manifest.replace(manifest.find("game_id = \"DEMO\""), 16, "game_id = \"" + c.target + "\"");
            put(kManifestPath, manifest);
            put(kStatePath, kState);
        }
        if (!c.settings.empty()) put("settings.toml", c.settings);
        const psx_test::ProductRunResult r = run();
        EXPECT_EQ(r.code, c.code) << r.out;
        for (const std::string& s : c.said) EXPECT_TRUE(has(r, s)) << s << "\n" << r.out;
        for (const std::string& s : c.not_said) EXPECT_FALSE(has(r, s)) << s << "\n" << r.out;
    }
}

}  // namespace
