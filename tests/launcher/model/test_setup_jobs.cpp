// Setup jobs end to end: the launcher model starts a generate job on the prepare thread, the
// setup back end runs our stand-in tool, the job chains into the rebuild that compiles the
// generated C with the compiler on PATH, and the launcher ends with a relaunch. Also: quitting
// during a job ends the tool's whole process group and the worker, and a disc the tool refused
// is refused by the next disc check, and a retail image near the project is adopted.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "launcher/model/codegen_host.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_prepare.h"
#include "exec/psx_bios_backend.h"
#include "platform/child_process.h"
#include "tests/exec/bios_image_fixture.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/process_watch.h"
#include "tests/support/product_harness.h"

namespace fs = std::filesystem;

namespace {

int accept_disc(const char*, VantorLauncherCDiscVerify* v) {
    std::snprintf(v->serial, sizeof v->serial, "SLUS-90417");
    v->identified = v->verdict = v->content_ok = 1;
    return 1;
}

VantorLauncherCGameInfo setup_game() {
    VantorLauncherCGameInfo info;
    std::memset(&info, 0, sizeof info);
    info.title = "Gale Harbor";
    info.system_name = "PLAYSTATION";
    info.media_noun = "Disc";
    info.disc_verify = accept_disc;
    info.skip_setup_sidecars = 1;
    ambertide_codegen_host_apply(&info, psx_game_codegen_config());
    return info;
}

// Polls as the frame loop does until the job (and any job it chained) is over.
void run_jobs(LauncherModel* m) {
    while (m->prep_busy) {
        launcher_model_poll_prepare_disc(m);
        std::this_thread::yield();
    }
}

TEST(SetupJobs, GenerateChainsIntoARebuildThatCompilesTheGeneratedCode) {
    launcher_test::Project project;
    VantorLauncherCGameInfo info = setup_game();
    ASSERT_TRUE(info.setup_available && info.rebuild_available && info.generate_required);
    EXPECT_EQ(ambertide_codegen_host_sources_missing(psx_game_codegen_config()), 1);

    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, project.disc().c_str());
    EXPECT_TRUE(m->wizard_open);
    EXPECT_TRUE(launcher_model_disc_serial_ok(m.get()));
    launcher_model_start_prepare_disc(m.get(), project.disc().c_str());
    ASSERT_TRUE(m->prep_busy);
    run_jobs(m.get());

    EXPECT_STREQ(m->prep_error, "");
    EXPECT_EQ(m->exit_action, LAUNCHER_EXIT_RELAUNCH);
    EXPECT_TRUE(m->build_done);
    EXPECT_STREQ(m->prep_title, "Build complete — restarting…");
    EXPECT_EQ(ambertide_codegen_host_sources_missing(psx_game_codegen_config()), 0);
    EXPECT_TRUE(fs::exists(project.root() / ".ambertide_last_generate"));
    EXPECT_EQ(psx_test::read_file(project.root() / "disc.cfg"), project.disc().string() + "\n");

    // The relaunch starts this program again (it forwards to a built product), and the product's
    // code module beside the build is real compiled code.
    EXPECT_EQ(fs::path(m->build_output_path), fs::read_symlink("/proc/self/exe"));
    const fs::path built = fs::path(codegen_host_state().build_dir) / "Gale_Harbor-game.so";
    ASSERT_TRUE(fs::exists(built)) << built;
    void* module = dlopen(built.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto backend = reinterpret_cast<int (*)()>(dlsym(module, "SCPH1001_psx_bios_backend"));
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend(), 0x1001);
    dlclose(module);
}

