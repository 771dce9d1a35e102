// Executable folder, runtime-file lookup (bounded by the project root), the "<stem>.game.toml"
// file, the disc.cfg / bios.cfg sidecars, the headless dialog refusal and the string helpers.
#include "config/runtime_paths.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Creates the folders above the file first, so a test can name a nested path without preparing it.
void touch(const fs::path& p, const std::string& text = "") {
    fs::create_directories(p.parent_path());
    psx_test::write_file(p, text);
}

// Pretends the running executable is `exe` for the length of one test.
class FakeExe : public ::testing::Test {
protected:
    // The module path, the headless flag and the environment belong to the whole process, not to
    // the fixture. gtest runs this after a failed ASSERT too, so one test's fake executable
    // doesn't reach the next.
    void TearDown() override {
        runtime_paths_reset();
        unsetenv("APPIMAGE");
        runtime_paths_set_headless(0);
    }
    // Only the path text matters for the lookups; the tests never create the executable itself.
    void use_exe(const fs::path& exe) { runtime_paths_set_module_path(exe.string()); }
    psx_test::TempDir tmp;
};

// The folder comes from the module path, then from APPIMAGE, then from argv0, and is empty when
// none of them helps.
TEST_F(FakeExe, FolderSourcesInOrder) {
    use_exe(tmp.path() / "bin" / "ambertide");
    EXPECT_EQ(exe_dir_from_argv(nullptr), tmp.path() / "bin");
    EXPECT_EQ(exe_file_from_argv(nullptr), tmp.path() / "bin" / "ambertide");

    // A module path too long for the folder's buffer falls back to APPIMAGE, then argv0, while
    // the file query still answers.
    const std::string long_path = "/" + std::string(1100, 'a') + "/x";
    use_exe(long_path);
    EXPECT_EQ(exe_file_from_argv(nullptr), fs::path(long_path));
    EXPECT_EQ(exe_dir_from_argv("/opt/game/run"), fs::path("/opt/game"));
    // With both at hand APPIMAGE wins over argv0: the result is /apps and not /opt/game.
    setenv("APPIMAGE", "/apps/Game.AppImage", 1);
    EXPECT_EQ(exe_dir_from_argv("/opt/game/run"), fs::path("/apps"));
    unsetenv("APPIMAGE");
    // An empty path, not the current folder. Callers use it to tell that there is no folder to
    // work in, as the sidecar test shows.
    EXPECT_EQ(exe_dir_from_argv(nullptr), fs::path());

    runtime_paths_reset();  // the real /proc/self/exe
    EXPECT_TRUE(fs::exists(exe_file_from_argv(nullptr)));
}

TEST_F(FakeExe, AbsoluteTestAndResolve) {
    using AmbertideV4::host_path_is_absolute;
    EXPECT_TRUE(host_path_is_absolute("/a/b"));
    EXPECT_TRUE(host_path_is_absolute("//server/share"));
    // A drive prefix has no meaning in a POSIX path, so this is a relative name like the next one.
    EXPECT_FALSE(host_path_is_absolute("C:game.toml"));
    EXPECT_FALSE(host_path_is_absolute("game.toml"));
    // Resolving only joins the two parts. The ".." stays in the text and isn't folded away.
    EXPECT_EQ(AmbertideV4::host_resolve("/base", "x/../y"), fs::path("/base/x/../y"));
    EXPECT_EQ(AmbertideV4::host_resolve("/base", "/abs"), fs::path("/abs"));
    // A relative base is itself anchored on the current folder, so the result is absolute even
    // then.
    EXPECT_EQ(AmbertideV4::host_resolve("rel", "y"), fs::current_path() / "rel/y");

    use_exe(tmp.path() / "ambertide");
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "../cards"), tmp.path() / "../cards");
    // Unlike anchor_on_exe_dir above, this folds the "..": <tmp>/../cards/a.mcd becomes
    // cards/a.mcd beside the scratch folder.
    EXPECT_EQ(anchor_card_path(nullptr, "../cards/a.mcd"), tmp.path().parent_path() / "cards/a.mcd");
    // An absolute card path is handed back untouched, "/./" included; folding applies only to
    // paths that were anchored.
    EXPECT_EQ(anchor_card_path(nullptr, "/x/./a.mcd"), fs::path("/x/./a.mcd"));
    // Empty stays empty. Anchoring it would turn "no card" into the executable's folder.
    EXPECT_EQ(anchor_card_path(nullptr, ""), fs::path());
}

