// The enhancement layer's entries in the machine's state list: widescreen and code patch sites
// register their records and resets once at start-up (and in the test machines), so a machine
// reset clears what they learnt from the previous run while the configuration stays.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Idempotent: registering again replaces the entries.
void enhance_state_register(void);
// The render pass's entry in the host-side list (its transaction is the host session's).
void enhance_host_state_register(void);

#ifdef __cplusplus
}
#endif
