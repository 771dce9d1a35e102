// The mod runtime's launcher table: package and feature records cut to their arrays, changes that
// are saved or else undone, and texture-pack features whose folder is vetted (verdicts kept for
// the run) before the feature is switched on, when a folder is chosen and at a commit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mods/mod_launcher_provider.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_packs.h"
#include "tests/mods/mods_test_util.h"

namespace {

using namespace AmbertideV4;
using mods_test::write_text;

// A stand-in for the content check: a folder holding "good" is a pack, and the pack folder is its
// "pack" folder when that holds "good" too.
int g_validations = 0;
int fake_validate(const char* folder, const char*, char* status, uint64_t status_size, char* reason,
                  uint64_t reason_size) {
    ++g_validations;
    const std::filesystem::path f(folder);
    const bool good = std::filesystem::exists(f / "good");
    const std::filesystem::path pack = std::filesystem::exists(f / "pack/good") ? f / "pack" : f;
    std::snprintf(status, status_size, "%s", good ? pack.string().c_str() : "");
    std::snprintf(reason, reason_size, "%s", good ? "Installed - fake" : "Not installed - fake");
    return good ? 1 : 0;
}

class LauncherProvider : public mods_test::ScratchDir {
protected:
    VantorLauncherCModProvider* p = mod_runtime_launcher_provider();
    void SetUp() override {
        ScratchDir::SetUp();
        const ModTexturePackHooks hooks{fake_validate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        mod_texture_packs_set_hooks(&hooks);
        // The product registers the built-in plug-in at start-up; a plan naming it needs it.
        psx_mod_register_activation_plugin("psx.hd-textures", [] {});
        texture_install_status().clear();
        g_validations = 0;
    }
    void TearDown() override {
        std::string e;
        mod_runtime_initialize(mods_test::no_mods_folder(), "", 0, "", e);
        mod_texture_packs_set_hooks(nullptr);
        texture_install_status().clear();
        ScratchDir::TearDown();
    }
    void start() {
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize((dir / "mods").string(), "SLUS-00001", 0, "", error)) << error;
    }
    std::string error() { return p->error(p->user); }
};

}  // namespace

TEST_F(LauncherProvider, RecordsAreCutToTheirArrays) {
    std::string links;
    for (int i = 0; i < 9; i++)
        links += "[[author_link]]\nname = \"L" + std::to_string(i) + "\"\nurl = \"https://e.org/" + std::to_string(i) +
                 "\"\n";
    std::string manifest = mods_test::harbor_manifest();
    manifest.replace(manifest.find("author = "), 0,
                     "description = \"" + std::string(600, 'd') + "\"\nsource_url = \"https://e.org\"\n");
    // Author links go after the header keys, before the first table.
    manifest.replace(manifest.find("[[target]]"), 0, links);
    write_text(dir / "mods/installed/harbor-tweaks/1.0.0/manifest.toml", manifest);
    start();
    ASSERT_EQ(p->package_count(p->user), 1);
    VantorLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(p->user, 0, &pkg), 1);
    EXPECT_STREQ(pkg.id, "harbor-tweaks");
    EXPECT_STREQ(pkg.name, "Harbor Tweaks");
    EXPECT_EQ(std::string(pkg.description), std::string(511, 'd'));
    EXPECT_EQ(pkg.author_link_count, 8);
    EXPECT_STREQ(pkg.author_links[7].url, "https://e.org/7");
    EXPECT_STREQ(pkg.source_name, "Project page");
    EXPECT_EQ(pkg.removable, 1u);
    EXPECT_EQ(p->package_get(p->user, 1, &pkg), 0);

    ASSERT_EQ(p->feature_count(p->user), 2);
    VantorLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(p->user, 0, &f), 1);
    EXPECT_STREQ(f.id, "widescreen");
    EXPECT_STREQ(f.package_name, "Harbor Tweaks");
    EXPECT_EQ(f.quick, 1u);
    VantorLauncherCModOption o;
    ASSERT_EQ(p->feature_option_get(p->user, "harbor-tweaks", "widescreen", 0, &o), 1);
    EXPECT_STREQ(o.id, "ratio");
    EXPECT_EQ(o.type, 1);
    EXPECT_EQ(o.max, 2);
    EXPECT_STREQ(o.value, "1");
    EXPECT_EQ(p->feature_option_get(p->user, "harbor-tweaks", "widescreen", 1, &o), 0);
}

TEST_F(LauncherProvider, AChangeIsSavedOrUndone) {
    write_text(dir / "mods/installed/harbor-tweaks/1.0.0/manifest.toml", mods_test::harbor_manifest());
    start();
    ASSERT_EQ(p->feature_enable(p->user, "harbor-tweaks", "widescreen", 1), 1) << error();
    EXPECT_NE(mods_test::read_text(dir / "mods/state.toml").find("widescreen"), std::string::npos);
    ASSERT_EQ(p->feature_set_option(p->user, "harbor-tweaks", "widescreen", "ratio", "2"), 1) << error();
    EXPECT_EQ(p->feature_set_option(p->user, "harbor-tweaks", "widescreen", "ratio", "9"), 0);
    EXPECT_FALSE(error().empty());

    // The selection file cannot be written: the change is taken back.
    std::filesystem::remove(dir / "mods/state.toml");
    write_text(dir / "mods/state.toml/blocker", "x");
    EXPECT_EQ(psx_mod_feature_enable("harbor-tweaks", "hud", 1), 0);
    EXPECT_EQ(error().rfind("The mod selection could not be saved, so the change was undone: ", 0), 0u) << error();
    EXPECT_FALSE(mod_runtime_manager().feature_enabled("harbor-tweaks", "hud"));
    EXPECT_TRUE(mod_runtime_manager().feature_enabled("harbor-tweaks", "widescreen"));
    EXPECT_EQ(mod_runtime_manager().feature_option_value("harbor-tweaks", "widescreen", "ratio"), "2");
}