TEST(SetupJobs, ProgressLinesReachTheModelWhileTheToolRuns) {
    launcher_test::Project project;
    setenv("STANDIN_TOOL_MODE", "hang", 1);
    VantorLauncherCGameInfo info = setup_game();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, project.disc().c_str());
    launcher_model_start_prepare_disc(m.get(), project.disc().c_str());
    while (std::strcmp(m->prep_title, "Waiting forever") != 0) {
        ASSERT_TRUE(m->prep_busy) << m->prep_error;
        launcher_model_poll_prepare_disc(m.get());
        std::this_thread::yield();
    }
    EXPECT_FLOAT_EQ(m->prep_progress, 0.5f);
    pid_t grandchild = 0;
    std::ifstream(project.root() / "grandchild.pid") >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Watched from while it runs: its end is the kernel's notice, however long a loaded machine
    // takes to deliver the kill.
    const psx_test::ProcessWatch grandchild_end(grandchild);
    ASSERT_TRUE(grandchild_end.valid());

    // Quitting: the worker is stopped and the tool's group (with its own child) is ended.
    EXPECT_TRUE(launcher_prepare_shutdown());
    EXPECT_TRUE(launcher_prepare_worker_done());
    EXPECT_EQ(psx::child_live_group_count(), 0);
    EXPECT_TRUE(grandchild_end.ended(int(psx_test::kReactLimit.count())));
    // A later job starts normally.
    unsetenv("STANDIN_TOOL_MODE");
    auto m2 = std::make_unique<LauncherModel>();
    launcher_model_init(m2.get(), nullptr, &info, project.disc().c_str());
    launcher_model_start_prepare_disc(m2.get(), project.disc().c_str());
    run_jobs(m2.get());
    EXPECT_EQ(m2->exit_action, LAUNCHER_EXIT_RELAUNCH) << m2->prep_error;
}

