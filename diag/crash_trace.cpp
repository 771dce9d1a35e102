// Crash trace (see the header): exit origins, the process handlers and the fatal reason. Handlers
// format into static buffers and use only async-signal-safe calls around the report writer: a
// crashed process may hold the allocator's or stdio's locks.
#include "diag/crash_trace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "core/fatal_stop.h"
#include "diag/freeze_heartbeat.h"
#include "exec/exec_hooks.h"
#include "platform/fresh_file.h"
#include "platform/text_number.h"

namespace {

int s_soft_pipe[2] = {-1, -1};
std::atomic<int> s_soft_exiting{0};
// The main thread's side of a soft exit: while a session loop polls, a signal is handed to it
// (the signal number in the request) so that the session's threads are stopped and joined by the
// thread that owns them; the watcher ends the run itself only when nobody polls or the main thread
// does not take the request in time (it is wedged).
std::atomic<int> s_soft_polled{0}, s_soft_request{0}, s_soft_taken{0};
std::atomic<void (*)(void)> s_orderly_shutdown{nullptr};
constexpr int kSoftTakeMs = 3000;
bool s_installed = false;
char* s_alt_stack = nullptr;  // faults on a blown stack still need a stack to report on
constexpr size_t kAltStack = 64 * 1024;

std::atomic<const char*> s_exit_origin{"unknown"};
std::atomic<const char*> s_fatal_reason{nullptr};
std::atomic<CPUState*> s_cpu{nullptr};
std::atomic<int> s_settings_note[3];

void put(char* buf, size_t cap, size_t& n, const char* s) {
    while (*s && n + 1 < cap) buf[n++] = *s++;
}

void put_dec(char* buf, size_t cap, size_t& n, unsigned v) {
    char t[12];
    int k = 0;
    do t[k++] = char('0' + v % 10); while ((v /= 10) && k < 11);
    while (k > 0 && n + 1 < cap) buf[n++] = t[--k];
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Same shape as the fatal path's file: one message and a newline, the file replaced whole.
void write_crash_file(const char* text, size_t len) {
    PsxFreshFile f;
    if (psx_fresh_file_begin(&f, "psx_crash.txt", 0644) >= 0) {
        const bool ok = ::write(f.fd, text, len) == (ssize_t)len && ::write(f.fd, "\n", 1) == 1;
        if (ok) psx_fresh_file_commit(&f);
        else psx_fresh_file_cancel(&f);
    }
    (void)!::write(2, text, len);
    (void)!::write(2, "\n", 1);
}

void on_fault(int sig, siginfo_t* info, void* context) {
    static char text[160];
    const size_t n = crash_trace_signal_text(sig, info ? info->si_addr : nullptr, text, sizeof text);
    write_crash_file(text, n);
    psx_last_run_report_write("fault", info, context);
    psx_crash_trace_claim_fatal("fault");
    freeze_heartbeat_fatal_dump("fault");
    // _exit ends the watchdog wherever it is: a heartbeat being written would leave its temporary.
    freeze_heartbeat_stop();
    // The fatal halt's code: the run ended in a fault, never reported as success.
    ::_exit(1);
}

void on_abort(int sig, siginfo_t*, void*) {
    static char text[64];
    const size_t n = crash_trace_signal_text(sig, nullptr, text, sizeof text);
    write_crash_file(text, n);
    psx_last_run_report_write(text, nullptr, nullptr);
    freeze_heartbeat_fatal_dump(psx_crash_trace_claim_fatal(text));
    freeze_heartbeat_stop();
    // The action was reset on entry: the signal raised again ends the process as an abort.
    ::raise(sig);
}

// Every end through exit(): the report, unless a fatal path already wrote its own.
void on_exit() {
    freeze_heartbeat_stop();
    if (!s_fatal_reason.load()) psx_last_run_report_write("atexit", nullptr, nullptr);
}

// A stopped run ends with the shell's code for the signal (128 + its number): a killed run
// must never read as a success.
int soft_exit_code(int sig) { return 128 + (sig & 0x7F); }

void on_soft(int sig, siginfo_t*, void*) {
    // A second interrupt while the orderly exit runs ends the process at once.
    if (s_soft_exiting.exchange(1)) ::_exit(soft_exit_code(sig));
    const unsigned char b = (unsigned char)sig;
    if (s_soft_pipe[1] < 0 || ::write(s_soft_pipe[1], &b, 1) != 1) ::_exit(soft_exit_code(sig));
}

// Runs the orderly exit outside signal context, as the console handler's own thread would:
// exit() there runs the exit hooks with no lock held by an interrupted frame.
void soft_exit_watcher() {
    unsigned char b = 0;
    for (;;) {
        const ssize_t r = ::read(s_soft_pipe[0], &b, 1);
        if (r == 1) break;
        if (r < 0 && errno == EINTR) continue;
        return;
    }
    // A hang-up is the terminal (the console) going away.
    psx_crash_trace_set_exit_origin(b == SIGINT    ? "signal_sigint"
                                    : b == SIGTERM ? "signal_sigterm"
                                    : b == SIGHUP  ? "console_close"
                                                   : "signal_soft");
    if (s_soft_polled.load()) {
        s_soft_request.store(b);
        for (int ms = 0; ms < kSoftTakeMs && !s_soft_taken.load(); ms += 10) ::usleep(10000);
        if (s_soft_taken.exchange(1)) return;  // the main thread is ending the run
        // Wedged: the exit hooks would stop threads that the stuck thread still drives. The report
        // is written here and the process ends without them.
        std::fflush(nullptr);
        on_exit();
        ::_exit(soft_exit_code(b));
    }
    std::exit(soft_exit_code(b));
}

// The core's fatal halt, first call only: the reason stays, the report and the dump follow.
void on_fatal_halt(const char* reason) {
    if (psx_fatal_exit_code() == PSX_EXIT_GUEST_CRASH) psx_crash_trace_set_exit_origin("guest_crash");
    const char* r = psx_crash_trace_claim_fatal(reason ? reason : "(fatal)");
    psx_last_run_report_write(r, nullptr, nullptr);
    freeze_heartbeat_fatal_dump(r);
}

void on_exec_dump(const char* reason, const void*) { psx_last_run_report_write(reason, nullptr, nullptr); }

bool install(int sig, void (*fn)(int, siginfo_t*, void*), int flags) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fn;
    sa.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(sig, &sa, nullptr) == 0;
}

}  // namespace

