// Selections: the designated version, setters and their refusals, requires_feature links inside
// a package, requirements across packages, and constraints on option values.
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"
#include "mods_test_util.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

// With no [[feature]] table, the package is switched as a whole, and its state is read back under
// the feature id "legacy".
const std::string kLegacyWithOption =
    "[[option]]\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"fast\"\n"
    "choice = [{value = \"fast\", label = \"Fast\"}, {value = \"slow\", label = \"Slow\"}]\n";

// Feature a needs b (with b's mode = fast), b needs c; d and e need each other.
const std::string kChain =
    "[[feature]]\nid = \"a\"\nname = \"A\"\n[[feature]]\nid = \"b\"\nname = \"B\"\n"
    "[[feature]]\nid = \"c\"\nname = \"C\"\n[[feature]]\nid = \"d\"\nname = \"D\"\n[[feature]]\nid = \"e\"\nname = \"E\"\n"
    "[[option]]\nfeature = \"b\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"slow\"\n"
    "choice = [{value = \"fast\", label = \"Fast\"}, {value = \"slow\", label = \"Slow\"}]\n"
    "[[option]]\nfeature = \"c\"\nid = \"lo\"\nlabel = \"Low\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
    "[[option]]\nfeature = \"c\"\nid = \"hi\"\nlabel = \"High\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 5\n"
    "[[resource]]\nfeature = \"c\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
    "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\nrequires_option = \"mode\"\nrequires_value = \"fast\"\n"
    "[[constraint]]\nfeature = \"b\"\nkind = \"requires_feature\"\nrequires_feature = \"c\"\n"
    "[[constraint]]\nfeature = \"d\"\nkind = \"requires_feature\"\nrequires_feature = \"e\"\n"
    "[[constraint]]\nfeature = \"e\"\nkind = \"requires_feature\"\nrequires_feature = \"d\"\n"
    "[[constraint]]\nfeature = \"c\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n";

// Each test starts from the same six manifests and no stored selections, so what a setter changes
// is seen against the manifest defaults.
class ModSelections : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // Two versions of one package let the tests tell the default pick from a pinned one.
        place(dir, "installed", "old", "1.0.0", kLegacyWithOption);
        place(dir, "installed", "old", "1.1.0", kLegacyWithOption);
        place(dir, "installed", "chain", "1.0.0", kChain);
        // The three requirements of x/top cover three outcomes: y/g applies only while mode is
        // true, ghost is not installed, and chain is installed as 1.0.0, outside ^2.0.0. Package y
        // in turn needs z/h, which makes a second step.
        place(dir, "installed", "x", "1.0.0",
              "[[feature]]\nid = \"top\"\nname = \"Top\"\n[[option]]\nfeature = \"top\"\nid = \"mode\"\nlabel = \"M\"\n"
              "type = \"boolean\"\n"
              "[[requirement]]\nfeature = \"top\"\npackage = \"y\"\nrequires_feature = \"g\"\nwhen = {mode = \"true\"}\n"
              "[[requirement]]\nfeature = \"top\"\npackage = \"ghost\"\nrequires_feature = \"g\"\n"
              "[[requirement]]\nfeature = \"top\"\npackage = \"chain\"\nrequires_feature = \"a\"\nversion = \"^2.0.0\"\n");
        place(dir, "installed", "y", "1.0.0",
              "[[feature]]\nid = \"g\"\nname = \"G\"\n"
              "[[requirement]]\nfeature = \"g\"\npackage = \"z\"\nrequires_feature = \"h\"\n");
        place(dir, "installed", "z", "1.0.0", "[[feature]]\nid = \"h\"\nname = \"H\"\n");
        // The manager is built and scanned after the manifests are written, since the scan is what
        // finds them.
        m = ModPackageManager(dir);
        ASSERT_TRUE(m.scan());
        // A refused manifest would otherwise surface later as a puzzling "not installed" error.
        // The element is only read when the check fails, so an empty list is fine.
        ASSERT_TRUE(m.ignored.empty()) << m.ignored[0];
    }
    ModPackageManager m;
    std::string error;
};

