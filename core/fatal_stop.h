// The fatal stop of guest execution: the message goes to "psx_crash.txt" in the working folder
// (truncating it) and to stderr, then `psx_fatal_halt` ends the run. Every module's fatal path
// goes through here so the crash file is always written the same way.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// `message` may or may not end in a newline; the file and stderr get exactly one.
__attribute__((noreturn)) void psx_fatal_stop(const char* message);

#ifdef __cplusplus
}
#endif
