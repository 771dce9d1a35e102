// The catalog scan: folder layout, mismatched folders, bundled versus installed, developer
// content, the legacy folder's migration, and version removal.
#include "mods/mod_packages.h"
#include "mods_test_util.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

const std::string kLegacy = "";
// The option and the first patch belong to the developer feature, the second patch to keep.
// Dropping dev has to take its own parts along and leave keep's patch alone.
const std::string kTwoChannels =
    "[[feature]]\nid = \"keep\"\nname = \"Keep\"\n[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\n"
    "[[option]]\nfeature = \"dev\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
    "[[patch]]\nfeature = \"dev\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n"
    "[[patch]]\nfeature = \"keep\"\ntarget = \"main_exe\"\naddress = 4\nexpected = \"00\"\nreplace = \"01\"\n";

class ModStore : public ScratchDir {
protected:
    // The fixture does not create this subfolder, which lets the first test start without any
    // root.
    fs::path root() const { return dir / "mods"; }
};

TEST_F(ModStore, MissingRootIsAnEmptyCatalog) {
    ModPackageManager m(root());
    EXPECT_TRUE(m.scan());
    EXPECT_TRUE(m.catalog.empty());
    EXPECT_TRUE(m.ignored.empty());
}

TEST_F(ModStore, ScanCataloguesCheckedVersionsOnly) {
    // Version 1.0.0 of a exists in both places. The installed copy wins, and the duplicate is not
    // reported as ignored.
    place(root(), "bundled", "a", "1.0.0", kLegacy);
    place(root(), "installed", "a", "1.0.0", kLegacy);
    place(root(), "installed", "a", "1.9.0", kLegacy);
    place(root(), "installed", "a", "1.10.0", kLegacy);
    place(root(), "bundled", "b", "2.0.0", kLegacy);
    // The folder says 1.0.0 and the manifest 1.0.1, so the version is ignored with a reason.
    write_text(root() / "installed" / "my.mod" / "1.0.0" / "manifest.toml", package_manifest("my.mod", "1.0.1", ""));
    place(root(), "installed", "broken", "1.0.0", "[[feature]]\n");
    // A version folder without a manifest is passed over silently: it is neither in the catalog
    // nor in the ignored list.
    fs::create_directories(root() / "installed" / "empty" / "1.0.0");
    place(root(), "installed", "devonly", "1.0.0", "", 7);
    // Replaces the manifest just placed. The channel line goes to the very front because a TOML
    // key after a table header would belong to that table. The package then disappears from the
    // scan without an ignored entry.
    write_text(root() / "installed" / "devonly" / "1.0.0" / "manifest.toml",
               package_manifest("devonly", "1.0.0", "", 7).insert(0, "channel = \"developer\"\n"));
    place(root(), "installed", "mixed", "1.0.0", kTwoChannels);
    ModPackageManager m(root());
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    std::vector<std::string> ids;
    for (const auto& [id, v] : m.catalog) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "mixed"}));
    EXPECT_EQ(m.catalog.at("a").at("1.0.0").origin, MOD_ORIGIN_INSTALLED);
    EXPECT_EQ(m.catalog.at("b").at("2.0.0").origin, MOD_ORIGIN_BUNDLED);
    // The version map is ordered as text, giving 1.0.0, 1.10.0, 1.9.0. Selection must compare the
    // numbers instead: taking the map's last key would pick 1.9.0, while the right default is
    // 1.10.0.
    EXPECT_EQ(m.catalog.at("a").begin()->first, "1.0.0");
    EXPECT_EQ(std::next(m.catalog.at("a").begin())->first, "1.10.0");
    EXPECT_EQ(m.selected_package("a")->version, "1.10.0");
    const ModPackage& mixed = m.catalog.at("mixed").at("1.0.0");
    ASSERT_EQ(mixed.feature.size(), 1u);
    EXPECT_EQ(mixed.feature[0].id, "keep");
    EXPECT_TRUE(mixed.option.empty());
    ASSERT_EQ(mixed.patch.size(), 1u);
    EXPECT_EQ(mixed.patch[0].feature, "keep");
    ASSERT_EQ(m.ignored.size(), 2u);
    // Sorted so that the checks below do not depend on the order in which the scan met the
    // folders. For broken, only the path at the start is checked, not the parser's wording.
    std::sort(m.ignored.begin(), m.ignored.end());
    EXPECT_EQ(m.ignored[0].rfind((root() / "installed" / "broken" / "1.0.0" / "manifest.toml").string() + ": ", 0), 0u);
    EXPECT_EQ(m.ignored[1], (root() / "installed" / "my.mod" / "1.0.0" / "manifest.toml").string() +
                                ": package path does not match manifest id/version");
}

