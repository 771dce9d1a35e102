// Archive installation: a package of ours installs, lists, selects and survives a restart; hostile
// archives are refused whole, leave no staging folder and write nothing outside the store.
#include <sys/stat.h>
#include <unistd.h>

#include "mods/mod_packages.h"
#include "mods_test_util.h"
#include "zip_writer.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

// Archives are built in memory, written into the test's scratch folder and installed by a
// ModPackageManager whose store is a subfolder of that same folder. Because the store sits below
// the scratch folder, a listing of the whole scratch folder shows a file that an entry wrote
// beside the store. The accepting tests read the expanded files, the catalog and the saved state
// back, while the refusing ones compare the error text and the folder tree from before and after.
// Tests share nothing on disk, since the fixture makes a new folder for each.
class ModArchive : public ScratchDir {
protected:
    fs::path root() const { return dir / "store" / "mods"; }
    // A second call with the same name overwrites the earlier archive, so a test that needs two
    // archives at once must pass a different name.
    fs::path put_archive(const std::string& bytes, const std::string& name = "pkg.zip") {
        const fs::path p = dir / name;
        write_text(p, bytes);
        return p;
    }
    // The entries cover the expansion paths together: a deflated manifest (method 8), a folder
    // entry with no data, a deflated file that shrinks well, and a stored file (method 0). The
    // version goes into the manifest, so two versions give two distinct packages with the same id.
    std::string harbor_zip(const std::string& version = "1.0.0") {
        return build_zip({{"manifest.toml", harbor_manifest(version), 8},
                          {"textures/", ""},
                          {"textures/hud.png", std::string(3000, 'x'), 8},
                          {"readme.txt", "hello", 0}});
    }
};

TEST_F(ModArchive, InstallsListsSelectsAndSurvivesARestart) {
    const fs::path zip = put_archive(harbor_zip());
    // Declared outside the block so that the reports outlive the first manager. That manager is
    // destroyed at the block's end, which leaves the second one nothing but the disk to read from.
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    {
        ModPackageManager m(root());
        ASSERT_TRUE(m.scan());
        ASSERT_TRUE(m.load_state());
        std::string id, version, error;
        ASSERT_TRUE(m.install_archive(zip, &id, &version, &error,
                                      [&](uint64_t d, uint64_t t) { progress.emplace_back(d, t); }))
            << error;
        EXPECT_EQ(id, "harbor-tweaks");
        EXPECT_EQ(version, "1.0.0");
        const fs::path dest = root() / "installed" / "harbor-tweaks" / "1.0.0";
        EXPECT_EQ(read_text(dest / "readme.txt"), "hello");
        EXPECT_EQ(read_text(dest / "textures" / "hud.png"), std::string(3000, 'x'));
        // The staging root itself stays after an install; only what was inside it goes.
        // fs::is_empty throws on a path that does not exist, so this also needs the folder to be
        // there.
        EXPECT_TRUE(fs::is_empty(root() / ".staging"));
        // Rescanning makes the catalog checks below rest on the installed folder rather than on
        // what the install left in memory.
        ASSERT_TRUE(m.scan(&error)) << error;
        ASSERT_EQ(m.catalog.count("harbor-tweaks"), 1u);
        const ModPackage& pkg = m.catalog.at("harbor-tweaks").at("1.0.0");
        EXPECT_EQ(pkg.origin, MOD_ORIGIN_INSTALLED);
        EXPECT_EQ(pkg.folder, dest);
        ASSERT_TRUE(m.select_version(id, version, &error)) << error;
        ASSERT_TRUE(m.set_feature_enabled(id, "hud", true, &error)) << error;  // pulls widescreen on
        // The values set here differ from the manifest's (ratio defaults to 1, quick is true), so
        // finding them again after the restart proves they were saved and not merely defaulted.
        ASSERT_TRUE(m.set_feature_option(id, "widescreen", "ratio", "2", &error)) << error;
        ASSERT_TRUE(m.set_quick_visible(id, "widescreen", false, &error)) << error;
        ASSERT_TRUE(m.save_state(&error)) << error;
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().first, 0u);
    EXPECT_EQ(progress.back().first, progress.back().second);
    // The total counts expanded bytes, not compressed ones: the manifest's length, 3000 for the
    // texture and 5 for "hello". The folder entry adds nothing.
    EXPECT_EQ(progress.back().second, harbor_manifest().size() + 3000 + 5);

    ModPackageManager again(root());
    std::string error;
    ASSERT_TRUE(again.scan(&error)) << error;
    ASSERT_TRUE(again.load_state(&error)) << error;
    EXPECT_TRUE(again.ignored.empty());
    EXPECT_TRUE(again.feature_enabled("harbor-tweaks", "hud"));
    EXPECT_TRUE(again.feature_enabled("harbor-tweaks", "widescreen"));
    EXPECT_EQ(again.feature_option_value("harbor-tweaks", "widescreen", "ratio"), "2");
    EXPECT_FALSE(again.quick_visible("harbor-tweaks", "widescreen"));
    EXPECT_EQ(again.selections.at("harbor-tweaks").version, "1.0.0");
}

