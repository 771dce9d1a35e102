// Portable toolchain: a pack archive is installed only when it is the pack whose SHA-256 the build
// carries, and a download is https only; the install points latest at the new pack, and pruning removes
// only older packs the cache itself installed. Healing the cache's latest pointer. Version and tag
// rules as tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/psx_sha256.h"
#include "platform/child_process.h"
#include "tests/launcher/launcher_fixture.h"

namespace fs = std::filesystem;

namespace {

void make_pack(const fs::path& root, const std::string& version) {
    fs::create_directories(root / "bin");
    psx_test::write_file(root / "bin/cc", "#!/bin/sh\nexec " + codegen_find_on_path("cc") + " \"$@\"\n");
    fs::permissions(root / "bin/cc", fs::perms::owner_all, fs::perm_options::add);
    psx_test::write_file(root / "solvane-toolchain.json", "{\n  \"version\": \"" + version + "\"\n}\n");
}

std::string sha256_hex(const fs::path& file) {
    uint8_t d[32];
    EXPECT_EQ(psx_sha256_file(file, d), PSX_FILE_HASH_OK);
    std::string s;
    for (uint8_t b : d) {
        static const char* const hx = "0123456789abcdef";
        s += hx[b >> 4];
        s += hx[b & 15];
    }
    return s;
}

// The digest that decides is the one the build carries: a release address serves the archive and
// could serve any digest beside it.
TEST(Toolchain, APackIsInstalledOnlyWhenItIsTheOneTheBuildCarriesAndPrunesOnlyOwnPacks) {
    launcher_test::Project project;
    const fs::path src = project.dir() / "pack-src";
    make_pack(src / "cmake-clang-v1", "1.0.20");
    const fs::path archive = project.dir() / kToolchainAsset;
    psx::ChildSpawn tar;
    tar.argv = {"tar", "-czf", archive.string(), "-C", src.string(), "cmake-clang-v1"};
    ASSERT_EQ(psx::child_run_wait(tar), 0);
    const std::string carried = toolchain_carried_digest();

    // The cache already holds an older pack of its own, someone else's folder and a link.
    const fs::path cache = project.dir() / "cache";
    make_pack(cache / "1.0.10", "1.0.10");
    psx_test::write_file(cache / "1.0.10" / kToolchainPackMarker, "");
    make_pack(cache / "shared-by-user", "9.9.9");
    fs::create_directory_symlink(cache / "shared-by-user", cache / "user-link");

    std::string err;
    toolchain_set_carried_digest(std::string(64, '0'));
    EXPECT_FALSE(toolchain_install_carried(archive, nullptr, nullptr, &err));
    EXPECT_NE(err.find("is not the pack this build knows (its SHA-256 is " + sha256_hex(archive)), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(cache / "1.0.20"));
    EXPECT_TRUE(fs::exists(cache / "1.0.10"));

    toolchain_set_carried_digest("");
    EXPECT_FALSE(toolchain_install_carried(archive, nullptr, nullptr, &err));
    EXPECT_EQ(err, "This build carries no SHA-256 of the toolchain pack, so nothing was installed.");

    toolchain_set_carried_digest(sha256_hex(archive));
    ASSERT_TRUE(toolchain_install_carried(archive, nullptr, nullptr, &err)) << err;
    toolchain_set_carried_digest(carried);
    EXPECT_TRUE(fs::exists(cache / "1.0.20/bin/cc"));
    EXPECT_EQ(fs::read_symlink(cache / "latest"), fs::path("1.0.20"));
    EXPECT_FALSE(fs::exists(cache / "1.0.10"));
    EXPECT_TRUE(fs::exists(cache / "shared-by-user/bin/cc"));
    EXPECT_TRUE(fs::is_symlink(cache / "user-link"));
    std::string bin;
    ASSERT_TRUE(resolve_toolchain_bin(&bin));
    EXPECT_EQ(fs::path(bin), cache / "1.0.20/bin");
    EXPECT_TRUE(fs::is_empty(project.dir() / "tmp"));
}

// A download starts only from an https:// address, with curl by its absolute path (never one found
// through PATH), refusing plain and file: transfers and redirects to them; a build that carries no
// digest downloads nothing.
TEST(Toolchain, ADownloadIsHttpsOnlyByAbsoluteCurlAndNeedsTheCarriedDigest) {
    launcher_test::Project project;
    const std::string carried = toolchain_carried_digest();
    toolchain_set_carried_digest(std::string(64, 'a'));
    const struct {
        const char* repo;  // nullptr: unset
        const char* error;
    } cases[] = {
        {nullptr, "No toolchain release address is set (AMBERTIDE_TOOLCHAIN_REPO)."},
        {"file:///srv/mirror", "The toolchain release address file:///srv/mirror is not an https:// address, so nothing "
                               "was downloaded."},
        {"http://example.invalid/tc", "The toolchain release address http://example.invalid/tc is not an https:// "
                                      "address, so nothing was downloaded."},
        {"HTTPS://example.invalid", "The toolchain release address HTTPS://example.invalid is not an https:// address, "
                                    "so nothing was downloaded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repo ? c.repo : "(unset)");
        if (c.repo) setenv("AMBERTIDE_TOOLCHAIN_REPO", c.repo, 1);
        else unsetenv("AMBERTIDE_TOOLCHAIN_REPO");
        std::string err;
        EXPECT_FALSE(host_download_and_install_toolchain(nullptr, nullptr, &err));
        EXPECT_EQ(err, c.error);
        // The setup page links only to an address the download would use.
        EXPECT_EQ(toolchain_release_address(), "");
    }
    setenv("AMBERTIDE_TOOLCHAIN_REPO", "https://example.invalid/tc/", 1);
    EXPECT_EQ(toolchain_release_address(), "https://example.invalid/tc");
    toolchain_set_carried_digest("");
    std::string err;
    EXPECT_FALSE(host_download_and_install_toolchain(nullptr, nullptr, &err));
    EXPECT_EQ(err, "This build carries no SHA-256 of the toolchain pack, so nothing was downloaded. Pick a toolchain "
                   "archive instead.");
    EXPECT_TRUE(fs::is_empty(project.dir() / "tmp"));
    toolchain_set_carried_digest(carried);

    const std::vector<std::string> argv = toolchain_curl_argv("https://example.invalid/a.tar.gz", "/tmp/a.tar.gz");
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv[0], "/usr/bin/curl");
    const auto after = [&](const char* flag) {
        for (size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == flag) return argv[i + 1];
        return std::string();
    };
    EXPECT_EQ(after("--proto"), "=https");
    EXPECT_EQ(after("--proto-redir"), "=https");
    EXPECT_EQ(argv.back(), "https://example.invalid/a.tar.gz");
}

TEST(Toolchain, AnArchiveWithoutACompilerOrWithABrokenOneIsRefused) {
    launcher_test::Project project;
    struct Case {
        const char* name;
        std::string cc;  // empty: no compiler at all
        const char* error;
    } cases[] = {
        {"empty", "", "Toolchain archive missing bin/cc."},
        {"broken", "#!/bin/sh\nexit 1\n", "The new toolchain pack did not pass its check: the compiler does not run."},
    };
    for (const Case& c : cases) {
        const fs::path src = project.dir() / c.name;
        fs::create_directories(src / "pack/bin");
        psx_test::write_file(src / "pack/readme", "x");
        if (!c.cc.empty()) {
            psx_test::write_file(src / "pack/bin/cc", c.cc);
            fs::permissions(src / "pack/bin/cc", fs::perms::owner_all, fs::perm_options::add);
        }
        const fs::path archive = project.dir() / (std::string(c.name) + ".tar.gz");
        psx::ChildSpawn tar;
        tar.argv = {"tar", "-czf", archive.string(), "-C", src.string(), "pack"};
        ASSERT_EQ(psx::child_run_wait(tar), 0);
        std::string err;
        EXPECT_FALSE(host_install_toolchain_archive(archive, nullptr, nullptr, &err)) << c.name;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(project.dir() / "cache/latest")) << c.name;
    }
}

