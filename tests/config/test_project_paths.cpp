// Project root search, output stems and folder-relative paths, on real folder trees.
#include "config/project_paths.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using AmbertideV4::derive_out_stem;
using AmbertideV4::find_project_root;
using AmbertideV4::relative_to_folder;

namespace {

// Parent folders are made first, so a test can name a deep path in one call. The file stays empty,
// because the root search is tested on which names exist, not on their contents.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    psx_test::write_file(p, "");
}

// True when some folder from `p` up to 8 levels holds a marker: the no-marker cases then
// cannot be told apart and are skipped.
bool markers_above(fs::path p) {
    // Nine rounds cover `p` itself and then eight ancestors.
    for (int i = 0; i < 9; i++) {
        for (const char* m : {".gitignore", ".git", "CMakeLists.txt"})
            if (fs::exists(p / m)) return true;
        // The filesystem root is its own parent, so the climb stops there instead of testing the
        // same folder again.
        if (p.parent_path() == p) break;
        p = p.parent_path();
    }
    return false;
}

TEST(ProjectRoot, MarkerAboveAndLicenceBesideTheFile) {
    psx_test::TempDir tmp;
    const fs::path proj = tmp.path() / "proj";
    fs::create_directories(proj / ".git");
    touch(proj / "games" / "x" / "game.toml");
    EXPECT_EQ(find_project_root(proj / "games/x/game.toml"), proj);

    // The `.git` two levels up is still in place, so this second search shows that a licence
    // beside game.toml wins over a marker further up.
    touch(proj / "games/x/licenses/ambertide-LICENSE");
    EXPECT_EQ(find_project_root(proj / "games/x/game.toml"), proj / "games/x");
}

TEST(ProjectRoot, WalkExaminesEightFolders) {
    psx_test::TempDir tmp;
    if (markers_above(tmp.path())) GTEST_SKIP() << "markers above the scratch folder";
    // base/a/f1/.../f7 holds the file; base/a is 7 folders above its folder, base 8 above.
    fs::path deep = tmp.path() / "base" / "a";
    // Counting from the file's own folder, f7 is the first folder examined, f1 the seventh, `a`
    // the eighth and `base` the ninth.
    for (int i = 1; i <= 7; i++) deep /= "f" + std::to_string(i);
    touch(deep / "game.toml");

    // The marker in `base` has to be tried alone first. With nothing in reach the search falls
    // back to the file's own folder, and only then does the marker in `a` show that the eighth
    // folder is still examined.
    touch(tmp.path() / "base" / "CMakeLists.txt");
    EXPECT_EQ(find_project_root(deep / "game.toml"), deep) << "eight folders up is out of reach";
    touch(tmp.path() / "base" / "a" / ".gitignore");
    EXPECT_EQ(find_project_root(deep / "game.toml"), tmp.path() / "base" / "a");
}

TEST(ProjectRoot, RelativePathIsTakenFromTheWorkingFolder) {
    psx_test::TempDir tmp;
    touch(tmp.path() / "p" / ".gitignore");
    touch(tmp.path() / "p" / "sub" / "game.toml");
    const fs::path old = fs::current_path();
    fs::current_path(tmp.path() / "p");
    const fs::path root = find_project_root("sub/game.toml");
    // The working folder belongs to the whole process, so it is put back before the check. Later
    // tests would otherwise resolve their relative paths under this scratch folder.
    fs::current_path(old);
    EXPECT_EQ(root, tmp.path() / "p");
}

TEST(OutStem, Suffixes) {
    // One .exe or .bin ending is dropped, in any letter case: x.exe.exe keeps its inner .exe. A
    // name without the dot, or with another ending, comes back whole, and ".bin" leaves an empty
    // stem.
    const std::pair<const char*, const char*> cases[] = {
        {"GAME.EXE", "GAME"}, {"boot.Bin", "boot"}, {"a.bin.txt", "a.bin.txt"},
        {".bin", ""},         {"bin", "bin"},       {"x.exe.exe", "x.exe"},
        {"SLUS_000.01", "SLUS_000.01"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(derive_out_stem(in), out) << in;
}

TEST(RelativeToFolder, InsideOutsideAndOuterFolder) {
    psx_test::TempDir tmp;
    const fs::path inst = tmp.path() / "inst";
    fs::create_directories(inst / "data");
    struct Case {
        // `outer` widens what may be written relatively: bios/x.bin lies outside inst/data but
        // inside inst, so it becomes ../bios/x.bin. A path outside both folders stays absolute,
        // and relative or empty paths pass through unchanged.
        fs::path path, folder, outer, expect;
    } cases[] = {
        {inst / "discs/a.cue", inst, {}, "discs/a.cue"},
        {tmp.path() / "other/a.cue", inst, {}, tmp.path() / "other/a.cue"},
        {inst / "bios/x.bin", inst / "data", inst, "../bios/x.bin"},
        {inst / "bios/x.bin", inst / "data", tmp.path() / "elsewhere", inst / "bios/x.bin"},
        {"bios/x.bin", inst, inst, "bios/x.bin"},
        {inst, inst, {}, "."},
        {{}, inst, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relative_to_folder(c.path, c.folder, c.outer), c.expect) << c.path;
}

}  // namespace
