// Console lines: standard output for log lines, standard error for errors, both line-buffered
// so that lines from the main thread and workers never interleave mid-line. Host lines carry the
// "ambertide: " prefix; device and tool modules print their own prefixes directly.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_HOST_PREFIX "ambertide: "

// Puts stdout and stderr into line-buffered mode; call once at process entry.
void psx_console_init(void);
// "ambertide: " + formatted text + newline on stdout.
void psx_host_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "ambertide: " + formatted text + newline on stderr.
void psx_host_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Start-up and session internals (build identity, boot plan, pipeline and thread choices) are
// for the people who build and debug the program: they reach standard output only when
// PSX_VERBOSE is on (set, not empty, not "0"; read once). What a player must know is printed
// unconditionally.
int psx_console_verbose(void);
// The formatted text exactly as given (callers write their own prefix and newline) on stdout,
// only when PSX_VERBOSE is on.
void psx_verbose_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
