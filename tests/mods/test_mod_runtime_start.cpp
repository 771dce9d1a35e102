// The mod runtime's start when the game is not identified (no game.toml, so no game id): every
// package with a selected feature is named for the player, and a plan that cannot be formed says
// what to do about the missing file; with a game id nothing is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "tests/mods/mods_test_util.h"

namespace {

using namespace AmbertideV4;
using mods_test::write_text;

class ModRuntimeStart : public mods_test::ScratchDir {
protected:
    void TearDown() override {
        std::string e;
        mod_runtime_initialize((dir / "none").string(), "", 0, "", e);
        ScratchDir::TearDown();
    }
    // One feature-style package `id` targeting `game`; a second, never selected, stays quiet.
    void write_packages(const std::string& game) {
        for (const std::string id : {"caption", "quiet"})
            write_text(dir / "mods/installed" / id / "1.0.0/manifest.toml",
                       "format_version = 4\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"N\"\n\n[[target]]\n"
                       "game_id = \"" + game + "\"\n\n[[feature]]\nid = \"text\"\nname = \"Text\"\n");
    }
    void select(bool enabled) {
        write_text(dir / "mods/state.toml", std::string("format_version = 2\n\n[[feature]]\npackage_id = \"caption\"\n"
                                                        "id = \"text\"\nenabled = ") +
                                                (enabled ? "true" : "false") + "\n");
    }
};

TEST_F(ModRuntimeStart, SelectedModsOfAnUnidentifiedGameAreNamed) {
    struct Case {
        const char* what;
        std::string target, game_id;
        bool selected;
        std::vector<std::string> named;
    } cases[] = {
        {"no game id, a mod for every game", "*", "", true, {"caption"}},
        {"no game id, a mod for one game", "DEMO", "", true, {"caption"}},
        {"no game id, nothing selected", "*", "", false, {}},
        {"a game id", "DEMO", "DEMO", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "mods");
        write_packages(c.target);
        select(c.selected);
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize((dir / "mods").string(), c.game_id, 0, "", error)) << error;
        EXPECT_EQ(mod_runtime_unidentified_selections(), c.named);
    }
}

TEST_F(ModRuntimeStart, ARefusedPlanOfAnUnidentifiedGameSaysWhatToDo) {
    write_packages("DEMO");
    select(true);
    struct Case {
        const char* game_id;
        bool ok, hint;
    } cases[] = {{"", false, true}, {"OTHER", false, false}, {"DEMO", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game_id);
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize((dir / "mods").string(), c.game_id, 0, "", error)) << error;
        EXPECT_EQ(mod_runtime_commit("", error, true), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find("package does not target this game/image: caption"), std::string::npos) << error;
        }
        EXPECT_EQ(error.find("No game.toml was found") != std::string::npos, c.hint) << error;
    }
}

}  // namespace
