// Regional builds with two real programs (builds A and B) in a package with a catalog: the disc
// decides which build runs. The second build inherits the first one's standard output, so
// reading that output to its end also waits for the build that was started.
#include "config/runtime_paths.h"
#include "host/disc/regional_build.h"
#include "tests/support/discsel_fixtures.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Package : ::testing::Test {
    psx_test::TempDir root;
    fs::path a, b, disc_a, disc_b;

    void SetUp() override {
        AmbertideV4::regional::reset_for_tests();
        fs::create_directories(root.path() / "a");
        fs::create_directories(root.path() / "b");
        a = root.path() / "a" / "discsel_build_a";
        b = root.path() / "b" / "discsel_build_b";
        fs::copy_file(DISCSEL_BUILD_A, a);
        fs::copy_file(DISCSEL_BUILD_B, b);
        disc_a = psx_test::make_ps1_disc(root.path(), "a.iso", "SLES_111.11");
        disc_b = psx_test::make_ps1_disc(root.path(), "b.iso", "SLES_222.22");
        ASSERT_FALSE(disc_b.empty()) << "genisoimage is needed";
        write_catalog("a/discsel_build_a", "b/discsel_build_b");
    }
    void TearDown() override {
        runtime_paths_reset();
        AmbertideV4::regional::reset_for_tests();
    }

    std::string profile(const std::string& id, const fs::path& disc, const std::string& backend) {
        return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + psx_test::sha256sum_of(disc) +
               "\"\nsize = " + std::to_string(fs::file_size(disc)) + "\nbackend = \"" + backend + "\"\n";
    }
    void write_catalog(const std::string& backend_a, const std::string& backend_b, const std::string& id_b = "SLES-22222") {
        psx_test::write_file(root.path() / "regional-launch.toml",
                             profile("SLES-11111", disc_a, backend_a) + profile(id_b, disc_b, backend_b));
    }
    std::string run(const fs::path& exe, const std::string& args, int* rc) {
        return psx_test::run_capture("'" + exe.string() + "' " + args + " 2>&1", rc);
    }
};

