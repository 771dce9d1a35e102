// Crash trace: how the run ends. Names every exit path (the exit origin), installs the process
// handlers (SIGINT/SIGTERM soft exit, SIGABRT, the fault signals, the exit hook), owns the fatal
// reason that the fatal halt, the handlers and the freeze watchdog share, and writes the
// last-run report on every end. Installed once by the entry before the command line is read;
// the handlers run on whichever thread raised the condition and take no locks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/state_record.h"

struct CPUState;

extern "C" {
// SIGINT/SIGTERM/SIGHUP to the soft exit (exit code 128 + the signal; SIGHUP names "console_close"), SIGABRT to the abort reporter,
// SIGSEGV/SIGBUS/SIGFPE/SIGILL to the fault reporter (exit code 1), the report to the exit hook,
// the report and freeze dump to the core's fatal halt. Returns 0 (1 when a handler could not be
// installed).
int psx_crash_trace_install_handlers(void);
// A soft exit (SIGINT, SIGTERM, SIGHUP) is handed to the main thread while a session loop polls
// for it: the poll, on the main thread, runs the orderly shutdown given here (it stops and joins
// the render and present threads) and exits with 128 + the signal. Without a poll the signal's own
// thread exits; a main thread that does not take the request within 3 s is taken as wedged, and
// the run ends with its report but without the exit hooks. `unpolled` marks the end of a session
// loop (the launcher that may follow a session polls again through its frames).
void psx_crash_trace_set_orderly_shutdown(void (*shutdown)(void));
void psx_crash_trace_soft_exit_poll(void);
// The poll in two halves, for a loop that closes its own window before the run ends (the
// launcher): `take` marks the caller as polling and hands it a pending soft exit (its signal; 0
// when none), which is then the caller's to end with `end` (the orderly shutdown, then exit with
// 128 + the signal) once its window is closed.
int psx_crash_trace_soft_exit_take(void);
void psx_crash_trace_soft_exit_end(int sig);
void psx_crash_trace_soft_exit_unpolled(void);
// The BIOS boot-phase line: hooked to game entry and to the exit.
void bios_phase_report_install(void);
// The settings file's format note for the report (boot_keys_ignored as 0 or 1).
void psx_crash_trace_note_settings(int file_format, int current_format, int boot_keys_ignored);
void psx_crash_trace_settings_note(int out[3]);
// Who ended the run. Callers pass static texts: only the pointer is kept; null changes nothing,
// and the last call before the exit wins. "unknown" until someone names the exit.
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);
// The reason of a fatal end, null while the run is healthy. The first fatal path keeps it.
const char* psx_crash_trace_fatal_reason(void);
// Sets it when none is set yet; returns the reason that stays.
const char* psx_crash_trace_claim_fatal(const char* reason);
// The guest CPU record the reports read (start-up registers it once).
void crash_trace_set_cpu(CPUState* cpu);
CPUState* crash_trace_cpu(void);
// The build identity the report carries (a static text).
void psx_crash_trace_set_build(const char* identity);
// Writes "psx_last_run_report.json" in the working folder, twice (without and then with the
// native stack), each time by temporary file and rename. `fault` is the handler's siginfo_t and
// `context` its ucontext_t, both null outside a fault. Returns 1 when the last write landed.
int psx_last_run_report_write(const char* reason, const void* fault, const void* context);
// The start texts the report carries under "start_refused", "launcher_status" and
// "disc_warning": JSON writers (buffer, size -> length) that start-up owns and hands in here,
// since the refusal record lives above this layer. A null writer, or one that writes nothing,
// is reported as null.
typedef size_t (*PsxReportJsonWriter)(char* buf, size_t size);
void psx_last_run_report_set_start_texts(PsxReportJsonWriter refusal, PsxReportJsonWriter launcher_status,
                                         PsxReportJsonWriter disc_warning);
// The host's stack profile for the report (null: none).
void psx_last_run_report_set_stack_profile(PsxReportJsonWriter writer);
// Reads guest memory without side effects: the scratchpad (cut at its end) or RAM below 8 MiB
// (cut at the RAM size). Returns the bytes copied.
uint32_t crash_peek_guest(uint32_t addr, uint8_t* dst, uint32_t len);
}

// The bytes the reports show around the guest's state: 64 at ra - 32, 48 at s0 - 16, 64 at the
// target of a J/JAL found at ra - 8 (none when there is none), 64 at 0x80165000, and the whole
// scratchpad. Names in `kCrashPeekNames` order.
struct CrashPeeks {
    uint32_t addr[4];
    uint32_t len[4];
    uint8_t bytes[4][64];
    uint32_t scratch_len;
    uint8_t scratch[1024];
};
extern const char* const kCrashPeekNames[4];
void crash_collect_peeks(const CPUState* cpu, CrashPeeks* out);

// The reason line a fatal signal leaves, e.g. "fatal: SIGSEGV (signal 11) at 0x0000000000000010";
// "signal_6" for SIGABRT. Formats without allocating (it runs inside the handlers). Returns the
// length (cut to `cap` - 1).
size_t crash_trace_signal_text(int sig, const void* fault_addr, char* buf, size_t cap);

// The soft-exit poll (scratch: a reset, like a session's end, says no loop polls), the hooks and
// registered CPU record (settings), the handlers and the signals received (the process's session).
const PsxStateRecord* crash_trace_state_records(size_t* count);