TEST_F(FakeExe, RuntimeFileSearchStopsAtTheProjectRoot) {
    // proj/ (CMakeLists.txt) / build / bin / ambertide
    const fs::path proj = tmp.path() / "proj";
    const fs::path bin = proj / "build" / "bin";
    touch(proj / "CMakeLists.txt");
    use_exe(bin / "ambertide");
    fs::create_directories(bin);

    EXPECT_EQ(resolve_existing_runtime_path("game.toml", nullptr), fs::path()) << "nothing anywhere";
    touch(tmp.path() / "game.toml");  // above the project root: never picked up
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", nullptr), fs::path());
    // The project root is the last folder searched and is itself included. The walk passes bin and
    // build before it gets here.
    touch(proj / "game.toml");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", nullptr), proj / "game.toml");
    // The nearest file wins, so a copy beside the executable hides the one in the project root.
    touch(bin / "game.toml");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", nullptr), bin / "game.toml");

    fs::create_directories(proj / "bios");
    EXPECT_EQ(resolve_existing_runtime_path("bios", nullptr), proj / "bios") << "folders count";
    EXPECT_EQ(resolve_existing_runtime_path((proj / "bios").c_str(), nullptr), proj / "bios");
    // An absolute path is only checked for existence; its file name isn't looked for in the search
    // folders.
    EXPECT_EQ(resolve_existing_runtime_path("/no/such/file", nullptr), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("", nullptr), fs::path());
}

TEST_F(FakeExe, WithoutProjectMarkersOnlyTheExecutableFolderIsSearched) {
    const fs::path bin = tmp.path() / "a" / "bin";
    fs::create_directories(bin);
    use_exe(bin / "ambertide");
    // One level above the executable, where a search that walked up without a marker would find
    // it.
    touch(tmp.path() / "a" / "game.toml");
    bool marker = false;
    // The parent of the root folder is the root itself, which ends the loop.
    for (fs::path p = bin; p.parent_path() != p; p = p.parent_path())
        for (const char* m : {".gitignore", ".git", "CMakeLists.txt"}) marker |= fs::exists(p / m);
    // A marker above the scratch folder would give the search a project root and let it reach
    // a/game.toml, so the expectation below would not apply on such a machine.
    if (marker) GTEST_SKIP() << "markers above the scratch folder";
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", nullptr), fs::path());
}

TEST_F(FakeExe, FindUpwardReachesTheRoot) {
    touch(tmp.path() / "needle.txt");
    fs::create_directories(tmp.path() / "x/y");
    // Returns the folder that holds the name, not the path of the file.
    EXPECT_EQ(find_upward(tmp.path() / "x/y", "needle.txt"), tmp.path());
    // The starting point doesn't have to exist; the walk simply goes on with its parents.
    EXPECT_EQ(find_upward(tmp.path() / "x/y/missing-file", "needle.txt"), tmp.path());
    EXPECT_EQ(find_upward(tmp.path() / "x/y", "no-such-name-anywhere.zz"), fs::path());
}

TEST_F(FakeExe, ExecutableSpecificGameToml) {
    use_exe(tmp.path() / "ambertide");
    EXPECT_EQ(exe_specific_game_config(nullptr), fs::path());
    fs::create_directories(tmp.path() / "ambertide.game.toml");  // a folder is ignored
    EXPECT_EQ(exe_specific_game_config(nullptr), fs::path());
    // The folder has to go first, since a file of the same name can't be created while it is
    // there.
    fs::remove(tmp.path() / "ambertide.game.toml");
    touch(tmp.path() / "ambertide.game.toml");
    EXPECT_EQ(exe_specific_game_config(nullptr), tmp.path() / "ambertide.game.toml");

    // Without a usable module path the stem comes from argv0: ".exe" is dropped, nothing else.
    use_exe("/" + std::string(1100, 'a') + "/x");
    touch(tmp.path() / "prog.game.toml");
    touch(tmp.path() / "run.sh.game.toml");
    EXPECT_EQ(exe_specific_game_config((tmp.path() / "prog.exe").c_str()), tmp.path() / "prog.game.toml");
    EXPECT_EQ(exe_specific_game_config((tmp.path() / "run.sh").c_str()), tmp.path() / "run.sh.game.toml");
    EXPECT_EQ(exe_specific_game_config(""), fs::path());
}

TEST_F(FakeExe, SidecarsRoundTrip) {
    use_exe(tmp.path() / "ambertide");
    EXPECT_EQ(sidecar_cfg_path(nullptr, "bios.cfg"), tmp.path() / "bios.cfg");
    EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), fs::path()) << "missing file";

    write_cached_path(nullptr, "bios.cfg", tmp.path() / "bios" / "scph1001.bin");
    // A path below the executable's folder is stored relative to it, so the entry still fits when
    // the whole folder is moved.
    EXPECT_EQ(psx_test::read_file(tmp.path() / "bios.cfg"), "bios/scph1001.bin\n");
    EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), tmp.path() / "bios/scph1001.bin");

    write_cached_path(nullptr, "disc.cfg", "/media/other/game.cue");
    // A path elsewhere is stored in full.
    EXPECT_EQ(psx_test::read_file(tmp.path() / "disc.cfg"), "/media/other/game.cue\n");

    // Only the first line counts: an empty first line means no path, even with one on the second.
    // A carriage return at the end is dropped, and ".." is kept as written.
    const std::pair<const char*, fs::path> reads[] = {
        {"discs/a.cue\r\n", tmp.path() / "discs/a.cue"},
        {"\nlater/line.cue\n", fs::path()},
        {"../up/a.cue\nsecond.cue\n", tmp.path() / "../up/a.cue"},
        {"", fs::path()},
    };
    for (const auto& [text, expect] : reads) {
        psx_test::write_file(tmp.path() / "disc.cfg", text);
        EXPECT_EQ(read_cached_path(nullptr, "disc.cfg"), expect) << text;
    }

    // No executable folder at all: nothing is read from or written to the current folder.
    use_exe("/" + std::string(1100, 'a') + "/x");
    const fs::path old = fs::current_path();
    // The scratch folder already holds a bios.cfg, so a write that fell back to the current folder
    // would change it and show up in the last check.
    fs::current_path(tmp.path());
    write_cached_path(nullptr, "bios.cfg", "/elsewhere/b.bin");
    const fs::path got = read_cached_path(nullptr, "disc.cfg");
    // Put back before the checks, so that later tests start from the usual folder whatever the
    // result.
    fs::current_path(old);
    EXPECT_EQ(got, fs::path());
    EXPECT_EQ(psx_test::read_file(tmp.path() / "bios.cfg"), "bios/scph1001.bin\n");
}