size_t crash_trace_signal_text(int sig, const void* fault_addr, char* buf, size_t cap) {
    if (!buf || cap == 0) return 0;
    size_t n = 0;
    if (sig == SIGABRT) {
        put(buf, cap, n, "signal_");
        put_dec(buf, cap, n, (unsigned)sig);
    } else {
        put(buf, cap, n, "fatal: ");
        put(buf, cap, n, signal_name(sig));
        put(buf, cap, n, " (signal ");
        put_dec(buf, cap, n, (unsigned)sig);
        put(buf, cap, n, ") at 0x");
        // High byte first, so the byte writer prints the number; it only stores into the array,
        // which a signal handler may do.
        const uintptr_t a = (uintptr_t)fault_addr;
        unsigned char bytes[sizeof a];
        for (size_t i = 0; i < sizeof a; ++i) bytes[i] = (unsigned char)(a >> (8 * (sizeof a - 1 - i)));
        char digits[2 * sizeof a + 1];
        text_write_hex(digits, bytes, sizeof a);
        digits[2 * sizeof a] = 0;
        put(buf, cap, n, digits);
    }
    buf[n] = 0;
    return n;
}

extern "C" int psx_crash_trace_install_handlers(void) {
    // Installed at the start of a process, before any session loop polls (a forked child may
    // carry its parent's mark).
    s_soft_polled.store(0);
    if (s_installed) return 0;
    s_installed = true;
    bool ok = true;
    // backtrace() loads its unwinder on first use; do that now, not inside a fault.
    void* warm[2];
    (void)backtrace(warm, 2);
    if (::pipe2(s_soft_pipe, O_CLOEXEC) == 0) {
        std::thread(soft_exit_watcher).detach();
    } else {
        s_soft_pipe[0] = s_soft_pipe[1] = -1;
    }
    ok &= install(SIGINT, on_soft, SA_RESTART);
    ok &= install(SIGTERM, on_soft, SA_RESTART);
    ok &= install(SIGHUP, on_soft, SA_RESTART);
    ok &= install(SIGABRT, on_abort, SA_RESETHAND | SA_NODEFER);
    int onstack = 0;
    if ((s_alt_stack = static_cast<char*>(std::malloc(kAltStack)))) {
        stack_t ss;
        std::memset(&ss, 0, sizeof ss);
        ss.ss_sp = s_alt_stack;
        ss.ss_size = kAltStack;
        onstack = ::sigaltstack(&ss, nullptr) == 0 ? SA_ONSTACK : 0;
    }
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ok &= install(sig, on_fault, SA_RESETHAND | SA_NODEFER | onstack);
    psx_fatal_set_report_hook(on_fatal_halt);
    ExecHooks hooks = *exec_hooks_get();
    hooks.crash_dump = on_exec_dump;
    exec_set_hooks(&hooks);
    ok &= std::atexit(on_exit) == 0;
    return ok ? 0 : 1;
}

