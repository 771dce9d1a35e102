// The setup host's optimised build, the way a player starts it: with the generated sources in
// place and a disc chosen, Settings > General > "Optimize FMV Playback" and its confirmation run
// the project's own CMake build with profile feedback on, and once it is built the setup host
// starts again and hands over to the product it built.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/launcher_script.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

TEST(SetupHostOptimize, TheConfirmedOptimizationBuildsWithProfileFeedbackAndStartsTheProduct) {
    launcher_test::Project project;
    launcher_test::make_cmake_project(project.root());
    psx_test::write_file(project.dir() / "Gale Harbor.bin", std::string(2352 * 32, '\0'));
    psx_test::write_file(project.root() / "disc.cfg", project.disc().string() + "\n");
    // A copy, so that the sidecars written beside the executable stay in the scratch folder.
    const fs::path exe = project.dir() / "ambertide_codegen_host";
    fs::copy_file(psx_test::binary_dir() / "host/app/ambertide_codegen_host", exe);
    // The button and the confirmation's "Start training"; a button takes a click only with the
    // pointer already on it. The script's end would close the launcher and stop the build, which
    // takes as long as its processes take to start (far longer in a slower build), so the script
    // outwaits it: the relaunch after the build ends this run, and the test waits for that.
    const std::string script = std::string("wait:4;") + kSettings + ";wait:4;move:142,383;wait:1;click:142,383;wait:4;" +
                               "move:409,580;wait:1;click:409,580;wait:1000000";
    psx::ChildSpawn job;
    job.argv = {"env", "-u", "PSX_NO_LAUNCHER", "-u", "PSX_HEADLESS", "-u", "AMBERTIDE_PROJECT_ROOT",
                "VIZ_SCRIPT=" + script, exe.string(), "--disc", project.disc().string()};
    job.capture_output = true;
    psx::ChildProcess child;
    ASSERT_TRUE(psx::child_spawn(job, &child));
    std::string out;
    std::thread reader([&] { psx::child_read_lines(child, [&](const std::string& l) { out += l + "\n"; }); });
    // The setup host started again after the build and handed over to the product: the product
    // (not our child) writes its arguments, the event waited for.
    const fs::path build = project.root() / "build-release";
    std::string args;
    const bool handed_over = psx_test::poll_until([&] {
        args = psx_test::read_file(build / "Gale_Harbor.args");
        return !args.empty();
    }, psx_test::kStartLimit);
    // Without the hand-over the launcher would wait out its script: it is ended.
    if (!handed_over) psx::child_signal_group(child, SIGTERM);
    reader.join();
    psx::child_wait(child);
    EXPECT_EQ(psx_test::read_file(build / "built.txt"), build.string() + "\nON\n") << out;
    EXPECT_NE(args.find("[--launcher]"), std::string::npos) << out;
    EXPECT_NE(psx_test::read_file(build / "CMakeCache.txt").find("PSX_PGO:BOOL=ON"), std::string::npos);
}

}  // namespace