TEST_F(Package, AnotherBuildsDiscStartsThatBuild) {
    int rc = -1;
    const std::string out = run(a, "--disc '" + disc_b.string() + "' --game x.toml --fullscreen", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "discsel_build_b running selected=" + disc_b.string() + " args=--disc|" + disc_b.string() +
                       "|--fullscreen\n");
    EXPECT_NE(psx_test::read_file(root.path() / "europe-selection.toml").find("SLES-22222"), std::string::npos);
    // The hand-over ends with the other build's exit code, not with having started it.
    psx_test::run_capture("DISCSEL_EXIT_CODE=7 '" + a.string() + "' --disc '" + disc_b.string() + "' 2>&1", &rc);
    EXPECT_EQ(rc, 7);

    // Its own disc: A goes on with it, and later starts without --disc find it remembered.
    EXPECT_EQ(run(a, "--disc '" + disc_a.string() + "'", &rc),
              "discsel_build_a running selected=" + disc_a.string() + " args=--disc|" + disc_a.string() + "\n");
    EXPECT_EQ(run(a, "", &rc), "discsel_build_a running selected=" + disc_a.string() + " args=\n");
    EXPECT_EQ(rc, 0);

    EXPECT_EQ(run(a, "--regional-probe --disc '" + disc_b.string() + "'", &rc),
              "regional profile=SLES-22222 backend=discsel_build_b\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run(b, "--regional-exec-probe --disc '" + disc_b.string() + "'", &rc), "regional entered=SLES-22222\n");

    // A remembered disc that was deleted is ignored, unless a probe asks.
    fs::remove(disc_a);
    EXPECT_EQ(run(a, "", &rc), "Unsupported European disc or missing backend\ndiscsel_build_a running selected= args=\n");
    run(a, "--regional-probe", &rc);
    EXPECT_EQ(rc, 1);
}

TEST_F(Package, UnknownDiscsAndUndeclaredPrograms) {
    int rc = -1;
    const fs::path stray = psx_test::make_ps1_disc(root.path(), "c.iso", "SLES_222.22", "other content");
    EXPECT_EQ(run(a, "--disc '" + stray.string() + "'", &rc), "Unsupported European disc or missing backend\n");
    EXPECT_EQ(rc, 1);  // right serial, other SHA-256

    fs::create_directories(root.path() / "c");
    fs::copy_file(DISCSEL_BUILD_A, root.path() / "c" / "discsel_build_a");
    EXPECT_EQ(run(root.path() / "c" / "discsel_build_a", "", &rc),
              "regional launcher: Executable not declared in regional catalog\n");
    EXPECT_EQ(rc, 1);

    // Without a catalog nothing happens.
    fs::remove(root.path() / "regional-launch.toml");
    EXPECT_EQ(run(a, "--game x.toml", &rc), "discsel_build_a running selected= args=--game|x.toml\n");
}

TEST_F(Package, CatalogRules) {
    runtime_paths_set_module_path(a.string());
    struct Case {
        std::string backend_b;
        std::string id_b;
        std::string error;
    } cases[] = {
        {"b/../b/discsel_build_b", "SLES-22222", ""},
        {"../outside/discsel_build_b", "SLES-22222", "Profile backend escapes package"},
        {"/abs/discsel_build_b", "SLES-22222", "Profile backend must be relative"},
        {"b/discsel_build_b", "SLES-11111", "Duplicate regional profile"},
        {"a/../a/discsel_build_a", "SLES-33333", "Duplicate regional profile"},
        {"b/discsel_build_b", "", "Invalid regional identity"},
    };
    for (const Case& c : cases) {
        write_catalog("a/discsel_build_a", c.backend_b, c.id_b);
        std::string error;
        try {
            AmbertideV4::regional::load(a.c_str());
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.backend_b;
    }
    // Found up to three folders above the executable, not four.
    fs::path deep = root.path() / "x" / "y" / "z";
    fs::create_directories(deep);
    fs::copy_file(DISCSEL_BUILD_A, deep / "prog");
    runtime_paths_set_module_path((deep / "prog").string());
    AmbertideV4::regional::reset_for_tests();
    EXPECT_THROW(AmbertideV4::regional::load((deep / "prog").c_str()), std::runtime_error);
    fs::create_directories(deep / "w");
    fs::copy_file(DISCSEL_BUILD_A, deep / "w" / "prog");
    runtime_paths_set_module_path((deep / "w" / "prog").string());
    EXPECT_NO_THROW(AmbertideV4::regional::load((deep / "w" / "prog").c_str()));
    EXPECT_TRUE(AmbertideV4::regional::state().profiles.empty());
}

TEST_F(Package, LauncherPickAndHandOver) {
    runtime_paths_set_module_path(a.string());
    AmbertideV4::regional::load(a.c_str());
    EXPECT_EQ(AmbertideV4::regional::picked(disc_a.c_str()), 0);
    EXPECT_EQ(AmbertideV4::regional::picked(disc_b.c_str()), 1);
    ASSERT_NE(AmbertideV4::regional::state().pending, nullptr);
    EXPECT_EQ(AmbertideV4::regional::state().pending->id, "SLES-22222");
    EXPECT_EQ(AmbertideV4::regional::picked((root.path() / "none.iso").c_str()), -1);

    // A build that cannot start leaves the earlier choice in place.
    const std::string before = psx_test::read_file(root.path() / "europe-selection.toml");
    fs::remove(b);
    psx_test::write_file(b, "not a program");
    EXPECT_EQ(AmbertideV4::regional::handoff(), 1);
    EXPECT_EQ(psx_test::read_file(root.path() / "europe-selection.toml"), before);
}

}  // namespace

namespace {

// The choice is published whole under a name nobody can plant ahead: links at the file or at a
// temporary name of this process are replaced or left alone, never written through, and what a
// killed writer left beside the file goes.
TEST_F(Package, RememberingAChoiceWritesThroughNoLink) {
    namespace regional = AmbertideV4::regional;
    regional::set_root(root.path());
    const fs::path victim = root.path() / "victim.txt", selection = root.path() / "europe-selection.toml";
    psx_test::write_file(victim, "keep me");
    fs::create_symlink(victim, root.path() / ("europe-selection-" + std::to_string(::getpid()) + ".tmp"));
    fs::create_symlink(victim, selection);
    const fs::path left = root.path() / ("europe-selection.toml." + std::to_string(psx_test::ended_process_id()) + ".q1.tmp");
    psx_test::write_file(left, "half a selection");
    const regional::Profile profile{"SLES-22222", "", 0, {}};
    regional::remember(profile, disc_b.string());
    EXPECT_EQ(psx_test::read_file(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(selection));
    EXPECT_EQ(psx_test::read_file(selection), "profile = \"SLES-22222\"\ndisc = \"" + disc_b.string() + "\"\n");
    EXPECT_FALSE(fs::exists(left));
}

TEST_F(Package, AChoiceThatCannotBeRememberedStartsNothing) {
    fs::create_directories(root.path() / "europe-selection.toml" / "blocker");
    int rc = -1;
    // Had the other build started, its line would appear here: it shares this output.
    EXPECT_EQ(run(a, "--disc '" + disc_b.string() + "'", &rc), "regional launcher: Cannot commit regional selection\n");
    EXPECT_EQ(rc, 1);
}

}  // namespace