TEST_F(ModArchive, SecondInstallOfTheSameVersionIsRefusedAndCleansUp) {
    const fs::path zip = put_archive(harbor_zip());
    ModPackageManager m(root());
    std::string error;
    ASSERT_TRUE(m.install_archive(zip, nullptr, nullptr, &error)) << error;
    EXPECT_FALSE(m.install_archive(zip, nullptr, nullptr, &error));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_TRUE(fs::is_empty(root() / ".staging"));
    // The same manager goes on to install another version after the refusal, and both versions
    // then stand side by side under one id.
    const fs::path other = put_archive(harbor_zip("1.1.0"), "other.zip");
    ASSERT_TRUE(m.install_archive(other, nullptr, nullptr, &error)) << error;
    EXPECT_EQ(m.catalog.at("harbor-tweaks").size(), 2u);
}

// An install killed mid-way leaves its staging folder: the next install (and every scan at start)
// removes those of processes that no longer run, and the same package installs again. A live
// install's folder is left alone.
TEST_F(ModArchive, StagingLeftByAKilledInstallIsRemovedAndTheInstallRunsAgain) {
    const std::string bytes = harbor_zip();
    const fs::path zip = put_archive(bytes);
    // Staging folders are named after the CRC-32 of the whole archive file in decimal, followed by
    // a dot and the installing process's id. The test has to build the same name, or the leftovers
    // would not be the ones this archive's install meets.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    const std::string name = "install-" + std::to_string(crc);
    const fs::path dead = root() / ".staging" / (name + "." + std::to_string(psx_test::ended_process_id()));
    // A name without a process id has no owner that could still be running, so it is removed like
    // a dead one.
    const fs::path legacy = root() / ".staging" / name;
    // The parent process stands in for another install in progress: it is running, and its id
    // differs from this process's own, which the install below would use itself.
    const fs::path live = root() / ".staging" / (name + "." + std::to_string(::getppid()));
    for (const fs::path& p : {dead, legacy, live}) write_text(p / "half.bin", "left by a crash");
    ModPackageManager m(root());
    std::string error;
    EXPECT_TRUE(m.scan(&error)) << error;
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(read_text(live / "half.bin"), "left by a crash");
    // The scan has already removed this folder, so it is put back to show that an install clears
    // leftovers without a scan before it.
    write_text(dead / "half.bin", "left by a crash");
    EXPECT_TRUE(m.install_archive(zip, nullptr, nullptr, &error)) << error;
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
}

struct Refusal {
    const char* what;
    std::string bytes;
    std::string message;  // the error text starts with it
};