TEST_F(LauncherProvider, TexturePackFoldersAreVettedAndTheVerdictsKept) {
    write_text(dir / "mods/installed/tex/1.0.0/manifest.toml",
               "format_version = 7\nid = \"tex\"\nversion = \"1.0.0\"\nname = \"Tex\"\n[[target]]\n"
               "game_id = \"SLUS-00001\"\n[[feature]]\nid = \"hd\"\nname = \"HD\"\n"
               "[[option]]\nfeature = \"hd\"\nid = \"replacements\"\nlabel = \"R\"\ntype = \"boolean\"\n"
               "default = \"true\"\n"
               "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
               "texture_game_id = \"SLUS-00001\"\n[[plugin]]\nfeature = \"hd\"\nid = \"psx.hd-textures\"\n");
    start();
    // The generated folder is empty: not a pack, and the verdict is asked for once.
    VantorLauncherCModResource r;
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(p->feature_resource_get(p->user, "tex", "hd", 0, &r), 1);
        EXPECT_EQ(r.present, 0u);
        EXPECT_STREQ(r.status, "Not installed - fake");
    }
    EXPECT_EQ(g_validations, 1);
    EXPECT_EQ(p->feature_enable(p->user, "tex", "hd", 1), 0);
    EXPECT_EQ(error(), "Not installed - fake");
    EXPECT_FALSE(mod_runtime_manager().feature_enabled("tex", "hd"));
    EXPECT_EQ(g_validations, 1);

    // Choosing a folder vets it and stores the pack folder the check found.
    const std::filesystem::path bad = dir / "bad", good = dir / "good-pack";
    write_text(good / "good", "");
    write_text(good / "pack/good", "");
    std::filesystem::create_directories(bad);
    EXPECT_EQ(p->feature_resource_set_path(p->user, "tex", "hd", "pack", bad.string().c_str()), 0);
    EXPECT_EQ(error(), "Not installed - fake");
    EXPECT_EQ(p->feature_resource_set_path(p->user, "tex", "hd", "pack", "\xff"), 0);
    EXPECT_EQ(error(), "The selected path is not valid UTF-8 text.");
    ASSERT_EQ(p->feature_resource_set_path(p->user, "tex", "hd", "pack", good.string().c_str()), 1) << error();
    ASSERT_EQ(p->feature_resource_get(p->user, "tex", "hd", 0, &r), 1);
    EXPECT_EQ(std::string(r.path), (good / "pack").string());
    ASSERT_EQ(p->feature_enable(p->user, "tex", "hd", 1), 1) << error();

    // With replacements off (dumping alone) any folder will do, until they are switched on.
    ASSERT_EQ(p->feature_set_option(p->user, "tex", "hd", "replacements", "false"), 1) << error();
    ASSERT_EQ(p->feature_resource_set_path(p->user, "tex", "hd", "pack", bad.string().c_str()), 1) << error();
    std::string why;
    EXPECT_TRUE(mod_runtime_commit("", why, true)) << why;
    EXPECT_EQ(p->feature_set_option(p->user, "tex", "hd", "replacements", "true"), 0);
    EXPECT_EQ(error(), "Not installed - fake");

    // A commit checks again, whatever was remembered.
    ASSERT_EQ(p->feature_resource_set_path(p->user, "tex", "hd", "pack", good.string().c_str()), 1) << error();
    ASSERT_EQ(p->feature_set_option(p->user, "tex", "hd", "replacements", "true"), 1) << error();
    EXPECT_TRUE(mod_runtime_commit("", why, true)) << why;
    std::filesystem::remove(good / "good");  // the folder is no pack any more
    std::filesystem::remove(good / "pack/good");
    const int before = g_validations;
    EXPECT_FALSE(mod_runtime_commit("", why, true));
    EXPECT_EQ(why, "Not installed - fake");
    EXPECT_GT(g_validations, before);
}

TEST(TexturePackHostFunctions, TheDumpSwitchReportsWhetherItTookEffect) {
    static bool dumping, stuck;
    static const char* folder;
    dumping = false, stuck = false, folder = "";
    const ModTexturePackHooks hooks{nullptr, nullptr, nullptr,
                                    [](int on) {
                                        if (!stuck) dumping = on != 0;
                                    },
                                    [] { return folder; }, nullptr, [] { return dumping ? 1 : 0; }};
    mod_texture_packs_set_hooks(&hooks);
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 0);  // no session
    folder = "/packs/a";
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 1);
    EXPECT_TRUE(dumping);
    stuck = true;  // writing the pending dumps fails: dumping stays on
    EXPECT_EQ(psx_mod_set_hd_texture_dump(0), 0);
    EXPECT_TRUE(dumping);
    stuck = false;
    EXPECT_EQ(psx_mod_set_hd_texture_dump(0), 1);
    EXPECT_EQ(psx_mod_reload_hd_texture_pack(), 0);  // no reload function: refused, not a crash
    mod_texture_packs_set_hooks(nullptr);
}
