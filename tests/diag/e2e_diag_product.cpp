// Runs of the real product: a guest of ours that spins with interrupts off is caught by the
// freeze watchdog (tick shortened by its setting), which writes one freeze dump naming the wedge;
// the run stopped from outside still leaves its last-run report and a non-zero exit code.
#include "tests/diag/json_check.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path find_dump(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0 && e.path().extension() == ".json")
            return e.path();
    return {};
}

}  // namespace

TEST(DiagProduct, SpinningGuestLeavesOneFreezeDumpAndItsReport) {
    const fs::path spin = fs::path(PSX_GUEST_BIN_DIR) / "diag_spin" / "diag_spin.exe";
    if (!fs::exists(spin)) GTEST_SKIP() << "guest toolchain not present";
    psx_test::TempDir dir;
    const fs::path exe = dir / "Gale_Harbor";
    fs::copy_file(psx_test::binary_dir() / "host" / "app" / "Gale_Harbor", exe);
    fs::permissions(exe, fs::perms::owner_all);
    fs::create_directories(dir / "iso");
    fs::copy_file(spin, dir / "iso" / "SPIN.EXE");
    psx_test::write_file(dir / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\SPIN.EXE;1\r\n");
    int rc = -1;
    psx_test::run_capture("genisoimage -quiet -o '" + (dir / "spin.iso").string() + "' '" + (dir / "iso").string() + "' 2>&1",
                          &rc);
    ASSERT_EQ(rc, 0) << "genisoimage is needed";

    const std::string disc = (dir / "spin.iso").string(), log = (dir / "out.txt").string();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(90);
        ::setenv("PSX_FREEZE_TICK_MS", "25", 1);
        ::unsetenv("PSX_NO_LAUNCHER");
        if (!std::freopen(log.c_str(), "w", stdout) || ::dup2(1, 2) < 0) ::_exit(91);
        ::execl(exe.c_str(), exe.c_str(), "--headless", "--no-launcher", "--disc", disc.c_str(), (char*)nullptr);
        ::_exit(92);
    }
    // The dump is written under a temporary name and renamed: once its name shows, it is whole.
    fs::path dump;
    const auto deadline = std::chrono::steady_clock::now() + psx_test::kStartLimit;
    while (dump.empty() && std::chrono::steady_clock::now() < deadline) {
        dump = find_dump(dir.path());
        if (dump.empty()) {
            int st = 0;
            ASSERT_EQ(::waitpid(pid, &st, WNOHANG), 0) << "the run ended early:\n" << psx_test::read_file(log);
            ::usleep(20000);  // a poll of the folder, not a wait for the outcome
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_FALSE(dump.empty()) << psx_test::read_file(log);
    const std::string text = psx_test::read_file(dump);
    EXPECT_TRUE(diag_test::json_valid(text)) << text.substr(0, 400);
    EXPECT_NE(text.find("\"wedge_kind\":5,\n  \"wedge_kind_name\":\"spin_freeze\""), std::string::npos) << text.substr(0, 1600);
    EXPECT_NE(text.find("\"heartbeat_ring\":[\n    {\"wall\":"), std::string::npos);
    // The spinning main thread was caught in the act, in eight walks of its stack.
    EXPECT_NE(text.find("\"main_stack_samples\":[[{\"depth\":0,\"addr\":\"0x"), std::string::npos) << text.substr(0, 3000);
    EXPECT_NE(text.find("\"module\":\"Gale_Harbor\""), std::string::npos);
    // Dumped once: the spin went on, the policy held back the rest.
    int dumps = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        dumps += e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0;
    EXPECT_EQ(dumps, 1);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    const std::string report = psx_test::read_file(dir / "psx_last_run_report.json");
    EXPECT_TRUE(diag_test::json_valid(report)) << report.substr(0, 400);
    EXPECT_NE(report.find("\"reason\": \"atexit\",\n  \"exit_origin\": \"signal_sigterm\""), std::string::npos) << report.substr(0, 300);
    const std::string hb = psx_test::read_file(dir / "psx_freeze_heartbeat.json");
    EXPECT_TRUE(diag_test::json_valid(hb));
    EXPECT_NE(hb.find("\"automatic_freeze_dumps\":1,"), std::string::npos);
}

// The diagnostics' rings are allocated when first used: what the library keeps in zero-filled
// data stays small, so the executable does not reserve the rings' memory in every run.
TEST(DiagProduct, RingsStayOutOfZeroFilledData) {
    const fs::path lib = psx_test::binary_dir() / "diag" / "libpsx_diag.a";
    ASSERT_TRUE(fs::exists(lib));
    int rc = -1;
    const std::string out =
        psx_test::run_capture("size -A '" + lib.string() + "' | awk '/^\\.bss/ {s += $2; if ($2 > m) m = $2} END {print s, m}'", &rc);
    ASSERT_EQ(rc, 0) << out;
    unsigned long total = 0, largest = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lu %lu", &total, &largest), 2) << out;
    EXPECT_LT(total, 256ul * 1024) << "bytes of .bss in the diagnostics";
    EXPECT_LT(largest, 64ul * 1024) << "bytes of .bss in one diagnostics file";
}