TEST_F(FakeExe, SidecarWriteReplacesTheFileWhole) {
    use_exe(tmp.path() / "ambertide");
    psx_test::write_file(tmp.path() / "disc.cfg", "old/one.cue\nold/two.cue\n");
    // The inode number identifies the file itself and not its name. Writing in place would keep
    // it; renaming a new file over the old one changes it.
    const ino_t before = [&] {
        struct stat st{};
        stat((tmp.path() / "disc.cfg").c_str(), &st);
        return st.st_ino;
    }();
    write_cached_path(nullptr, "disc.cfg", tmp.path() / "new.cue");
    struct stat st{};
    stat((tmp.path() / "disc.cfg").c_str(), &st);
    EXPECT_NE(st.st_ino, before) << "a new file was moved over the old one, not rewritten in place";
    EXPECT_EQ(psx_test::read_file(tmp.path() / "disc.cfg"), "new.cue\n");
    for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().extension(), ".cfg") << "no temporary file left: " << e.path();

    // A folder that cannot be written is skipped without a message.
    fs::create_directories(tmp.path() / "ro");
    use_exe(tmp.path() / "ro" / "ambertide");
    // Without write permission on the folder no file can be created in it, neither the sidecar nor
    // a temporary one.
    fs::permissions(tmp.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    write_cached_path(nullptr, "disc.cfg", tmp.path() / "x.cue");
    // Root is not held back by permission bits, so under root the file may well appear and the
    // check is left out.
    if (geteuid() != 0) {
        EXPECT_FALSE(fs::exists(tmp.path() / "ro" / "disc.cfg"));
    }
}

TEST_F(FakeExe, HeadlessDialogRefuses) {
    runtime_paths_set_headless(1);
    // A marker value: a refused dialog must leave the caller's path alone.
    fs::path out = "/unchanged";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pick_runtime_file("Select disc image", "Cue sheets\0*.cue\0\0", out, "--disc"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, fs::path("/unchanged"));
    EXPECT_EQ(err, "ambertide: headless \xE2\x80\x94 cannot prompt for 'Select disc image'.\n"
                   "  Supply it on the command line:  --disc <path>   (or set it in game.toml).\n");
}

TEST_F(FakeExe, DialogRunsZenityWithAnArgvVector) {
    // A stand-in zenity that records its arguments and "chooses" an existing file.
    const fs::path chosen = tmp.path() / "my disc; rm -rf x.cue";
    touch(chosen);
    const fs::path script = tmp.path() / "zenity";
    // Writes each argument on its own line, which makes the boundaries between arguments visible
    // to the check at the end.
    touch(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                      (tmp.path() / "args").string() + "'\nprintf '%s\\n' '" + chosen.string() +
                      "'\n");
    fs::permissions(script, fs::perms::owner_all);
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", tmp.path().c_str(), 1);
    fs::path out;
    const bool ok = pick_runtime_file("Pick 'it'", "Cue sheets\0*.cue;*.bin\0\0", out, "--disc");
    // Restored before the ASSERT, which would otherwise leave the test with the changed PATH in
    // place.
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, chosen);
    // The filter arrives as a label and a pattern list, each ended by a NUL. The semicolon between
    // patterns becomes a space, and the quotes in the title pass through unchanged because no
    // shell reads them.
    EXPECT_EQ(psx_test::read_file(tmp.path() / "args"),
              "--file-selection\n--title=Pick 'it'\n--file-filter=Cue sheets | *.cue *.bin\n");
}

TEST(StringHelpers, TrimAndUppercase) {
    EXPECT_EQ(trim_copy(" \t x \r\n"), "x");
    EXPECT_EQ(trim_copy(" \t\v\f\r\n"), "");
    // Only a to z change. The two bytes of the accented letter stay as they are, and the z after
    // them shows that the scan goes on past them.
    EXPECT_EQ(uppercase_ascii("az09-_\xC3\xA9z"), "AZ09-_\xC3\xA9Z");
}

}  // namespace
