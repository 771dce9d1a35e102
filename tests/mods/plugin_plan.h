// A plan of native plug-ins for the mod suites: a catalog in a scratch folder with one package
// whose features each name a plug-in, committed and activated. The test registers those ids (or
// loads a library) before it commits; teardown leaves the process without mods or plug-ins.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_host_api.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "mods/mod_snapshot.h"
#include "tests/mods/mods_test_util.h"

namespace mods_test {

// A catalog with one package whose features name plug-ins, committed into a plan; the plug-in
// ids are registered by the test (or loaded from the sample library) before the commit.
class ModPluginPlan : public ScratchDir {
protected:
    void TearDown() override {
        std::string e;
        AmbertideV4::mod_runtime_initialize(no_mods_folder(), "", 0, "", e);
        AmbertideV4::mod_runtime_activate_plugins();
        AmbertideV4::mod_clear_plugins_for_tests();
        reset_live_option_overrides();  // a live change lasts for the process otherwise
        mod_snapshot_clear_for_tests();
        ScratchDir::TearDown();
    }
    // `features`: {feature id, plug-in id} in plan order; each feature has an integer option
    // "level" (1 to 9, default 2).
    void commit(const std::vector<std::pair<std::string, std::string>>& features) {
        std::string m;
        for (const auto& [f, p] : features)
            m += "[[feature]]\nid = \"" + f + "\"\nname = \"F\"\ndefault_enabled = true\n[[option]]\nfeature = \"" + f +
                 "\"\nid = \"level\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 1\nmax = 9\ndefault = 2\n[[plugin]]\nfeature = \"" +
                 f + "\"\nid = \"" + p + "\"\n";
        commit_package("pkg", m);
    }
    // One package `id` for game "GAME" whose features, options and plug-ins are `body` (manifest
    // tables), committed and activated.
    void commit_package(const std::string& id, const std::string& body) {
        write_text(dir / "mods/installed" / id / "1.0.0/manifest.toml",
                   "format_version = 5\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"GAME\"\n" + body);
        std::string error;
        ASSERT_TRUE(AmbertideV4::mod_runtime_initialize((dir / "mods").string(), "GAME", 0, "", error)) << error;
        ASSERT_TRUE(AmbertideV4::mod_runtime_commit("", error, true)) << error;
        ASSERT_TRUE(AmbertideV4::mod_runtime_plan().ok);
        AmbertideV4::mod_runtime_activate_plugins();
    }
};

}  // namespace mods_test
