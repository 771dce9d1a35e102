// Crash handlers: a forked child installs them and then faults, aborts or is asked to stop; the
// parent checks the exit status and what the child left in its own working folder.
#include "core/cpu_state.h"
#include "core/fatal_stop.h"
#include "diag/crash_trace.h"
#include "host/frame/session_teardown.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void fault_write() {
    volatile uintptr_t addr = 0x10;
    *reinterpret_cast<volatile int*>(addr) = 1;
}
// An integer division by zero is undefined in C++ and may be folded away; the signal is what the
// handler sees either way.
void fault_divide() { std::raise(SIGFPE); }
void fault_trap() { __builtin_trap(); }
void fault_bus() { std::raise(SIGBUS); }
void do_abort() { std::abort(); }
void do_terminate() { std::raise(SIGTERM); }
void do_interrupt() { std::raise(SIGINT); }
void do_fatal_stop() { psx_fatal_stop("guest stopped"); }
void do_guest_crash() { psx_guest_crash_stop("DMA ch2 insane transfer length 0x80001 words\n"); }
void do_exit_trace() {
    CPUState cpu{};
    ::_exit(host_frame_session_write_exit_trace(&cpu) ? 0 : 2);
}

// The exit origin as the exit hooks see it.
void note_origin() {
    if (FILE* f = std::fopen("origin.txt", "w")) {
        std::fputs(psx_crash_trace_exit_origin(), f);
        std::fclose(f);
    }
}

int run_child(const std::filesystem::path& dir, void (*act)()) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(90);
        ::alarm(10);  // a child that never ends fails its case instead of hanging the suite
        std::atexit(note_origin);
        psx_crash_trace_install_handlers();
        act();
        // The soft exit ends the process from the handlers' thread; wait for it here.
        for (;;) ::pause();
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(EntryCrashHandlers, SignalsLeaveTheirReasonAndExitCode) {
    struct Case {
        const char* name;
        void (*act)();
        int exit_code;    // -1: ended by the signal below
        int term_signal;
        std::string crash;  // beginning of psx_crash.txt; empty: no file
        std::string origin;  // exit origin seen by the exit hooks; empty: they did not run
    } cases[] = {
        {"write fault", fault_write, 1, 0, "fatal: SIGSEGV (signal 11) at 0x0000000000000010\n", ""},
        {"division by zero", fault_divide, 1, 0, "fatal: SIGFPE (signal 8) at 0x", ""},
        {"illegal instruction", fault_trap, 1, 0, "fatal: SIGILL (signal 4) at 0x", ""},
        {"bus error", fault_bus, 1, 0, "fatal: SIGBUS (signal 7) at 0x", ""},
        {"abort", do_abort, -1, SIGABRT, "signal_6\n", ""},
        {"terminate", do_terminate, 128 + SIGTERM, 0, "", "signal_sigterm"},
        {"interrupt", do_interrupt, 128 + SIGINT, 0, "", "signal_sigint"},
        {"guest crash stop", do_guest_crash, PSX_EXIT_GUEST_CRASH, 0, "DMA ch2 insane transfer length 0x80001 words\n",
         "guest_crash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::TempDir dir;
        const int status = run_child(dir.path(), c.act);
        if (c.exit_code >= 0) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.term_signal);
        }
        const std::string crash = psx_test::read_file(dir / "psx_crash.txt");
        if (c.crash.empty())
            EXPECT_FALSE(std::filesystem::exists(dir / "psx_crash.txt")) << crash;
        else
            EXPECT_EQ(crash.rfind(c.crash, 0), 0u) << crash;
        EXPECT_EQ(psx_test::read_file(dir / "origin.txt"), c.origin);
    }
}

// A loop that polls in two halves (the launcher's frames): the signal is handed to the thread that
// takes it, which closes what it draws and then ends the run, so the exit hooks run there and not
// on the signal's own thread under its drawing.
void note_thread() {
    if (FILE* f = std::fopen("thread.txt", "w")) {
        std::fputs(::gettid() == ::getpid() ? "main" : "other", f);
        std::fclose(f);
    }
}
void take_then_end() {
    std::atexit(note_thread);
    if (psx_crash_trace_soft_exit_take() != 0) ::_exit(91);  // nothing pending; from now on this thread polls
    std::raise(SIGTERM);
    int sig = 0;
    while (!(sig = psx_crash_trace_soft_exit_take())) ::usleep(1000);  // the child's alarm bounds it
    if (FILE* f = std::fopen("closed.txt", "w")) std::fclose(f);
    psx_crash_trace_soft_exit_end(sig);
}

TEST(EntryCrashHandlers, ATakenSoftExitEndsOnTheThreadThatTookIt) {
    psx_test::TempDir dir;
    const int status = run_child(dir.path(), take_then_end);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(dir / "closed.txt"));
    EXPECT_EQ(psx_test::read_file(dir / "thread.txt"), "main");
    EXPECT_EQ(psx_test::read_file(dir / "origin.txt"), "signal_sigterm");
    EXPECT_FALSE(std::filesystem::exists(dir / "psx_crash.txt"));
}

TEST(EntryCrashHandlers, ReasonTextIsCutToTheBuffer) {
    char buf[12];
    EXPECT_EQ(crash_trace_signal_text(SIGSEGV, nullptr, buf, sizeof buf), 11u);
    EXPECT_STREQ(buf, "fatal: SIGS");
    EXPECT_EQ(crash_trace_signal_text(SIGABRT, nullptr, buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "signal_6");
}

// The fault address is a number, high digit first, however the host orders its bytes.
TEST(EntryCrashHandlers, FaultAddressIsWrittenAsOneNumber) {
    char buf[64];
    const uintptr_t a = (uintptr_t)0x1234ABCDu;
    crash_trace_signal_text(SIGSEGV, (const void*)a, buf, sizeof buf);
    const std::string want = sizeof a == 8 ? "000000001234abcd" : "1234abcd";
    EXPECT_EQ(std::string(buf), "fatal: SIGSEGV (signal 11) at 0x" + want);
}

// The working folder may be shared: a link planted at a report's name must not lead the report
// onto the file it points at.
TEST(EntryCrashHandlers, PlantedLinksAtReportNamesAreNotFollowed) {
    struct Case {
        const char* name;
        void (*act)();
        const char* file;
        std::string starts;
    } cases[] = {
        {"fault", fault_write, "psx_crash.txt", "fatal: SIGSEGV"},
        {"fatal stop", do_fatal_stop, "psx_crash.txt", "guest stopped\n"},
        {"guest crash stop", do_guest_crash, "psx_crash.txt", "DMA ch2 insane"},
        {"exit trace", do_exit_trace, "psx_cps_exit_trace.json", "{\n  \"final_pc\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::TempDir dir, elsewhere;
        psx_test::write_file(elsewhere / "victim", "precious");
        std::filesystem::create_symlink(elsewhere / "victim", dir / c.file);
        run_child(dir.path(), c.act);
        EXPECT_EQ(psx_test::read_file(elsewhere / "victim"), "precious");
        EXPECT_FALSE(std::filesystem::is_symlink(dir / c.file));
        EXPECT_EQ(psx_test::read_file(dir / c.file).rfind(c.starts, 0), 0u);
    }
}
