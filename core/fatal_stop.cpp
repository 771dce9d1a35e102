// Fatal stop and halt (see fatal_stop.h).
#include "core/fatal_stop.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/state_record.h"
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

// Kept outside the records: a process-wide latch any thread may set, and a reset must not re-arm
// the report of a halt already under way.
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

const PsxStateRecord* psx_fatal_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("fatal_stop.report_hook", g_psx_fatal_report_hook, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("fatal_stop.halt_hook", g_psx_fatal_halt_hook, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