// Most cases pair a good manifest with a single fault, so the expected message shows which check
// refused the archive. Where several checks could apply, the message also fixes which one comes
// first.
std::vector<Refusal> refusals() {
    const std::string m = harbor_manifest();
    std::vector<Refusal> r;
    // A ZIP end record takes at least 22 bytes, so 21 cannot hold one. The next case is an end
    // record alone, which passes that test and fails for want of a manifest.
    r.push_back({"too short", std::string(21, 'P'), "not a ZIP archive"});
    r.push_back({"empty end record", build_zip({}), "archive root does not contain manifest.toml"});
    // The comment after an end record can be at most 65535 bytes long, so a record followed by
    // 70000 bytes lies beyond where a valid one can start.
    r.push_back({"end record behind a long tail", build_zip({{"manifest.toml", m}}) + std::string(70000, 'z'),
                 "ZIP end record is missing"});
    for (const char* name : {"../evil.txt", "/evil.txt", "C:evil.txt", "a\\..\\..\\evil.txt", "a/../../evil.txt",
                             "sub//x", "./"})
        r.push_back({name, build_zip({{"manifest.toml", m}, {name, "x"}}), "unsafe ZIP path: "});
    r.push_back({"513-byte name", build_zip({{"manifest.toml", m}, {std::string(513, 'n'), "x"}}),
                 "unsafe ZIP path: "});
    r.push_back({"symbolic link",
                 build_zip({{"manifest.toml", m}, {"link", "/etc/passwd", 0, 0, {}, {}, S_IFLNK | 0777}}),
                 "ZIP entry is neither a file nor a folder: link"});
    r.push_back({"fifo", build_zip({{"manifest.toml", m}, {"pipe", "", 0, 0, {}, {}, S_IFIFO | 0644}}),
                 "ZIP entry is neither a file nor a folder: pipe"});
    r.push_back({"encrypted", build_zip({{"manifest.toml", m, 0, 1}}), "encrypted ZIP entries are not supported"});
    r.push_back({"method 12", build_zip({{"manifest.toml", m, 12}}), "ZIP compression method is not supported"});
    // Each entry holds one byte but declares 134217729, together 268435458. The refusal has to
    // come from the declared sizes, before anything is expanded and before the stored-size check
    // that these entries would also fail.
    r.push_back({"absurd sizes",
                 build_zip({{"manifest.toml", m}, {"a", "x", 0, 0, 134217729u}, {"b", "y", 0, 0, 134217729u}}),
                 "expanded archive exceeds the size limit"});
    r.push_back({"manifest in a top folder", build_zip({{"top/manifest.toml", m}}),
                 "archive root does not contain manifest.toml"});
    r.push_back({"manifest as a folder", build_zip({{"manifest.toml/", ""}}),
                 "archive root does not contain manifest.toml"});
    r.push_back({"stored sizes disagree", build_zip({{"manifest.toml", m, 0, 0, static_cast<uint32_t>(m.size() + 1)}}),
                 "stored ZIP entry has inconsistent size"});
    // The stream is intact but yields one byte less than declared; the next case yields one more.
    // Both must fail, so the expanded length has to match exactly.
    r.push_back({"deflate one byte short", build_zip({{"manifest.toml", m, 8, 0, static_cast<uint32_t>(m.size() + 1)}}),
                 "cannot inflate ZIP entry: manifest.toml"});
    r.push_back({"deflate one byte long", build_zip({{"manifest.toml", m, 8, 0, static_cast<uint32_t>(m.size() - 1)}}),
                 "cannot inflate ZIP entry: manifest.toml"});
    r.push_back({"checksum", build_zip({{"manifest.toml", m, 0, 0, {}, 0x12345678u}}),
                 "ZIP entry checksum failed: manifest.toml"});
    // The staged copy is gone by the time the reason is read: the picked file is named instead.
    r.push_back({"bad manifest", build_zip({{"manifest.toml", "format_version = 0\n"}}), "manifest.toml in "});
    // One name twice installs the last copy while a listing shows the first.
    r.push_back({"two manifests", build_zip({{"manifest.toml", m}, {"manifest.toml", "format_version = 0\n"}}),
                 "ZIP archive holds two entries named manifest.toml"});
    r.push_back({"names differing in case", build_zip({{"manifest.toml", m}, {"Readme.txt", "a"}, {"README.TXT", "b"}}),
                 "ZIP entries Readme.txt and README.TXT differ only in case"});
    r.push_back({"one path spelt twice", build_zip({{"manifest.toml", m}, {"a.txt", "a"}, {"sub/../a.txt", "b"}}),
                 "ZIP entries a.txt and sub/../a.txt name the same path"});
    // Damage after the writer: the central record's name running past the end, the local
    // header's signature, and a payload that ends past the file.
    auto damaged = [&](auto change) {
        std::string b = build_zip({{"manifest.toml", m, 8}});
        change(b, b.find("PK\x01\x02"));
        return b;
    };
    // Offset 28 of a central record is the name length, low byte first: FF 7F reads as 32767, far
    // more than the archive holds. Below, byte 3 ends the first local signature, and offset 23 is
    // the top byte of the compressed size, so 0x10 there adds 268435456 bytes.
    r.push_back({"central name past the end", damaged([](std::string& b, size_t cd) { b[cd + 28] = '\xFF', b[cd + 29] = '\x7F'; }),
                 "ZIP entry name is truncated"});
    r.push_back({"local signature", damaged([](std::string& b, size_t) { b[3] = '\x05'; }), "ZIP local entry is invalid"});
    r.push_back({"payload past the end", damaged([](std::string& b, size_t cd) { b[cd + 23] = '\x10'; }),
                 "ZIP entry payload is invalid"});
    std::vector<ZipEntry> many = {{"manifest.toml", m}};
    for (int i = 0; i < 4096; ++i) many.push_back({"f" + std::to_string(i), ""});
    r.push_back({"4097 entries", build_zip(many), "ZIP archive has 4097 entries; a package may have at most 4096"});
    std::string dev = m;
    // The lengths 18, 12 and 20 must equal those of the searched texts, and the texts must occur
    // in harbor_manifest: replace throws when find returns npos. Both features have to become
    // developer ones, or the package would still have something to offer.
    dev.replace(dev.find("format_version = 4"), 18, "format_version = 6");
    dev.replace(dev.find("quick = true"), 12, "channel = \"developer\"");
    dev.replace(dev.find("name = \"Compact HUD\""), 20, "name = \"Compact HUD\"\nchannel = \"developer\"");
    r.push_back({"developer only", build_zip({{"manifest.toml", dev}}),
                 "this package contains only developer-channel features"});
    // Joined to installed/harbor-tweaks, this version would resolve to installed/x, outside the
    // package's own folder.
    r.push_back({"version leaves its folder", build_zip({{"manifest.toml", harbor_manifest("1.0.0-a/../../x")}}),
                 "package version 1.0.0-a/../../x cannot be used as a folder name"});
    return r;
}