TEST_F(ModSelections, LegacyPackageSetters) {
    // With nothing stored, the highest installed version is designated.
    EXPECT_EQ(m.selected_package("old")->version, "1.1.0");
    EXPECT_FALSE(m.set_enabled("nope", true, &error));
    EXPECT_EQ(error, "package is not installed");
    EXPECT_FALSE(m.set_enabled("chain", true, &error));
    EXPECT_EQ(error, "feature-style packages must be enabled per feature");
    EXPECT_FALSE(m.set_option("old", "speed", "fast", &error));
    EXPECT_EQ(error, "unknown package option");
    EXPECT_FALSE(m.set_option("old", "mode", "medium", &error));
    EXPECT_EQ(error, "invalid option value");
    EXPECT_FALSE(m.set_option("chain", "mode", "fast", &error));
    EXPECT_EQ(error, "feature-style package options must name a feature");
    // Nothing has been set yet, so this is the manifest default; the refused calls above left no
    // value behind.
    EXPECT_EQ(m.feature_option_value("old", "legacy", "mode"), "fast");
    ASSERT_TRUE(m.set_option("old", "mode", "slow", &error));
    EXPECT_EQ(m.feature_option_value("old", "legacy", "mode"), "slow");
    // Reading an undeclared option gives an empty text, not an error, so callers cannot tell it
    // from a value by a status.
    EXPECT_EQ(m.feature_option_value("old", "legacy", "undeclared"), "");
    ASSERT_TRUE(m.set_enabled("old", true));
    EXPECT_TRUE(m.feature_enabled("old", "legacy"));
    // A pinned version that is gone designates nothing, and never falls back.
    m.selections["old"].version = "0.9.0";
    EXPECT_EQ(m.selected_package("old"), nullptr);
    EXPECT_FALSE(m.set_enabled("old", true, &error));
    EXPECT_EQ(error, "package/version is not installed");
    EXPECT_FALSE(m.select_version("old", "0.9.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    EXPECT_TRUE(m.select_version("old", "1.0.0"));
    // The enabled state belongs to the package id, not to a version: it was set while 1.1.0 was
    // designated and still holds under 1.0.0.
    EXPECT_TRUE(m.feature_enabled("old", "legacy"));
}

TEST_F(ModSelections, RequiredFeaturesFollowInsideAPackage) {
    // Switching a on pulls in b, then c through b, and also moves b's mode from its default slow
    // to the fast that a requires.
    ASSERT_TRUE(m.set_feature_enabled("chain", "a", true, &error)) << error;
    for (const char* f : {"a", "b", "c"}) EXPECT_TRUE(m.feature_enabled("chain", f)) << f;
    EXPECT_EQ(m.feature_option_value("chain", "b", "mode"), "fast");
    // Changing b's option away from what a needs switches a off; c going off collapses the chain.
    ASSERT_TRUE(m.set_feature_option("chain", "b", "mode", "slow", &error)) << error;
    // Only the feature whose condition broke goes off; b has no condition on its own mode and
    // stays on.
    EXPECT_FALSE(m.feature_enabled("chain", "a"));
    EXPECT_TRUE(m.feature_enabled("chain", "b"));
    ASSERT_TRUE(m.set_feature_enabled("chain", "a", true, &error)) << error;
    ASSERT_TRUE(m.set_feature_enabled("chain", "c", false, &error)) << error;
    // Switching off runs the other way: b loses c, then a loses b.
    for (const char* f : {"a", "b", "c"}) EXPECT_FALSE(m.feature_enabled("chain", f)) << f;
    // A cycle ends.
    ASSERT_TRUE(m.set_feature_enabled("chain", "d", true, &error)) << error;
    // Enabling d reaches e, which asks for d again; the walk has to stop there because d is
    // already on.
    EXPECT_TRUE(m.feature_enabled("chain", "e"));
    // A constraint refusal leaves the stored choice as it was.
    ASSERT_TRUE(m.set_feature_enabled("chain", "c", true, &error)) << error;
    // This is a copy, not a reference, or the comparison below would test the map against itself.
    const ModSelection before = m.selections["chain"];
    // The value 7 lies within lo's own range of 0 to 9, but hi still has its default 5, so the
    // nondecreasing rule fails. The message uses the labels, not the option ids.
    EXPECT_FALSE(m.set_feature_option("chain", "c", "lo", "7", &error));
    EXPECT_EQ(error, "chain/c: Low must be less than or equal to High");
    EXPECT_EQ(m.selections["chain"].features.at("c").values, before.features.at("c").values);
    // A text that is not an integer is refused as a value, with a different message from the
    // constraint's.
    EXPECT_FALSE(m.set_feature_option("chain", "c", "lo", "x", &error));
    EXPECT_EQ(error, "invalid feature option value");
    // The id "legacy" works for reading only; a package without features has to be switched
    // through set_enabled.
    EXPECT_FALSE(m.set_feature_enabled("old", "legacy", true, &error));
    EXPECT_EQ(error, "unknown package feature");
}

TEST_F(ModSelections, ResourcePathsAreChecked) {
    fs::create_directories(dir / "pack");
    write_text(dir / "file.bin", "x");
    // The folder exists, so the unknown resource id is the only reason left for the refusal.
    EXPECT_FALSE(m.set_feature_resource_path("chain", "c", "none", dir / "pack", &error));
    EXPECT_EQ(error, "unknown feature resource");
    EXPECT_FALSE(m.set_feature_resource_path("chain", "c", "pack", "", &error));
    EXPECT_EQ(error, "resource path is empty");
    // The manifest declares the format as folder, so a plain file is refused, with the same
    // message as a path that does not exist.
    EXPECT_FALSE(m.set_feature_resource_path("chain", "c", "pack", dir / "file.bin", &error));
    EXPECT_EQ(error, "selected resource path is not a directory");
    EXPECT_FALSE(m.set_feature_resource_path("chain", "c", "pack", dir / "missing", &error));
    EXPECT_EQ(error, "selected resource path is not a directory");
    ASSERT_TRUE(m.set_feature_resource_path("chain", "c", "pack", dir / "pack", &error)) << error;
    const ModFeatureSelection& f = m.selections.at("chain").features.at("c");
    EXPECT_EQ(f.resources.at("pack"), (dir / "pack").string());
    // Choosing a path creates the selection entry for c but does not count as a choice to switch
    // the feature on or off.
    EXPECT_FALSE(f.enabled_set);
}

TEST_F(ModSelections, RequirementsAcrossPackagesApplyOnlyToTheEffectiveCopy) {
    // The setter succeeds although two of the requirements cannot be met; these are reported when
    // the effective selections are computed.
    ASSERT_TRUE(m.set_feature_enabled("x", "top", true, &error)) << error;
    // This makes the when condition of the y requirement hold.
    ASSERT_TRUE(m.set_feature_option("x", "top", "mode", "true", &error)) << error;
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> messages;
    const auto eff = m.effective_selections(&implicit, &diagnostics, &messages);
    // The order follows the walk: y/g is required by x/top, and z/h only comes in through y/g. The
    // ghost and chain requirements add no entry.
    ASSERT_EQ(implicit.size(), 2u);
    EXPECT_EQ(implicit[0].package_id + "/" + implicit[0].feature_id, "y/g");
    EXPECT_EQ(implicit[0].required_by_package_id + "/" + implicit[0].required_by_feature_id, "x/top");
    EXPECT_EQ(implicit[1].package_id + "/" + implicit[1].feature_id, "z/h");
    EXPECT_TRUE(eff.at("z").features.at("h").enabled);
    EXPECT_EQ(m.selections.count("y"), 0u);  // the stored choices are untouched
    EXPECT_TRUE(m.feature_implicitly_enabled("y", "g"));
    // The player chose x/top directly, so it is not implicit even though it is enabled.
    EXPECT_FALSE(m.feature_implicitly_enabled("x", "top"));
    ASSERT_EQ(messages.size(), 2u);
    // Messages come in manifest order.
    EXPECT_EQ(messages[0], "x/top requires ghost/g, but package ghost is not in this build's mod catalog");
    // Version 1.0.0 has major 1 where the caret asks for 2, so chain/a stays off, although the
    // package is installed.
    EXPECT_EQ(messages[1], "x/top requires chain/a, but chain 1.0.0 does not satisfy ^2.0.0");
    // Each unmet requirement gives one diagnostic beside its message, keyed by the package and
    // feature it asked for.
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0].resource, "requirement:ghost/g");
}

}  // namespace