TEST(SetupJobs, ARefusedDiscIsRefusedByTheNextDiscCheck) {
    launcher_test::Project project;
    setenv("STANDIN_TOOL_MODE", "refuse", 1);
    VantorLauncherCGameInfo info = setup_game();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, project.disc().c_str());
    EXPECT_EQ(m->verify.verdict, 1);
    launcher_model_start_prepare_disc(m.get(), project.disc().c_str());
    run_jobs(m.get());
    EXPECT_STREQ(m->prep_error, "Disc verification failed: Wrong dump — SLUS-00000");
    EXPECT_EQ(m->verify.verdict, 3);
    EXPECT_TRUE(launcher_model_disc_refused_by_setup(m.get()));
    EXPECT_EQ(m->exit_action, LAUNCHER_EXIT_NONE);
    EXPECT_TRUE(m->wizard_open);
    // The same file named with other letter case is the same refused disc.
    std::string upper = project.disc().string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static std::string s_row, s_note;
    s_row.clear(), s_note.clear();
    ambertide_codegen_host_set_start_note([](const char* row, const char* text) { s_row = row, s_note = text; });
    VantorLauncherCDiscVerify v{};
    ASSERT_EQ(info.disc_verify(upper.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    // The start screen's disc line says why, with what the disc carries against what was wanted.
    EXPECT_EQ(s_row, "disc");
    EXPECT_EQ(s_note, std::string("verdict=refused serial=") + v.serial + " expected=" + v.expected_serials +
                          " tracks=" + std::to_string(v.track_count) + "; setup refused the selected disc");
    // Choosing another disc ends the refusal: coming back to the first one, it is checked afresh.
    const fs::path other = project.dir() / "Other.cue";
    psx_test::write_file(other, "FILE \"Other.bin\" BINARY\n");
    v = {};
    ASSERT_EQ(info.disc_verify(other.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1);
    v = {};
    ASSERT_EQ(info.disc_verify(project.disc().c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1);
    ambertide_codegen_host_set_start_note(nullptr);
}

// No BIOS chosen and none in a bios.cfg: the generate adopts the retail image the tool translates
// from near the project (passing over another image of the name), names it, and remembers it.
TEST(SetupJobs, AGenerateWithoutAChosenBiosAdoptsTheRetailImageNearTheProject) {
    launcher_test::Project project;
    const fs::path image = project.root() / "bios" / "scph1001.bin";
    fs::create_directories(image.parent_path());
    psx_test::write_bytes(image, image_with_crc(psx_known_bios_images[0].crc32));
    psx_test::write_bytes(project.root() / "bios" / "SCPH1001.BIN", image_with_crc(psx_known_bios_images[1].crc32));
    // The generate hook as the back end's own first step calls it, before any launcher named a
    // BIOS (a launcher passes its own choice, OpenBIOS included, and nothing is searched then).
    setup_game();
    char out[512] = "", why[256] = "";
    testing::internal::CaptureStderr();
    const int ok = host_prepare_generate(project.disc().c_str(), out, sizeof out, why, sizeof why, nullptr, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, 1) << why;
    EXPECT_NE(err.find("ambertide-codegen: setup adopted retail BIOS " + image.string() + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("bios=" + image.string()), std::string::npos) << err;
    EXPECT_EQ(psx_test::read_file(project.root() / "bios.cfg"), image.string() + "\n");
}

TEST(SetupJobs, MissingHooksAndBusyStartsAreReported) {
    VantorLauncherCGameInfo info;
    std::memset(&info, 0, sizeof info);
    info.system_name = "PLAYSTATION";
    info.rebuild_available = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->prep_error, "Toolchain install is not available in this build.");
    launcher_model_start_prepare_disc(m.get(), "/nowhere.cue");
    EXPECT_FALSE(m->prep_busy);  // no generate or prepare hook: nothing starts
    info.rebuild_available = 0;
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_TRUE(m->toolchain_ready);
    EXPECT_EQ(m->wizard_step, 1);
}

}  // namespace

namespace {

struct Seen {
    std::vector<std::string> texts;
    static void note(void* user, float, const char* text) { static_cast<Seen*>(user)->texts.push_back(text ? text : ""); }
    bool saw(const std::string& start) const {
        for (const std::string& t : texts)
            if (t.rfind(start, 0) == 0) return true;
        return false;
    }
};

}  // namespace

// The rebuild and the optimisation run build the project with its own CMake, from argument lists
// (the build folder below has a quote, blanks and a command substitution in its name), with
// the build's progress shown and its failure named; the optimisation run configures with the
// profile-feedback switch on and needs a disc that exists.
TEST(SetupJobs, TheProjectsOwnCMakeBuildsTheRebuildAndTheOptimizedBuild) {
    launcher_test::Project project;
    launcher_test::make_cmake_project(project.root());
    const fs::path build = project.dir() / "it's my build $(touch pwned)";
    setenv("GALE_HARBOR_BUILD_DIR", build.c_str(), 1);
    VantorLauncherCGameInfo info = setup_game();
    ASSERT_TRUE(info.rebuild_available);
    ASSERT_EQ(info.pgo_optimize, &host_pgo_optimize) << "a CMake project offers the optimized build";

    struct Case {
        const char* what;
        bool pgo;
        std::string disc;
        bool broken;
        const char* error;   // null: built
        const char* switch_; // the script's second argument
    };
    const std::string missing = (project.dir() / "gone.cue").string();
    const Case cases[] = {
        {"rebuild", false, "", false, nullptr, "OFF"},
        {"optimized", true, project.disc().string(), false, nullptr, "ON"},
        {"optimized without a disc", true, missing, false, "Select a playable disc image before optimizing FMV.", ""},
        {"a failing build", false, "", true, "Building failed (exit ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(build / "built.txt");
        if (c.broken) psx_test::write_file(project.root() / "broken", "");
        else fs::remove(project.root() / "broken");
        char out[1024] = "", err[512] = "";
        Seen seen;
        const int ok = c.pgo ? host_pgo_optimize(c.disc.c_str(), out, sizeof out, err, sizeof err, Seen::note, &seen)
                             : host_rebuild_game(c.disc.c_str(), out, sizeof out, err, sizeof err, Seen::note, &seen);
        if (c.error) {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(std::string(err).rfind(c.error, 0), 0u) << err;
            if (c.broken) {
                EXPECT_NE(std::string(err).find("error: broken code"), std::string::npos) << err;
            }
            EXPECT_FALSE(fs::exists(build / "built.txt"));
            continue;
        }
        ASSERT_EQ(ok, 1) << err;
        EXPECT_EQ(fs::path(out), fs::read_symlink("/proc/self/exe"));
        EXPECT_EQ(psx_test::read_file(build / "built.txt"), build.string() + "\n" + c.switch_ + "\n");
        EXPECT_TRUE(seen.saw("Building (") || seen.saw("Training and rebuilding (")) << "no build progress";
        EXPECT_EQ(seen.texts.back(), "Build complete");
    }
    EXPECT_FALSE(fs::exists(project.dir() / "pwned"));
    EXPECT_FALSE(fs::exists(project.root() / "pwned"));
    unsetenv("GALE_HARBOR_BUILD_DIR");
}