TEST_F(ModArchive, HostileArchivesAreRefusedAndLeaveNoTrace) {
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.what);
        const fs::path zip = put_archive(c.bytes);
        ModPackageManager m(root());
        // Taken after the archive is written, so the archive is in both listings. The store does
        // not exist yet, because the end of each round removes it.
        const std::vector<std::string> before = tree(dir);
        std::string error, id = "unchanged";
        EXPECT_FALSE(m.install_archive(zip, &id, nullptr, &error));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find(".staging"), std::string::npos) << error;
        if (c.message == "manifest.toml in ") {
            EXPECT_EQ(error.rfind("manifest.toml in " + zip.string() + ": ", 0), 0u) << error;
        }
        EXPECT_EQ(id, "unchanged");
        EXPECT_TRUE(m.catalog.empty());
        std::vector<std::string> after = tree(dir);
        // The staging root may be created; nothing else may appear.
        std::erase_if(after, [](const std::string& p) { return p == "store" || p == "store/mods" || p == "store/mods/.staging"; });
        EXPECT_EQ(after, before);
        std::error_code ec;
        fs::remove_all(dir / "store", ec);
    }
    // A package name that holds no file is refused at once: a FIFO is not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.zip");
    for (const char* name : {"pipe.zip", "folder.zip"}) {
        ModPackageManager m(root());
        std::string error;
        EXPECT_FALSE(m.install_archive(dir / name, nullptr, nullptr, &error)) << name;
        EXPECT_EQ(error, (dir / name).string() + (name[0] == 'p' ? " is a named pipe (FIFO), not a file" : " is a folder, not a file"));
    }
}

TEST_F(ModArchive, CentralDirectoryRulesOverLocalHeaders) {
    // Names with backslashes and "." parts are accepted and expanded where they normalise to.
    std::string bytes =
        build_zip({{"manifest.toml", harbor_manifest()}, {"sub\\.\\file.txt", "one"}, {"a/../b.txt", "two", 8}});
    // The first local header's CRC and sizes say nothing, as with a data descriptor.
    bytes.replace(14, 12, std::string(12, '\0'));
    ModPackageManager m(root());
    std::string error;
    ASSERT_TRUE(m.install_archive(put_archive(bytes), nullptr, nullptr, &error)) << error;
    const fs::path dest = root() / "installed" / "harbor-tweaks" / "1.0.0";
    EXPECT_EQ(read_text(dest / "sub" / "file.txt"), "one");
    EXPECT_EQ(read_text(dest / "b.txt"), "two");
}

}  // namespace
