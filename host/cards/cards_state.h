// The card files' part in the host-side state list (machine_host_state_entries): the cards the
// session holds and the hooks start-up set, registered by start-up and the test machines.
#pragma once

// Idempotent: registering again replaces the entry.
void memcard_state_register(void);
