// Crash trace (see the header): the signal handlers and the kept exit origin. Handlers only
// format into static buffers and use open/write/_exit: a crashed process may hold the
// allocator's or stdio's locks.
#include "diag/crash_trace.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "platform/fresh_file.h"

namespace {

int s_soft_pipe[2] = {-1, -1};
std::atomic<int> s_soft_exiting{0};
bool s_installed = false;
char s_alt_stack[64 * 1024];  // faults on a blown stack still need a stack to report on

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

// Same shape as the fatal path's file: one message and a newline, the file truncated.
void write_crash_file(const char* text, size_t len) {
    const int fd = psx_open_fresh_file("psx_crash.txt", 0644);
    if (fd >= 0) {
        (void)!::write(fd, text, len);
        (void)!::write(fd, "\n", 1);
        ::close(fd);
    }
    (void)!::write(2, text, len);
    (void)!::write(2, "\n", 1);
}

void on_fault(int sig, siginfo_t* info, void*) {
    static char text[160];
    const size_t n = crash_trace_signal_text(sig, info ? info->si_addr : nullptr, text, sizeof text);
    write_crash_file(text, n);
    // The fatal halt's code: the run ended in a fault, never reported as success.
    ::_exit(1);
}

void on_abort(int sig, siginfo_t*, void*) {
    static char text[64];
    const size_t n = crash_trace_signal_text(sig, nullptr, text, sizeof text);
    write_crash_file(text, n);
    // The action was reset on entry: the signal raised again ends the process as an abort.
    ::raise(sig);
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
    psx_crash_trace_set_exit_origin(b == SIGINT ? "signal_sigint" : b == SIGTERM ? "signal_sigterm" : "signal_soft");
    std::exit(soft_exit_code(b));
}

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
        const uintptr_t a = (uintptr_t)fault_addr;
        for (int shift = (int)sizeof(uintptr_t) * 8 - 4; shift >= 0 && n + 1 < cap; shift -= 4)
            buf[n++] = "0123456789abcdef"[(a >> shift) & 0xF];
    }
    buf[n] = 0;
    return n;
}

extern "C" int psx_crash_trace_install_handlers(void) {
    if (s_installed) return 0;
    s_installed = true;
    bool ok = true;
    if (::pipe2(s_soft_pipe, O_CLOEXEC) == 0) {
        std::thread(soft_exit_watcher).detach();
    } else {
        s_soft_pipe[0] = s_soft_pipe[1] = -1;
    }
    ok &= install(SIGINT, on_soft, SA_RESTART);
    ok &= install(SIGTERM, on_soft, SA_RESTART);
    ok &= install(SIGABRT, on_abort, SA_RESETHAND | SA_NODEFER);
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    const int onstack = ::sigaltstack(&ss, nullptr) == 0 ? SA_ONSTACK : 0;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ok &= install(sig, on_fault, SA_RESETHAND | SA_NODEFER | onstack);
    return ok ? 0 : 1;
}

extern "C" void bios_phase_report_install(void) {}

// The last-run report's inputs (least form: kept, never written).
static int s_settings_note[3];
static char s_exit_origin[64];

extern "C" void psx_crash_trace_set_exit_origin(const char* origin) {
    std::snprintf(s_exit_origin, sizeof s_exit_origin, "%s", origin ? origin : "");
}
extern "C" const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

extern "C" void psx_crash_trace_note_settings(int file_format, int current_format, int boot_keys_ignored) {
    s_settings_note[0] = file_format;
    s_settings_note[1] = current_format;
    s_settings_note[2] = boot_keys_ignored ? 1 : 0;
}

extern "C" void psx_crash_trace_settings_note(int out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = s_settings_note[i];
}
