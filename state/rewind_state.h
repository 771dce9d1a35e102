// The state layer's entry in the machine's state list: rewind registers its records and reset
// once at start-up (and in the test machines), so a machine reset empties the history of the
// previous run while the player's settings and the configured game stay.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Idempotent: registering again replaces the entry.
void rewind_state_register(void);

#ifdef __cplusplus
}
#endif
