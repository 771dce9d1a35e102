// End of a game session: the orderly shutdown every exit path runs, the teardown that keeps the
// process for a return to the launcher or lobby, and the exit trace written on a normal end.
// It sits with the host frame, the lowest of the parts that end a session (the window closing,
// the in-game menu's quit, a match's end, the entry). Main thread, after the scheduler has
// returned (or from an exit path of the host frame).
#pragma once
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Safe to call when parts were never started, and more than once.
void shutdown_runtime(void);
void teardown_game_session_keep_lobby(void);

#ifdef __cplusplus
}
#endif

// Writes "psx_cps_exit_trace.json" (or `path`) from the CPU record; an unopenable file is
// skipped. Returns whether the file was written.
bool host_frame_session_write_exit_trace(const CPUState* cpu, const char* path = "psx_cps_exit_trace.json");