extern "C" void psx_crash_trace_set_orderly_shutdown(void (*shutdown)(void)) { s_orderly_shutdown.store(shutdown); }

extern "C" int psx_crash_trace_soft_exit_take(void) {
    s_soft_polled.store(1, std::memory_order_relaxed);
    const int sig = s_soft_request.load(std::memory_order_acquire);
    if (!sig || s_soft_taken.exchange(1)) return 0;
    return sig;
}

extern "C" void psx_crash_trace_soft_exit_end(int sig) {
    if (void (*shutdown)(void) = s_orderly_shutdown.load()) shutdown();
    std::exit(soft_exit_code(sig));
}

extern "C" void psx_crash_trace_soft_exit_poll(void) {
    if (const int sig = psx_crash_trace_soft_exit_take()) psx_crash_trace_soft_exit_end(sig);
}

extern "C" void psx_crash_trace_soft_exit_unpolled(void) { s_soft_polled.store(0); }

const PsxStateRecord* crash_trace_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        // A session's loop polls for a soft exit until its end (or a reset) says none does.
        PSX_STATE_RECORD("crash_trace.soft_polled", s_soft_polled, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("crash_trace.orderly_shutdown", s_orderly_shutdown, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("crash_trace.cpu", s_cpu, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("crash_trace.settings_note", s_settings_note, PSX_STATE_SETTINGS),
        // The process's handlers and the signals it received outlive any reset.
        PSX_STATE_RECORD("crash_trace.soft_pipe", s_soft_pipe, PSX_STATE_SESSION),
        PSX_STATE_RECORD("crash_trace.soft_exiting", s_soft_exiting, PSX_STATE_SESSION),
        PSX_STATE_RECORD("crash_trace.soft_request", s_soft_request, PSX_STATE_SESSION),
        PSX_STATE_RECORD("crash_trace.soft_taken", s_soft_taken, PSX_STATE_SESSION),
        PSX_STATE_RECORD("crash_trace.installed", s_installed, PSX_STATE_SESSION),
        PSX_STATE_RECORD("crash_trace.alt_stack", s_alt_stack, PSX_STATE_SESSION),
        PSX_STATE_RECORD("crash_trace.exit_origin", s_exit_origin, PSX_STATE_SESSION),
        PSX_STATE_RECORD("crash_trace.fatal_reason", s_fatal_reason, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

extern "C" void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin.store(origin);
}
extern "C" const char* psx_crash_trace_exit_origin(void) { return s_exit_origin.load(); }

extern "C" const char* psx_crash_trace_fatal_reason(void) { return s_fatal_reason.load(); }
extern "C" const char* psx_crash_trace_claim_fatal(const char* reason) {
    const char* expected = nullptr;
    return s_fatal_reason.compare_exchange_strong(expected, reason) ? reason : expected;
}

extern "C" void crash_trace_set_cpu(CPUState* cpu) { s_cpu.store(cpu); }
extern "C" CPUState* crash_trace_cpu(void) { return s_cpu.load(); }

extern "C" void psx_crash_trace_note_settings(int file_format, int current_format, int boot_keys_ignored) {
    s_settings_note[0] = file_format;
    s_settings_note[1] = current_format;
    s_settings_note[2] = boot_keys_ignored ? 1 : 0;
}

extern "C" void psx_crash_trace_settings_note(int out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = s_settings_note[i];
}
