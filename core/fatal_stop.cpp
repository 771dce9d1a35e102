// Fatal stop and halt (see fatal_stop.h).
#include "core/fatal_stop.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/state_record.h"
#include "platform/fresh_file.h"

// Kept outside the records: a process-wide latch any thread may set, with the exit code the first
// halt chose; a reset must not re-arm the report of a halt already under way.
static std::atomic<int> s_halted{0};
static std::atomic<int> s_exit_code{1};

static void write_crash_file(const std::string& reason) {
    const std::string line = reason + "\n";
    psx_fresh_file_write("psx_crash.txt", line.data(), line.size(), 0644);
}

static std::string one_line(const char* message, const char* fallback) {
    std::string reason = message ? message : fallback;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return reason;
}

namespace {

struct FatalStopHooks {
    PsxFatalHook g_psx_fatal_report_hook;
    PsxFatalHook g_psx_fatal_halt_hook;
    PsxFatalHook g_psx_fatal_post_mortem_hook;
};
FatalStopHooks g_fatal_stop_hooks;

}  // namespace

void psx_fatal_set_report_hook(PsxFatalHook hook) { g_fatal_stop_hooks.g_psx_fatal_report_hook = hook; }
void psx_fatal_set_post_mortem_hook(PsxFatalHook hook) { g_fatal_stop_hooks.g_psx_fatal_post_mortem_hook = hook; }
void psx_fatal_set_halt_hook(PsxFatalHook hook) { g_fatal_stop_hooks.g_psx_fatal_halt_hook = hook; }

// The first halt decides the exit code, set before its report so the report knows how the run ends.
[[noreturn]] static void halt_with(const char* reason, int code, bool post_mortem) {
    if (g_fatal_stop_hooks.g_psx_fatal_halt_hook) g_fatal_stop_hooks.g_psx_fatal_halt_hook(reason);
    if (!reason) reason = "(fatal)";
    if (!s_halted.exchange(1)) {
        s_exit_code.store(code);
        if (g_fatal_stop_hooks.g_psx_fatal_report_hook) g_fatal_stop_hooks.g_psx_fatal_report_hook(reason);
        if (post_mortem && g_fatal_stop_hooks.g_psx_fatal_post_mortem_hook)
            g_fatal_stop_hooks.g_psx_fatal_post_mortem_hook(reason);
    }
    std::fprintf(stderr, "%s\n", reason);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(s_exit_code.load());
}

void psx_fatal_stop(const char* message) {
    const std::string reason = one_line(message, "fatal stop");
    write_crash_file(reason);
    psx_fatal_halt(reason.c_str());
    std::abort();  // psx_fatal_halt does not return; keep noreturn honest if it ever does
}

void psx_guest_crash_stop(const char* message) {
    const std::string reason = one_line(message, "guest crash");
    write_crash_file(reason);
    halt_with(reason.c_str(), PSX_EXIT_GUEST_CRASH, false);
}

int psx_fatal_exit_code(void) { return s_exit_code.load(); }

void psx_fatal_halt(const char* reason) { halt_with(reason, 1, true); }

const PsxStateRecord* psx_fatal_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("fatal_stop.hooks", g_fatal_stop_hooks, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
