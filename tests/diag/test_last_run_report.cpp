// Every end of a run leaves "psx_last_run_report.json": forked children install the product's
// handlers and end in each way a run ends; the parent reads what each left in its own folder.
#include "core/fatal_stop.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "diag/crash_trace.h"
#include "diag/debug_recorders.h"
#include "diag/freeze_heartbeat.h"
#include "diag/report_text.h"
#include "exec/interp_records.h"
#include "tests/diag/json_check.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <sys/mman.h>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

extern "C" char __executable_start;

namespace {

void fault_write() {
    volatile uintptr_t addr = 0x10;
    *reinterpret_cast<volatile int*>(addr) = 1;
}
void fault_read() {
    volatile uintptr_t addr = 0x20;
    (void)*reinterpret_cast<volatile int*>(addr);
}
void do_abort() { std::abort(); }
void do_halt() { psx_fatal_halt(nullptr); }
void do_stop() { psx_fatal_stop("guest stopped: \"bad\" op\n"); }
void do_terminate() { std::raise(SIGTERM); }
void do_hangup() { std::raise(SIGHUP); }
void do_window_close() {
    psx_crash_trace_set_exit_origin("sdl_window_close");
    psx_crash_trace_set_exit_origin(nullptr);  // keeps the origin
    std::exit(0);
}

int run_child(const fs::path& dir, void (*act)()) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(90);
        ::alarm(10);  // a child that never ends fails its case instead of hanging the suite
        psx_crash_trace_install_handlers();
        act();
        for (;;) ::pause();  // the soft exit ends the process from the handlers' thread
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

int count_prefix(const fs::path& dir, const std::string& prefix) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind(prefix, 0) == 0;
    return n;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST(LastRunReport, EveryEndLeavesItsReport) {
    struct Case {
        const char* name;
        void (*act)();
        int exit_code;  // -1: ended by SIGABRT
        std::string reason, origin;
        std::string detail;  // a further piece of the report; empty: none
        int dumps;           // freeze dumps named "fatal"
    } cases[] = {
        {"write fault", fault_write, 1, "fault", "unknown", "\"access\": \"write\",\n    \"fault_addr\": \"0x10\"", 1},
        {"read fault", fault_read, 1, "fault", "unknown", "\"access\": \"read\"", 1},
        {"abort", do_abort, -1, "signal_6", "unknown", "", 1},
        {"fatal halt without a reason", do_halt, 1, "(fatal)", "unknown", "", 1},
        {"fatal stop", do_stop, 1, "guest stopped: \\\"bad\\\" op", "unknown", "", 1},
        {"terminate", do_terminate, 128 + SIGTERM, "atexit", "signal_sigterm", "", 0},
        {"console closed", do_hangup, 128 + SIGHUP, "atexit", "console_close", "\"timestamp\": \"20", 0},
        {"window closed", do_window_close, 0, "atexit", "sdl_window_close", "\"cpu\": null", 0},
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
            EXPECT_EQ(WTERMSIG(status), SIGABRT);
        }
        const std::string report = psx_test::read_file(dir / "psx_last_run_report.json");
        EXPECT_TRUE(diag_test::json_valid(report)) << report.substr(0, 400);
        EXPECT_TRUE(has(report, "{\n  \"reason\": \"" + c.reason + "\",\n  \"exit_origin\": \"" + c.origin + "\",\n"))
            << report.substr(0, 200);
        if (!c.detail.empty()) {
            EXPECT_TRUE(has(report, c.detail)) << report;
        }
        if (c.reason == "fault") {
            // The child is a fork: its image starts where this one does.
            char base[64];
            std::snprintf(base, sizeof base, "\"image_base\": \"0x%llX\"", (unsigned long long)(uintptr_t)&__executable_start);
            EXPECT_TRUE(has(report, base)) << report;
        }
        // The second write, with the native stack, replaced the first whole.
        EXPECT_TRUE(has(report, "\"native_stack\": {"));
        EXPECT_FALSE(fs::exists(dir / "psx_last_run_report.json.tmp"));
        EXPECT_EQ(count_prefix(dir.path(), "psx_freeze_dump_"), c.dumps);
        for (const auto& e : fs::directory_iterator(dir.path())) {
            if (e.path().filename().string().rfind("psx_freeze_dump_", 0) != 0) continue;
            const std::string dump = psx_test::read_file(e.path());
            EXPECT_TRUE(has(dump, "\"wedge_kind\":4,\n  \"wedge_kind_name\":\"fatal\""));
            EXPECT_TRUE(diag_test::json_valid(dump));
        }
    }
}