TEST(Toolchain, VersionOrderAndTags) {
    struct Cmp {
        const char *a, *b;
        int want;
    } cmps[] = {
        {"1.0.14", "1.0.14", 0}, {"v1.0.14", "1.0.14", 0}, {"1.0", "1.0.0", -1},
        {"1.0.15-rc", "1.0.14", 1}, {"2", "10", -1}, {nullptr, "", 0},
    };
    for (const Cmp& c : cmps) EXPECT_EQ(version_cmp(c.a, c.b), c.want) << (c.a ? c.a : "null") << " " << c.b;
    struct Tag {
        const char *version, *tag;
    } tags[] = {{"1.2/3", "1.2_3"}, {"latest", "offline"}, {"", "offline"}, {"..", "offline"}, {"1.0.20", "1.0.20"}};
    for (const Tag& t : tags) EXPECT_EQ(toolchain_tag(t.version), t.tag) << t.version;
}

// A pack below SOLVANE_TOOLCHAIN_MIN_VERSION (1.0.14 when unset) is not ready; a pack without a
// manifest passes only with the test switched off.
TEST(Toolchain, TheActivePackMustMeetTheMinimumVersion) {
    launcher_test::Project project;
    const char* saved = getenv("SOLVANE_TOOLCHAIN_MIN_VERSION");
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* manifest;  // null: the pack has none
        const char* min;       // null: unset
        int meets;
    } const cases[] = {
        {"1.0.14", nullptr, 1}, {"1.0.13", nullptr, 0}, {"v1.0.20", nullptr, 1}, {nullptr, nullptr, 0},
        {nullptr, "off", 1},    {nullptr, "NONE", 1},   {nullptr, "0", 1},        {"1.0.13", "1.0.12", 1},
        {"1.0.13", "", 0},      {"1.0", "1.0.0", 0},
    };
    CodegenHostState& g = codegen_host_state();
    for (const Case& c : cases) {
        const fs::path pack = project.dir() / "pack";
        fs::remove_all(pack);
        make_pack(pack, c.manifest ? c.manifest : "");
        if (!c.manifest) fs::remove(pack / "solvane-toolchain.json");
        if (c.min) setenv("SOLVANE_TOOLCHAIN_MIN_VERSION", c.min, 1);
        else unsetenv("SOLVANE_TOOLCHAIN_MIN_VERSION");
        g.toolchain_bin = (pack / "bin").string();
        EXPECT_EQ(active_toolchain_meets_min(), c.meets)
            << (c.manifest ? c.manifest : "no manifest") << " against " << (c.min ? c.min : "(unset)");
    }
    g.toolchain_bin.clear();
    EXPECT_EQ(active_toolchain_meets_min(), 0) << "no active pack";
    if (saved) setenv("SOLVANE_TOOLCHAIN_MIN_VERSION", keep.c_str(), 1);
    else unsetenv("SOLVANE_TOOLCHAIN_MIN_VERSION");
}

