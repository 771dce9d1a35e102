// Timed exit of the host frame (PSX_EXIT_AFTER_MS): a run that doesn't end by itself ends with
// code 0 once the limit has passed since the first host frame. Main thread, once per host frame.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Called at the top of every host frame; exits the process when the limit is reached.
void host_frame_timed_exit_tick(void);
// The parsed limit in milliseconds (0: off), or -1 before the first frame; for tests.
int64_t host_frame_timed_exit_limit_ms(void);
// Decides for a frame at `now_ms` (the first call sets the start): 1 when the limit is reached.
int host_frame_timed_exit_due(const char* value, uint64_t now_ms);
void host_frame_timed_exit_reset(void);

#ifdef __cplusplus
}
#endif