namespace {
// A watchdog tick held in the requested dump's present probe until the fault's report is whole:
// the fault then ends the process while that tick has its dump and heartbeat still to write.
std::atomic<int> s_tick_held{0};
void hold_tick(uint32_t*, int*) {
    s_tick_held.store(1);
    for (;;) {
        if (psx_test::read_file("psx_last_run_report.json").find("\"report_complete\": true") != std::string::npos) return;
        ::sched_yield();
    }
}
void fault_during_a_tick() {
    ::setenv("PSX_FREEZE_TICK_MS", "1000", 1);
    ::setenv("PSX_DUMP_AT_FRAME", "1", 1);
    freeze_heartbeat_reset();
    psx_video_timing_set_frame_count(5);
    freeze_heartbeat_frame();  // the sample the watchdog reads
    freeze_heartbeat_set_present_probe(hold_tick);
    if (!freeze_heartbeat_start("test")) ::_exit(91);
    while (!s_tick_held.load()) ::sched_yield();
    fault_write();
}
}  // namespace

// The heartbeat is written by temporary file and rename on the watchdog's thread; a fault ends the
// process only once the tick in progress has finished, so the crash leaves the heartbeat whole and
// no temporary file beside it.
TEST(LastRunReport, AFaultDuringAWatchdogTickLeavesNoTemporaryFile) {
    psx_test::TempDir dir;
    const int status = run_child(dir.path(), fault_during_a_tick);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 1) << "91: the watchdog did not start";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".tmp") left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    const std::string heartbeat = psx_test::read_file(dir / "psx_freeze_heartbeat.json");
    EXPECT_TRUE(diag_test::json_valid(heartbeat)) << "the tick in progress did not finish: " << heartbeat.size();
    EXPECT_EQ(count_prefix(dir.path(), "psx_freeze_dump_"), 1) << "the requested dump the tick was writing";
}

namespace {
// The session's side of a soft exit: the orderly shutdown notes the thread it ran on.
pthread_t s_session_thread;
void note_shutdown() {
    psx_test::write_file("shutdown_ran", pthread_equal(pthread_self(), s_session_thread) ? "session" : "other");
}
void session_loop_signalled(int sig, bool keeps_polling) {
    s_session_thread = pthread_self();
    psx_crash_trace_set_orderly_shutdown(note_shutdown);
    psx_crash_trace_soft_exit_poll();  // a session loop is running
    std::raise(sig);
    while (keeps_polling) {
        psx_crash_trace_soft_exit_poll();
        ::usleep(1000);
    }
}
void polled_terminate() { session_loop_signalled(SIGTERM, true); }
void polled_interrupt() { session_loop_signalled(SIGINT, true); }
void wedged_terminate() { session_loop_signalled(SIGTERM, false); }
}  // namespace

