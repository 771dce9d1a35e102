// The setup back end's path judgements, the sidecars it carries to the product and the CMake it
// picks for a rebuild.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/launcher/launcher_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs the setup back end's path, sidecar and CMake lookups on real files under a
// launcher_test::Project. The functions under test take few arguments and read the rest from
// codegen_host_state(), so a test sets project_root or toolchain_bin there before the call and
// find_cmake() leaves its answer in the same object. TMPDIR, PATH and CMAKE belong to the whole
// process: the first two are saved before a test changes them and put back at its end. read_all
// returns a file's whole text, which is empty when the file cannot be opened.
std::string read_all(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A path lies under a folder on whole components only: the project under "/tmp" is under the
// temporary folder, one under "/tmpgames" is not.
TEST(CodegenPaths, UnderAFolderAndTheSameFile) {
    // The order of a and b matters: "/tmp/game" is under "/tmp", but not the other way round. Dots
    // are resolved before comparing, so "/tmp/a/../b" counts as "/tmp/b" and is not under
    // "/tmp/a", although its text begins with that.
    struct Case {
        const char *a, *b;
        int under;
    } const cases[] = {
        {"/tmp/game", "/tmp", 1},  {"/tmp", "/tmp", 1},       {"/tmp/game/", "/tmp/", 1},
        {"/tmpgames", "/tmp", 0},  {"/tmp", "/tmp/game", 0},  {"/tmp/a/../b", "/tmp/a", 0},
        {"/anything", "/", 1},     {"/tmp/./game", "/tmp", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(path_is_under_dir(c.a, c.b), c.under) << c.a << " under " << c.b;

    launcher_test::Project project;
    const fs::path file = project.dir() / "a.txt";
    psx_test::write_file(file, "a\n");
    psx_test::write_file(project.dir() / "b.txt", "a\n");
    // The link has a name of its own but leads to a.txt, so comparing names alone would give the
    // wrong answer.
    fs::create_symlink(file, project.dir() / "link.txt");
    EXPECT_EQ(host_paths_same_file(file, project.dir() / "link.txt"), 1);
    // This holds only while the working folder is project.dir(), since the bare name is looked up
    // from there.
    EXPECT_EQ(host_paths_same_file(file, "a.txt"), 1) << "relative to the working folder";
    EXPECT_EQ(host_paths_same_file(file, project.dir() / "b.txt"), 0) << "equal contents are two files";
    // A path with no file behind it gets a plain 0, not an error.
    EXPECT_EQ(host_paths_same_file(file, project.dir() / "missing.txt"), 0);
}

// A project inside the temporary folder (an archive opened without extracting it) is refused
// before anything runs; a folder whose name only begins like the temporary folder's is not inside it.
TEST(CodegenPaths, AGenerateFromInsideTheTemporaryFolderIsRefused) {
    launcher_test::Project project;
    VantorLauncherCGameInfo info;
    // Zeroed first, so that a generate hook found afterwards can only have been put there by the
    // apply call.
    std::memset(&info, 0, sizeof info);
    ambertide_codegen_host_apply(&info, psx_game_codegen_config());
    ASSERT_NE(info.generate, nullptr);
    const std::string fixture_tmp = codegen_env("TMPDIR");
    const std::string root = project.root().string();
    // Each row places the temporary folder differently around the same project: above it, exactly
    // on it, above it with a trailing slash, on a name one letter short, and at "/". The last row
    // is an exception to the folder rule: every absolute path lies under "/", yet that must not
    // refuse every project.
    struct Case {
        std::string tmpdir;
        bool refused;
    } const cases[] = {
        {project.dir().string(), true},
        {root, true},
        {project.dir().string() + "/", true},
        {root.substr(0, root.size() - 1), false},  // ".../gam" is not a folder above ".../game"
        {"/", false},
    };
    for (const Case& c : cases) {
        setenv("TMPDIR", c.tmpdir.c_str(), 1);
        // Starting as an empty string keeps err readable below even if the call writes no message.
        char err[512] = {0};
        char out[512] = {0};
        const int ok = info.generate(project.disc().c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr);
        const std::string refusal = "This game is running from a temporary folder (" + root + ")";
        // find() must return 0, so the message has to begin with this sentence and name the
        // project folder; the same words further in would not count as a refusal.
        EXPECT_EQ(std::string(err).find(refusal) == 0, c.refused) << c.tmpdir << ": " << err;
        // Getting past the folder check is not enough here: the generate must also run through and
        // report 1.
        if (!c.refused) {
            EXPECT_EQ(ok, 1) << c.tmpdir << ": " << err;
        }
    }
    // Later tests in this process would otherwise inherit "/" as their temporary folder.
    setenv("TMPDIR", fixture_tmp.c_str(), 1);
}

// The product's own settings always win; its disc choice is replaced only while unset.
TEST(CodegenPaths, TheProjectsSettingsAndDiscReachTheProductOnlyWhereItHasNone) {
    launcher_test::Project project;
    // The sync calls below are given only the product's path; the folder they copy from is taken
    // from this field.
    codegen_host_state().project_root = project.root().string();
    const fs::path build = project.dir() / "build";
    fs::create_directories(build);
    // No file is made at this path. Only its folder counts, because the sidecars go beside it.
    const fs::path exe = build / "Gale_Harbor";

    psx_test::write_file(project.root() / "settings.toml", "[video]\nfast_boot = true\n");
    sync_project_settings_to_product(exe);
    EXPECT_EQ(read_all(build / "settings.toml"), "[video]\nfast_boot = true\n");
    EXPECT_FALSE(fs::exists(build / "settings.toml.setup.tmp"));
    // The project's text now differs from the copy, so a second sync that overwrote the product's
    // file would be seen.
    psx_test::write_file(project.root() / "settings.toml", "[video]\nfast_boot = false\n");
    sync_project_settings_to_product(exe);
    EXPECT_EQ(read_all(build / "settings.toml"), "[video]\nfast_boot = true\n") << "the product's settings stay";

    // A null product means no disc.cfg at all, while "" is a file with nothing in it; both count
    // as unset. So does "\n/d/two.cue\n": its first line is empty, and the project's whole list
    // replaces it although a second disc is named.
    struct Case {
        const char* name;
        const char* product;  // null: no file
        const char* project;
        const char* after;  // null: no file
    } const cases[] = {
        {"none beside the product", nullptr, "/d/one.cue\n", "/d/one.cue\n"},
        {"an empty one", "", "/d/one.cue\n", "/d/one.cue\n"},
        {"one beginning with an empty slot", "\n/d/two.cue\n", "/d/one.cue\n/d/two.cue\n",
         "/d/one.cue\n/d/two.cue\n"},
        {"a chosen disc", "/d/mine.cue\n", "/d/one.cue\n", "/d/mine.cue\n"},
        {"a blank project choice", nullptr, " \t\r\n\n", nullptr},
        {"trailing blanks dropped", nullptr, "/d/one.cue  \r\n\n", "/d/one.cue\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the previous row's result would pass for the product's own choice and block
        // the copy.
        fs::remove(build / "disc.cfg");
        if (c.product) psx_test::write_file(build / "disc.cfg", c.product);
        psx_test::write_file(project.root() / "disc.cfg", c.project);
        sync_project_disc_cfg_to_product(exe);
        // Asserted, because a blank project choice must leave no file at all, not an empty one.
        ASSERT_EQ(fs::exists(build / "disc.cfg"), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(read_all(build / "disc.cfg"), c.after);
        }
    }

    write_sidecar_near_exe(exe, "bios.cfg", "/bios/SCPH1001.BIN");
    EXPECT_EQ(read_all(build / "bios.cfg"), "/bios/SCPH1001.BIN\n");
    // bios.cfg still exists from the write above, so this shows that an empty value removes an old
    // sidecar and does not merely skip writing.
    write_sidecar_near_exe(exe, "bios.cfg", "");
    EXPECT_FALSE(fs::exists(build / "bios.cfg")) << "an empty value leaves no sidecar";
    // An empty product path gives no folder to write beside, so the call has to do nothing.
    write_sidecar_near_exe("", "bios.cfg", "/bios/SCPH1001.BIN");
    EXPECT_FALSE(fs::exists(build / "bios.cfg"));

    psx_test::write_file(project.root() / ".ambertide_last_generate", "1700000000\n");
    // The answer tells whether a stamp was removed: 1 the first time, 0 once none is left.
    EXPECT_EQ(host_clear_generate_stamp(), 1);
    EXPECT_FALSE(fs::exists(project.root() / ".ambertide_last_generate"));
    EXPECT_EQ(host_clear_generate_stamp(), 0);
}

// $CMAKE names the CMake to use; the active pack's comes next, then the one on PATH.
TEST(CodegenPaths, TheRebuildsCMakeIsTheNamedOneElseTheActivePacksElseTheOneOnPath) {
    launcher_test::Project project;
    CodegenHostState& g = codegen_host_state();
    // Makes a small runnable script and returns its path. The permission is added to the bits the
    // file already has, so it stays readable and becomes executable.
    auto script = [&](const fs::path& p) {
        fs::create_directories(p.parent_path());
        psx_test::write_file(p, "#!/bin/sh\nexit 0\n");
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
        return p.string();
    };
    const std::string named = script(project.dir() / "tools/my-cmake");
    const std::string packs = script(project.dir() / "pack/bin/cmake");
    const std::string on_path = script(project.dir() / "path/cmake");
    // Only a name: nothing is created there, so a CMAKE that points to it has to be passed over.
    const std::string missing = (project.dir() / "tools/none").string();
    const std::string old_path = codegen_env("PATH");
    // PATH is cut down to one folder, so a CMake installed on the machine cannot be picked by
    // accident.
    setenv("PATH", (project.dir() / "path").c_str(), 1);
    // The second row shows that a CMAKE naming no file falls through to the pack instead of
    // failing, and the last that an empty CMAKE counts as unset.
    struct Case {
        const char* cmake_env;  // null: unset
        bool pack;
        std::string want;
    } const cases[] = {
        {named.c_str(), true, named},
        {missing.c_str(), true, packs},
        {nullptr, true, packs},
        {nullptr, false, on_path},
        {"", false, on_path},
    };
    for (const Case& c : cases) {
        if (c.cmake_env) setenv("CMAKE", c.cmake_env, 1);
        else unsetenv("CMAKE");
        // An empty toolchain_bin stands for no active pack.
        g.toolchain_bin = c.pack ? (project.dir() / "pack/bin").string() : std::string();
        EXPECT_EQ(find_cmake(), 1);
        EXPECT_EQ(g.cmake, c.want) << (c.cmake_env ? c.cmake_env : "(unset)") << " pack " << c.pack;
    }
    // With a PATH folder that does not exist, no CMAKE and no pack, all three sources are
    // exhausted.
    setenv("PATH", (project.dir() / "nowhere").c_str(), 1);
    unsetenv("CMAKE");
    g.toolchain_bin.clear();
    EXPECT_EQ(find_cmake(), 0);
    // The last row left on_path in this field, so a failed search must clear it and not leave an
    // old answer behind.
    EXPECT_EQ(g.cmake, "");
    setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
