// The mod runtime's start when the game is not identified (no game.toml, so no game id): every
// package with a selected feature is named for the player, and the game gets no plan at all; with
// a game id nothing is reported and the plan is formed as always.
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
        mod_runtime_initialize(mods_test::no_mods_folder(), "", 0, "", e);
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

TEST_F(ModRuntimeStart, AnUnidentifiedGameGetsNoPlan) {
    // With a plan, a mod for every game would come in through the first state load although its
    // entry was never known; one for a named game would refuse the start of an unnamed one.
    struct Case {
        const char* target;
        const char* game_id;
        bool ok;
        size_t writes;
    } cases[] = {{"*", "", true, 0}, {"DEMO", "", true, 0}, {"DEMO", "OTHER", false, 0}, {"*", "OTHER", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " on '" + c.game_id + "'");
        std::filesystem::remove_all(dir / "mods");
        write_packages(c.target);
        write_text(dir / "mods/installed/caption/1.0.0/manifest.toml",
                   mods_test::read_text(dir / "mods/installed/caption/1.0.0/manifest.toml") +
                       "\n[[patch]]\nfeature = \"text\"\ntarget = \"main_exe\"\naddress = 0x80010000\n"
                       "expected = \"00\"\nreplace = \"01\"\n");
        select(true);
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize((dir / "mods").string(), c.game_id, 0x80010000, "", error)) << error;
        EXPECT_EQ(mod_runtime_commit("", error, true), c.ok) << error;
        EXPECT_EQ(mod_runtime_plan().writes.size(), c.writes);
        if (!c.ok) {
            EXPECT_NE(error.find("package does not target this game/image: caption"), std::string::npos) << error;
        }
    }
}

}  // namespace
