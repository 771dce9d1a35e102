// The mod layer's entry in the machine's state list: the mod runtime registers its records and
// reset once at start-up (and in the test machines), so a machine reset lets the next boot apply
// the committed plan afresh while the plan itself stays.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Idempotent: registering again replaces the entry.
void mods_state_register(void);

#ifdef __cplusplus
}
#endif
