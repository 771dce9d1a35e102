// Fatal stop and halt (see fatal_stop.h).
#include "core/fatal_stop.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fresh_file.h"

void psx_fatal_stop(const char* message) {
    std::string reason = message ? message : "fatal stop";
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    if (int fd = psx_open_fresh_file("psx_crash.txt", 0644); fd >= 0) {
        const std::string line = reason + "\n";
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    }
    psx_fatal_halt(reason.c_str());
    std::abort();  // psx_fatal_halt does not return; keep noreturn honest if it ever does
}

void (*g_psx_fatal_halt_hook)(const char* reason) = nullptr;
void (*g_psx_fatal_report_hook)(const char* reason) = nullptr;

static std::atomic<int> s_halted{0};

void psx_fatal_halt(const char* reason) {
    if (g_psx_fatal_halt_hook) g_psx_fatal_halt_hook(reason);
    if (!reason) reason = "(fatal)";
    if (!s_halted.exchange(1) && g_psx_fatal_report_hook) g_psx_fatal_report_hook(reason);
    std::fprintf(stderr, "%s\n", reason);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}