TEST_F(ModStore, AFileInPlaceOfTheBundledFolderFailsTheScan) {
    write_text(root() / "bundled", "not a folder");
    place(root(), "installed", "a", "1.0.0", kLegacy);
    // A second obstacle: the old packages path is a file too. Its failed migration only adds an
    // ignored entry, counting 0 versions, while the bundled path is what fails the scan.
    write_text(root() / "packages", "not a folder either");
    ModPackageManager m(root());
    std::string error;
    EXPECT_FALSE(m.scan(&error));
    EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u);
    // Package a is valid and installed, yet a failed scan leaves no partial catalog behind.
    EXPECT_TRUE(m.catalog.empty());
    ASSERT_EQ(m.ignored.size(), 1u);
    EXPECT_NE(m.ignored[0].find(": could not migrate 0 package version(s) to "), std::string::npos);
}

TEST_F(ModStore, LegacyFolderMovesIntoInstalled) {
    place(root(), "packages", "a", "1.0.0", kLegacy);
    write_text(root() / "packages" / "a" / "1.0.0" / "data.bin", "keep me");
    place(root(), "packages", "b", "1.0.0", kLegacy);
    // b 1.0.0 is already bundled, so its legacy copy is dropped and not moved to installed. Only
    // a, which exists nowhere else, is moved, together with its extra file.
    place(root(), "bundled", "b", "1.0.0", kLegacy);
    ModPackageManager m(root());
    ASSERT_TRUE(m.scan());
    EXPECT_FALSE(fs::exists(root() / "packages"));
    EXPECT_EQ(read_text(root() / "installed" / "a" / "1.0.0" / "data.bin"), "keep me");
    EXPECT_FALSE(fs::exists(root() / "installed" / "b"));
    EXPECT_EQ(m.catalog.at("a").at("1.0.0").origin, MOD_ORIGIN_INSTALLED);
    EXPECT_TRUE(m.ignored.empty());
}

TEST_F(ModStore, RemovalRefusesWhatIsInUse) {
    const std::string needs_a = "[[dependency]]\nid = \"a\"\nversion = \">=1.0.0\"\n";
    place(root(), "installed", "a", "1.2.0", kLegacy);
    place(root(), "installed", "a", "1.3.0", kLegacy);
    place(root(), "installed", "b", "1.0.0", needs_a);
    place(root(), "bundled", "c", "1.0.0", kLegacy);
    place(root(), "installed", "req", "1.0.0",
          "[[feature]]\nid = \"top\"\nname = \"Top\"\ndefault_enabled = true\n"
          "[[requirement]]\nfeature = \"top\"\npackage = \"lib\"\nrequires_feature = \"core\"\n");
    place(root(), "installed", "lib", "1.0.0", "[[feature]]\nid = \"core\"\nname = \"Core\"\n");
    ModPackageManager m(root());
    ASSERT_TRUE(m.scan());
    std::string error;
    ASSERT_TRUE(m.select_version("a", "1.3.0"));
    ASSERT_TRUE(m.set_enabled("a", true));
    EXPECT_FALSE(m.remove_version("a", "1.3.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    ASSERT_TRUE(m.set_enabled("b", true));
    // 1.3.0 would meet b's >=1.0.0 as well, yet 1.2.0 is refused: it lies in the range an enabled
    // package asks for, and the check does not look for a substitute.
    EXPECT_FALSE(m.remove_version("a", "1.2.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by b");
    // Neither req nor lib was ever selected. The feature top is on through its default alone, and
    // that is enough to protect the package it requires.
    EXPECT_FALSE(m.remove_version("lib", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by req/top");
    EXPECT_FALSE(m.remove_version("c", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a bundled package; it ships with the game");
    EXPECT_FALSE(m.remove_version("zzz", "9.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    // With b off, nothing claims 1.2.0 any more, so the call refused above now succeeds and 1.3.0
    // stays.
    ASSERT_TRUE(m.set_enabled("b", false));
    ASSERT_TRUE(m.remove_version("a", "1.2.0", &error)) << error;
    EXPECT_FALSE(fs::exists(root() / "installed" / "a" / "1.2.0"));
    EXPECT_EQ(m.catalog.at("a").size(), 1u);
    // This was b's last version, so its whole catalog entry goes, not just the version.
    ASSERT_TRUE(m.remove_version("b", "1.0.0", &error)) << error;
    EXPECT_EQ(m.catalog.count("b"), 0u);
    EXPECT_EQ(m.selections.count("b"), 1u);  // the choice stays, dormant
    EXPECT_EQ(m.dormant_selections(), std::vector<std::string>{"b"});
}

}  // namespace