// While a session loop polls, a soft exit is handed to that loop's thread, which runs the orderly
// shutdown (the one that stops the render and present threads it owns) and exits; a loop that
// stops polling is wedged, and the run ends after the hand-over's 3 s without the shutdown.
TEST(LastRunReport, SoftExitIsHandedToThePollingSessionLoop) {
    struct Case {
        const char* name;
        void (*act)();
        int exit_code;
        std::string origin;
        std::string shutdown;  // where the orderly shutdown ran; empty: it did not
    } cases[] = {
        {"terminate", polled_terminate, 128 + SIGTERM, "signal_sigterm", "session"},
        {"interrupt", polled_interrupt, 128 + SIGINT, "signal_sigint", "session"},
        {"terminate, session loop wedged", wedged_terminate, 128 + SIGTERM, "signal_sigterm", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::TempDir dir;
        const int status = run_child(dir.path(), c.act);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        const std::string report = psx_test::read_file(dir / "psx_last_run_report.json");
        EXPECT_TRUE(diag_test::json_valid(report)) << report.substr(0, 400);
        EXPECT_TRUE(has(report, "{\n  \"reason\": \"atexit\",\n  \"exit_origin\": \"" + c.origin + "\",\n"))
            << report.substr(0, 200);
        if (c.shutdown.empty()) {
            EXPECT_FALSE(fs::exists(dir / "shutdown_ran"));
        } else {
            EXPECT_EQ(psx_test::read_file(dir / "shutdown_ran"), c.shutdown);
        }
    }
}

TEST(LastRunReport, ReasonsAreEscapedAndCut) {
    psx_test::TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    struct Case {
        std::string reason, shown;
    } cases[] = {
        {"", "(unknown)"},
        {"a\"b\\c\nd", "a\\\"b\\\\cd"},
        {std::string(500, 'x'), std::string(383, 'x')},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(psx_last_run_report_write(c.reason.c_str(), nullptr, nullptr), 1);
        const std::string report = psx_test::read_file(dir / "psx_last_run_report.json");
        EXPECT_TRUE(has(report, "\"reason\": \"" + c.shown + "\",\n")) << report.substr(0, 600);
        EXPECT_TRUE(diag_test::json_valid(report));
    }
    fs::current_path(old);
    EXPECT_FALSE(diag_test::json_valid("{\"a\":1,}"));
    EXPECT_FALSE(diag_test::json_valid("{\"a\":\"\n\"}"));
}

// The report's dispatch tails come from the debug recorders: the last 50 dispatches to addresses
// without code, oldest first; none at all gives count 0 and an empty list.
TEST(LastRunReport, UnknownDispatchTailListsTheLastFifty) {
    psx_test::TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    debug_recorders_reset();
    ASSERT_EQ(psx_last_run_report_write("t", nullptr, nullptr), 1);
    std::string report = psx_test::read_file(dir / "psx_last_run_report.json");
    EXPECT_TRUE(has(report, "\"unknown_dispatch_tail\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"entries\": []\n  },\n"));
    EXPECT_TRUE(has(report, "\"ce_profile\": {\"cur_frame\":4294967295,"));
    for (uint32_t i = 0; i < 60; ++i) debug_unknown_dispatch_record(0x80100000u + 4 * i, 0x00100000u + 4 * i, 0x80010008u, i, 0);
    ASSERT_EQ(psx_last_run_report_write("t", nullptr, nullptr), 1);
    report = psx_test::read_file(dir / "psx_last_run_report.json");
    EXPECT_TRUE(diag_test::json_valid(report));
    EXPECT_TRUE(has(report, "\"total\": 60,\n    \"count\": 50,\n    \"entries\": [{\"seq\":10,\"addr\":\"0x80100028\","));
    EXPECT_TRUE(has(report, "{\"seq\":59,\"addr\":\"0x801000EC\",\"phys\":\"0x001000EC\",\"ra\":\"0x80010008\",\"a0\":\"0x0000003B\""));
    debug_recorders_reset();
    fs::current_path(old);
}

// The latest dirty-block entry is the report's dirty-block tail; an empty log, or one whose entry
// is not the latest, gives count 0.
TEST(LastRunReport, DirtyBlockTailHoldsTheLatestEntry) {
    psx_test::TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    DirtyRamBlockLog log{};
    log.seq = 6, log.target = 0x80012340u, log.ra = 0x80010008u, log.a0 = 1, log.a1 = 0x1F800000u, log.frame = 77;
    const struct {
        const char* what;
        uint64_t total;
        std::string tail;
    } cases[] = {
        {"empty log", 0, "\"dirty_block_tail\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"entries\": []\n  },\n"},
        {"latest", 7,
         "\"dirty_block_tail\": {\n    \"total\": 7,\n    \"count\": 1,\n    \"entries\": [{\"seq\":6,\"target\":\"0x80012340\","
         "\"ra\":\"0x80010008\",\"a0\":\"0x00000001\",\"a1\":\"0x1F800000\",\"frame\":77}]\n  },\n"},
        {"entry behind the count", 9, "\"dirty_block_tail\": {\n    \"total\": 9,\n    \"count\": 0,\n    \"entries\": []\n  },\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        interp_place_block_log(log, c.total);
        ASSERT_EQ(psx_last_run_report_write("t", nullptr, nullptr), 1);
        const std::string report = psx_test::read_file(dir / "psx_last_run_report.json");
        EXPECT_TRUE(has(report, c.tail)) << report.substr(std::min(report.find("  \"dirty_block_tail"), report.size()));
        EXPECT_TRUE(diag_test::json_valid(report));
    }
    interp_place_block_log(DirtyRamBlockLog{}, 0);
    fs::current_path(old);
}

// The report carries the counters of the interrupt-time thread switches, the capture queue, the
// kernel bless, the guest's break vector, the drive's silent reads, and the stack profile and
// boundary probe when they have text, and stays valid JSON with them all.
TEST(LastRunReport, HoldsEveryProvidersSection) {
    psx_test::TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    psx_last_run_report_set_stack_profile([](char* b, size_t n) -> size_t {
        return size_t(std::snprintf(b, n, "{\"now\":{\"f\":128,\"kb\":12},\"max_kb\":12}"));
    });
    ASSERT_EQ(psx_last_run_report_write("t", nullptr, nullptr), 1);
    psx_last_run_report_set_stack_profile(nullptr);
    const std::string report = psx_test::read_file(dir / "psx_last_run_report.json");
    EXPECT_TRUE(diag_test::json_valid(report)) << report.substr(0, 2000);
    for (const char* key :
         {"\n  \"changethread_in_handler\": {\n    \"switches\": ", "\n  \"overlay_capture_queue\": {",
          "\n  \"kbless\": {\n    \"table_entries\": ", "\n  \"break_guest_vector\": {\n    \"count\": ",
          "\n  \"cdrom\": {\"read_starts\": ", "\n  \"stack_profile\": {\"now\":{\"f\":128,\"kb\":12},\"max_kb\":12},\n",
          "\n  \"reentry_interp_8001A954\": {", "\n  \"xprobe\": {"})
        EXPECT_TRUE(has(report, key)) << key;
    fs::current_path(old);
}

TEST(LastRunReport, GuestPeeksStopAtTheirRegions) {
    uint8_t buf[64];
    struct Case {
        uint32_t addr, len, copied;
    } cases[] = {
        {0x1F8003FCu, 16, 4},                              // cut at the scratchpad's end
        {0x9F800000u, 64, memory_get_scratchpad_ptr() ? 64u : 0u},  // KSEG0 form of the scratchpad
        {0x00800000u, 16, 0},                              // past RAM's 8 MiB window
        {0x1F801070u, 4, 0},                               // I/O is never peeked
    };
    for (const Case& c : cases) EXPECT_EQ(crash_peek_guest(c.addr, buf, c.len), c.copied) << std::hex << c.addr;
    EXPECT_EQ(crash_peek_guest(0, nullptr, 4), 0u);
}

TEST(LastRunReport, TimestampsMatchTheCalendar) {
    for (long long t : {0LL, 951782400LL /* 2000-02-29 */, 1709164799LL, 4102444800LL, 1797370534LL}) {
        char mine[32], lib[32];
        diag_utc_stamp(t, mine, sizeof mine);
        const time_t tt = time_t(t);
        struct tm tm;
        gmtime_r(&tt, &tm);
        strftime(lib, sizeof lib, "%Y-%m-%dT%H:%M:%SZ", &tm);
        EXPECT_STREQ(mine, lib) << t;
    }
    char out[32] = "x";
    diag_utc_stamp(-1, out, sizeof out);
    EXPECT_STREQ(out, "");
}

// A fault inside the allocator (a corrupted heap faults in free) may hold its lock, which the
// report's stack walk would take again: the walk is left out there, never elsewhere.
TEST(LastRunReport, AFaultInsideTheAllocatorIsReportedWithoutAStackWalk) {
    psx_test::TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    freeze_heartbeat_watch_main_thread();
    struct Case {
        const char* name;
        uintptr_t pc;
        bool walked;
    } cases[] = {
        {"inside malloc", reinterpret_cast<uintptr_t>(&malloc), false},
        {"in the program's own code", reinterpret_cast<uintptr_t>(&fault_write), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ucontext_t uc{};
        uc.uc_mcontext.gregs[REG_RIP] = greg_t(c.pc);
        ASSERT_EQ(psx_last_run_report_write("fault", nullptr, &uc), 1);
        const std::string report = psx_test::read_file(dir / "psx_last_run_report.json");
        EXPECT_TRUE(diag_test::json_valid(report));
        EXPECT_EQ(has(report, "\"native_stack\": {\n    \"from_fault\": 1,\n    \"frames\": [],\n    \"total_frames\": 0\n"),
                  !c.walked)
            << report.substr(report.find("\"native_stack\""), 200);
    }
    fs::current_path(old);
}

// A fault names the file its code came from, with the offset a symboliser takes: a plug-in's
// crash is read from its library, the program's own from the program; code no file holds (a
// generated block) names none.
TEST(LastRunReport, AFaultNamesTheModuleItsCodeCameFrom) {
    psx_test::TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    void* const anonymous = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(anonymous, MAP_FAILED);
    struct Case {
        const char* name;
        uintptr_t pc;
        std::string module;  // empty: none
        uintptr_t base;
    } cases[] = {
        {"a shared library's code", 0, "", 0},
        {"the program's own code", reinterpret_cast<uintptr_t>(&fault_write) + 3,
         fs::canonical("/proc/self/exe").string(), reinterpret_cast<uintptr_t>(&__executable_start)},
        {"memory no file holds", reinterpret_cast<uintptr_t>(anonymous) + 16, "", 0},
    };
    Dl_info info{};
    void* const lib_fn = dlsym(RTLD_DEFAULT, "pthread_getattr_np");
    ASSERT_TRUE(lib_fn && dladdr(lib_fn, &info) && info.dli_fname) << "no library function to stand in";
    cases[0].pc = reinterpret_cast<uintptr_t>(lib_fn) + 5;
    cases[0].module = fs::canonical(info.dli_fname).string();
    cases[0].base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    ASSERT_NE(cases[0].module, cases[1].module);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        siginfo_t si{};
        si.si_signo = SIGSEGV;
        ucontext_t uc{};
        uc.uc_mcontext.gregs[REG_RIP] = greg_t(c.pc);
        ASSERT_EQ(psx_last_run_report_write("fault", &si, &uc), 1);
        const std::string report = psx_test::read_file(dir / "psx_last_run_report.json");
        EXPECT_TRUE(diag_test::json_valid(report));
        char tail[160];
        std::snprintf(tail, sizeof tail, "\",\n    \"module_base\": \"0x%llX\",\n    \"module_offset\": \"0x%llX\"\n  },",
                      (unsigned long long)c.base, c.module.empty() ? 0ull : (unsigned long long)(c.pc - c.base));
        EXPECT_TRUE(has(report, "\"module\": \"" + c.module + tail)) << report.substr(report.find("\"fault\""), 400);
    }
    ::munmap(anonymous, 4096);
    fs::current_path(old);
}
