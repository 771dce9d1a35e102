// The state layer's entries in the machine's state list: rewind registers its records and reset
// once at start-up (and in the test machines), so a machine reset empties the history of the
// previous run while the player's settings and the configured game stay; the compiled code's
// interrupt hand-off counts come back to 0.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Idempotent: registering again replaces the entry.
void rewind_state_register(void);

#ifdef __cplusplus
}
#endif
