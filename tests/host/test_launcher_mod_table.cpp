// The launcher's mod table over a real package store in a scratch folder: packages listed at
// their selected version with their details, another installed version selected (and saved),
// removal of an inactive version and refusal of the active one, and a package file installed or
// refused with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/launcher/launcher_mod_table.h"
#include "mods/mod_runtime.h"
#include "tests/mods/zip_writer.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

std::string manifest(const char* id, const char* version) {
    return std::string("format_version = 4\nid = \"") + id + "\"\nversion = \"" + version +
           "\"\nname = \"Demo caption\"\nauthor = \"Ann\"\nlicense = \"MIT\"\n\n[[target]]\ngame_id = \"DEMO\"\n\n"
           "[[feature]]\nid = \"caption\"\nname = \"New caption\"\n";
}

class LauncherModTable : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"1.0.0", "1.1.0"}) {
            fs::create_directories(dir / "mods/installed/demo-caption" / v);
            psx_test::write_file(dir / "mods/installed/demo-caption" / v / "manifest.toml", manifest("demo-caption", v));
        }
        std::string error;
        ASSERT_TRUE(AmbertideV4::mod_runtime_initialize((dir / "mods").string(), "DEMO", 0x80010000, "", error)) << error;
        table = launcher_mod_table();
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override {
        // Later tests start without mods.
        std::string e;
        AmbertideV4::mod_runtime_initialize((dir / "none").string(), "", 0, "", e);
    }
    std::string selected_version() {
        VantorLauncherCModPackage p{};
        return table->package_get(table->user, 0, &p) ? p.version : "";
    }
    psx_test::TempDir dir;
    const VantorLauncherCModProvider* table = nullptr;
};

TEST_F(LauncherModTable, VersionsAreListedSelectedAndSaved) {
    ASSERT_EQ(table->package_count(table->user), 1);
    VantorLauncherCModPackage p{};
    ASSERT_EQ(table->package_get(table->user, 0, &p), 1);
    EXPECT_STREQ(p.id, "demo-caption");
    EXPECT_STREQ(p.author, "Ann");
    EXPECT_STREQ(p.license, "MIT");
    EXPECT_EQ(p.removable, 1);
    EXPECT_EQ(table->package_get(table->user, 1, &p), 0);
    ASSERT_EQ(table->version_count(table->user, "demo-caption"), 2);
    const std::string first = selected_version();
    const std::string other = first == "1.0.0" ? "1.1.0" : "1.0.0";
    ASSERT_EQ(table->select(table->user, "demo-caption", other.c_str()), 1) << table->error(table->user);
    EXPECT_EQ(selected_version(), other);
    int selected = 0;
    for (int i = 0; i < 2; ++i) {
        VantorLauncherCModVersion v{};
        ASSERT_EQ(table->version_get(table->user, "demo-caption", i, &v), 1);
        if (v.selected) {
            ++selected;
            EXPECT_EQ(v.version, other);
        }
    }
    EXPECT_EQ(selected, 1);
    EXPECT_NE(psx_test::read_file(dir / "mods/state.toml").find(other), std::string::npos) << "the choice is saved";
    EXPECT_EQ(table->select(table->user, "demo-caption", "9.9.9"), 0);
    EXPECT_EQ(table->version_count(table->user, "no-such-package"), 0);
}

TEST_F(LauncherModTable, TheActiveVersionIsNotRemovedAnInactiveOneIs) {
    const std::string active = selected_version();
    const std::string other = active == "1.0.0" ? "1.1.0" : "1.0.0";
    ASSERT_EQ(table->feature_enable(table->user, "demo-caption", "caption", 1), 1) << table->error(table->user);
    EXPECT_EQ(table->remove(table->user, "demo-caption", active.c_str()), 0);
    EXPECT_NE(std::string(table->error(table->user)).find("active"), std::string::npos) << table->error(table->user);
    EXPECT_TRUE(fs::exists(dir / "mods/installed/demo-caption" / active));
    ASSERT_EQ(table->remove(table->user, "demo-caption", other.c_str()), 1) << table->error(table->user);
    EXPECT_FALSE(fs::exists(dir / "mods/installed/demo-caption" / other));
    EXPECT_EQ(table->version_count(table->user, "demo-caption"), 1);
}

TEST_F(LauncherModTable, APackageFileIsInstalledOrRefusedWithTheReason) {
    const fs::path good = dir / "extra.dareru", bad = dir / "notes.dareru";
    psx_test::write_file(good, mods_test::build_zip({{"manifest.toml", manifest("demo-extra", "2.0.0"), 8}}));
    psx_test::write_file(bad, "not a package");
    ASSERT_EQ(table->install(table->user, good.c_str()), 1) << table->error(table->user);
    EXPECT_EQ(table->package_count(table->user), 2);
    EXPECT_TRUE(fs::exists(dir / "mods/installed/demo-extra/2.0.0/manifest.toml"));
    EXPECT_EQ(table->install(table->user, bad.c_str()), 0);
    EXPECT_EQ(std::string(table->error(table->user)).rfind("The package could not be installed: ", 0), 0u)
        << table->error(table->user);
    EXPECT_EQ(table->package_count(table->user), 2);
}

}  // namespace
