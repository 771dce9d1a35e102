// The fatal stop of guest execution: the message goes to "psx_crash.txt" in the working folder
// (replacing the file, never writing through what sits at the name), then `psx_fatal_halt` prints
// it on stderr and ends the run. Every module's fatal path goes through here so the crash file is
// always written the same way.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The exit code of a run whose guest program crashed (a fatal halt of the runtime itself is 1).
#define PSX_EXIT_GUEST_CRASH 3

// `message` may or may not end in a newline; the file and stderr get exactly one.
__attribute__((noreturn)) void psx_fatal_stop(const char* message);
// The same for a stop the guest program caused (it programmed the machine into something no
// console could do): the run ends with PSX_EXIT_GUEST_CRASH.
__attribute__((noreturn)) void psx_guest_crash_stop(const char* message);
// The code the fatal halt under way ends the process with (1 until a guest crash stop).
int psx_fatal_exit_code(void);

// The single fatal halt of the run: on its first call the diagnostics' report hook writes the
// last-run report and the freeze dump; then the reason goes to stderr and the process ends with
// code 1, unless the debug server listens: then it stays for post-mortem queries. A null reason
// stands for "(fatal)". A halt reached again from inside the report skips the report.
__attribute__((noreturn)) void psx_fatal_halt(const char* reason);
typedef void (*PsxFatalHook)(const char* reason);
// Filled by the diagnostics at start-up (null: no report).
void psx_fatal_set_report_hook(PsxFatalHook hook);
// Filled by the debug server while it listens: after the report of a fatal halt it keeps serving
// ring queries until the process is ended from outside (it returns when it cannot).
void psx_fatal_set_post_mortem_hook(PsxFatalHook hook);
// Test hook: when set, psx_fatal_halt calls it first; it must not return normally (it throws or
// long-jumps), so tests can observe a halt without ending the test process.
void psx_fatal_set_halt_hook(PsxFatalHook hook);
// The hooks (settings).
const struct PsxStateRecord* psx_fatal_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
