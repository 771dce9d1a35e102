// Accepted-update verifier: a preloaded digital route played in "accepted-update" mode
// (PSX_INPUT_UPDATE_CLOCK) answers each port 1 pad poll with a word chosen from a gate word in
// guest RAM and an optional file of measured decisions, logs every poll as JSON lines in the
// route capture folder, and ends the process with a report on any disagreement. Configured at
// the route preload; the pad protocol's poll asks debug_server_update_poll. Emulation thread.
#pragma once
#include <stdint.h>

#include "debug/debug_route.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reads the PSX_INPUT_UPDATE_ variables for the route's steps; 0 refuses the route (silently).
int debug_update_verifier_configure(const DigitalRouteStep* steps, uint32_t count);
// The configured frame limit (the observer's frame count).
uint32_t debug_update_verifier_frame_limit(void);
// Creates "update-clock.jsonl" in the capture folder; 0 when it cannot.
int debug_update_verifier_open_log(void);
int debug_update_verifier_enabled(void);
// At each per-poll boundary while route words remain: fails once the deadline has passed.
void debug_update_verifier_watchdog(int words_remain);
// The word port `port` (0 = controller port 1) answers this poll; `word` unchanged unless enabled.
int debug_server_update_poll(int port, int word, int non_digital);
// Fresh-process state (tests).
void debug_update_verifier_reset(void);

#ifdef __cplusplus
}
#endif
