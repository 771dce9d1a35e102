// A signal while a launcher window shows, on the real executables under an X server of the test's
// own: the product's launcher on the demo disc, and the setup host's first-run wizard. The window
// closes and the run ends on its main thread, as a session's signalled end does: the signal's exit
// code, the reason in the last-run report, no crash file and nothing freed under the drawing.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LauncherSignal, ASignalWhileALauncherWindowShowsEndsTheRunInOrder) {
    struct Case {
        const char* name;
        const char* program;
        bool product_launcher;  // else the setup host's first run, which opens its wizard
        int signal;
        const char* origin;
    } cases[] = {
        {"product launcher, SIGTERM", "Gale_Harbor", true, SIGTERM, "signal_sigterm"},
        {"product launcher, SIGINT", "Gale_Harbor", true, SIGINT, "signal_sigint"},
        {"setup wizard, SIGTERM", "ambertide_codegen_host", false, SIGTERM, "signal_sigterm"},
        {"setup wizard, SIGINT", "ambertide_codegen_host", false, SIGINT, "signal_sigint"},
    };
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::ProductRun run(c.program);
        // The launcher's images beside the executable, as an install has them.
        fs::copy(psx_test::binary_dir() / "host/app/assets", run.dir() / "assets", fs::copy_options::recursive);
        // The capture is the event that says frames are being drawn; the long wait keeps drawing
        // them until the signal.
        const std::string script = "VIZ_SCRIPT=wait:2;shot:" + (run.dir() / "shown.png").string() + ";wait:100000";
        std::vector<std::string> args;
        if (c.product_launcher) args = {"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()};
        ASSERT_TRUE(run.start(args, {script}, &x));
        ASSERT_TRUE(run.wait_log("[dbg] shot -> ", psx_test::kStartLimit)) << run.log();
        run.signal(c.signal);
        run.wait_exit(psx_test::kReactLimit);
        const std::string out = run.log();
        ASSERT_EQ(run.end_signal(), 0) << "ended by signal " << run.end_signal() << "\n" << out;
        EXPECT_EQ(run.exit_status(), 128 + c.signal) << out;
        for (const char* fault : {"terminate called", "malloc", "AddressSanitizer", "runtime error"})
            EXPECT_FALSE(has(out, fault)) << fault << " in\n" << out;
        EXPECT_FALSE(fs::exists(run.dir() / "psx_crash.txt")) << run.text("psx_crash.txt");
        // The window closed as on its close button before the end: it kept its size.
        EXPECT_TRUE(fs::exists(run.dir() / "launcher-window.ini"));
        const std::string report = run.text("psx_last_run_report.json");
        EXPECT_TRUE(has(report, std::string("\"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\""))
            << report.substr(0, 300);
        EXPECT_TRUE(has(report, "\n}\n"));
    }
}

}  // namespace
