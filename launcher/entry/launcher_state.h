// The launcher's modules in the host-side state list (machine_host_state_entries), part by part:
// the model and setup back end, the services, the shell and the pages. Almost all of it is the
// launcher window's session and the player's choices, which a reset keeps; what a frame learns
// afresh (the polled pads, typed emoji) has its reset. The host's registration runs this one.
#pragma once

// Idempotent: registering again replaces the entries.
void launcher_state_register(void);
