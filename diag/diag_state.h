// The diagnostics layer's entries in the machine's state list: the trace rings register their
// records and resets once at start-up (and in the test machines), so a machine reset empties what
// they recorded of the previous run while what is armed and configured stays. What records the
// host process (crash handlers, freeze watchdog, host span and present image rings) joins the
// host-side list instead.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Idempotent: registering again replaces the entries.
void diag_state_register(void);

#ifdef __cplusplus
}
#endif