// The check names the step that failed and is empty after a pass; activating an installed pack
// records it in the project's stamp and puts it in front, where the next search finds it.
TEST(Toolchain, AnActivatedPackIsRecordedAndInFrontAndItsCheckNamesTheFailedStep) {
    launcher_test::Project project;
    CodegenHostState& g = codegen_host_state();
    g.project_root = project.root().string();
    const fs::path cache = project.dir() / "cache";
    make_pack(cache / "1.0.20", "1.0.20");
    make_pack(cache / "broken", "1.0.21");
    psx_test::write_file(cache / "broken/bin/cc", "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(toolchain_bin_is_healthy(cache / "broken/bin"), 0);
    EXPECT_EQ(g.tc_check_step, "the compiler does not run");
    EXPECT_EQ(toolchain_bin_is_healthy(cache / "1.0.20/bin"), 1);
    EXPECT_EQ(g.tc_check_step, "");

    const std::string old_path = codegen_env("PATH");
    EXPECT_EQ(activate_installed_pack_root(cache / "nothing-here"), 0);
    ASSERT_EQ(activate_installed_pack_root(cache), 1) << "the pack directly below the folder";
    const std::string bin = (cache / "1.0.20/bin").string();
    EXPECT_EQ(g.toolchain_bin, bin);
    std::ifstream stamp(project.root() / ".ambertide-toolchain-bin");
    std::string line;
    ASSERT_TRUE(std::getline(stamp, line));
    EXPECT_EQ(line, bin);
    EXPECT_EQ(codegen_env("PATH").rfind(bin + ":", 0), 0u) << codegen_env("PATH");
    g.cli_toolchain_bin.clear();
    std::string found;
    ASSERT_TRUE(resolve_toolchain_bin(&found));
    EXPECT_EQ(found, bin) << "found again through the stamp";
    std::string under;
    EXPECT_EQ(resolve_toolchain_bin_under(cache / "1.0.20", &under), 1);
    EXPECT_EQ(under, bin);
    setenv("PATH", old_path.c_str(), 1);
}

// A latest link whose pack was deleted is removed (kept under the read-only switch); a latest pack
// whose compiler fails is left in place, skipped by every search and named in the repair note.
TEST(Toolchain, HealingDropsADanglingLatestAndRejectsABrokenPackWithoutDeletingIt) {
    launcher_test::Project project;
    codegen_host_state().project_root = project.root().string();
    const fs::path cache = project.dir() / "cache";
    fs::create_directories(cache);
    fs::create_directory_symlink("1.0.30", cache / "latest");
    setenv("AMBERTIDE_TOOLCHAIN_READONLY", "1", 1);
    EXPECT_EQ(toolchain_heal_pointers(), 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(cache / "latest")));
    unsetenv("AMBERTIDE_TOOLCHAIN_READONLY");
    EXPECT_EQ(toolchain_heal_pointers(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "latest")));
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);

    make_pack(cache / "1.0.31", "1.0.31");
    psx_test::write_file(cache / "1.0.31/bin/cc", "#!/bin/sh\nexit 1\n");
    fs::create_directory_symlink("1.0.31", cache / "latest");
    psx_test::write_file(project.root() / ".ambertide-toolchain-bin", (cache / "1.0.31/bin").string() + "\n");
    EXPECT_EQ(toolchain_heal_pointers(), 1);
    EXPECT_TRUE(fs::exists(cache / "1.0.31/bin/cc"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(cache / "latest")));
    EXPECT_FALSE(fs::exists(project.root() / ".ambertide-toolchain-bin"));
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_STREQ(host_toolchain_repair_note(),
                 "The portable toolchain did not pass its check: the compiler does not run. It was not removed. "
                 "Download the latest pack to replace it.");
    std::string bin;
    EXPECT_FALSE(resolve_toolchain_bin(&bin)) << bin;
    // Once rejected, the pack is not run again, and still reported.
    EXPECT_EQ(toolchain_heal_pointers(), 1);
}

