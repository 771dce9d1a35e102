// Crash trace: the process's signal handlers and the exit-origin hook of the last-run report.
// The handlers are real: a fault or an abort leaves its reason in "psx_crash.txt" (the fatal
// path's file), and SIGINT/SIGTERM end the run softly so the exit hooks (memory cards, options)
// still run, with exit code 128 + the signal. The last-run report itself is the least form: the
// origin and the settings note are kept so a report written later could name them; nothing is
// written. Installed once by the entry.
#pragma once
#include <cstddef>

extern "C" {
// SIGINT/SIGTERM to the soft exit, SIGABRT to the abort reporter, SIGSEGV/SIGBUS/SIGFPE/SIGILL
// to the fault reporter. Returns 0 (1 when a handler could not be installed).
int psx_crash_trace_install_handlers(void);
// The BIOS boot-phase report has no report to join in this build: nothing to install.
void bios_phase_report_install(void);
// The settings file's format note for the report: kept (boot_keys_ignored as 0 or 1).
void psx_crash_trace_note_settings(int file_format, int current_format, int boot_keys_ignored);
void psx_crash_trace_settings_note(int out[3]);
// Who ended the run ("signal_sigint", a refusal kind, ...): the latest origin is kept.
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);
}

// The reason line a fatal signal leaves, e.g. "fatal: SIGSEGV (signal 11) at 0x0000000000000010";
// "signal_6" for SIGABRT. Formats without allocating (it runs inside the handlers). Returns the
// length (cut to `cap` - 1).
size_t crash_trace_signal_text(int sig, const void* fault_addr, char* buf, size_t cap);