// An install that stopped between setting the old pack aside and putting the new one in place left
// the only copy aside: healing puts it back, so `latest` finds it again, and says so. A copy whose
// place was taken again is left to pruning, and a running install's copy is not touched.
TEST(Toolchain, APackAnInterruptedInstallSetAsideIsPutBack) {
    launcher_test::Project project;
    codegen_host_state().project_root = project.root().string();
    const fs::path cache = project.dir() / "cache";
    const std::string gone = ".old-2147483600-";  // above the kernel's process id limit: no such process
    make_pack(cache / (gone + "1.0.30"), "1.0.30");
    make_pack(cache / "1.0.31", "1.0.31");
    make_pack(cache / (gone + "1.0.31"), "1.0.31");
    const fs::path live = cache / (".old-" + std::to_string(getppid()) + "-1.0.32");
    make_pack(live, "1.0.32");
    fs::create_directory_symlink("1.0.30", cache / "latest");

    setenv("AMBERTIDE_TOOLCHAIN_READONLY", "1", 1);
    testing::internal::CaptureStderr();
    toolchain_heal_pointers();
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("AMBERTIDE_TOOLCHAIN_READONLY");
    EXPECT_NE(err.find("ambertide-codegen: toolchain read-only (AMBERTIDE_TOOLCHAIN_READONLY): not done: put back a "
                       "pack an interrupted install left set aside: " + (cache / (gone + "1.0.30")).string() + "\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(cache / "1.0.30"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(toolchain_heal_pointers(), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ambertide-codegen: an install was interrupted; the toolchain pack it had set aside is put back: " +
                       (cache / "1.0.30").string() + "\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(fs::exists(cache / "1.0.30/bin/cc"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(cache / "latest")));
    EXPECT_TRUE(fs::exists(cache / (gone + "1.0.31")));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(err.find("1.0.32"), std::string::npos) << err;
}

}  // namespace
